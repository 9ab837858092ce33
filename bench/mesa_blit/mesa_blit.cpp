// mesa_blit: what a half-size GL_LINEAR blit from a 1344x1512 sRGB image
// into a 672x756 window costs on the GL driver, beside blits and a draw that
// differ in one thing each. Needs SDL2, an OpenGL 4.5 driver and an X
// display, nothing of Velmora. Prints the CPU time (user and system, all
// threads of the process) per frame that each way adds to a frame that only
// clears its image, median of rounds that alternate the two frames.
//
//   mesa_blit [FRAMES_PER_ROUND [ROUNDS]]

#include <SDL2/SDL.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int view_width = 1344;
constexpr int view_height = 1512;
constexpr int window_width = view_width / 2;
constexpr int window_height = view_height / 2;

struct gl_entry_points {
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebuffer_texture_2d;
    PFNGLBLITNAMEDFRAMEBUFFERPROC blit_named_framebuffer;
    PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC get_framebuffer_attachment_parameter;
    PFNGLCREATESHADERPROC create_shader;
    PFNGLSHADERSOURCEPROC shader_source;
    PFNGLCOMPILESHADERPROC compile_shader;
    PFNGLCREATEPROGRAMPROC create_program;
    PFNGLATTACHSHADERPROC attach_shader;
    PFNGLLINKPROGRAMPROC link_program;
    PFNGLUSEPROGRAMPROC use_program;
    PFNGLGENVERTEXARRAYSPROC gen_vertex_arrays;
    PFNGLBINDVERTEXARRAYPROC bind_vertex_array;
};

gl_entry_points gl;

template <typename Function>
void look_up(Function& function, const char* name)
{
    function = reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
}

void look_up_all()
{
    look_up(gl.gen_framebuffers, "glGenFramebuffers");
    look_up(gl.bind_framebuffer, "glBindFramebuffer");
    look_up(gl.framebuffer_texture_2d, "glFramebufferTexture2D");
    look_up(gl.blit_named_framebuffer, "glBlitNamedFramebuffer");
    look_up(gl.get_framebuffer_attachment_parameter, "glGetFramebufferAttachmentParameteriv");
    look_up(gl.create_shader, "glCreateShader");
    look_up(gl.shader_source, "glShaderSource");
    look_up(gl.compile_shader, "glCompileShader");
    look_up(gl.create_program, "glCreateProgram");
    look_up(gl.attach_shader, "glAttachShader");
    look_up(gl.link_program, "glLinkProgram");
    look_up(gl.use_program, "glUseProgram");
    look_up(gl.gen_vertex_arrays, "glGenVertexArrays");
    look_up(gl.bind_vertex_array, "glBindVertexArray");
}

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// An image with a framebuffer to draw into or read from.
struct target {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    int width = 0;
    int height = 0;
};

target make_target(GLenum format, int width, int height)
{
    target made{.width = width, .height = height};
    glGenTextures(1, &made.texture);
    glBindTexture(GL_TEXTURE_2D, made.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The blit copies the stored values; a draw reads them undecoded too.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);
    gl.gen_framebuffers(1, &made.framebuffer);
    gl.bind_framebuffer(GL_FRAMEBUFFER, made.framebuffer);
    gl.framebuffer_texture_2d(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, made.texture, 0);
    return made;
}

// A program that covers the viewport with its texture.
GLuint make_textured_program()
{
    const char* vertex = "#version 330 core\n"
                         "out vec2 uv;\n"
                         "void main() {\n"
                         "  vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);\n"
                         "  uv = corner;\n"
                         "  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
                         "}\n";
    const char* fragment = "#version 330 core\n"
                           "in vec2 uv;\n"
                           "uniform sampler2D image;\n"
                           "out vec4 color;\n"
                           "void main() { color = texture(image, uv); }\n";
    const GLuint program = gl.create_program();
    for (const auto& [kind, source] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
        const GLuint shader = gl.create_shader(kind);
        gl.shader_source(shader, 1, &source, nullptr);
        gl.compile_shader(shader);
        gl.attach_shader(program, shader);
    }
    gl.link_program(program);
    return program;
}

enum class way { blit, draw };

struct mirror_case {
    const char* what;
    way how;
    int source_width;   // the region read from the source image
    int source_height;
    bool to_window;  // else into an sRGB image of its own, of the region's size
    GLenum filter;
};

// The source image and what the cases write into besides the window.
struct scene {
    SDL_Window* window;
    target view;       // the 1344x1512 sRGB image, cleared every frame
    target own_image;  // the copy case's destination
    GLuint program;
    GLuint vertex_array;
};

