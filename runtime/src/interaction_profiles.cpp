// The interaction profiles of OpenXR's registry with their components, and
// the checks that read them.
#include "interaction_profiles.h"

#include "state.h"

#include <algorithm>
#include <string>

namespace scripted {
namespace {

// Short names for the action types, so that each table row below fits a path and its type side by
// side.
constexpr XrActionType boolean_input = XR_ACTION_TYPE_BOOLEAN_INPUT;
constexpr XrActionType float_input = XR_ACTION_TYPE_FLOAT_INPUT;
constexpr XrActionType vector2f_input = XR_ACTION_TYPE_VECTOR2F_INPUT;
constexpr XrActionType pose_input = XR_ACTION_TYPE_POSE_INPUT;
constexpr XrActionType vibration_output = XR_ACTION_TYPE_VIBRATION_OUTPUT;

// These two serve both as a profile's user paths and as the mark of a component that only one hand
// has. They are views of string literals, so the copies in the tables stay valid for the whole
// run.
constexpr std::string_view hand_left = "/user/hand/left";
constexpr std::string_view hand_right = "/user/hand/right";

// A list with one condition whose fields all keep their defaults, which is not the same as an
// empty list. available() answers true at once for an empty list, but for this one it first needs
// an instance, so a profile marked with it is unavailable while no instance exists.
const std::vector<availability> core_1_0 = {{}};

// The top-level user paths OpenXR 1.0 itself names, whether or not a
// profile of the runtime uses them.
constexpr std::string_view core_top_level_paths[] = {hand_left, hand_right, "/user/head", "/user/gamepad",
                                                     "/user/treadmill"};

using component_list = std::vector<profile_component>;

// Copies the groups one after another, keeping their order and dropping no duplicates. The copies
// make each profile's list independent of the shared groups, but editing a group changes every
// profile that joins it.
component_list joined(std::initializer_list<component_list> parts) {
    component_list all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Groups of components that several controllers share.
const component_list hand_poses = {{"/input/grip/pose", pose_input}, {"/input/aim/pose", pose_input}};
// The bare vector2f row matters beyond its own binding: dpad_source_of() accepts an identifier
// only if that row is usable. The click row decides how a dpad on the trackpad is pressed, so a
// trackpad without a click must not use this group; the index controller lists its trackpad rows
// itself for that reason.
const component_list clickable_trackpad = {{"/input/trackpad", vector2f_input},
                                           {"/input/trackpad/x", float_input},
                                           {"/input/trackpad/y", float_input},
                                           {"/input/trackpad/click", boolean_input},
                                           {"/input/trackpad/touch", boolean_input}};
// Holds no touch row, because not every controller that joins it has one: the Windows Mixed
// Reality controls do without, while the touch family and others add "/input/thumbstick/touch"
// separately.
const component_list clickable_thumbstick = {{"/input/thumbstick", vector2f_input},
                                             {"/input/thumbstick/x", float_input},
                                             {"/input/thumbstick/y", float_input},
                                             {"/input/thumbstick/click", boolean_input}};
// Kept apart from the poses since some hand profiles have no haptics, such as those of the
// daydream, go and pico_g3 controllers.
const component_list hand_haptics = {{"/output/haptic", vibration_output}};

// What OpenXR 1.1 (or XR_KHR_maintenance1) adds to every controller held in a hand.
const std::vector<availability> core_1_1_or_maintenance1 = {{.since = XR_MAKE_VERSION(1, 1, 0)},
                                                            {.needs = extension::khr_maintenance1}};
// The empty third field means the component exists on both hands; the fourth is the condition
// checked on top of the profile's own. So simple_controller is usable on a 1.0 instance while this
// pose of it is refused until 1.1 or the extension is there.
const component_list grip_surface = {{"/input/grip_surface/pose", pose_input, {}, core_1_1_or_maintenance1}};
// What XR_EXT_hand_interaction adds to the controllers that OpenXR 1.1 promoted.
const component_list hand_interaction_poses = {
    {"/input/pinch_ext/pose", pose_input, {}, {{.needs = extension::ext_hand_interaction}}},
    {"/input/poke_ext/pose", pose_input, {}, {{.needs = extension::ext_hand_interaction}}}};

// The buttons of the touch controllers' family: x and y on the left, a and b on the right.
const component_list touch_buttons = {{"/input/x/click", boolean_input, hand_left},
                                      {"/input/x/touch", boolean_input, hand_left},
                                      {"/input/y/click", boolean_input, hand_left},
                                      {"/input/y/touch", boolean_input, hand_left},
                                      {"/input/menu/click", boolean_input, hand_left},
                                      {"/input/a/click", boolean_input, hand_right},
                                      {"/input/a/touch", boolean_input, hand_right},
                                      {"/input/b/click", boolean_input, hand_right},
                                      {"/input/b/touch", boolean_input, hand_right},
                                      {"/input/system/click", boolean_input, hand_right}};
// The buttons of HTC's Cosmos and Focus 3 controllers.
const component_list htc_buttons = {{"/input/x/click", boolean_input, hand_left},
                                    {"/input/y/click", boolean_input, hand_left},
                                    {"/input/menu/click", boolean_input, hand_left},
                                    {"/input/a/click", boolean_input, hand_right},
                                    {"/input/b/click", boolean_input, hand_right},
                                    {"/input/system/click", boolean_input, hand_right}};
// The touch controllers' analog inputs and the thumbstick's touch.
const component_list touch_controls = {{"/input/squeeze/value", float_input},
                                       {"/input/trigger/value", float_input},
                                       {"/input/trigger/touch", boolean_input},
                                       {"/input/thumbstick/touch", boolean_input}};
// The Windows Mixed Reality motion controller, which Samsung's Odyssey controller repeats.
const component_list mixed_reality_controls = {{"/input/menu/click", boolean_input},
                                               {"/input/squeeze/click", boolean_input},
                                               {"/input/trigger/value", float_input}};
// The proximity sensors of the touch controllers that OpenXR 1.1 names.
const component_list touch_proximity = {{"/input/trigger/proximity", boolean_input},
                                        {"/input/thumb_resting_surfaces/proximity", boolean_input}};
// PICO's Neo3 and 4 controllers, but for the menu button.
const component_list pico_controls = {{"/input/x/click", boolean_input, hand_left},
                                      {"/input/x/touch", boolean_input, hand_left},
                                      {"/input/y/click", boolean_input, hand_left},
                                      {"/input/y/touch", boolean_input, hand_left},
                                      {"/input/a/click", boolean_input, hand_right},
                                      {"/input/a/touch", boolean_input, hand_right},
                                      {"/input/b/click", boolean_input, hand_right},
                                      {"/input/b/touch", boolean_input, hand_right},
                                      {"/input/system/click", boolean_input},
                                      {"/input/squeeze/click", boolean_input},
                                      {"/input/squeeze/value", float_input},
                                      {"/input/trigger/click", boolean_input},
                                      {"/input/trigger/touch", boolean_input},
                                      {"/input/trigger/value", float_input},
                                      {"/input/thumbstick/touch", boolean_input}};
// A 1.1 profile that was an extension's in 1.0.
std::vector<availability> core_1_1_or(extension promoted_from) {
    // The two entries are alternatives, since available() is satisfied by any one of them. An
    // instance made for 1.0 with the extension enabled passes by the second, and one made for 1.1
    // passes by the first without enabling anything.
    return {{.since = XR_MAKE_VERSION(1, 1, 0)}, {.needs = promoted_from}};
}
// Used for whole profiles and also for single components of an older profile: touch_controller is
// a 1.0 profile, but its two proximity inputs carry this condition. Having no second entry, it
// offers no way in through an extension.
const std::vector<availability> core_1_1 = {{.since = XR_MAKE_VERSION(1, 1, 0)}};

}  // namespace

// The table is the same for every instance: it lists all profiles and components, and what the
// running instance may use is decided later by available(). Each row gives the path, the
// conditions for the profile, its user paths and its components. In a component the optional third
// field limits it to one user path and the fourth adds conditions, so a new row must state both
// kinds of limit or it is open to every user path of the profile.
const std::vector<interaction_profile>& interaction_profiles() {
    // Built once, on the first call, and never changed afterwards, so references and pointers into
    // it stay valid for the rest of the run. The build copies the shared groups above, so the
    // first call must come after this file's namespace-level constants are constructed; a call
    // from another file's static initializer could come too early.
    static const std::vector<interaction_profile> profiles = {
        {"/interaction_profiles/khr/simple_controller",
         core_1_0,
         {hand_left, hand_right},
         joined({{{"/input/select/click", boolean_input}, {"/input/menu/click", boolean_input}},
                 hand_poses,
                 hand_haptics,
                 grip_surface})},
        {"/interaction_profiles/google/daydream_controller",
         core_1_0,
         {hand_left, hand_right},
         joined({{{"/input/select/click", boolean_input}}, clickable_trackpad, hand_poses, grip_surface})},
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
                 hand_haptics,
                 grip_surface})},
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
         joined({mixed_reality_controls, clickable_thumbstick, clickable_trackpad, hand_poses, hand_haptics,
                 grip_surface})},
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
                 hand_poses,
                 grip_surface})},
        {"/interaction_profiles/oculus/touch_controller",
         core_1_0,
         {hand_left, hand_right},
         joined({touch_buttons,
                 touch_controls,
                 {{"/input/thumbrest/touch", boolean_input},
                  {"/input/trigger/proximity", boolean_input, {}, core_1_1},
                  {"/input/thumb_resting_surfaces/proximity", boolean_input, {}, core_1_1}},
                 clickable_thumbstick,
                 hand_poses,
                 hand_haptics,
                 grip_surface})},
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
                 hand_haptics,
                 grip_surface})},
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
        {"/interaction_profiles/ext/eye_gaze_interaction",
         {{.needs = extension::ext_eye_gaze_interaction}},
         {"/user/eyes_ext"},
         {{"/input/gaze_ext/pose", pose_input}}},
        // OpenXR 1.1's own profiles, and those it promoted from extensions.
        {"/interaction_profiles/htc/vive_cosmos_controller",
         core_1_1_or(extension::htc_vive_cosmos_controller_interaction),
         {hand_left, hand_right},
         joined({htc_buttons,
                 {{"/input/shoulder/click", boolean_input},
                  {"/input/squeeze/click", boolean_input},
                  {"/input/trigger/click", boolean_input},
                  {"/input/trigger/value", float_input},
                  {"/input/thumbstick/touch", boolean_input}},
                 clickable_thumbstick,
                 hand_poses,
                 hand_haptics,
                 grip_surface,
                 hand_interaction_poses})},
        {"/interaction_profiles/htc/vive_focus3_controller",
         core_1_1_or(extension::htc_vive_focus3_controller_interaction),
         {hand_left, hand_right},
         joined({htc_buttons,
                 {{"/input/squeeze/click", boolean_input},
                  {"/input/squeeze/touch", boolean_input},
                  {"/input/squeeze/value", float_input},
                  {"/input/trigger/click", boolean_input},
                  {"/input/trigger/touch", boolean_input},
                  {"/input/trigger/value", float_input},
                  {"/input/thumbstick/touch", boolean_input},
                  {"/input/thumbrest/touch", boolean_input}},
                 clickable_thumbstick,
                 hand_poses,
                 hand_haptics,
                 grip_surface,
                 hand_interaction_poses})},
        {"/interaction_profiles/samsung/odyssey_controller",
         core_1_1_or(extension::ext_samsung_odyssey_controller),
         {hand_left, hand_right},
         joined({mixed_reality_controls, clickable_thumbstick, clickable_trackpad, hand_poses, hand_haptics,
                 grip_surface, hand_interaction_poses})},
        {"/interaction_profiles/hp/mixed_reality_controller",
         core_1_1_or(extension::ext_hp_mixed_reality_controller),
         {hand_left, hand_right},
         joined({{{"/input/x/click", boolean_input, hand_left},
                  {"/input/y/click", boolean_input, hand_left},
                  {"/input/a/click", boolean_input, hand_right},
                  {"/input/b/click", boolean_input, hand_right},
                  {"/input/menu/click", boolean_input},
                  {"/input/squeeze/value", float_input},
                  {"/input/trigger/value", float_input}},
                 clickable_thumbstick,
                 hand_poses,
                 hand_haptics,
                 grip_surface,
                 hand_interaction_poses})},
        {"/interaction_profiles/ml/ml2_controller",
         core_1_1_or(extension::ml_ml2_controller_interaction),
         {hand_left, hand_right},
         joined({{{"/input/menu/click", boolean_input},
                  {"/input/home/click", boolean_input},
                  {"/input/trigger/click", boolean_input},
                  {"/input/trigger/value", float_input},
                  {"/input/trackpad/force", float_input},
                  {"/input/shoulder/click", boolean_input}},
                 clickable_trackpad,
                 hand_poses,
                 hand_haptics,
                 grip_surface,
                 hand_interaction_poses})},
        {"/interaction_profiles/meta/touch_pro_controller",
         core_1_1,
         {hand_left, hand_right},
         joined({touch_buttons,
                 touch_controls,
                 {{"/input/thumbrest/touch", boolean_input},
                  {"/input/thumbrest/force", float_input},
                  {"/input/stylus/force", float_input},
                  {"/input/thumb_resting_surfaces/proximity", boolean_input},
                  {"/input/trigger_curl/value", float_input},
                  {"/input/trigger_slide/value", float_input},
                  {"/input/trigger/proximity", boolean_input},
                  {"/output/haptic_trigger", vibration_output},
                  {"/output/haptic_thumb", vibration_output}},
                 clickable_thumbstick,
                 hand_poses,
                 hand_haptics,
                 grip_surface,
                 hand_interaction_poses})},
        {"/interaction_profiles/meta/touch_plus_controller",
         core_1_1,
         {hand_left, hand_right},
         joined({touch_buttons,
                 touch_controls,
                 {{"/input/thumbrest/touch", boolean_input},
                  {"/input/thumb_resting_surfaces/proximity", boolean_input},
                  {"/input/trigger/proximity", boolean_input},
                  {"/input/trigger_curl/value", float_input},
                  {"/input/trigger_slide/value", float_input},
                  {"/input/trigger/force", float_input}},
                 clickable_thumbstick,
                 hand_poses,
                 hand_haptics,
                 grip_surface,
                 hand_interaction_poses})},
        {"/interaction_profiles/meta/touch_controller_rift_cv1",
         core_1_1,
         {hand_left, hand_right},
         joined({touch_buttons, touch_controls, touch_proximity, {{"/input/thumbrest/touch", boolean_input}},
                 clickable_thumbstick, hand_poses, hand_haptics, grip_surface, hand_interaction_poses})},
        {"/interaction_profiles/meta/touch_controller_quest_1_rift_s",
         core_1_1,
         {hand_left, hand_right},
         joined({touch_buttons, touch_controls, touch_proximity, clickable_thumbstick, hand_poses, hand_haptics,
                 grip_surface, hand_interaction_poses})},
        {"/interaction_profiles/meta/touch_controller_quest_2",
         core_1_1,
         {hand_left, hand_right},
         joined({touch_buttons, touch_controls, touch_proximity, {{"/input/thumbrest/touch", boolean_input}},
                 clickable_thumbstick, hand_poses, hand_haptics, grip_surface, hand_interaction_poses})},
        {"/interaction_profiles/bytedance/pico_neo3_controller",
         core_1_1_or(extension::bd_controller_interaction),
         {hand_left, hand_right},
         joined({pico_controls, {{"/input/menu/click", boolean_input}}, clickable_thumbstick, hand_poses,
                 hand_haptics, grip_surface, hand_interaction_poses})},
        {"/interaction_profiles/bytedance/pico4_controller",
         core_1_1_or(extension::bd_controller_interaction),
         {hand_left, hand_right},
         joined({pico_controls, {{"/input/menu/click", boolean_input, hand_left}}, clickable_thumbstick, hand_poses,
                 hand_haptics, grip_surface, hand_interaction_poses})},
        {"/interaction_profiles/bytedance/pico_g3_controller",
         core_1_1_or(extension::bd_controller_interaction),
         {hand_left, hand_right},
         joined({{{"/input/trigger/click", boolean_input},
                  {"/input/trigger/value", float_input},
                  {"/input/menu/click", boolean_input},
                  {"/input/thumbstick", vector2f_input},
                  {"/input/thumbstick/click", boolean_input}},
                 hand_poses,
                 grip_surface,
                 hand_interaction_poses})},
    };
    return profiles;
}

