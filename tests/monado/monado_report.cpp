/*
 * Builds the expected output of a Velmora run on Monado as ordered vectors of line patterns, which
 * the session test compares with the lines the program printed. Fixed text goes through `exact`,
 * while parts that vary between runs or package builds are written as regular expressions by hand.
 * The helpers append to a vector their caller owns, so the order of the calls is the order of the
 * expected lines. The functions keep no state, and the caller joins the two report halves itself
 * when the play space was created.
 */
#include "monado_report.h"

#include "line_match.h"

#include <string_view>

namespace {

// The views need to live only for the call, since each line is copied into a string of its own.
// That is why a caller may put a temporary such as "Using blend mode: " + blend_mode in the list.
void append_exact(std::vector<std::string>& block, std::initializer_list<std::string_view> lines)
{
    for (std::string_view line : lines)
        block.push_back(exact(std::string(line)));
}

// One "Suggesting" report: the header and, for each action's path pair, the
// left-hand and the right-hand binding line.
void append_suggestions(std::vector<std::string>& block, std::string_view profile,
                        std::initializer_list<std::string_view> components)
{
    // The count is of path pairs, not of lines: four components give "Suggesting 4 actions"
    // followed by eight binding lines.
    block.push_back(exact("Suggesting " + std::to_string(components.size()) + " actions for " +
                          std::string(profile)));
    for (std::string_view component : components) {
        // The hexadecimal value is matched by shape alone, whereas the index in parentheses is
        // fixed: 0 for the left hand, 1 for the right. Only the path goes through `exact`, because
        // the prefix has to remain a pattern.
        block.push_back(R"(0x[0-9a-f]+ \(0\): )" + exact("/user/hand/left/" + std::string(component)));
        block.push_back(R"(0x[0-9a-f]+ \(1\): )" + exact("/user/hand/right/" + std::string(component)));
    }
}

void append_format_choice(std::vector<std::string>& block, std::initializer_list<std::string_view> formats)
{
    block.push_back(exact("Runtime supports 8 swapchain formats"));
    for (std::string_view format : formats)
        block.push_back(exact("Supported GL format: " + std::string(format)));
    // The last format in the list doubles as the preferred one, so the list must not be empty and
    // its order matters. With 0x805b, 0x881a, 0x8c43 the block gets the count line, three
    // "Supported" lines and a choice of 0x8c43.
    block.push_back(exact("Using preferred swapchain format " + std::string(*(formats.end() - 1))));
}

}  // namespace

std::vector<std::string> monado_registry_extension_lines()
{
    std::vector<std::string> lines;
    // The session test looks up each of these patterns separately and wants exactly one match, so
    // their order here is free. The same six extensions appear in the "enabling extension" lines
    // below; a change to one list usually concerns the other.
    append_exact(lines, {"\tXR_KHR_opengl_enable v10", "\tXR_EXT_hand_tracking v4",
                         "\tXR_KHR_composition_layer_depth v6", "\tXR_FB_display_refresh_rate v1",
                         "\tXR_EXT_hand_interaction v1", "\tXR_MNDX_xdev_space v1"});
    return lines;
}

std::vector<std::string> report_up_to_reference_spaces(bool xdev_space, const std::string& blend_mode)
{
    std::vector<std::string> block;
    append_exact(block, {
        "enabling extension XR_KHR_opengl_enable",
        "enabling extension XR_EXT_hand_tracking",
        "enabling extension XR_KHR_composition_layer_depth",
        "enabling extension XR_FB_display_refresh_rate",
        "enabling extension XR_EXT_hand_interaction",
        "enabling extension XR_MNDX_xdev_space",
        "Loading function pointers for extension XR_KHR_opengl_enable",
        "Loading function pointers for extension XR_EXT_hand_tracking",
        "Loading function pointers for extension XR_KHR_composition_layer_depth",
        "Loading function pointers for extension XR_FB_display_refresh_rate",
        "Not loading function pointers for unsupported extension XR_EXT_plane_detection",
        "Loading function pointers for extension XR_EXT_hand_interaction",
        "Not loading function pointers for unsupported extension XR_EXT_user_presence",
        "Loading function pointers for extension XR_MNDX_xdev_space",
        "Not loading function pointers for unsupported extension INVALID_EXTENSION",
    });
    // The major version is pinned to 25 and the rest left open, so a package update within 25
    // still matches. Parentheses, dots and the plus sign are escaped by hand because this line
    // bypasses `exact`.
    block.push_back(R"(Runtime Name: Monado\(XRT\) by Collabora et al '25\.[0-9.]+\+dfsg-[0-9.]+')");
    block.push_back(R"(Runtime Version: 25\.[0-9]+\.[0-9]+)");
    append_exact(block, {
        "Runtime is SteamVR: 0",
        "Successfully got XrSystem with id 1 for HMD form factor",
        "System properties for system 1: \"Monado: Simulated HMD\", vendor ID 42",
        "\tMax layers          : 128",
        "\tMax swapchain height: 16384",
        "\tMax swapchain width : 16384",
        "\tOrientation Tracking: 1",
        "\tPosition Tracking   : 1",
    });
    // The extension is enabled in every run, but this line is expected only when the caller found
    // -x among the arguments.
    if (xdev_space)
        append_exact(block, {"\txdev space          : 1"});
    // The blend mode is the requested one, even if it is missing from the supported modes listed
    // just above: a run with ADDITIVE still reports it here and is rejected only when a frame
    // ends.
    append_exact(block, {
        "\tHand Tracking       : 0",
        "Runtime supports 1 view configurations",
        "type 2: FOV mutable: 0",
        "View Configuration View 0:",
        "\tResolution       : Recommended 320x240, Max: 1920x1080",
        "\tSwapchain Samples: Recommended: 1, Max: 1)",
        "View Configuration View 1:",
        "\tResolution       : Recommended 320x240, Max: 1920x1080",
        "\tSwapchain Samples: Recommended: 1, Max: 1)",
        "Runtime supported blend modes:",
        "\tXR_ENVIRONMENT_BLEND_MODE_OPAQUE",
        "Using blend mode: " + blend_mode,
    });
    block.push_back(R"(Using OpenGL version: [0-9]+\.[0-9]+ \(Core Profile\) Mesa [0-9].*)");
    block.push_back(R"(Using OpenGL Renderer: llvmpipe .*)");
    append_exact(block, {
        "Successfully created a session with OpenGL!",
        "Runtime supports 3 reference spaces:",
        "\tXR_REFERENCE_SPACE_TYPE_VIEW",
        "\tXR_REFERENCE_SPACE_TYPE_LOCAL",
        "\tXR_REFERENCE_SPACE_TYPE_STAGE",
    });
    // The block stops here because runs part ways at the play space: the caller appends either the
    // failure line or the second half.
    return block;
}

