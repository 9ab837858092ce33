// The tests' Vulkan client run as a program under both validation layers
// (the Vulkan one with synchronization validation, logging to the client's
// output): its captures of every offered format, array layer and
// sub-rectangle hold exactly the colours it cleared to, a client that
// destroys its swapchains with its commands on them in flight gets no
// report, and a physical device other than the runtime's is refused.
#include "build_paths.h"
#include "harness.h"
#include "vulkan_scene.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace runtime_test {
namespace {

using rgba = std::array<uint8_t, 4>;

// The runtime's colour formats in its order, then its depth formats.
constexpr int64_t colour_formats[] = {97, 43, 50, 37, 44};  // RGBA16F, RGBA8 and BGRA8 sRGB, then UNORM
constexpr int64_t depth_formats[] = {126, 124, 129, 130};    // D32F, D16, D24S8, D32FS8
constexpr bool is_srgb(int64_t format) { return format == 43 || format == 50; }

// The Vulkan layer's status message, which its settings (information
// reports) make it write at vkCreateInstance, before the client prints
// anything: bookworm's layer (1.3.239) and trixie's (1.4.309) word it
// differently around these two parts.
constexpr std::string_view layer_active = "Khronos Validation Layer Active:";
constexpr std::string_view sync_validation_on = "Current Enables: VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION";

bool vulkan_instance_made(const e2e::run_result& result) {
    for (const e2e::json& call : result.calls("xrCreateVulkanInstanceKHR")) {
        if (call.value("result", "") == "XR_SUCCESS" && call.value("vulkanResult", -1) == 0) return true;
    }
    return false;
}

// Captures every frame unless `capture` is false: a capture's read-back
// waits for the commands on the images before it. Once the client has a
// Vulkan instance, the layer's status message must be in its output: a run
// without the layer, or without its settings, fails here and says so.
e2e::run_result run_client(std::vector<std::string> args = {}, std::string fault = "", bool capture = true) {
    const e2e::json view = {{"recommended_width", vulkan_scene::sub_image.width},
                            {"recommended_height", vulkan_scene::sub_image.height}};
    e2e::json scenario = {{"views", {view, view}}};
    if (capture) scenario["capture_frames"] = {0, 1, 2, 3, 4};
    e2e::run_result result = e2e::run({.binary = build_paths::vulkan_client_binary,
                                       .args = args,
                                       .scenario = std::move(scenario),
                                       .env = {{"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"},
                                               {"VK_LAYER_SETTINGS_PATH", build_paths::vk_layer_settings_file},
                                               {"VK_ICD_FILENAMES", LAVAPIPE_ICD},
                                               {"LP_NUM_THREADS", "1"}},
                                       .fault = std::move(fault),
                                       .capture = capture,
                                       .validation = true});
    const bool layer_ran = result.out.find(layer_active) != std::string::npos &&
                           result.out.find(sync_validation_on) != std::string::npos;
    EXPECT_TRUE(layer_ran || !vulkan_instance_made(result))
        << "the Vulkan validation layer VK_LAYER_KHRONOS_validation did not run with "
        << build_paths::vk_layer_settings_file << " in the run of vulkan_client "
        << testing::PrintToString(args)
        << ": its status message naming synchronization validation is not in the client's output, so the "
           "layer's silence would prove nothing\n"
        << result.out << result.describe();
    return result;
}

// The client's own output: what follows the layer's status message, which
// must be the layer's one report before the client's first line. A later
// report stands among the client's lines, which the caller compares one by
// one.
std::string client_lines_after_layer_status(const std::string& out) {
    const size_t client = std::min(out.find("swapchain 0: format"), out.size());
    const std::string status = out.substr(0, client);
    const std::regex report("Validation (Information|Warning|Error|Performance)");
    EXPECT_EQ(std::distance(std::sregex_iterator(status.begin(), status.end(), report), {}), 1)
        << "the Vulkan layer reported more than its status before the client's first line:\n"
        << status;
    return out.substr(client);
}

// A clear value as the image stores it: sRGB formats encode it.
uint8_t stored(int64_t format, float value) {
    const float encoded = !is_srgb(format) ? value
                          : value <= 0.0031308f ? value * 12.92f
                                                : 1.055f * std::pow(value, 1.0f / 2.4f) - 0.055f;
    return static_cast<uint8_t>(std::lround(encoded * 255.0f));
}

rgba expected(uint32_t swapchain, uint32_t layer, vulkan_scene::part part) {
    const vulkan_scene::colour c = vulkan_scene::colour_of(swapchain, layer, part);
    const int64_t format = colour_formats[swapchain];
    return {stored(format, c.r), stored(format, c.g), stored(format, c.b), stored(format, c.a)};
}

// Every pixel of a PNG (x from the left, y from the top row).
void expect_picture(const std::string& path, uint32_t width, uint32_t height,
                    const std::function<rgba(uint32_t, uint32_t)>& colour_at) {
    e2e::image image;
    ASSERT_TRUE(e2e::read_png(path, image)) << path;
    ASSERT_EQ(image.width, width) << path;
    ASSERT_EQ(image.height, height) << path;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const rgba want = colour_at(x, y), got = image.pixel(x, y);
            ASSERT_EQ(got, want) << path << " at (" << x << ", " << y << ")";
        }
    }
}

// The sub-image of one layer: its top half, then its bottom half.
std::function<rgba(uint32_t, uint32_t)> sub_image_of(uint32_t swapchain, uint32_t layer) {
    return [=](uint32_t, uint32_t y) {
        const bool top = y < static_cast<uint32_t>(vulkan_scene::sub_image.height / 2);
        return expected(swapchain, layer, top ? vulkan_scene::top : vulkan_scene::bottom);
    };
}

