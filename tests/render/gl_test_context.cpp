/*
 * Opens the window shared by the render tests and makes, fills and reads textures for them. Pixels
 * are reached through a temporary framebuffer: each helper attaches the texture, clears or reads,
 * then deletes the framebuffer and leaves framebuffer 0 bound. The helpers need the context
 * current, so require_window has to succeed before they are called.
 */
#include "gl_test_context.h"

#include "render/gl_functions.h"
#include "render/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// GL_FRAMEBUFFER binds for drawing and reading at once, so the same framebuffer serves clears and
// reads. It stays bound, and the caller must hand it to release_framebuffer.
GLuint read_framebuffer_for(GLuint texture)
{
    GLuint framebuffer = 0;
    glfn::glGenFramebuffers(1, &framebuffer);
    glfn::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glfn::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    return framebuffer;
}

void release_framebuffer(GLuint framebuffer)
{
    glfn::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glfn::glDeleteFramebuffers(1, &framebuffer);
}

} // namespace

// A display that refuses a client for a moment (a busy server) is tried
// again; the failure names the display and SDL's reason.
void require_window()
{
    // The static runs this once per process and keeps the outcome, so after a failure later tests
    // fail at once instead of waiting ten seconds each.
    static const std::string failure = [] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!init_window(test_view_width, test_view_height)) {
            // Copied into a string before SDL_Quit, since SDL's error text can change with later
            // SDL calls.
            const std::string reason = SDL_GetError();
            SDL_Quit();
            // The time is checked after an attempt, so at least one is made however late it is.
            if (std::chrono::steady_clock::now() >= deadline) {
                // getenv gives null for an unset variable, and a string may not be built from
                // null.
                const char* display = std::getenv("DISPLAY");
                return "no window within 10 s on DISPLAY=" + std::string(display ? display : "(unset)") + ": " + reason +
                       " (run through scripts/with-display.sh)";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::string();
    }();
    ASSERT_TRUE(failure.empty()) << failure;
}

GLuint make_texture(GLenum internal_format, int width, int height)
{
    // Even with no pixels passed, GL demands a format that fits the internal one, so depth
    // textures need their own format and type.
    const bool depth = internal_format == GL_DEPTH_COMPONENT16;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal_format), width, height, 0,
                 depth ? GL_DEPTH_COMPONENT : GL_RGBA, depth ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void clear_texture(GLuint texture, rgba8 color)
{
    const GLuint framebuffer = read_framebuffer_for(texture);
    glClearColor(color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f, color[3] / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    release_framebuffer(framebuffer);
}

rgba8 read_texture_pixel(GLuint texture, int x, int y)
{
    const GLuint framebuffer = read_framebuffer_for(texture);
    rgba8 pixel{};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    release_framebuffer(framebuffer);
    return pixel;
}

std::vector<uint8_t> read_texture_top_row_first(GLuint texture, int width, int height)
{
    const GLuint framebuffer = read_framebuffer_for(texture);
    // Widened before multiplying so the product is not formed in int. Rows of four-byte pixels
    // already meet GL's default row alignment of 4, so no padding is written between them.
    std::vector<uint8_t> bottom_row_first(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_row_first.data());
    release_framebuffer(framebuffer);
    std::vector<uint8_t> top_row_first(bottom_row_first.size());
    const size_t row = static_cast<size_t>(width) * 4;
    // Row y comes from row height - 1 - y: with 769 rows, row 0 is copied from row 768 and row 768
    // from row 0.
    for (size_t y = 0; y < static_cast<size_t>(height); y++)
        std::copy_n(bottom_row_first.begin() + static_cast<std::ptrdiff_t>((static_cast<size_t>(height) - 1 - y) * row),
                    row, top_row_first.begin() + static_cast<std::ptrdiff_t>(y * row));
    return top_row_first;
}
