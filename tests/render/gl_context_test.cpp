/*
 * Checks the desktop window, its OpenGL context and the Xlib graphics binding made from them. The
 * tests share one window and context, which require_window opens on its first call in the process.
 * State that a test changes there stays changed for those after it, so the texture unit, the error
 * flag and the current context are put back. The expected values come from SDL, GL, GLX and Xlib
 * queries, so the binding is compared with what those libraries report.
 */
#include "gl_test_context.h"

#include "render/gl_functions.h"
#include "render/window.h"

#include <SDL2/SDL_syswm.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A fatal failure in SetUp makes googletest skip the test body, so the bodies use the window and
// context without checking for them.
class GlContext : public testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(require_window()); }
};

TEST_F(GlContext, WindowIsHalfTheViewSizeOnX11)
{
    ASSERT_NE(desktop_window, nullptr);
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    EXPECT_STREQ(SDL_GetWindowTitle(desktop_window), "Velmora");
    int width = 0;
    int height = 0;
    // The halves are cut, not rounded: 1025 / 2 gives 512 and 769 / 2 gives 384, where rounding up
    // would give 513 and 385.
    SDL_GetWindowSize(desktop_window, &width, &height);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 384);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), gl_context);
}

TEST_F(GlContext, OffersWhatTheShadersAndTheMirrorNeed)
{
    int major = 0;
    int minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Two digits make one comparable number: 3.2 becomes 32 and 4.6 becomes 46.
    EXPECT_GE(major * 10 + minor, 32) << "at least the requested 3.2";
    int profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_NE(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);

    const auto* glsl = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    ASSERT_NE(glsl, nullptr);
    int glsl_major = 0;
    int glsl_minor = 0;
    // The string may go on with driver text after the version, so only the two leading numbers are
    // read; "3.30" gives 3 and 30, compared as 330.
    ASSERT_EQ(sscanf(glsl, "%d.%d", &glsl_major, &glsl_minor), 2) << glsl;
    EXPECT_GE(glsl_major * 100 + glsl_minor, 330) << glsl;
    EXPECT_TRUE(SDL_GL_ExtensionSupported("GL_ARB_explicit_uniform_location"));

    // Starts at -1 so that a query that fails and writes nothing cannot pass for single buffering.
    int double_buffered = -1;
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &double_buffered);
    EXPECT_EQ(double_buffered, 0);
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
}

TEST_F(GlContext, EveryEntryPointIsFound)
{
    // The functions have different signatures, so their addresses are cast to one pointer type to
    // share an array. A failure reports the position in this list, counted from 1.
    const void* entry_points[] = {
        reinterpret_cast<const void*>(glfn::glDeleteFramebuffers),
        reinterpret_cast<const void*>(glfn::glDebugMessageCallback),
        reinterpret_cast<const void*>(glfn::glGenFramebuffers),
        reinterpret_cast<const void*>(glfn::glCreateShader),
        reinterpret_cast<const void*>(glfn::glShaderSource),
        reinterpret_cast<const void*>(glfn::glCompileShader),
        reinterpret_cast<const void*>(glfn::glGetShaderiv),
        reinterpret_cast<const void*>(glfn::glGetShaderInfoLog),
        reinterpret_cast<const void*>(glfn::glCreateProgram),
        reinterpret_cast<const void*>(glfn::glAttachShader),
        reinterpret_cast<const void*>(glfn::glLinkProgram),
        reinterpret_cast<const void*>(glfn::glGetProgramiv),
        reinterpret_cast<const void*>(glfn::glGetProgramInfoLog),
        reinterpret_cast<const void*>(glfn::glDeleteShader),
        reinterpret_cast<const void*>(glfn::glGenBuffers),
        reinterpret_cast<const void*>(glfn::glGenVertexArrays),
        reinterpret_cast<const void*>(glfn::glBindVertexArray),
        reinterpret_cast<const void*>(glfn::glBindBuffer),
        reinterpret_cast<const void*>(glfn::glBufferData),
        reinterpret_cast<const void*>(glfn::glVertexAttribPointer),
        reinterpret_cast<const void*>(glfn::glEnableVertexAttribArray),
        reinterpret_cast<const void*>(glfn::glGetUniformLocation),
        reinterpret_cast<const void*>(glfn::glBindFramebuffer),
        reinterpret_cast<const void*>(glfn::glFramebufferTexture2D),
        reinterpret_cast<const void*>(glfn::glUseProgram),
        reinterpret_cast<const void*>(glfn::glUniformMatrix4fv),
        reinterpret_cast<const void*>(glfn::glBlitNamedFramebuffer),
        reinterpret_cast<const void*>(glfn::glUniform4f),
        reinterpret_cast<const void*>(glfn::glActiveTexture),
        reinterpret_cast<const void*>(glfn::glUniform1i),
    };
    for (size_t i = 0; i < std::size(entry_points); ++i)
        EXPECT_NE(entry_points[i], nullptr) << "entry point " << i + 1;
}

