#include "engine/anim/MeshRenderer.h"

// The renderer component is plain data; this unit keeps the one-pair-per-class layout.
