// The hidden GLX window and current context that the tests' own clients
// bind their OpenXR sessions to.
#pragma once

#include "xr/openxr_compat.h"

struct gl_window {
    Display* display = nullptr;
    GLXFBConfig config = nullptr;
    VisualID visual_id = 0;
    Window window = 0;
    GLXContext context = nullptr;
};

// Opens the display, makes a 64x64 window and a GL 3.3 core context current
// on it; prints "FAILED <what>" and returns false when one of them fails.
bool open_gl_window(gl_window& w);

XrGraphicsBindingOpenGLXlibKHR graphics_binding(const gl_window& w);