TEST_F(GlContext, TheArbNameOfActiveTextureSelectsTheUnit)
{
    glfn::glActiveTexture(GL_TEXTURE3);
    int unit = 0;
    // GL reports the unit as its enum, GL_TEXTURE3, and not as the index 3.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE3);
    // The active unit belongs to the shared context; left at 3, it would make later texture binds
    // in other tests go to that unit.
    glfn::glActiveTexture(GL_TEXTURE0);
}

TEST_F(GlContext, GlErrorsReachTheDebugCallback)
{
    EXPECT_TRUE(glIsEnabled(GL_DEBUG_OUTPUT));
    testing::internal::CaptureStderr();
    glEnable(0x1234);  // not a capability
    // GL gets through the bad call and the buffered text is flushed before the capture ends, so
    // that the message is in the captured text.
    glFinish();
    fflush(stderr);
    const std::string printed = testing::internal::GetCapturedStderr();
    // Reading the error also clears it, so it does not linger for a later test.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the driver's own wording open.
    EXPECT_EQ(printed.rfind("GL CALLBACK: ** GL ERROR ** type = 0x824c, severity = 0x9146, message = ", 0), 0u)
        << printed;
    EXPECT_EQ(printed.back(), '\n');
}

TEST_F(GlContext, GraphicsBindingNamesTheCurrentContext)
{
    XrGraphicsBindingOpenGLXlibKHR binding{};
    ASSERT_TRUE(fill_xlib_graphics_binding(&binding));
    EXPECT_EQ(binding.type, XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR);
    EXPECT_EQ(binding.next, nullptr);
    EXPECT_EQ(binding.xDisplay, glXGetCurrentDisplay());
    EXPECT_EQ(binding.glxContext, glXGetCurrentContext());
    EXPECT_EQ(binding.glxDrawable, glXGetCurrentDrawable());

    // SDL wants the caller's version in the structure before the query and refuses the query
    // otherwise.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(desktop_window, &info));
    EXPECT_EQ(binding.glxDrawable, info.info.x11.window);

    // The framebuffer configuration is compared by its GLX id, since the context can be asked for
    // the id but not for the handle.
    int context_config = 0;
    int binding_config = 0;
    glXQueryContext(binding.xDisplay, binding.glxContext, GLX_FBCONFIG_ID, &context_config);
    ASSERT_NE(binding.glxFBConfig, nullptr);
    glXGetFBConfigAttrib(binding.xDisplay, binding.glxFBConfig, GLX_FBCONFIG_ID, &binding_config);
    EXPECT_EQ(binding_config, context_config);

    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(binding.xDisplay, info.info.x11.window, &attributes), 0);
    EXPECT_EQ(binding.visualid, XVisualIDFromVisual(attributes.visual)) << "the window's own visual";
}

TEST(GlContextWithoutCurrent, GraphicsBindingNeedsACurrentContext)
{
    ASSERT_NO_FATAL_FAILURE(require_window());
    SDL_GL_MakeCurrent(desktop_window, nullptr);
    XrGraphicsBindingOpenGLXlibKHR binding{};
    // The result is kept and the context made current again before the check, so later tests find
    // it current whatever the outcome.
    const bool filled = fill_xlib_graphics_binding(&binding);
    SDL_GL_MakeCurrent(desktop_window, gl_context);
    EXPECT_FALSE(filled);
}

} // namespace