// Matches the whole path exactly and ignores availability: a profile of an extension that is not
// enabled is still found. A caller that needs to know whether the instance may use it has to check
// available_with as well, as binding_supported() does. The pointer refers to the static table and
// must not be freed.
const interaction_profile* find_interaction_profile(std::string_view path) {
    for (const auto& profile : interaction_profiles()) {
        if (profile.path == path) return &profile;
    }
    // An unknown path gives null, so the result has to be tested before use.
    return nullptr;
}

// Reads the list as alternatives: one condition that holds is enough, while within a condition
// both the version and the extension must fit. The answer depends on the current instance, so it
// should not be kept across the creation or destruction of one.
bool available(const std::vector<availability>& conditions) {
    // Most components carry no conditions of their own. This test comes before the instance is
    // looked up, so such a component counts as available even with no instance; the profile's
    // conditions are what refuse it then.
    if (conditions.empty()) return true;
    // A borrowed pointer, used only within this call; the state keeps ownership of the instance.
    const instance_object* instance = state().instance.get();
    // Without an instance there is no version or extension set to compare with, so any list with
    // entries fails, even the one for 1.0.
    if (!instance) return false;
    return std::any_of(conditions.begin(), conditions.end(), [instance](const availability& condition) {
        // XR_MAKE_VERSION puts the major number in the highest bits, then the minor, then the
        // patch, so a plain comparison orders versions: 1.0.34 is below 1.1.0 and fails, 1.1.2
        // passes. The value core stands for needing no extension and is tested first, so the
        // enabled table is read only for real extensions, with the enumerator as its index.
        return instance->api_version >= condition.since &&
               (condition.needs == extension::core || instance->enabled[static_cast<size_t>(condition.needs)]);
    });
}

