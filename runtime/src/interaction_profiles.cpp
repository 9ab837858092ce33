// The interaction profiles of OpenXR's registry with their components, and
// the checks that read them.
#include "interaction_profiles.h"

#include "state.h"

#include <algorithm>

namespace scripted {
namespace {

constexpr XrActionType boolean_input = XR_ACTION_TYPE_BOOLEAN_INPUT;
constexpr XrActionType float_input = XR_ACTION_TYPE_FLOAT_INPUT;
constexpr XrActionType vector2f_input = XR_ACTION_TYPE_VECTOR2F_INPUT;
constexpr XrActionType pose_input = XR_ACTION_TYPE_POSE_INPUT;
constexpr XrActionType vibration_output = XR_ACTION_TYPE_VIBRATION_OUTPUT;

constexpr std::string_view hand_left = "/user/hand/left";
constexpr std::string_view hand_right = "/user/hand/right";

const std::vector<availability> core_1_0 = {{}};

// The top-level user paths OpenXR 1.0 itself names, whether or not a
// profile of the runtime uses them.
constexpr std::string_view core_top_level_paths[] = {hand_left, hand_right, "/user/head", "/user/gamepad",
                                                     "/user/treadmill"};

using component_list = std::vector<profile_component>;

component_list joined(std::initializer_list<component_list> parts) {
    component_list all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Groups of components that several controllers share.
const component_list hand_poses = {{"/input/grip/pose", pose_input}, {"/input/aim/pose", pose_input}};
const component_list clickable_trackpad = {{"/input/trackpad", vector2f_input},
                                           {"/input/trackpad/x", float_input},
                                           {"/input/trackpad/y", float_input},
                                           {"/input/trackpad/click", boolean_input},
                                           {"/input/trackpad/touch", boolean_input}};
const component_list clickable_thumbstick = {{"/input/thumbstick", vector2f_input},
                                             {"/input/thumbstick/x", float_input},
                                             {"/input/thumbstick/y", float_input},
                                             {"/input/thumbstick/click", boolean_input}};
const component_list hand_haptics = {{"/output/haptic", vibration_output}};

}  // namespace

const std::vector<interaction_profile>& interaction_profiles() {
    static const std::vector<interaction_profile> profiles = {
        {"/interaction_profiles/khr/simple_controller",
         core_1_0,
         {hand_left, hand_right},
         joined({{{"/input/select/click", boolean_input}, {"/input/menu/click", boolean_input}},
                 hand_poses,
                 hand_haptics})},
        {"/interaction_profiles/google/daydream_controller",
         core_1_0,
         {hand_left, hand_right},
         joined({{{"/input/select/click", boolean_input}}, clickable_trackpad, hand_poses})},
        {"/interaction_profiles/htc/vive_controller",
         core_1_0,
         {hand_left, hand_right},
         joined({{{"/input/system/click", boolean_input},
                  {"/input/squeeze/click", boolean_input},
                  {"/input/menu/click", boolean_input},
                  {"/input/trigger/click", boolean_input},
                  {"/input/trigger/value", float_input}},
                 clickable_trackpad,
                 hand_poses,
                 hand_haptics})},
        {"/interaction_profiles/htc/vive_pro",
         core_1_0,
         {"/user/head"},
         {{"/input/system/click", boolean_input},
          {"/input/volume_up/click", boolean_input},
          {"/input/volume_down/click", boolean_input},
          {"/input/mute_mic/click", boolean_input}}},
        {"/interaction_profiles/microsoft/motion_controller",
         core_1_0,
         {hand_left, hand_right},
         joined({{{"/input/menu/click", boolean_input},
                  {"/input/squeeze/click", boolean_input},
                  {"/input/trigger/value", float_input}},
                 clickable_thumbstick,
                 clickable_trackpad,
                 hand_poses,
                 hand_haptics})},
        {"/interaction_profiles/microsoft/xbox_controller",
         core_1_0,
         {"/user/gamepad"},
         {{"/input/menu/click", boolean_input},
          {"/input/view/click", boolean_input},
          {"/input/a/click", boolean_input},
          {"/input/b/click", boolean_input},
          {"/input/x/click", boolean_input},
          {"/input/y/click", boolean_input},
          {"/input/dpad_down/click", boolean_input},
          {"/input/dpad_right/click", boolean_input},
          {"/input/dpad_up/click", boolean_input},
          {"/input/dpad_left/click", boolean_input},
          {"/input/shoulder_left/click", boolean_input},
          {"/input/shoulder_right/click", boolean_input},
          {"/input/thumbstick_left/click", boolean_input},
          {"/input/thumbstick_right/click", boolean_input},
          {"/input/trigger_left/value", float_input},
          {"/input/trigger_right/value", float_input},
          {"/input/thumbstick_left", vector2f_input},
          {"/input/thumbstick_left/x", float_input},
          {"/input/thumbstick_left/y", float_input},
          {"/input/thumbstick_right", vector2f_input},
          {"/input/thumbstick_right/x", float_input},
          {"/input/thumbstick_right/y", float_input},
          {"/output/haptic_left", vibration_output},
          {"/output/haptic_right", vibration_output},
          {"/output/haptic_left_trigger", vibration_output},
          {"/output/haptic_right_trigger", vibration_output}}},
        {"/interaction_profiles/oculus/go_controller",
         core_1_0,
         {hand_left, hand_right},
         joined({{{"/input/system/click", boolean_input},
                  {"/input/trigger/click", boolean_input},
                  {"/input/back/click", boolean_input}},
                 clickable_trackpad,
                 hand_poses})},
        {"/interaction_profiles/oculus/touch_controller",
         core_1_0,
         {hand_left, hand_right},
         joined({{{"/input/x/click", boolean_input, hand_left},
                  {"/input/x/touch", boolean_input, hand_left},
                  {"/input/y/click", boolean_input, hand_left},
                  {"/input/y/touch", boolean_input, hand_left},
                  {"/input/menu/click", boolean_input, hand_left},
                  {"/input/a/click", boolean_input, hand_right},
                  {"/input/a/touch", boolean_input, hand_right},
                  {"/input/b/click", boolean_input, hand_right},
                  {"/input/b/touch", boolean_input, hand_right},
                  {"/input/system/click", boolean_input, hand_right},
                  {"/input/squeeze/value", float_input},
                  {"/input/trigger/value", float_input},
                  {"/input/trigger/touch", boolean_input},
                  {"/input/thumbstick/touch", boolean_input},
                  {"/input/thumbrest/touch", boolean_input}},
                 clickable_thumbstick,
                 hand_poses,
                 hand_haptics})},
        {"/interaction_profiles/valve/index_controller",
         core_1_0,
         {hand_left, hand_right},
         joined({{{"/input/system/click", boolean_input},
                  {"/input/system/touch", boolean_input},
                  {"/input/a/click", boolean_input},
                  {"/input/a/touch", boolean_input},
                  {"/input/b/click", boolean_input},
                  {"/input/b/touch", boolean_input},
                  {"/input/squeeze/value", float_input},
                  {"/input/squeeze/force", float_input},
                  {"/input/trigger/click", boolean_input},
                  {"/input/trigger/value", float_input},
                  {"/input/trigger/touch", boolean_input},
                  {"/input/thumbstick/touch", boolean_input},
                  {"/input/trackpad", vector2f_input},
                  {"/input/trackpad/x", float_input},
                  {"/input/trackpad/y", float_input},
                  {"/input/trackpad/force", float_input},
                  {"/input/trackpad/touch", boolean_input}},
                 clickable_thumbstick,
                 hand_poses,
                 hand_haptics})},
        {"/interaction_profiles/ext/hand_interaction_ext",
         {{.needs = extension::ext_hand_interaction}},
         {hand_left, hand_right},
         joined({{{"/input/pinch_ext/pose", pose_input}, {"/input/poke_ext/pose", pose_input}},
                 hand_poses,
                 {{"/input/pinch_ext/value", float_input},
                  {"/input/pinch_ext/ready_ext", boolean_input},
                  {"/input/grasp_ext/value", float_input},
                  {"/input/grasp_ext/ready_ext", boolean_input},
                  {"/input/aim_activate_ext/value", float_input},
                  {"/input/aim_activate_ext/ready_ext", boolean_input}}})},
    };
    return profiles;
}

const interaction_profile* find_interaction_profile(std::string_view path) {
    for (const auto& profile : interaction_profiles()) {
        if (profile.path == path) return &profile;
    }
    return nullptr;
}

bool available(const std::vector<availability>& conditions) {
    if (conditions.empty()) return true;
    const instance_object* instance = state().instance.get();
    if (!instance) return false;
    return std::any_of(conditions.begin(), conditions.end(), [instance](const availability& condition) {
        return instance->api_version >= condition.since &&
               (condition.needs == extension::core || instance->enabled[static_cast<size_t>(condition.needs)]);
    });
}

bool binding_supported(const interaction_profile& profile, std::string_view binding) {
    if (!available(profile.available_with)) return false;
    for (std::string_view user_path : profile.user_paths) {
        if (!binding.starts_with(user_path)) continue;
        std::string_view rest = binding.substr(user_path.size());
        for (const profile_component& component : profile.components) {
            if (!component.user_path.empty() && component.user_path != user_path) continue;
            if (!available(component.also_needs)) continue;
            if (component.subpath == rest) return true;
            // An identifier alone: an input whose components follow it.
            bool identifier = rest.starts_with("/input/") && component.subpath.starts_with(rest) &&
                              component.subpath.size() > rest.size() && component.subpath[rest.size()] == '/';
            if (identifier) return true;
        }
    }
    return false;
}

bool is_top_level_user_path(std::string_view path) {
    if (std::find(std::begin(core_top_level_paths), std::end(core_top_level_paths), path) !=
        std::end(core_top_level_paths)) {
        return true;
    }
    return std::any_of(
        interaction_profiles().begin(), interaction_profiles().end(), [path](const interaction_profile& profile) {
            return available(profile.available_with) &&
                   std::find(profile.user_paths.begin(), profile.user_paths.end(), path) != profile.user_paths.end();
        });
}

}  // namespace scripted
