#pragma once

#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <vector>

// The recommended view size the shared window is opened for; odd on purpose,
// so the window is the truncated half, 512 x 384.
inline constexpr int test_view_width = 1025;
inline constexpr int test_view_height = 769;

// Opens the window and context once per process (the program does so once
// too). Fails the calling test when no window can be opened.
void require_window();

using rgba8 = std::array<uint8_t, 4>;

// A texture standing in for a swapchain image.
GLuint make_texture(GLenum internal_format, int width, int height);

// Fills a colour texture with one colour, through a framebuffer of its own.
void clear_texture(GLuint texture, rgba8 color);

// Reads one pixel of a colour texture; row 0 is the bottom row.
rgba8 read_texture_pixel(GLuint texture, int x, int y);

// Reads a whole colour texture as RGBA bytes, turned top row first as a
// picture is.
std::vector<uint8_t> read_texture_top_row_first(GLuint texture, int width, int height);

// GL functions that only the tests use, looked up by name.
template <typename entry_point>
entry_point look_up_for_test(const char* name)
{
    return reinterpret_cast<entry_point>(SDL_GL_GetProcAddress(name));
}
