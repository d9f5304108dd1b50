#include "engine/ui/Image.h"

// The image is plain data; this unit keeps the one-pair-per-class layout.
