// Preloaded into Velmora by the benchmarks alone, to measure what the
// mirror's blit costs: Velmora looks its GL entry points up through SDL, and
// this hands it a glBlitNamedFramebuffer that does nothing. Everything else,
// the window's buffer swap included, runs as before.

#include <GL/gl.h>

#include <dlfcn.h>

#include <cstring>

namespace {

void GLAPIENTRY skipped_blit(GLuint, GLuint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                             GLenum)
{
}

using lookup_function = void* (*)(const char*);

}  // namespace

// SDL's own signature; SDL itself is found behind this library.
extern "C" __attribute__((visibility("default"))) void* SDL_GL_GetProcAddress(const char* name)
{
    if (std::strcmp(name, "glBlitNamedFramebuffer") == 0)
        return reinterpret_cast<void*>(&skipped_blit);
    static const auto sdl_lookup = reinterpret_cast<lookup_function>(dlsym(RTLD_NEXT, "SDL_GL_GetProcAddress"));
    return sdl_lookup == nullptr ? nullptr : sdl_lookup(name);
}
