// The GL session's context: the runtime makes its images, reads them back
// and deletes them in the binding's context whatever the calling thread has
// current, and gives that back afterwards.
#include "runtime_fixture.h"

#include <filesystem>

namespace runtime_test {
namespace {

// What the calling thread has current when it calls the runtime.
enum class current_here { binding_context, nothing, another_context };

struct context_case {
    const char* label;
    current_here current;
};

const context_case context_cases[] = {
    {"the_binding_context", current_here::binding_context},
    {"nothing", current_here::nothing},
    {"another_context", current_here::another_context},
};

// GoogleTest finds this by argument lookup and prints the label in place of the raw bytes of the
// parameter.
void PrintTo(const context_case& c, std::ostream* out) { *out << c.label; }

class gl_context_tests : public runtime_fixture, public ::testing::WithParamInterface<context_case> {
   protected:
    void TearDown() override {
        // The base class tears down first, so the second context outlives whatever that still
        // does. GLX puts off destroying a context that is current until it no longer is.
        runtime_fixture::TearDown();
        if (other) glXDestroyContext(test_gl_context().display, other);
    }

    void make_current(current_here what) {
        const gl_context& gl = test_gl_context();
        if (what == current_here::another_context && !other) {
            // Made on first use and kept for TearDown(). The null share list matters: the context
            // shares no textures with the binding's, so work done in the wrong one can be noticed.
            other = glXCreateNewContext(gl.display, gl.config, GLX_RGBA_TYPE, nullptr, 1);
        }
        switch (what) {
            case current_here::binding_context: glXMakeCurrent(gl.display, gl.window, gl.context); break;
            case current_here::nothing: glXMakeCurrent(gl.display, 0, nullptr); break;
            case current_here::another_context: glXMakeCurrent(gl.display, gl.window, other); break;
        }
    }

    // Whether the texture exists in the binding's context; what was current stays so.
    bool texture_in_binding_context(GLuint texture) {
        // glIsTexture answers for the current context only, hence the switch. A name counts as a
        // texture only once it has been bound, not when it is merely generated.
        const gl_context& gl = test_gl_context();
        GLXContext was = glXGetCurrentContext();
        glXMakeCurrent(gl.display, gl.window, gl.context);
        bool exists = glIsTexture(texture);
        // GLX wants drawable and context either both given or both null, so the window is passed
        // only if a context was current.
        glXMakeCurrent(gl.display, was ? gl.window : 0, was);
        return exists;
    }

    GLXContext other = nullptr;
};

TEST_P(gl_context_tests, works_in_the_binding_context_and_gives_back_what_was_current) {
    set_scenario({{"capture_frames", {0}}});
    set_capture_dir();
    ASSERT_NO_FATAL_FAILURE(create_system());
    make_current(GetParam().current);
    // Taken once, before the session exists, and compared after each call that may switch
    // contexts; in the "nothing" case it is null.
    const GLXContext before = glXGetCurrentContext();

    // The binding names the same context in every case; only what the thread has current varies.
    XrGraphicsBindingOpenGLXlibKHR gl = binding();
    ASSERT_EQ(try_create_session(&gl), XR_SUCCESS);
    EXPECT_EQ(glXGetCurrentContext(), before) << "after xrCreateSession";
    EXPECT_EQ(calls("xrCreateSession").back()["graphicsBinding"]["contextCurrent"],
              GetParam().current == current_here::binding_context);
    // Polled before xrBeginSession, which OpenXR allows only once the session is ready.
    ASSERT_EQ(poll_states(), (std::vector<XrSessionState>{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));
    XrSessionBeginInfo begin{.type = XR_TYPE_SESSION_BEGIN_INFO,
                             .primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO};
    ASSERT_EQ(xrBeginSession(session, &begin), XR_SUCCESS);

    XrSwapchain swapchain = create_swapchain(gl_rgba8, 16, 16);
    EXPECT_EQ(glXGetCurrentContext(), before) << "after xrCreateSwapchain";
    std::vector<uint32_t> textures = swapchain_textures(swapchain);
    ASSERT_FALSE(textures.empty());
    EXPECT_TRUE(texture_in_binding_context(textures[0]));

    XrSpace space = create_reference_space(XR_REFERENCE_SPACE_TYPE_LOCAL);
    XrFrameState frame = wait_and_begin();
    // The release reads the image back because frame 0 is set to be captured; the file checked
    // below is proof that it worked without the caller's context.
    cycle_image(swapchain);
    EXPECT_EQ(glXGetCurrentContext(), before) << "after the release that read the image back";
    XrCompositionLayerProjection layer = projection_layer(space, swapchain, 16, 16);
    ASSERT_EQ(end_frame(frame.predictedDisplayTime, {reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer)}),
              XR_SUCCESS);
    EXPECT_TRUE(std::filesystem::exists(capture_dir + "/frame0_view0.png")) << "the image was read back";

    ASSERT_EQ(xrDestroySwapchain(swapchain), XR_SUCCESS);
    EXPECT_EQ(glXGetCurrentContext(), before) << "after xrDestroySwapchain";
    // A delete issued in the unshared context would pass over this name silently and leave the
    // texture alive here.
    EXPECT_FALSE(texture_in_binding_context(textures[0])) << "the textures were deleted in the binding's context";
    // The message is evaluated only on failure, so front() is never called on an empty list.
    EXPECT_TRUE(violations().empty()) << violations().front().dump();
}

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(CurrentHere, gl_context_tests, ::testing::ValuesIn(context_cases),
                         [](const ::testing::TestParamInfo<context_case>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace runtime_test
