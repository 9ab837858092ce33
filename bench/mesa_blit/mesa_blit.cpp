// mesa_blit: what a half-size GL_LINEAR blit from a 1344x1512 sRGB image
// into a 672x756 window costs on the GL driver, beside blits and a draw that
// differ in one thing each. Needs SDL2, an OpenGL 4.5 driver and an X
// display, nothing of Velmora. Prints the CPU time (user and system, all
// threads of the process) per frame that each way adds to a frame that only
// clears its image, median of rounds that alternate the two frames.
//
//   mesa_blit [FRAMES_PER_ROUND [ROUNDS [TEXT]]]   (TEXT: only the ways whose
//   line holds it)

#include <SDL2/SDL.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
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
    PFNGLDISPATCHCOMPUTEPROC dispatch_compute;
    PFNGLBINDIMAGETEXTUREPROC bind_image_texture;
    PFNGLMEMORYBARRIERPROC memory_barrier;
    PFNGLGENSAMPLERSPROC gen_samplers;
    PFNGLSAMPLERPARAMETERIPROC sampler_parameter;
    PFNGLBINDSAMPLERPROC bind_sampler;
    PFNGLCOPYIMAGESUBDATAPROC copy_image_sub_data;
    PFNGLGENERATETEXTUREMIPMAPPROC generate_texture_mipmap;
    PFNGLGETPROGRAMIVPROC get_programiv;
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
    look_up(gl.dispatch_compute, "glDispatchCompute");
    look_up(gl.bind_image_texture, "glBindImageTexture");
    look_up(gl.memory_barrier, "glMemoryBarrier");
    look_up(gl.gen_samplers, "glGenSamplers");
    look_up(gl.sampler_parameter, "glSamplerParameteri");
    look_up(gl.bind_sampler, "glBindSampler");
    look_up(gl.copy_image_sub_data, "glCopyImageSubData");
    look_up(gl.generate_texture_mipmap, "glGenerateTextureMipmap");
    look_up(gl.get_programiv, "glGetProgramiv");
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

target make_target(GLenum format, int width, int height, GLenum pixels = GL_RGBA, int levels = 1)
{
    target made{.width = width, .height = height};
    glGenTextures(1, &made.texture);
    glBindTexture(GL_TEXTURE_2D, made.texture);
    // The pixels' order picks the driver's layout: GL_BGRA gives the window's.
    for (int level = 0; level < levels; ++level)
        glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(format), width >> level, height >> level, 0, pixels,
                     GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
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

// The mean of the 2x2 block of texels whose lower left texel is `at`.
constexpr const char* block_mean_glsl =
    "vec4 block_mean(sampler2D image, ivec2 at) {\n"
    "  return (texelFetch(image, at, 0) + texelFetch(image, at + ivec2(1, 0), 0) +\n"
    "          texelFetch(image, at + ivec2(0, 1), 0) + texelFetch(image, at + ivec2(1, 1), 0)) * 0.25;\n"
    "}\n";

struct stage {
    GLenum kind;
    const char* version;  // the first line
    const char* body;     // may call block_mean
};

GLuint link(std::initializer_list<stage> stages)
{
    const GLuint program = gl.create_program();
    for (const stage& each : stages) {
        const GLuint shader = gl.create_shader(each.kind);
        const std::array parts{each.version, block_mean_glsl, each.body};
        gl.shader_source(shader, parts.size(), parts.data(), nullptr);
        gl.compile_shader(shader);
        gl.attach_shader(program, shader);
    }
    gl.link_program(program);
    GLint linked = GL_FALSE;
    gl.get_programiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        // A way without its program would measure nothing.
        fprintf(stderr, "mesa_blit: a program did not link\n");
        exit(1);
    }
    return program;
}

constexpr const char* glsl_330 = "#version 330 core\n";

// Covers the viewport; `uv` runs over the texture, `uv_spread` is the same
// as (u, 0, v).
constexpr const char* cover_vertex_glsl = "out vec2 uv;\n"
                                          "out vec3 uv_spread;\n"
                                          "void main() {\n"
                                          "  vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);\n"
                                          "  uv = corner;\n"
                                          "  uv_spread = vec3(corner.x, 0.0, corner.y);\n"
                                          "  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
                                          "}\n";

GLuint make_cover_program(const char* fragment)
{
    return link({{GL_VERTEX_SHADER, glsl_330, cover_vertex_glsl}, {GL_FRAGMENT_SHADER, glsl_330, fragment}});
}

// Its texture.
GLuint make_textured_program()
{
    return make_cover_program("in vec2 uv;\n"
                              "uniform sampler2D image;\n"
                              "out vec4 color;\n"
                              "void main() { color = texture(image, uv); }\n");
}

// Its texture, written for the check of llvmpipe's linear rasteriser: the
// coordinate is a vec2 built from two components of one interpolated input
// (a vec2 input is read whole, which the check refuses). The rasteriser
// still does not take it (bench/README.md, figure 6).
GLuint make_linear_program()
{
    return make_cover_program("in vec3 uv_spread;\n"
                              "uniform sampler2D image;\n"
                              "out vec4 color;\n"
                              "void main() { color = texture(image, vec2(uv_spread.x, uv_spread.z)); }\n");
}

