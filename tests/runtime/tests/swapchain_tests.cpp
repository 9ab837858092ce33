// Swapchains through the loader: formats, real GL textures, and the order
// of acquiring, waiting for and releasing images.
#include "runtime_fixture.h"

#include <GL/glext.h>

namespace runtime_test {
namespace {

using swapchain_tests = runtime_fixture;

// Formats can be scripted as a GL name, a hex string or a plain number, and each must come out as
// a number in scripted order: "GL_RGBA8" as 0x8058, "0x8C43" as itself, and 33189 as 0x81A5.
TEST_F(swapchain_tests, offers_the_scenario_formats_in_order) {
    set_scenario({{"swapchain_formats", {"GL_RGBA8", "0x8C43", 33189}}});
    // A fatal assertion inside a helper returns only from that helper. Without this wrapper the
    // test would run on with no session.
    ASSERT_NO_FATAL_FAILURE(create_session());
    uint32_t count = 0;
    ASSERT_EQ(xrEnumerateSwapchainFormats(session, 0, &count, nullptr), XR_SUCCESS);
    std::vector<int64_t> formats(count);
    ASSERT_EQ(xrEnumerateSwapchainFormats(session, count, &count, formats.data()), XR_SUCCESS);
    EXPECT_EQ(formats, (std::vector<int64_t>{0x8058, 0x8C43, 0x81A5}));
    // Three formats do not fit a capacity of 2, and the call has to fail rather than hand back the
    // first two.
    EXPECT_EQ(xrEnumerateSwapchainFormats(session, 2, &count, formats.data()), XR_ERROR_SIZE_INSUFFICIENT);
}

TEST_F(swapchain_tests, makes_real_textures_of_the_requested_format_and_size) {
    set_scenario({{"swapchain_image_count", 2}});
    ASSERT_NO_FATAL_FAILURE(create_session());
    for (int64_t format : {gl_rgba8, gl_srgb8_alpha8, gl_depth16}) {
        XrSwapchain swapchain = create_swapchain(format, 40, 24);
        std::vector<uint32_t> textures = swapchain_textures(swapchain);
        ASSERT_EQ(textures.size(), 2u);
        for (uint32_t texture : textures) {
            // glIsTexture is true only for a name that has been bound at least once, so a name
            // that was merely generated would fail here.
            ASSERT_TRUE(glIsTexture(texture)) << texture;
            GLint bound = 0, width = 0, height = 0, internal = 0;
            // The binding is saved here and put back after the queries, so that looking at one
            // texture does not change the GL state the next swapchain is created in.
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            glBindTexture(GL_TEXTURE_2D, texture);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
            EXPECT_EQ(width, 40);
            EXPECT_EQ(height, 24);
            // GL reports the sized format the storage was really made with, so a substituted
            // format shows up here even if the size is right.
            EXPECT_EQ(internal, format);
        }
    }
    // The first recorded call belongs to the first pass of the loop, hence gl_rgba8 and creation
    // index 0. The later passes ask for the other two formats.
    json created = calls("xrCreateSwapchain").front();
    EXPECT_EQ(created["createInfo"]["format"], gl_rgba8);
    EXPECT_EQ(created["createInfo"]["width"], 40);
    EXPECT_EQ(created["createInfo"]["usageFlags"], 0x21);
    EXPECT_EQ(created["creationIndex"], 0);
}

TEST_F(swapchain_tests, leaves_the_callers_texture_binding_alone) {
    ASSERT_NO_FATAL_FAILURE(create_session());
    // A generated name is nonzero, which matters: a runtime that resets the binding to 0 when it
    // is done would go unnoticed if nothing had been bound before.
    GLuint mine = 0;
    glGenTextures(1, &mine);
    glBindTexture(GL_TEXTURE_2D, mine);
    create_swapchain(gl_rgba8, 16, 16);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), mine);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &mine);
}

// One way to spoil a valid create info. The test passes a good info to spoil, then expects both
// the result and a recorded check of the given kind and rule.
struct create_case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; one
    // with a capture would not convert.
    void (*spoil)(XrSwapchainCreateInfo&);
    XrResult expected;
    const char* rule;
    const char* kind = "violation";  // or "refusal": a request for what the runtime does not offer
};