namespace {

// The component with this subpath below the user path, if the instance may use it.
const profile_component* usable_component(const interaction_profile& profile, std::string_view user_path,
                                          std::string_view subpath) {
    // Each mismatch moves on to the next row instead of ending the search, so the same subpath may
    // be listed more than once with different hands or conditions, and the first row that fits on
    // all counts wins.
    for (const profile_component& component : profile.components) {
        // Only a full match counts here: "/input/trackpad" finds the vector2f row of that name,
        // not "/input/trackpad/x".
        if (component.subpath != subpath) continue;
        // An empty user path in the row means all the profile's user paths. With touch_controller,
        // "/input/x/click" is marked for the left hand, so a search for the right hand passes over
        // it.
        if (!component.user_path.empty() && component.user_path != user_path) continue;
        if (available(component.also_needs)) return &component;
    }
    // Null covers three cases alike: the subpath is not listed, it belongs to the other hand, or
    // the instance lacks what it needs.
    return nullptr;
}

// The profile's user path that starts the binding, or empty.
std::string_view user_path_of(const interaction_profile& profile, std::string_view binding) {
    // The view returned comes from the profile, not from the binding, and callers use its length
    // to cut the binding. "/user/hand/left" has 15 characters, so "/user/hand/left/input/x/click"
    // leaves "/input/x/click", with the leading slash that the table's subpaths also have.
    for (std::string_view user_path : profile.user_paths) {
        // The slash after the prefix keeps "/user/hand/lefty/input" from passing as the left hand.
        // The length test must stand before the index, and it also turns away a binding that is
        // the user path alone, with nothing below it.
        if (binding.starts_with(user_path) && binding.size() > user_path.size() && binding[user_path.size()] == '/') {
            return user_path;
        }
    }
    // No user path in the table is empty, so callers take an empty view as "not one of this
    // profile's".
    return {};
}

// "/input/thumbstick", "/input/trackpad_left": the identifier named, with no component.
bool names_identifier(std::string_view subpath, std::string_view identifier) {
    // The prefix ends in a slash, so what remains starts directly with the identifier's name;
    // output paths are refused here.
    constexpr std::string_view input = "/input/";
    if (!subpath.starts_with(input)) return false;
    std::string_view name = subpath.substr(input.size());
    // Takes the exact name or the name with an underscore and a suffix. For "thumbstick",
    // "thumbstick_left" passes because character 10 is an underscore, "thumbsticks" fails on that
    // character, and "thumbstick/x" fails on it too. The search for a slash refuses
    // "thumbstick_left/x", which names a component and not the identifier.
    return name == identifier || (name.starts_with(identifier) && name.size() > identifier.size() &&
                                  name[identifier.size()] == '_' && name.find('/') == std::string_view::npos);
}

// No suffix is the ending of another, so at most one can match and their order here has no effect.
constexpr std::pair<std::string_view, dpad_region> dpad_suffixes[] = {{"/dpad_up", dpad_region::up},
                                                                      {"/dpad_down", dpad_region::down},
                                                                      {"/dpad_left", dpad_region::left},
                                                                      {"/dpad_right", dpad_region::right},
                                                                      {"/dpad_center", dpad_region::center}};

}  // namespace

