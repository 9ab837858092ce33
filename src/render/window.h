#pragma once

#include "xr/openxr_compat.h"

#include <SDL2/SDL.h>

// The desktop window that mirrors the first view, and the GL context that
// every GL call of the program uses. Both live until the process ends.
inline SDL_Window* desktop_window;
inline SDL_GLContext gl_context;

// Opens a window of half the given size (the first view's recommended image
// size) with a GL context current on the calling thread, loads the GL entry
// points and switches debug output on. On failure prints why, without a line
// break, and returns false.
bool init_window(int width, int height);

// The driver's string for `name` (GL_VERSION, GL_RENDERER); "(null)" when it
// has none, as without a current context.
const char* gl_string(GLenum name);

// Prints a GL debug message above notification severity to standard error.
void GLAPIENTRY gl_debug_callback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                  const GLchar* message, const void* user_param);

// Fills the session's graphics binding with the GLX display, context,
// drawable, framebuffer configuration and visual of the context current on
// the calling thread. Returns false when no context is current or its
// configuration cannot be found.
bool fill_xlib_graphics_binding(XrGraphicsBindingOpenGLXlibKHR* binding);