// Each row changes a single field, so the expected rule can only come from that field. Rows that
// leave out the last member are violations by default; the two refusals say so themselves.
const create_case create_cases[] = {
    {"a format not offered", [](XrSwapchainCreateInfo& i) { i.format = 0x1234; }, XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED,
     "swapchain_format_unsupported", "refusal"},
    {"width 0", [](XrSwapchainCreateInfo& i) { i.width = 0; }, XR_ERROR_VALIDATION_FAILURE, "swapchain_size_invalid"},
    {"wider than the system allows", [](XrSwapchainCreateInfo& i) { i.width = 100000; }, XR_ERROR_VALIDATION_FAILURE,
     "swapchain_size_invalid"},
    {"sample count 0", [](XrSwapchainCreateInfo& i) { i.sampleCount = 0; }, XR_ERROR_VALIDATION_FAILURE,
     "sample_count_invalid"},
    {"face count 2", [](XrSwapchainCreateInfo& i) { i.faceCount = 2; }, XR_ERROR_VALIDATION_FAILURE,
     "swapchain_shape_invalid"},
    {"protected content", [](XrSwapchainCreateInfo& i) { i.createFlags = XR_SWAPCHAIN_CREATE_PROTECTED_CONTENT_BIT; },
     XR_ERROR_FEATURE_UNSUPPORTED, "feature_unsupported", "refusal"},
    {"a wrong structure type", [](XrSwapchainCreateInfo& i) { i.type = XR_TYPE_SESSION_CREATE_INFO; },
     XR_ERROR_VALIDATION_FAILURE, "structure_type"},
};

TEST_F(swapchain_tests, refuses_create_infos_it_cannot_honour) {
    ASSERT_NO_FATAL_FAILURE(create_session());
    for (const auto& c : create_cases) {
        // The info is built anew for each case; reusing one would carry the earlier faults along,
        // and width 0 would still be there when the sample count is tested.
        XrSwapchainCreateInfo info = swapchain_info(gl_rgba8, 16, 16);
        c.spoil(info);
        XrSwapchain swapchain = XR_NULL_HANDLE;
        EXPECT_EQ(xrCreateSwapchain(session, &info, &swapchain), c.expected) << c.name;
        EXPECT_TRUE(has_check(c.kind, c.rule, c.expected)) << c.name;
    }
}

TEST_F(swapchain_tests, wants_a_current_gl_context_to_make_images) {
    ASSERT_NO_FATAL_FAILURE(create_session());
    const gl_context& gl = test_gl_context();
    // The session is created first, while the context is still current, so that the swapchain call
    // is the one that meets a thread without a context.
    glXMakeCurrent(gl.display, 0, nullptr);
    XrSwapchainCreateInfo info{.type = XR_TYPE_SWAPCHAIN_CREATE_INFO, .format = gl_rgba8, .sampleCount = 1,
                               .width = 16, .height = 16, .faceCount = 1, .arraySize = 1, .mipCount = 1};
    XrSwapchain swapchain = XR_NULL_HANDLE;
    // This is deliberately a non-fatal check: a fatal one would leave the test before the context
    // is made current again, and the context is shared through test_gl_context.
    EXPECT_EQ(xrCreateSwapchain(session, &info, &swapchain), XR_ERROR_GRAPHICS_DEVICE_INVALID);
    glXMakeCurrent(gl.display, gl.window, gl.context);
}