void mirror(const scene& drawn, const mirror_case& each)
{
    if (each.how == way::draw) {
        gl.bind_framebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, window_width, window_height);
        glBindTexture(GL_TEXTURE_2D, drawn.view.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(each.filter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(each.filter));
        gl.use_program(drawn.program);
        gl.bind_vertex_array(drawn.vertex_array);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        return;
    }
    const GLuint destination = each.to_window ? 0 : drawn.own_image.framebuffer;
    gl.blit_named_framebuffer(drawn.view.framebuffer, destination, 0, 0, each.source_width, each.source_height, 0, 0,
                              window_width, window_height, GL_COLOR_BUFFER_BIT, each.filter);
}

// CPU milliseconds of `frames` frames, each the clear of the view's image,
// with the mirror or without, the window's swap and a finish.
double frames_cost_ms(const scene& drawn, const mirror_case& each, bool mirrored, int frames)
{
    glFinish();
    const double start = cpu_seconds();
    for (int frame = 0; frame < frames; ++frame) {
        gl.bind_framebuffer(GL_FRAMEBUFFER, drawn.view.framebuffer);
        glViewport(0, 0, view_width, view_height);
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        gl.bind_framebuffer(GL_FRAMEBUFFER, 0);
        if (mirrored)
            mirror(drawn, each);
        SDL_GL_SwapWindow(drawn.window);
        glFinish();
    }
    return (cpu_seconds() - start) * 1e3;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print_window_format()
{
    gl.bind_framebuffer(GL_FRAMEBUFFER, 0);
    GLint encoding = 0;
    GLint alpha_bits = 0;
    gl.get_framebuffer_attachment_parameter(GL_FRAMEBUFFER, GL_FRONT_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING,
                                            &encoding);
    gl.get_framebuffer_attachment_parameter(GL_FRAMEBUFFER, GL_FRONT_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                            &alpha_bits);
    printf("window %dx%d, single-buffered, colour encoding %s, %d alpha bits\n", window_width, window_height,
           encoding == GL_SRGB ? "sRGB" : "linear", alpha_bits);
}

void print_environment()
{
    for (const char* variable : {"LP_NUM_THREADS", "LP_NATIVE_VECTOR_WIDTH", "GALLIVM_PERF", "LP_PERF"}) {
        if (const char* value = getenv(variable))
            printf("%s=%s\n", variable, value);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 40;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        fprintf(stderr, "mesa_blit: no video: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 0);
    SDL_Window* window = SDL_CreateWindow("mesa_blit", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_width,
                                          window_height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (window == nullptr || SDL_GL_CreateContext(window) == nullptr) {
        fprintf(stderr, "mesa_blit: no window or GL context: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    look_up_all();
    printf("%s, %s\n", glGetString(GL_RENDERER), glGetString(GL_VERSION));
    print_window_format();
    print_environment();

    scene drawn{
        .window = window,
        .view = make_target(GL_SRGB8_ALPHA8, view_width, view_height),
        .own_image = make_target(GL_SRGB8_ALPHA8, window_width, window_height),
        .program = make_textured_program(),
        .vertex_array = 0,
    };
    gl.gen_vertex_arrays(1, &drawn.vertex_array);

    constexpr std::array cases{
        mirror_case{"blit 1344x1512 -> window 672x756, GL_LINEAR (the mirror)", way::blit, view_width, view_height,
                    true, GL_LINEAR},
        mirror_case{"the same, GL_NEAREST", way::blit, view_width, view_height, true, GL_NEAREST},
        mirror_case{"blit 672x756 -> window 672x756, GL_LINEAR, no scaling", way::blit, window_width, window_height,
                    true, GL_LINEAR},
        mirror_case{"blit 672x756 -> own sRGB image, no scaling (a copy)", way::blit, window_width, window_height, false,
                    GL_NEAREST},
        mirror_case{"textured draw 1344x1512 -> window 672x756, GL_LINEAR", way::draw, view_width, view_height, true,
                    GL_LINEAR},
    };
    printf("CPU per frame added to a frame that clears the 1344x1512 image (median of %d rounds of %d frames):\n",
           rounds, frames);
    double clear_only = 0;
    for (const mirror_case& each : cases) {
        frames_cost_ms(drawn, each, true, 2);  // compiles what the case needs
        std::vector<double> added;
        std::vector<double> bare;
        for (int round = 0; round < rounds; ++round) {
            const double without = frames_cost_ms(drawn, each, false, frames) / frames;
            const double with = frames_cost_ms(drawn, each, true, frames) / frames;
            bare.push_back(without);
            added.push_back(with - without);
        }
        clear_only = median(bare);
        printf("  %-58s %6.2f ms (rounds: %.2f to %.2f)\n", each.what, median(added),
               *std::min_element(added.begin(), added.end()), *std::max_element(added.begin(), added.end()));
    }
    printf("  (the frame without: %.2f ms)\n", clear_only);
    return 0;
}
