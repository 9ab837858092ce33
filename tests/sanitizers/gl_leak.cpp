// Leaks on purpose through a GL path: Velmora's window and context, then a
// debug callback that copies every message the driver sends and keeps no
// pointer to the copy. The driver calls it, so the leaked block's stack runs
// through Mesa; leak_test.sh expects LeakSanitizer to report it under the
// project's suppressions, and nothing else.
#include "render/gl_functions.h"
#include "render/window.h"

#include <cstdio>
#include <cstring>

namespace {

void GLAPIENTRY copying_debug_callback(GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar* message, const void*)
{
    static_cast<void>(strdup(message));
}

} // namespace

int main()
{
    if (!init_window(64, 64)) {
        fprintf(stderr, "gl_leak: no window\n");
        return 1;
    }
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glfn::glDebugMessageCallback(copying_debug_callback, nullptr);
    glEnable(0xffff);
    glFinish();
    printf("gl_leak: glEnable(0xffff) gave 0x%x\n", glGetError());
    // The leak report ends the process without flushing.
    fflush(stdout);
    return 0;
}
