#include "engine/ui/Panel.h"

// The panel is plain data; this unit keeps the one-pair-per-class layout.
