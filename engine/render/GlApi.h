#pragma once

// OpenGL 3.3 core, called directly: the GL library (GLVND's libGL) exports every core entry
// point on Linux, so no loader is needed.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