// The mean of each 2x2 block of its texture, read texel by texel.
GLuint make_fetch_program()
{
    return make_cover_program("uniform sampler2D image;\n"
                              "out vec4 color;\n"
                              "void main() { color = block_mean(image, ivec2(gl_FragCoord.xy) * 2); }\n");
}

// A compute program that writes the mean of each 2x2 block of its texture
// into an image of half its size.
GLuint make_compute_program()
{
    return link({{GL_COMPUTE_SHADER, "#version 430 core\n",
                  "layout(local_size_x = 8, local_size_y = 8) in;\n"
                  "uniform sampler2D image;\n"
                  "layout(rgba8, binding = 0) writeonly uniform image2D half_image;\n"
                  "void main() {\n"
                  "  ivec2 at = ivec2(gl_GlobalInvocationID.xy);\n"
                  "  imageStore(half_image, at, block_mean(image, at * 2));\n"
                  "}\n"}});
}

enum class way {
    blit,
    draw,
    clear_window,
    tiny_blit,
    own_to_window,
    linear_draw,
    linear_draw_own,
    fetch_draw,
    fetch_draw_own,
    compute,
    mipmap,
};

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
    target own_bgra;    // half size, RGBA8 given as BGRA (the window's order)
    target own_full;    // a full-size RGBA8 copy of the view with its level 1
    target own_level1;  // a framebuffer on own_full's level 1
    GLuint program;
    GLuint fetch_program;
    GLuint compute_program;
    GLuint linear_program;
    GLuint vertex_array;
    GLuint raw_sampler;     // nearest, stored sRGB values read undecoded
    GLuint linear_sampler;  // linear, the same
};

