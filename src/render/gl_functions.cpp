/*
 * Resolves GL functions by name through SDL and stores them in the shared glfn pointers, through
 * which the rendering code makes its calls. The loader must run after a GL context exists and
 * before the first call through glfn, because the pointers start out null. Nothing here reports a
 * name that was not found.
 */
#include "render/gl_functions.h"

#include <SDL2/SDL.h>

namespace {

// The pointer type is deduced from the slot, so each lookup is cast to exactly the signature its
// variable was declared with.
template <typename entry_point>
void look_up(entry_point& slot, const char* name)
{
    slot = reinterpret_cast<entry_point>(SDL_GL_GetProcAddress(name));
}

} // namespace

void load_gl_functions()
{
    look_up(glfn::glDeleteFramebuffers, "glDeleteFramebuffers");
    look_up(glfn::glDebugMessageCallback, "glDebugMessageCallback");
    look_up(glfn::glGenFramebuffers, "glGenFramebuffers");
    look_up(glfn::glCreateShader, "glCreateShader");
    look_up(glfn::glShaderSource, "glShaderSource");
    look_up(glfn::glCompileShader, "glCompileShader");
    look_up(glfn::glGetShaderiv, "glGetShaderiv");
    look_up(glfn::glGetShaderInfoLog, "glGetShaderInfoLog");
    look_up(glfn::glCreateProgram, "glCreateProgram");
    look_up(glfn::glAttachShader, "glAttachShader");
    look_up(glfn::glLinkProgram, "glLinkProgram");
    look_up(glfn::glGetProgramiv, "glGetProgramiv");
    look_up(glfn::glGetProgramInfoLog, "glGetProgramInfoLog");
    look_up(glfn::glDeleteShader, "glDeleteShader");
    look_up(glfn::glGenBuffers, "glGenBuffers");
    look_up(glfn::glGenVertexArrays, "glGenVertexArrays");
    look_up(glfn::glBindVertexArray, "glBindVertexArray");
    look_up(glfn::glBindBuffer, "glBindBuffer");
    look_up(glfn::glBufferData, "glBufferData");
    look_up(glfn::glVertexAttribPointer, "glVertexAttribPointer");
    look_up(glfn::glEnableVertexAttribArray, "glEnableVertexAttribArray");
    look_up(glfn::glGetUniformLocation, "glGetUniformLocation");
    look_up(glfn::glBindFramebuffer, "glBindFramebuffer");
    look_up(glfn::glFramebufferTexture2D, "glFramebufferTexture2D");
    look_up(glfn::glUseProgram, "glUseProgram");
    look_up(glfn::glUniformMatrix4fv, "glUniformMatrix4fv");
    look_up(glfn::glBlitNamedFramebuffer, "glBlitNamedFramebuffer");
    look_up(glfn::glUniform4f, "glUniform4f");
    // The ARB multitexture entry point takes the same argument as the core function, so it fits
    // the core pointer type.
    look_up(glfn::glActiveTexture, "glActiveTextureARB");
    look_up(glfn::glUniform1i, "glUniform1i");
}
