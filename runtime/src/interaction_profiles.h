// The interaction profiles the runtime knows, each with its top-level user
// paths and the input and output components OpenXR lists for it. Binding
// checks, subaction paths and the scenario's profiles all read this table.
#pragma once

#include "api.h"

#include <optional>
#include <string_view>
#include <vector>

namespace scripted {

// One way a profile or a component becomes available: from an API version
// on, with an extension enabled (extension::core: none needed).
struct availability {
    XrVersion since = XR_MAKE_VERSION(1, 0, 0);
    extension needs = extension::core;
};

struct profile_component {
    std::string_view subpath;  // "/input/trigger/value", below a top-level user path
    XrActionType type;
    // Only below this one of the profile's user paths; empty: below each of them.
    std::string_view user_path = {};
    // Further conditions beyond the profile's own, any one of which suffices;
    // none: the component comes with the profile.
    std::vector<availability> also_needs = {};
};

struct interaction_profile {
    std::string_view path;                     // "/interaction_profiles/khr/simple_controller"
    std::vector<availability> available_with;  // any one suffices
    std::vector<std::string_view> user_paths;
    std::vector<profile_component> components;
};

const std::vector<interaction_profile>& interaction_profiles();

// The profile with this path, whether or not the instance may use it.
const interaction_profile* find_interaction_profile(std::string_view path);

// Whether the instance's API version and enabled extensions satisfy one of
// the conditions (none: always).
bool available(const std::vector<availability>& conditions);

// Whether a binding path is one of the profile's components that the
// instance may use, or the identifier of one ("/user/hand/left/input/trigger":
// the runtime then picks the component, as OpenXR allows).
bool binding_supported(const interaction_profile& profile, std::string_view binding);

// XR_EXT_dpad_binding's components, appended to a thumbstick or trackpad
// ("/user/hand/left/input/thumbstick/dpad_up").
enum class dpad_region : uint8_t { up, down, left, right, center };
struct dpad_component {
    std::string_view identifier;  // "/user/hand/left/input/thumbstick"
    dpad_region region;
};
// The binding's dpad component by its form alone, or none.
std::optional<dpad_component> dpad_component_of(std::string_view binding);

// A thumbstick or trackpad of a profile, which a dpad reads.
struct dpad_source {
    bool trackpad = false;
    bool pressed_by_force = false;  // a trackpad without a click
};
// The input a dpad binding of the profile may name ("/user/hand/left/input/trackpad"), or none.
std::optional<dpad_source> dpad_source_of(const interaction_profile& profile, std::string_view identifier);

// The top-level user paths OpenXR defines, and those of any profile the
// instance may use.
bool is_top_level_user_path(std::string_view path);

}  // namespace scripted
