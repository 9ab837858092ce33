#pragma once

#include <GL/gl.h>

#include <cstdint>

struct swapchain_set;

// The GL objects the renderer draws with.
struct gl_resources {
    GLuint** framebuffers;
    float near_z;
    float far_z;
    GLuint shader_program;
    GLuint vertex_array;
    bool quad_texture_created;
    GLuint quad_texture;
    GLuint quad_framebuffer;
    GLint model_location;
    GLint color_location;
    GLint view_location;
    GLint proj_location;
    GLint busy_loops_location;
};

// One framebuffer per colour image of every view, the shader program, the
// cube geometry and the uniform locations. Returns 0, or 1 after reporting a
// framebuffer list that cannot be allocated, a shader that does not compile or
// a program that does not link.
int init_gl(uint32_t view_count, const uint32_t* image_counts, gl_resources* gl);

// Deletes each view's framebuffers and frees the arrays that hold them.
void delete_framebuffers(uint32_t view_count, const uint32_t* image_counts, gl_resources* gl);

// Fills an RGBA8 buffer of width x height pixels, row 0 first, with the quad
// test pattern: a red ramp down the rows, a white band along x = y and a black
// band along x + y = width.
void fill_quad_pattern(uint8_t* pixels, uint32_t width, uint32_t height);

// The line that a failure to make the GL objects ends with; the program then
// ends with status 1.
void report_gl_setup_failure();

// Makes the texture holding the quad pattern and a read framebuffer on it.
// Returns false after reporting pixels that cannot be allocated.
bool create_quad_texture(gl_resources* gl, uint32_t width, uint32_t height);

// Copies the quad pattern into image image_index of the quad swapchain,
// making the pattern first on the first call. An index the set does not hold
// copies nothing. Returns false after reporting a pattern that cannot be
// made.
bool update_quad_image(gl_resources* gl, const swapchain_set* quad_swapchain, uint32_t width, uint32_t height,
                       uint32_t image_index);
