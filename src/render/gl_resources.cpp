/*
 * Creates the GL objects for drawing the cube scene and for filling the quad layer, and keeps
 * their names in gl_resources. Setup makes the framebuffer names first, then compiles and links
 * the shaders, uploads the cube and looks up the uniforms, stopping at the first failure. The
 * quad's texture and framebuffer are made later, on the first image update, and reused from then
 * on. The functions call GL through glfn, so its pointers must be loaded and a context current
 * beforehand.
 */
#include "render/gl_resources.h"

#include "render/cube_geometry.h"
#include "render/gl_functions.h"
#include "render/shaders.h"
#include "xr/runtime_array.h"
#include "xr/swapchains.h"

#include <cstdio>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr GLsizei info_log_capacity = 512;
// The attribute slots must match the input locations in the vertex shader source. Slots need not
// be consecutive.
constexpr GLuint position_attribute = 0;
constexpr GLuint color_attribute = 5;

// How a shader's compile status or a program's link status is read and
// reported; shaders and programs have look-alike query functions.
struct build_check {
    GLenum status;
    // The program queries have the same signatures as the shader ones, so these pointer types hold
    // either pair.
    PFNGLGETSHADERIVPROC get_status;
    PFNGLGETSHADERINFOLOGPROC get_log;
    const char* failure;
    const char* success;
};

// Prints the success line, or the failure with the driver's log (at most
// 512 characters).
bool report_build(GLuint object, const build_check& check)
{
    // Starts at 0 so that a query that fails and writes nothing counts as a failed build.
    GLint built = 0;
    check.get_status(object, check.status, &built);
    if (built == 0) {
        // Zeroed so that the text is still terminated if the driver writes no log.
        char log[info_log_capacity] = {};
        check.get_log(object, info_log_capacity, nullptr, log);
        printf("%s: %s\n", check.failure, log);
        return false;
    }
    printf("%s\n", check.success);
    return true;
}

// Returns the compiled shader, or 0 after reporting the failure.
GLuint compile_shader(GLenum kind, const char* source, const char* failure, const char* success)
{
    GLuint shader = glfn::glCreateShader(kind);
    // The null length array tells GL that the source is null-terminated.
    glfn::glShaderSource(shader, 1, &source, nullptr);
    glfn::glCompileShader(shader);
    const build_check check{GL_COMPILE_STATUS, glfn::glGetShaderiv, glfn::glGetShaderInfoLog, failure, success};
    // GL never uses 0 as the name of a shader, so it can stand for failure.
    return report_build(shader, check) ? shader : 0;
}

bool link_program(GLuint program, GLuint vertex_shader, GLuint fragment_shader)
{
    glfn::glAttachShader(program, vertex_shader);
    glfn::glAttachShader(program, fragment_shader);
    glfn::glLinkProgram(program);
    // The link step must have run before its status is read; the log then explains mismatches
    // between the two stages.
    const build_check check{GL_LINK_STATUS, glfn::glGetProgramiv, glfn::glGetProgramInfoLog,
                            "Shader Program failed to link", "Successfully linked shader program!"};
    return report_build(program, check);
}

bool create_framebuffers(uint32_t view_count, const uint32_t* image_counts, gl_resources* gl)
{
    gl->framebuffers = allocate_array<GLuint*>(view_count, "framebuffer lists");
    if (gl->framebuffers == nullptr)
        return false;
    for (uint32_t i = 0; i < view_count; ++i) {
        gl->framebuffers[i] = allocate_array<GLuint>(image_counts[i], "framebuffers");
        if (gl->framebuffers[i] == nullptr)
            return false;
        // Only names are reserved here; no images are attached to them yet.
        glfn::glGenFramebuffers(static_cast<GLsizei>(image_counts[i]), gl->framebuffers[i]);
    }
    return true;
}

