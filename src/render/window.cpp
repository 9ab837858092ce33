/*
 * Opens the desktop window with its GL context, reports GL debug messages and collects the GLX
 * handles that an OpenXR session needs. init_window has to succeed first, and the other calls
 * belong on the same thread, because gl_string and fill_xlib_graphics_binding work on whichever
 * context is current there.
 */
#include "render/window.h"

#include "render/gl_functions.h"

#include <cstdio>

bool init_window(int width, int height)
{
    // The session is bound through GLX, so SDL must not pick Wayland.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        printf("Unable to initialize SDL");
        return false;
    }

    // SDL applies these attributes when it creates the window and context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 0);

    desktop_window = SDL_CreateWindow("Velmora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width / 2,
                                      height / 2, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (desktop_window == nullptr) {
        printf("Unable to create window");
        return false;
    }

    gl_context = SDL_GL_CreateContext(desktop_window);
    // Needs the current context and has to precede the first call through glfn below.
    load_gl_functions();

    glEnable(GL_DEBUG_OUTPUT);
    glfn::glDebugMessageCallback(gl_debug_callback, nullptr);
    // With interval 0, a swap does not wait for the monitor's refresh, so the mirror window does
    // not pace the frame loop.
    SDL_GL_SetSwapInterval(0);
    return true;
}

const char* gl_string(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text == nullptr ? "(null)" : reinterpret_cast<const char*>(text);
}

void GLAPIENTRY gl_debug_callback(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                                  const void*)
{
    if (severity == GL_DEBUG_SEVERITY_NOTIFICATION)
        return;
    fprintf(stderr, "GL CALLBACK: %s type = 0x%x, severity = 0x%x, message = %s\n",
            type == GL_DEBUG_TYPE_ERROR ? "** GL ERROR **" : "", type, severity, message);
}

namespace {

// The framebuffer configuration the context was created with.
GLXFBConfig current_fb_config(Display* display, GLXContext context)
{
    // The context reports only the number of its configuration, so the handle is looked up again
    // by that number on the same screen.
    int config_id = 0;
    int screen = 0;
    if (glXQueryContext(display, context, GLX_FBCONFIG_ID, &config_id) != Success ||
        glXQueryContext(display, context, GLX_SCREEN, &screen) != Success)
        return nullptr;

    // GLX ignores other attributes once an id is given, so at most one configuration matches. The
    // 0 ends the list.
    const int attributes[] = {GLX_FBCONFIG_ID, config_id, 0};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &count);
    if (configs == nullptr)
        return nullptr;
    // The handle is copied out before XFree releases the array that held it.
    GLXFBConfig config = count > 0 ? configs[0] : nullptr;
    XFree(configs);
    return config;
}

} // namespace

bool fill_xlib_graphics_binding(XrGraphicsBindingOpenGLXlibKHR* binding)
{
    Display* display = glXGetCurrentDisplay();
    GLXContext context = glXGetCurrentContext();
    if (display == nullptr || context == nullptr)
        return false;
    GLXFBConfig config = current_fb_config(display, context);
    if (config == nullptr)
        return false;
    int visual_id = 0;
    glXGetFBConfigAttrib(display, config, GLX_VISUAL_ID, &visual_id);

    *binding = XrGraphicsBindingOpenGLXlibKHR{
        .type = XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR,
        .next = nullptr,
        .xDisplay = display,
        .visualid = static_cast<uint32_t>(visual_id),
        .glxFBConfig = config,
        .glxDrawable = glXGetCurrentDrawable(),
        .glxContext = context,
    };
    return true;
}
