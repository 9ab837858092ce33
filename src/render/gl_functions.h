#pragma once

// The GL entry points that the system GL library does not export directly,
// looked up at run time once the context exists. They keep their published
// names inside a namespace: global variables of those names would interpose
// the library's own symbols for the whole process, the GL driver and the
// OpenXR runtime included.

#include <GL/gl.h>
#include <GL/glext.h>

namespace glfn {

inline PFNGLDELETEFRAMEBUFFERSPROC glDeleteFramebuffers;
inline PFNGLDEBUGMESSAGECALLBACKPROC glDebugMessageCallback;
inline PFNGLGENFRAMEBUFFERSPROC glGenFramebuffers;
inline PFNGLCREATESHADERPROC glCreateShader;
inline PFNGLSHADERSOURCEPROC glShaderSource;
inline PFNGLCOMPILESHADERPROC glCompileShader;
inline PFNGLGETSHADERIVPROC glGetShaderiv;
inline PFNGLGETSHADERINFOLOGPROC glGetShaderInfoLog;
inline PFNGLCREATEPROGRAMPROC glCreateProgram;
inline PFNGLATTACHSHADERPROC glAttachShader;
inline PFNGLLINKPROGRAMPROC glLinkProgram;
inline PFNGLGETPROGRAMIVPROC glGetProgramiv;
inline PFNGLGETPROGRAMINFOLOGPROC glGetProgramInfoLog;
inline PFNGLDELETESHADERPROC glDeleteShader;
inline PFNGLGENBUFFERSPROC glGenBuffers;
inline PFNGLGENVERTEXARRAYSPROC glGenVertexArrays;
inline PFNGLBINDVERTEXARRAYPROC glBindVertexArray;
inline PFNGLBINDBUFFERPROC glBindBuffer;
inline PFNGLBUFFERDATAPROC glBufferData;
inline PFNGLVERTEXATTRIBPOINTERPROC glVertexAttribPointer;
inline PFNGLENABLEVERTEXATTRIBARRAYPROC glEnableVertexAttribArray;
inline PFNGLGETUNIFORMLOCATIONPROC glGetUniformLocation;
inline PFNGLBINDFRAMEBUFFERPROC glBindFramebuffer;
inline PFNGLFRAMEBUFFERTEXTURE2DPROC glFramebufferTexture2D;
inline PFNGLUSEPROGRAMPROC glUseProgram;
inline PFNGLUNIFORMMATRIX4FVPROC glUniformMatrix4fv;
inline PFNGLBLITNAMEDFRAMEBUFFERPROC glBlitNamedFramebuffer;
inline PFNGLUNIFORM4FPROC glUniform4f;
// Looked up under its ARB name.
inline PFNGLACTIVETEXTUREPROC glActiveTexture;
inline PFNGLUNIFORM1IPROC glUniform1i;

} // namespace glfn

// Fills every entry point above through SDL; a missing one stays null.
void load_gl_functions();