// A whole layer-0 image: the background around the sub-image.
std::function<rgba(uint32_t, uint32_t)> whole_image_of(uint32_t swapchain) {
    return [=](uint32_t x, uint32_t y) {
        constexpr vulkan_scene::rect r = vulkan_scene::sub_image;
        const int32_t sx = static_cast<int32_t>(x) - r.x, sy = static_cast<int32_t>(y) - r.y;
        if (sx < 0 || sy < 0 || sx >= r.width || sy >= r.height) {
            return expected(swapchain, 0, vulkan_scene::background);
        }
        return sub_image_of(swapchain, 0)(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy));
    };
}

// A whole session that both layers and the runtime find clean: the
// client's lines exactly, any report of the Vulkan layer would stand among
// them.
void expect_clean_session(const e2e::run_result& result) {
    ASSERT_EQ(result.exit_status, 0) << result.describe() << result.out;
    std::vector<std::string> lines;
    auto swapchain_line = [&](int64_t format) {
        lines.push_back("swapchain " + std::to_string(lines.size()) + ": format " + std::to_string(format));
    };
    std::for_each(std::begin(colour_formats), std::end(colour_formats), swapchain_line);
    std::for_each(std::begin(depth_formats), std::end(depth_formats), swapchain_line);
    for (const char* state : {"IDLE", "READY", "SYNCHRONIZED", "VISIBLE", "FOCUSED", "VISIBLE", "SYNCHRONIZED",
                              "STOPPING", "IDLE", "EXITING"}) {
        lines.push_back(std::string("state: ") + state);
    }
    lines.push_back("frames: 5");
    EXPECT_TRUE(e2e::lines_match(client_lines_after_layer_status(result.out), lines));
    EXPECT_EQ(result.err.find("Validation"), std::string::npos) << result.err;
    EXPECT_TRUE(result.violations().empty()) << result.violations().front().dump();
}

TEST(vulkan_client, captures_every_format_layer_and_sub_image_exactly) {
    e2e::run_result result = run_client();
    expect_clean_session(result);
    if (HasFatalFailure()) return;

    // Frame f shows colour swapchain f, view i from its layer i; the other
    // colour swapchains' images are captured whole.
    constexpr uint32_t width = vulkan_scene::sub_image.width, height = vulkan_scene::sub_image.height;
    for (uint32_t frame = 0; frame < std::size(colour_formats); ++frame) {
        const std::string prefix = result.capture_dir + "/frame" + std::to_string(frame) + "_";
        for (uint32_t view = 0; view < vulkan_scene::layers; ++view) {
            SCOPED_TRACE("format " + std::to_string(colour_formats[frame]));
            expect_picture(prefix + "view" + std::to_string(view) + ".png", width, height, sub_image_of(frame, view));
            expect_picture(prefix + "eye" + std::to_string(view) + ".png", width, height, sub_image_of(frame, view));
        }
        for (uint32_t other = 0; other < std::size(colour_formats); ++other) {
            if (other == frame) continue;
            SCOPED_TRACE("format " + std::to_string(colour_formats[other]));
            expect_picture(prefix + "swapchain" + std::to_string(other) + ".png", vulkan_scene::image_width,
                           vulkan_scene::image_height, whole_image_of(other));
        }
    }
}

// OpenXR wants an application's commands on a swapchain done before
// xrDestroySwapchain; one that is late must still not have the images
// freed under its queue: the runtime waits for each image's last release.
// Nothing is captured, so no read-back waits for the commands first.
TEST(vulkan_client, swapchains_destroyed_with_commands_in_flight_free_no_image_in_use) {
    expect_clean_session(run_client({"--destroy-at-once"}, "", false));
}

struct wrong_device_case {
    const char* where;
    std::string failed_line;
    const char* call;
};

TEST(vulkan_client, refuses_a_physical_device_the_runtime_did_not_name) {
    const wrong_device_case cases[] = {
        {"binding", "FAILED xrCreateSession: -1", "xrCreateSession"},
        {"create", "FAILED xrCreateVulkanDeviceKHR: -12", "xrCreateVulkanDeviceKHR"},
    };
    for (const auto& c : cases) {
        e2e::run_result result = run_client({"--wrong-device", c.where});
        EXPECT_EQ(result.exit_status, 1) << c.where << result.describe();
        EXPECT_TRUE(e2e::contains_lines(result.out, {c.failed_line})) << c.where;
        std::vector<e2e::json> violations = result.violations();
        ASSERT_EQ(violations.size(), 1u) << c.where;
        EXPECT_EQ(violations[0]["call"], c.call);
        EXPECT_EQ(violations[0]["violation"], "graphics_device_wrong");
    }
}

// SCRIPTED_RUNTIME_FAULT knows the Vulkan functions: each faulted call
// answers the scripted result, and the client stops there.
TEST(vulkan_client, sees_the_faults_scripted_for_the_vulkan_functions) {
    const char* const functions[] = {"xrGetVulkanGraphicsRequirements2KHR", "xrCreateVulkanInstanceKHR",
                                     "xrGetVulkanGraphicsDevice2KHR", "xrCreateVulkanDeviceKHR"};
    for (const char* function : functions) {
        e2e::run_result result = run_client({}, std::string(function) + "=XR_ERROR_RUNTIME_FAILURE");
        EXPECT_EQ(result.exit_status, 1) << function << result.describe();
        EXPECT_TRUE(e2e::contains_lines(result.out, {std::string("FAILED ") + function + ": -2"})) << function;
        std::vector<e2e::json> faulted = result.calls(function);
        ASSERT_EQ(faulted.size(), 1u) << function;
        EXPECT_EQ(faulted[0]["fault"], true) << function;
    }
}

}  // namespace
}  // namespace runtime_test