std::vector<std::string> report_after_reference_spaces()
{
    std::vector<std::string> block;
    // The count line is expected once by itself, then again at the head of each of the three
    // choices below, so four times in all.
    append_exact(block, {"Runtime supports 8 swapchain formats"});
    append_format_choice(block, {"0x805b", "0x881a", "0x8c43"});
    append_format_choice(block, {"0x805b", "0x881a", "0x8c43", "0x8058"});
    // Each list extends the one before it, from three to four to six formats, and its last entry
    // is the format chosen.
    append_format_choice(block, {"0x805b", "0x881a", "0x8c43", "0x8058", "0x8cac", "0x81a5"});
    append_exact(block, {
        "Supported refresh rates:",
        "\t20.000000 Hz",
        "Requesting refresh rate 20.000000",
        "Current refresh rate: 20.000000 Hz",
    });
    append_suggestions(block, "/interaction_profiles/khr/simple_controller",
                       {"input/select/click", "input/grip/pose", "input/aim/pose", "output/haptic"});
    append_suggestions(block, "/interaction_profiles/oculus/touch_controller",
                       {"input/trigger/value", "input/thumbstick/y", "input/grip/pose", "output/haptic"});
    // Five components here, so "Suggesting 5 actions" and ten binding lines; the trigger path has
    // no "/value", unlike the Touch and Vive ones.
    append_suggestions(block, "/interaction_profiles/valve/index_controller",
                       {"input/trigger", "input/thumbstick/y", "input/grip/pose", "input/aim/pose",
                        "output/haptic"});
    append_suggestions(block, "/interaction_profiles/htc/vive_controller",
                       {"input/trigger/value", "input/grip/pose", "input/aim/pose", "output/haptic"});
    append_suggestions(block, "/interaction_profiles/ext/hand_interaction_ext",
                       {"input/pinch_ext/value", "input/grip/pose", "input/aim/pose"});
    append_exact(block, {
        "Successfully compiled vertex shader!",
        "Successfully compiled fragment shader!",
        "Successfully linked shader program!",
    });
    return block;
}

std::vector<std::string> monado_device_lines(simulated_controllers controllers)
{
    struct controller_devices {
        std::string_view left;  // names, which are also the serials
        std::string_view right;
        int can_create_space;
    };
    // In the order of the enumeration.
    constexpr controller_devices devices[] = {
        {"Simple Controller (Simulated)", "Simple Controller (Simulated)", 1},
        {"WinMR Left Controller (Simulated)", "WinMR Right Controller (Simulated)", 1},
        {"ML2 Controller (Simulated)", "ML2 Controller (Simulated)", 0},
    };
    // The enumerator's value is the row number, so wmr (1) picks the second row. A new kind of
    // controller needs a row at the same position, or this reads the wrong row or past the end.
    const controller_devices& device = devices[static_cast<int>(controllers)];
    std::vector<std::string> block;
    append_exact(block, {"xdev list generation changed: 0 -> 1", "enumerated 3 devices",
                         "\tnew xdev: Simulated HMD [Simulated HMD], can create space: 1"});
    for (std::string_view name : {device.left, device.right}) {
        // The name fills both places, and the last digit comes from the table. For ml2 both hands
        // give "ML2 Controller (Simulated) [ML2 Controller (Simulated)], can create space: 0", two
        // identical lines.
        block.push_back(exact("\tnew xdev: " + std::string(name) + " [" + std::string(name) +
                              "], can create space: " + std::to_string(device.can_create_space)));
    }
    return block;
}
