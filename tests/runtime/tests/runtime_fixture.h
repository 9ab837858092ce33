// Tests of the scripted runtime in this process, through the real OpenXR
// loader: each test gets its own call log and scenario, and whatever it
// created is destroyed afterwards so that the next test starts a new run.
#pragma once

#include "xr/openxr_compat.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace runtime_test {

using json = nlohmann::json;

constexpr int64_t gl_rgba8 = 0x8058;
constexpr int64_t gl_srgb8_alpha8 = 0x8C43;
constexpr int64_t gl_depth16 = 0x81A5;

// One GLX window and context, current on the test thread for the whole binary.
struct gl_context {
    Display* display = nullptr;
    GLXFBConfig config = nullptr;
    XVisualInfo* visual = nullptr;
    Window window = 0;
    GLXContext context = nullptr;
};
const gl_context& test_gl_context();

class runtime_fixture : public ::testing::Test {
   public:
    void SetUp() override;
    void TearDown() override;

    void set_scenario(const json& scenario);
    void set_fault(const std::string& faults);
    // The hostile mode with this seed (and only these kinds, comma separated).
    void set_hostile(const std::string& seed, const std::string& kinds = "");
    void set_capture_dir();

    XrResult create_instance(const std::vector<const char*>& extensions = {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME});
    // Instance (with the given extensions), system and graphics requirements.
    void create_system(const std::vector<const char*>& extensions = {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME});
    XrGraphicsBindingOpenGLXlibKHR binding() const;
    XrResult try_create_session(const void* next);
    void create_session(const std::vector<const char*>& extensions = {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME});
    // Session, READY polled and begun: running, still READY until its first frame.
    void start_session(const std::vector<const char*>& extensions = {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME});
    // Ends the running session's first frame (0) and polls the states that follow it, up to FOCUSED.
    void focus_session();
    // Polls until the queue is empty; returns the session states in order.
    std::vector<XrSessionState> poll_states();
    std::vector<XrStructureType> poll_event_types();

    template <typename F>
    F proc(const char* name) {
        PFN_xrVoidFunction function = nullptr;
        EXPECT_EQ(xrGetInstanceProcAddr(instance, name, &function), XR_SUCCESS) << name;
        return reinterpret_cast<F>(function);
    }

    XrSpace create_reference_space(XrReferenceSpaceType type);
    // A single-image-layer swapchain of this size, with the attachment usage of its format.
    static XrSwapchainCreateInfo swapchain_info(int64_t format, uint32_t width, uint32_t height);
    XrSwapchain create_swapchain(int64_t format = gl_rgba8, uint32_t width = 64, uint32_t height = 64);
    std::vector<uint32_t> swapchain_textures(XrSwapchain swapchain);
    // Acquire, wait and release one image.
    void cycle_image(XrSwapchain swapchain);
    XrFrameState wait_and_begin();
    XrResult end_frame(XrTime display_time, const std::vector<const XrCompositionLayerBaseHeader*>& layers,
                       XrEnvironmentBlendMode mode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE);
    // A projection layer of two views over the given swapchain.
    XrCompositionLayerProjection projection_layer(XrSpace space, XrSwapchain swapchain, int32_t width = 64,
                                                  int32_t height = 64);

    std::vector<json> log() const;
    std::vector<json> calls(std::string_view function) const;
    std::vector<json> violations() const;
    std::vector<json> refusals() const;
    // Whether the log holds a violation (a refusal) of this rule, in a call
    // that answered this code.
    ::testing::AssertionResult has_violation(std::string_view rule, XrResult code) const;
    ::testing::AssertionResult has_refusal(std::string_view rule, XrResult code) const;

    ::testing::AssertionResult has_check(std::string_view kind, std::string_view rule, XrResult code) const;

    std::string temp_dir;
    std::string log_path;
    std::string capture_dir;
    XrInstance instance = XR_NULL_HANDLE;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    XrSession session = XR_NULL_HANDLE;
    std::vector<XrCompositionLayerProjectionView> projection_views;
};

std::string result_name(XrResult result);

}  // namespace runtime_test