TEST_F(swapchain_tests, keeps_the_acquire_wait_release_order) {
    set_scenario({{"swapchain_image_count", 2}});
    ASSERT_NO_FATAL_FAILURE(create_session());
    XrSwapchain swapchain = create_swapchain();
    // The timeout is in nanoseconds. A wait that is in order must answer XR_SUCCESS within it, as
    // an expired timeout is a different result.
    XrSwapchainImageWaitInfo wait{.type = XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, .timeout = 1000};
    EXPECT_EQ(xrWaitSwapchainImage(swapchain, &wait), XR_ERROR_CALL_ORDER_INVALID) << "nothing acquired";
    EXPECT_EQ(xrReleaseSwapchainImage(swapchain, nullptr), XR_ERROR_CALL_ORDER_INVALID) << "nothing waited for";
    // With two images the valid indices are 0 and 1, so 9 shows up if a successful acquire fails
    // to write its index.
    uint32_t first = 9, second = 9, third = 9;
    ASSERT_EQ(xrAcquireSwapchainImage(swapchain, nullptr, &first), XR_SUCCESS);
    EXPECT_EQ(xrReleaseSwapchainImage(swapchain, nullptr), XR_ERROR_CALL_ORDER_INVALID) << "acquired, not waited";
    ASSERT_EQ(xrAcquireSwapchainImage(swapchain, nullptr, &second), XR_SUCCESS);
    // Both images are acquired and neither is released, so none is left to hand out.
    EXPECT_EQ(xrAcquireSwapchainImage(swapchain, nullptr, &third), XR_ERROR_CALL_ORDER_INVALID) << "all acquired";
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
    ASSERT_EQ(xrWaitSwapchainImage(swapchain, &wait), XR_SUCCESS);
    EXPECT_EQ(xrWaitSwapchainImage(swapchain, &wait), XR_ERROR_CALL_ORDER_INVALID)
        << "a waited image is released before the next is waited for, though both are acquired";
    ASSERT_EQ(xrReleaseSwapchainImage(swapchain, nullptr), XR_SUCCESS);
    // Image 1 is still acquired but not waited for when image 0 is acquired again, so the images
    // to wait for are now 1, then 0.
    ASSERT_EQ(xrAcquireSwapchainImage(swapchain, nullptr, &third), XR_SUCCESS);
    EXPECT_EQ(third, 0u) << "images come round in order";
    // The wait takes the image acquired longest ago, which is 1, not the one acquired last.
    ASSERT_EQ(xrWaitSwapchainImage(swapchain, &wait), XR_SUCCESS) << "the second acquired image";
    EXPECT_EQ(xrWaitSwapchainImage(swapchain, &wait), XR_ERROR_CALL_ORDER_INVALID);
    ASSERT_EQ(xrReleaseSwapchainImage(swapchain, nullptr), XR_SUCCESS);
    EXPECT_TRUE(has_violation("swapchain_image_order", XR_ERROR_CALL_ORDER_INVALID));
    auto waited = calls("xrWaitSwapchainImage");
    // Refused waits are recorded too. The five entries are: nothing acquired, image 0, refused,
    // image 1, refused; entry 3 is therefore the successful wait for image 1.
    EXPECT_EQ(waited[3]["index"], 1) << "the wait after a release is of the next acquired image";
    auto released = calls("xrReleaseSwapchainImage");
    // The two refused releases come first in the record, so the last two entries are the
    // successful ones, of image 0 and then image 1.
    EXPECT_EQ(released[released.size() - 2]["index"], 0);
    EXPECT_EQ(released.back()["index"], 1);
    EXPECT_EQ(released.back()["swapchain"], reinterpret_cast<uint64_t>(swapchain));
}

TEST_F(swapchain_tests, acquires_a_static_image_once) {
    ASSERT_NO_FATAL_FAILURE(create_session());
    XrSwapchainCreateInfo info{.type = XR_TYPE_SWAPCHAIN_CREATE_INFO, .createFlags = XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT,
                               .format = gl_rgba8, .sampleCount = 1, .width = 8, .height = 8, .faceCount = 1,
                               .arraySize = 1, .mipCount = 1};
    XrSwapchain swapchain = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateSwapchain(session, &info, &swapchain), XR_SUCCESS);
    // A static swapchain has a single image, whose content is written once and then kept.
    EXPECT_EQ(swapchain_textures(swapchain).size(), 1u);
    cycle_image(swapchain);
    uint32_t index = 0;
    // The image has been through its one cycle by now. An ordinary swapchain would hand out an
    // image again at this point; a static one must refuse.
    EXPECT_EQ(xrAcquireSwapchainImage(swapchain, nullptr, &index), XR_ERROR_CALL_ORDER_INVALID);
}

TEST_F(swapchain_tests, enumerates_only_opengl_image_structures) {
    ASSERT_NO_FATAL_FAILURE(create_session());
    XrSwapchain swapchain = create_swapchain();
    // All three elements carry the OpenGL ES type although the struct is the desktop GL one. The
    // type member is the only thing that tells the runtime which structure it is given.
    std::vector<XrSwapchainImageOpenGLKHR> images(3, {XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_ES_KHR});
    uint32_t count = 0;
    EXPECT_EQ(xrEnumerateSwapchainImages(swapchain, 3, &count, reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data())),
              XR_ERROR_VALIDATION_FAILURE);
    // A validation failure can have many causes; the recorded rule shows that the structure type
    // was the one found.
    EXPECT_TRUE(has_violation("structure_type", XR_ERROR_VALIDATION_FAILURE));
}

TEST_F(swapchain_tests, deletes_the_textures_with_the_swapchain) {
    ASSERT_NO_FATAL_FAILURE(create_session());
    XrSwapchain swapchain = create_swapchain();
    // The names have to be read before the swapchain is destroyed, since its handle cannot be used
    // for enumeration afterwards.
    std::vector<uint32_t> textures = swapchain_textures(swapchain);
    ASSERT_EQ(xrDestroySwapchain(swapchain), XR_SUCCESS);
    // The GL context is still current here, so false means that the names were really deleted, not
    // that GL could not be asked.
    for (uint32_t texture : textures) EXPECT_FALSE(glIsTexture(texture)) << texture;
    uint32_t index = 0;
    EXPECT_EQ(xrAcquireSwapchainImage(swapchain, nullptr, &index), XR_ERROR_HANDLE_INVALID);
}

}  // namespace
}  // namespace runtime_test