// Splits the text only, without asking whether the identifier exists or can carry a dpad;
// dpad_source_of() answers that. The identifier in the result is a view into the binding, so the
// caller's string must outlive it.
std::optional<dpad_component> dpad_component_of(std::string_view binding) {
    for (const auto& [suffix, region] : dpad_suffixes) {
        // "/user/hand/left/input/thumbstick/dpad_up" becomes the identifier
        // "/user/hand/left/input/thumbstick" with the region up. The user path stays in front, as
        // dpad_source_of() expects it.
        if (binding.ends_with(suffix)) return dpad_component{binding.substr(0, binding.size() - suffix.size()), region};
    }
    return std::nullopt;
}

// Takes the full identifier, user path included, and gives a result only if it is a trackpad or
// thumbstick with a two-axis input that the instance may use. It checks neither the profile's own
// conditions nor whether the dpad extension is enabled; binding_supported() does both before
// calling it.
std::optional<dpad_source> dpad_source_of(const interaction_profile& profile, std::string_view identifier) {
    std::string_view user_path = user_path_of(profile, identifier);
    if (user_path.empty()) return std::nullopt;
    std::string_view subpath = identifier.substr(user_path.size());
    bool trackpad = names_identifier(subpath, "trackpad");
    // The name alone decides the kind, and other two-axis inputs would be refused here. The flag
    // is kept because trackpads differ from thumbsticks twice: in how they are pressed and in
    // having a center region.
    if (!trackpad && !names_identifier(subpath, "thumbstick")) return std::nullopt;
    // The name is not enough: the profile must list the identifier itself for this user path.
    // "/input/trackpad" on touch_controller passes the name test and stops here, as that profile
    // has no trackpad.
    const profile_component* axes = usable_component(profile, user_path, subpath);
    // A dpad region is found from x and y, so a row of any other type is no source. For the click
    // lookup below, the joined string is a temporary that lives until the end of the return
    // statement, long enough for the view passed to it. On index_controller the trackpad has force
    // but no click, so pressed_by_force is true; on vive_controller the click is found and it is
    // false. For a thumbstick it is always false.
    if (!axes || axes->type != vector2f_input) return std::nullopt;
    // A trackpad without a click is pressed by its force, with the dpad's thresholds.
    return dpad_source{.trackpad = trackpad,
                       .pressed_by_force = trackpad &&
                                           !usable_component(profile, user_path, std::string(subpath) + "/click")};
}

