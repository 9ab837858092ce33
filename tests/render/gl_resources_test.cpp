/*
 * Checks how the GL objects are built and how the quad pattern reaches a swapchain image,
 * including allocations that are refused. init_gl gets a number of images for each view and fills
 * a gl_resources with the shader program, the vertex array and one framebuffer per image.
 * update_quad_image then makes the pattern texture on first use and copies it into the image at
 * the given index. Plain GL textures take the place of the runtime's images, and the printed lines
 * are captured and compared exactly.
 */
#include "gl_test_context.h"

#include "render/gl_functions.h"
#include "render/gl_resources.h"
#include "xr/runtime_array.h"
#include "xr/swapchains.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <tuple>
#include <string>
#include <vector>

// An allocation beyond what the allocator gives returns null here too, as the
// C library's does, instead of ending the test inside the sanitizer.
extern "C" const char* __asan_default_options()
{
    // AddressSanitizer asks for these options while it starts, before main runs, so a test could
    // not set them itself.
    return "allocator_may_return_null=1";
}

namespace {

class GlResources : public testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(require_window()); }

    // googletest builds a new fixture for each test, so this starts fresh every time, while the GL
    // context behind it is shared.
    gl_resources gl{.near_z = 0.01f, .far_z = 100.0f};
};

TEST_F(GlResources, FramebufferListsThatCannotBeAllocatedFailInitGl)
{
    struct refused_case {
        uint32_t view_count;
        std::vector<uint32_t> image_counts;
        const char* line;
    };
    // The first case must fail on the outer list before the image counts are read, since it
    // supplies one count for 65537 views. In the second, view 0 gets its three entries and view 1
    // is refused.
    const refused_case cases[] = {
        {max_runtime_count + 1, {3}, "Failed to allocate framebuffer lists: count 65537\n"},
        {2, {3, max_runtime_count + 1}, "Failed to allocate framebuffers: count 65537\n"},
    };
    for (const refused_case& c : cases) {
        gl_resources refused{.near_z = 0.01f, .far_z = 100.0f};
        testing::internal::CaptureStdout();
        const int result = init_gl(c.view_count, c.image_counts.data(), &refused);
        fflush(stdout);
        EXPECT_EQ(result, 1) << c.line;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        // The program ends after a failed init_gl; the test frees what it made.
        if (refused.framebuffers != nullptr) {
            // The second case leaves an outer list with view 0 filled and view 1 refused. Freeing
            // each entry relies on a refused one being null, which free ignores.
            for (uint32_t view = 0; view < c.view_count; ++view)
                free(refused.framebuffers[view]);
            free(refused.framebuffers);
        }
    }
}

TEST_F(GlResources, InitGlBuildsTheProgramGeometryAndFramebuffers)
{
    // Unequal counts make a mix-up of views and images show: 3 + 2 must give five framebuffers.
    const uint32_t image_counts[] = {3, 2};
    testing::internal::CaptureStdout();
    const int result = init_gl(2, image_counts, &gl);
    fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();

    ASSERT_EQ(result, 0) << printed;
    EXPECT_EQ(printed,
              "Successfully compiled vertex shader!\n"
              "Successfully compiled fragment shader!\n"
              "Successfully linked shader program!\n");

    // The uniform locations are pinned as numbers, so renumbering one in the shaders needs a
    // change here too.
    EXPECT_EQ(gl.model_location, 2);
    EXPECT_EQ(gl.color_location, 1);
    EXPECT_EQ(gl.view_location, 3);
    EXPECT_EQ(gl.proj_location, 4);
    EXPECT_EQ(gl.busy_loops_location, 6);
    EXPECT_NE(gl.shader_program, 0u);
    EXPECT_NE(gl.vertex_array, 0u);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));

    ASSERT_NE(gl.framebuffers, nullptr);
    // The set drops duplicates, so a name used twice would leave fewer than five. Name 0 is the
    // window's own framebuffer and may not appear.
    std::set<GLuint> names;
    for (uint32_t view = 0; view < 2; ++view)
        for (uint32_t image = 0; image < image_counts[view]; ++image)
            names.insert(gl.framebuffers[view][image]);
    EXPECT_EQ(names.size(), 5u) << "one distinct framebuffer per image";
    EXPECT_EQ(names.count(0), 0u);

    // The vertex array alone holds the cube: 36 vertices of 20 bytes, the
    // position at attribute 0 and the colour at attribute 5.
    const auto get_attribute = look_up_for_test<PFNGLGETVERTEXATTRIBIVPROC>("glGetVertexAttribiv");
    const auto get_attribute_pointer =
        look_up_for_test<PFNGLGETVERTEXATTRIBPOINTERVPROC>("glGetVertexAttribPointerv");
    const auto get_buffer_parameter = look_up_for_test<PFNGLGETBUFFERPARAMETERIVPROC>("glGetBufferParameteriv");
    // Attribute queries answer for the bound vertex array, so it is bound before them.
    glfn::glBindVertexArray(gl.vertex_array);
    GLint enabled = 0;
    GLint size = 0;
    GLint stride = 0;
    void* offset = nullptr;
    // Three components of 4 bytes put the second attribute at byte 12, and its two end the vertex
    // at byte 20, the stride.
    for (const auto& [attribute, components, byte_offset] : {std::tuple{0u, 3, 0}, std::tuple{5u, 2, 12}}) {
        get_attribute(attribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        get_attribute(attribute, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        get_attribute(attribute, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        get_attribute_pointer(attribute, GL_VERTEX_ATTRIB_ARRAY_POINTER, &offset);
        EXPECT_EQ(enabled, GL_TRUE) << "attribute " << attribute;
        EXPECT_EQ(size, components) << "attribute " << attribute;
        EXPECT_EQ(stride, 20) << "attribute " << attribute;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(offset), static_cast<uintptr_t>(byte_offset));
    }
    // The vertex buffer's name is taken from what attribute 0 recorded, then bound so that its
    // size can be asked: 36 * 20 = 720 bytes.
    GLint buffer = 0;
    get_attribute(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
    glfn::glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buffer));
    GLint buffer_size = 0;
    get_buffer_parameter(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &buffer_size);
    EXPECT_EQ(buffer_size, 720);

    // The counts must be those given to init_gl, since they tell how many framebuffers each view's
    // list holds.
    delete_framebuffers(2, image_counts, &gl);
    EXPECT_EQ(gl.framebuffers, nullptr);
}