// A 1:1 copy of a half-size image of its own into the window.
void blit_own_to_window(GLuint framebuffer)
{
    gl.blit_named_framebuffer(framebuffer, 0, 0, 0, window_width, window_height, 0, 0, window_width, window_height,
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

// Covers a half-size target (the window or an image of its own) with a
// program reading the view's image through the given sampler.
void draw_half(const scene& drawn, GLuint framebuffer, GLuint program, GLuint sampler)
{
    gl.bind_framebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, window_width, window_height);
    glBindTexture(GL_TEXTURE_2D, drawn.view.texture);
    gl.bind_sampler(0, sampler);
    gl.use_program(program);
    gl.bind_vertex_array(drawn.vertex_array);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl.bind_sampler(0, 0);
}

void draw_textured(const scene& drawn, GLenum filter)
{
    gl.bind_framebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, window_width, window_height);
    glBindTexture(GL_TEXTURE_2D, drawn.view.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
    gl.use_program(drawn.program);
    gl.bind_vertex_array(drawn.vertex_array);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void compute_means(const scene& drawn)
{
    glBindTexture(GL_TEXTURE_2D, drawn.view.texture);
    gl.bind_sampler(0, drawn.raw_sampler);
    gl.use_program(drawn.compute_program);
    gl.bind_image_texture(0, drawn.own_bgra.texture, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    gl.dispatch_compute((window_width + 7) / 8, (window_height + 7) / 8, 1);
    gl.memory_barrier(GL_FRAMEBUFFER_BARRIER_BIT);
    gl.bind_sampler(0, 0);
}

void mipmap_of_copy(const scene& drawn)
{
    gl.copy_image_sub_data(drawn.view.texture, GL_TEXTURE_2D, 0, 0, 0, 0, drawn.own_full.texture, GL_TEXTURE_2D, 0, 0,
                           0, 0, view_width, view_height, 1);
    gl.generate_texture_mipmap(drawn.own_full.texture);
}

void mirror(const scene& drawn, const mirror_case& each)
{
    const GLuint own_half = drawn.own_bgra.framebuffer;
    switch (each.how) {
    case way::blit:
        gl.blit_named_framebuffer(drawn.view.framebuffer, each.to_window ? 0 : drawn.own_image.framebuffer, 0, 0,
                                  each.source_width, each.source_height, 0, 0, window_width, window_height,
                                  GL_COLOR_BUFFER_BIT, each.filter);
        return;
    case way::draw:
        draw_textured(drawn, each.filter);
        return;
    case way::clear_window:
        gl.bind_framebuffer(GL_FRAMEBUFFER, 0);
        glClearColor(0.6f, 0.4f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    case way::tiny_blit:
        gl.blit_named_framebuffer(drawn.view.framebuffer, 0, 0, 0, 32, 32, 0, 0, 16, 16, GL_COLOR_BUFFER_BIT,
                                  GL_LINEAR);
        return;
    case way::own_to_window:
        blit_own_to_window(own_half);
        return;
    case way::linear_draw:
        draw_half(drawn, 0, drawn.linear_program, drawn.linear_sampler);
        return;
    case way::linear_draw_own:
        draw_half(drawn, own_half, drawn.linear_program, drawn.linear_sampler);
        blit_own_to_window(own_half);
        return;
    case way::fetch_draw:
        draw_half(drawn, 0, drawn.fetch_program, drawn.raw_sampler);
        return;
    case way::fetch_draw_own:
        draw_half(drawn, own_half, drawn.fetch_program, drawn.raw_sampler);
        blit_own_to_window(own_half);
        return;
    case way::compute:
        compute_means(drawn);
        blit_own_to_window(own_half);
        return;
    case way::mipmap:
        mipmap_of_copy(drawn);
        blit_own_to_window(drawn.own_level1.framebuffer);
        return;
    }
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
    const char* only = argc > 3 ? argv[3] : "";  // the ways whose text holds it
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
        .own_bgra = make_target(GL_RGBA8, window_width, window_height, GL_BGRA),
        .own_full = make_target(GL_RGBA8, view_width, view_height, GL_RGBA, 2),
        .own_level1 = {},
        .program = make_textured_program(),
        .fetch_program = make_fetch_program(),
        .compute_program = make_compute_program(),
        .linear_program = make_linear_program(),
        .vertex_array = 0,
        .raw_sampler = 0,
        .linear_sampler = 0,
    };
    drawn.own_level1 = drawn.own_full;
    gl.gen_framebuffers(1, &drawn.own_level1.framebuffer);
    gl.bind_framebuffer(GL_FRAMEBUFFER, drawn.own_level1.framebuffer);
    gl.framebuffer_texture_2d(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, drawn.own_full.texture, 1);
    gl.gen_vertex_arrays(1, &drawn.vertex_array);
    gl.gen_samplers(1, &drawn.raw_sampler);
    gl.sampler_parameter(drawn.raw_sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.sampler_parameter(drawn.raw_sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.sampler_parameter(drawn.raw_sampler, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);
    gl.gen_samplers(1, &drawn.linear_sampler);
    gl.sampler_parameter(drawn.linear_sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.sampler_parameter(drawn.linear_sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.sampler_parameter(drawn.linear_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.sampler_parameter(drawn.linear_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.sampler_parameter(drawn.linear_sampler, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);

    constexpr std::array cases{
        mirror_case{"blit 1344x1512 -> window 672x756, GL_LINEAR (the mirror)", way::blit, view_width, view_height,
                    true, GL_LINEAR},
        mirror_case{"the same, GL_NEAREST", way::blit, view_width, view_height, true, GL_NEAREST},
        mirror_case{"blit 672x756 -> window 672x756, GL_LINEAR, no scaling", way::blit, window_width, window_height,
                    true, GL_LINEAR},
        mirror_case{"blit 672x756 -> own sRGB image, no scaling (a copy)",
                    way::blit, window_width, window_height, false,
                    GL_NEAREST},
        mirror_case{"textured draw 1344x1512 -> window 672x756, GL_LINEAR", way::draw, view_width, view_height, true,
                    GL_LINEAR},
        mirror_case{"window cleared instead (any new picture in it)", way::clear_window, 0, 0, true, GL_NEAREST},
        mirror_case{"blit 32x32 -> window 16x16, GL_LINEAR (its set-up alone)", way::tiny_blit, 0, 0, true, GL_LINEAR},
        mirror_case{"draw for the linear rasteriser -> window, GL_LINEAR", way::linear_draw, 0, 0, true, GL_LINEAR},
        mirror_case{"the same draw -> own RGBA8 image, then 1:1 to the window",
                    way::linear_draw_own, 0, 0, true, GL_LINEAR},
        mirror_case{"own RGBA8 672x756 -> window 1:1, GL_NEAREST (a ready picture)",
                    way::own_to_window, 0, 0, true, GL_NEAREST},
        mirror_case{"2x2 means by texelFetch, a draw -> window", way::fetch_draw, 0, 0, true, GL_NEAREST},
        mirror_case{"2x2 means by texelFetch -> own RGBA8, then 1:1 to the window",
                    way::fetch_draw_own, 0, 0, true, GL_NEAREST},
        mirror_case{"2x2 means by compute -> own RGBA8, then 1:1 to the window", way::compute, 0, 0, true, GL_NEAREST},
        mirror_case{"copy, glGenerateTextureMipmap, level 1 -> window 1:1", way::mipmap, 0, 0, true, GL_NEAREST},
    };
    printf("CPU per frame added to a frame that clears the 1344x1512 image (median of %d rounds of %d frames):\n",
           rounds, frames);
    double clear_only = 0;
    for (const mirror_case& each : cases) {
        if (strstr(each.what, only) == nullptr)
            continue;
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
        printf("  %-64s %6.2f ms (rounds: %.2f to %.2f)\n", each.what, median(added),
               *std::min_element(added.begin(), added.end()), *std::max_element(added.begin(), added.end()));
    }
    printf("  (the frame without: %.2f ms)\n", clear_only);
    return 0;
}