// The cube's vertex buffer, referenced only by the vertex array.
void create_cube_geometry(gl_resources* gl)
{
    GLuint buffer = 0;
    glfn::glGenBuffers(1, &buffer);
    glfn::glGenVertexArrays(1, &gl->vertex_array);
    // The vertex array must be bound before the attribute calls below, which record their layout
    // in it. Each glVertexAttribPointer call also captures the buffer bound at that moment, which
    // is why the buffer's own name need not be kept.
    glfn::glBindVertexArray(gl->vertex_array);
    glfn::glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glfn::glBufferData(GL_ARRAY_BUFFER, sizeof(cube_vertices), cube_vertices.data(), GL_DYNAMIC_DRAW);

    // Five floats make a stride of 20 bytes; the position takes bytes 0 to 11 and the second
    // attribute starts at byte 12.
    constexpr GLsizei stride = cube_floats_per_vertex * sizeof(float);
    glfn::glVertexAttribPointer(position_attribute, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glfn::glVertexAttribPointer(color_attribute, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    glfn::glEnableVertexAttribArray(position_attribute);
    glfn::glEnableVertexAttribArray(color_attribute);
}

void look_up_uniforms(gl_resources* gl)
{
    // Locations exist only once the program is linked. A uniform that is not active gives -1,
    // which the glUniform calls silently ignore.
    gl->model_location = glfn::glGetUniformLocation(gl->shader_program, "model");
    gl->color_location = glfn::glGetUniformLocation(gl->shader_program, "uniformColor");
    gl->view_location = glfn::glGetUniformLocation(gl->shader_program, "view");
    gl->proj_location = glfn::glGetUniformLocation(gl->shader_program, "proj");
    gl->busy_loops_location = glfn::glGetUniformLocation(gl->shader_program, "busyLoops");
}

} // namespace

int init_gl(uint32_t view_count, const uint32_t* image_counts, gl_resources* gl)
{
    if (!create_framebuffers(view_count, image_counts, gl))
        return 1;

    GLuint vertex_shader = compile_shader(GL_VERTEX_SHADER, vertex_shader_source,
                                          "Vertex Shader failed to compile", "Successfully compiled vertex shader!");
    if (vertex_shader == 0)
        return 1;
    GLuint fragment_shader = compile_shader(GL_FRAGMENT_SHADER, fragment_shader_source,
                                            "Fragment Shader failed to compile",
                                            "Successfully compiled fragment shader!");
    if (fragment_shader == 0)
        return 1;

    gl->shader_program = glfn::glCreateProgram();
    if (!link_program(gl->shader_program, vertex_shader, fragment_shader))
        return 1;
    // The shaders are still attached, so GL only marks them for deletion and frees them when the
    // program goes.
    glfn::glDeleteShader(vertex_shader);
    glfn::glDeleteShader(fragment_shader);

    create_cube_geometry(gl);
    glEnable(GL_DEPTH_TEST);
    look_up_uniforms(gl);
    return 0;
}

void delete_framebuffers(uint32_t view_count, const uint32_t* image_counts, gl_resources* gl)
{
    // Together with the reset to null at the end, this makes a repeated call harmless. The view
    // and image counts must be those given to init_gl, since they decide how many names and lists
    // are released.
    if (gl->framebuffers == nullptr)
        return;
    for (uint32_t i = 0; i < view_count; ++i) {
        glfn::glDeleteFramebuffers(static_cast<GLsizei>(image_counts[i]), gl->framebuffers[i]);
        free(gl->framebuffers[i]);
    }
    free(gl->framebuffers);
    gl->framebuffers = nullptr;
}

void fill_quad_pattern(uint8_t* pixels, uint32_t width, uint32_t height)
{
    // Signed 64-bit values let the differences below go negative; in unsigned arithmetic row 0
    // minus column 1 would wrap to a huge number and miss the band.
    const int64_t band_line = width;
    for (uint32_t y = 0; y < height; ++y) {
        const float row_fraction = static_cast<float>(y) / static_cast<float>(height);
        // The ramp stops short of full red, as y never reaches height: four rows give 0, 63, 127
        // and 191.
        const auto red = static_cast<uint8_t>(static_cast<double>(row_fraction) * 255.0);
        for (uint32_t x = 0; x < width; ++x) {
            // Widened before multiplying so that the offset of a large image does not overflow 32
            // bits.
            uint8_t* pixel = pixels + (static_cast<size_t>(y) * width + x) * 4;
            const int64_t column = x;
            const int64_t row = y;
            uint8_t rgba[4] = {red, 0, 0, 255};
            // A distance below 3 makes each band five pixels wide along a row: row 10 is white
            // from column 8 to 12.
            if (std::llabs(row - column) < 3)
                rgba[0] = rgba[1] = rgba[2] = 255;
            // Checked last: where the two bands cross, black wins.
            if (std::llabs(band_line - row - column) < 3)
                rgba[0] = rgba[1] = rgba[2] = 0;
            for (int c = 0; c < 4; ++c)
                pixel[c] = rgba[c];
        }
    }
}

void report_gl_setup_failure()
{
    printf("OpenGl setup failed!\n");
}

bool create_quad_texture(gl_resources* gl, uint32_t width, uint32_t height)
{
    const size_t pixel_count = static_cast<size_t>(width) * height;
    auto* pixels = static_cast<uint8_t*>(malloc(pixel_count * 4));
    if (pixels == nullptr) {
        report_allocation_failure("quad pattern pixels", pixel_count);
        return false;
    }
    glGenTextures(1, &gl->quad_texture);
    // Selects unit 0 so that the bind and upload that follow act on the same unit.
    glfn::glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gl->quad_texture);

    fill_quad_pattern(pixels, width, height);
    // Never sampled, only copied from, so no sampling parameters are set.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels);
    // glTexImage2D has copied the pixels by the time it returns.
    free(pixels);

    glfn::glGenFramebuffers(1, &gl->quad_framebuffer);
    glfn::glBindFramebuffer(GL_READ_FRAMEBUFFER, gl->quad_framebuffer);
    glfn::glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl->quad_texture, 0);
    // Set last, so a call that ran out of memory leaves the flag clear and the next update tries
    // again.
    gl->quad_texture_created = true;
    return true;
}

bool update_quad_image(gl_resources* gl, const swapchain_set* quad_swapchain, uint32_t width, uint32_t height,
                       uint32_t image_index)
{
    // The pattern takes the size given on the first call. Later calls must not ask for a larger
    // one, because the copy below would read beyond the texture.
    if (!gl->quad_texture_created) {
        printf("Creating Quad texture\n");
        if (!create_quad_texture(gl, width, height)) {
            report_gl_setup_failure();
            return false;
        }
    }
    // The index comes from the runtime.
    if (image_index >= quad_swapchain->image_counts[0])
        return true;

    glfn::glBindFramebuffer(GL_READ_FRAMEBUFFER, gl->quad_framebuffer);
    // The copy reads from the bound read framebuffer and writes to the bound texture, so both
    // binds must come first. Rows keep their order; nothing is flipped.
    glBindTexture(GL_TEXTURE_2D, quad_swapchain->images[0][image_index].image);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    // Later reads go back to the default framebuffer; the swapchain texture stays bound.
    glfn::glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return true;
}