// Checks from the outside in: the profile, then the user path, then either the dpad or the
// component list. The answer holds for the current instance only, and a binding counts if it names
// a component or an input identifier that has one.
bool binding_supported(const interaction_profile& profile, std::string_view binding) {
    // Must come first, because the components' own lists are mostly empty and would pass. Without
    // this, the bindings of an extension's profile would be accepted while the extension is off.
    if (!available(profile.available_with)) return false;
    std::string_view user_path = user_path_of(profile, binding);
    // Refuses a user path that the profile does not have, such as a hand with xbox_controller,
    // which has only "/user/gamepad".
    if (user_path.empty()) return false;
    std::string_view rest = binding.substr(user_path.size());
    // The dpad paths under thumbsticks and trackpads are not rows of the table. With the extension
    // off, such a binding goes on to the search below and finds no match there.
    if (extension_enabled(extension::ext_dpad_binding)) {
        // Once a dpad ending is recognized the answer is given here, yes or no, and the component
        // list is not searched.
        if (auto dpad = dpad_component_of(binding)) {
            auto source = dpad_source_of(profile, dpad->identifier);
            // The source is tested before it is read, since it may be empty. The center region
            // exists for trackpads only: "/input/trackpad/dpad_center" passes on vive_controller,
            // while "/input/thumbstick/dpad_center" is refused on every profile.
            return source && (source->trackpad || dpad->region != dpad_region::center);
        }
    }
    // Applies the same limits as usable_component(), but cannot simply call it, because a row may
    // also match by its identifier, as tested further down.
    for (const profile_component& component : profile.components) {
        if (!component.user_path.empty() && component.user_path != user_path) continue;
        // Stands before both matches, so a row whose conditions fail cannot support its identifier
        // either: on a 1.0 instance without the maintenance extension, "/input/grip_surface" is
        // refused along with its pose.
        if (!available(component.also_needs)) continue;
        // Covers outputs as well, such as "/output/haptic", which are bound by their full subpath.
        if (component.subpath == rest) return true;
        // An identifier alone: an input whose components follow it.
        bool identifier = rest.starts_with("/input/") && component.subpath.starts_with(rest) &&
                          component.subpath.size() > rest.size() && component.subpath[rest.size()] == '/';
        // "/input/trigger" is accepted through the row "/input/trigger/value", because a slash
        // follows the shared part. "/input/trig" shares the start too, but the next character is
        // "g", so it is refused. One matching row is enough; which component an action then uses
        // is not decided here.
        if (identifier) return true;
    }
    // Reached by a component of the other hand too: "/user/hand/right/input/x/click" on
    // touch_controller ends here, since its only row is for the left.
    return false;
}

// Compares whole paths, so "/user/hand/left/input" is not a top-level path although it begins with
// one.
bool is_top_level_user_path(std::string_view path) {
    // The core paths are accepted without asking for an instance or looking at a profile.
    if (std::find(std::begin(core_top_level_paths), std::end(core_top_level_paths), path) !=
        std::end(core_top_level_paths)) {
        return true;
    }
    // Other paths count only through a profile that names them. All profiles have at least one
    // condition, so with no instance this part is false.
    return std::any_of(
        interaction_profiles().begin(), interaction_profiles().end(), [path](const interaction_profile& profile) {
            // Ties a path to the extension that brings it: "/user/eyes_ext" is accepted only while
            // the eye gaze extension is enabled, because eye_gaze_interaction is the one profile
            // that lists it.
            return available(profile.available_with) &&
                   std::find(profile.user_paths.begin(), profile.user_paths.end(), path) != profile.user_paths.end();
        });
}

}  // namespace scripted
