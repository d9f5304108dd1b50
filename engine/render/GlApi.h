#pragma once

#ifdef __EMSCRIPTEN__
// The browser's WebGL 2 is OpenGL ES 3.0; emscripten binds its entry points.
#include <GLES3/gl3.h>
#else
// OpenGL 3.3 core, called directly: the GL library (GLVND's libGL) exports every core entry
// point on Linux, so no loader is needed.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
#endif

namespace engine {

// The first line of every shader. The shaders are written in the common part of GLSL 3.30
// and GLSL ES 3.00 (precision statements included, which GLSL 3.30 accepts and ignores), so
// one source serves the desktop and the browser.
#ifdef __EMSCRIPTEN__
inline constexpr const char* GlslVersionLine = "#version 300 es\n";
#else
inline constexpr const char* GlslVersionLine = "#version 330 core\n";
#endif

}  // namespace engine