// A quad swapchain of two images, 320 x 240, as the runtime would hand out.
class QuadImage : public GlResources {
protected:
    static constexpr uint32_t width = 320;
    static constexpr uint32_t height = 240;

    // The base SetUp comes first because making textures needs the context. Both images are filled
    // with a known colour, so a copy into the wrong one shows. The swapchain set only points at
    // the fixture's arrays, which live as long as the test.
    void SetUp() override
    {
        GlResources::SetUp();
        for (XrSwapchainImageOpenGLKHR& image : images) {
            image = {.type = XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR,
                     .image = make_texture(GL_RGBA8, width, height)};
            clear_texture(image.image, untouched);
        }
        image_arrays[0] = images;
        quad_swapchain = {.image_counts = image_counts, .images = image_arrays, .swapchain_count = 1};
    }

    // Returns what the update printed and drops its result; a test that needs the result calls
    // update_quad_image directly.
    std::string update(uint32_t index)
    {
        testing::internal::CaptureStdout();
        update_quad_image(&gl, &quad_swapchain, width, height, index);
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // The expected picture is made once and kept for later calls. A pixel takes four bytes, so
    // (10, 120) starts at byte (120 * 320 + 10) * 4 = 153640.
    static rgba8 pattern_at(uint32_t x, uint32_t y)
    {
        static const std::vector<uint8_t> pattern = [] {
            std::vector<uint8_t> pixels(width * height * 4);
            fill_quad_pattern(pixels.data(), width, height);
            return pixels;
        }();
        const uint8_t* p = &pattern[(y * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    static constexpr rgba8 untouched{1, 2, 3, 4};
    XrSwapchainImageOpenGLKHR images[2]{};
    XrSwapchainImageOpenGLKHR* image_arrays[1]{};
    uint32_t image_counts[1] = {2};
    swapchain_set quad_swapchain{};
};

TEST_F(QuadImage, CopiesThePatternIntoTheAcquiredImage)
{
    // Index 1 is used so that copying into the first image regardless of the index would fail;
    // image 0 must keep its fill colour.
    EXPECT_EQ(update(1), "Creating Quad texture\n");
    EXPECT_TRUE(gl.quad_texture_created);
    // Texture row 0 is the first row in memory.
    for (const auto& [x, y] : {std::pair{0u, 0u}, {160u, 160u}, {220u, 100u}, {10u, 120u}, {300u, 239u}, {5u, 7u}})
        EXPECT_EQ(read_texture_pixel(images[1].image, x, y), pattern_at(x, y)) << x << "," << y;
    EXPECT_EQ(read_texture_pixel(images[0].image, 10, 120), untouched);

    GLint read_framebuffer = -1;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer);
    EXPECT_EQ(read_framebuffer, 0);
}

TEST_F(QuadImage, PatternIsMadeOnceAndCopiedEveryFrame)
{
    EXPECT_EQ(update(0), "Creating Quad texture\n");
    const GLuint texture = gl.quad_texture;
    EXPECT_EQ(update(1), "");
    EXPECT_EQ(update(0), "");
    EXPECT_EQ(gl.quad_texture, texture);
    // Both images hold the pattern although only the first update made it. The literal colour
    // checks the pattern without going through fill_quad_pattern.
    for (const XrSwapchainImageOpenGLKHR& image : images)
        EXPECT_EQ(read_texture_pixel(image.image, 10, 120), (rgba8{127, 0, 0, 255}));
}

TEST_F(QuadImage, PatternThatCannotBeAllocatedFailsLikeTheGlSetup)
{
    // Four terabytes of pixels: more than the allocator gives.
    constexpr uint32_t huge = 1u << 20;
    testing::internal::CaptureStdout();
    // The size is 2^20 by 2^20, so the printed count is 2^40 pixels, not bytes; a 32-bit product
    // would wrap to 0.
    const bool updated = update_quad_image(&gl, &quad_swapchain, huge, huge, 0);
    fflush(stdout);
    EXPECT_FALSE(updated);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Creating Quad texture\nFailed to allocate quad pattern pixels: count 1099511627776\nOpenGl setup failed!\n");
    EXPECT_FALSE(gl.quad_texture_created);
    EXPECT_EQ(read_texture_pixel(images[0].image, 10, 120), untouched);
}

TEST_F(QuadImage, AnIndexOutsideTheSwapchainCopiesNothing)
{
    // With two images the valid indices are 0 and 1, so 2 is the first one outside.
    update(2);
    for (const XrSwapchainImageOpenGLKHR& image : images)
        EXPECT_EQ(read_texture_pixel(image.image, 10, 120), untouched);
}

} // namespace
