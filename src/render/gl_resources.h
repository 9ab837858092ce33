#pragma once

#include <GL/gl.h>

#include <cstdint>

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
