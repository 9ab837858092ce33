/*
 * Gathers the X11 and GLX handles that an OpenXR OpenGL session binds to. open_gl_window fills the
 * caller's gl_window step by step, each step using the one before: display, framebuffer
 * configuration, visual, window, then a context made current on the calling thread.
 * graphics_binding copies those fields into the structure for xrCreateSession, so it needs an open
 * that returned true. The struct has no destructor; the handles stay with the caller.
 */
#include "gl_window.h"

#include <cstdio>

bool open_gl_window(gl_window& w) {
    w.display = XOpenDisplay(nullptr);
    if (!w.display) {
        std::printf("FAILED XOpenDisplay\n");
        return false;
    }
    const int attributes[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_DOUBLEBUFFER, 1,
                              GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, 0};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(w.display, DefaultScreen(w.display), attributes, &count);
    if (!configs || count == 0) {
        std::printf("FAILED glXChooseFBConfig\n");
        return false;
    }
    w.config = configs[0];
    XFree(configs);
    XVisualInfo* visual = glXGetVisualFromFBConfig(w.display, w.config);
    XSetWindowAttributes window_attributes{};
    // A window whose visual differs from its parent's cannot inherit the parent's colormap, so one
    // is made for the chosen visual and passed with CWColormap.
    window_attributes.colormap = XCreateColormap(w.display, RootWindow(w.display, visual->screen), visual->visual, AllocNone);
    w.window = XCreateWindow(w.display, RootWindow(w.display, visual->screen), 0, 0, 64, 64, 0, visual->depth,
                             InputOutput, visual->visual, CWColormap, &window_attributes);
    w.visual_id = visual->visualid;
    XFree(visual);
    auto create_context = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    const int context_attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 3,
                                      GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, 0};
    // The fallback call takes no attribute list, so the 3.3 core request applies to the first
    // branch alone.
    w.context = create_context ? create_context(w.display, w.config, nullptr, 1, context_attributes)
                               : glXCreateNewContext(w.display, w.config, GLX_RGBA_TYPE, nullptr, 1);
    if (!w.context || !glXMakeCurrent(w.display, w.window, w.context)) {
        std::printf("FAILED GLX context\n");
        return false;
    }
    return true;
}

XrGraphicsBindingOpenGLXlibKHR graphics_binding(const gl_window& w) {
    return {.type = XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR,
            .xDisplay = w.display,
            .visualid = static_cast<uint32_t>(w.visual_id),
            .glxFBConfig = w.config,
            .glxDrawable = w.window,
            .glxContext = w.context};
}
