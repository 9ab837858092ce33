// Which interaction profiles and paths an instance has: OpenXR 1.1's own,
// those it promoted from extensions (at 1.1, or at 1.0 with the extension),
// what 1.1 added to 1.0's profiles, and the paths of XR_EXT_dpad_binding and
// XR_EXT_eye_gaze_interaction. Asked of the runtime without the loader
// (direct_runtime.h), which on bookworm refuses instances of 1.1 itself.
#include "direct_runtime.h"
#include "runtime_fixture.h"

namespace runtime_test {
namespace {

using profile_availability_tests = runtime_fixture;

// A profile or path depends on two things, the instance's API version and its enabled extensions.
// The cases vary one of them at a time where they can, so that a pair of neighbours shows which
// one decides.
constexpr XrVersion v1_0 = XR_MAKE_VERSION(1, 0, 0);
constexpr XrVersion v1_1 = XR_MAKE_VERSION(1, 1, 0);
// These names are used both in the cases and in the scenario's list of offered extensions. An
// extension that a case enables must also be in that list, or its instance cannot be created.
constexpr const char* cosmos_extension = "XR_HTC_vive_cosmos_controller_interaction";
constexpr const char* ml2_extension = "XR_ML_ml2_controller_interaction";
constexpr const char* maintenance1 = "XR_KHR_maintenance1";

// One suggested binding on one fresh instance. The profile and binding are plain strings, turned
// into paths by the test, and the binding is a full path from the user path down to the component.
struct availability_case {
    const char* what;
    XrVersion api_version;
    // The extensions enabled on the instance. The runtime offers more than these in each case, and
    // an extension that is merely offered must not make a path available.
    std::vector<const char*> extensions;
    const char* profile;
    const char* binding;
    // Either success or an unsupported path; the table expects no other code, since the calls
    // before the suggestion must all succeed.
    XrResult expected;
};

// Both are needed, as XR_EXT_dpad_binding builds on XR_KHR_binding_modification. This has to stay
// above the table, which copies it while being initialised: within a file, such objects are
// initialised in the order they are written.
const std::vector<const char*> dpad_extensions = {XR_KHR_BINDING_MODIFICATION_EXTENSION_NAME,
                                                  XR_EXT_DPAD_BINDING_EXTENSION_NAME};

// The Cosmos shoulder button shows the pattern. At 1.0 it is unsupported, with its own extension
// it is accepted, with another profile's extension it is unsupported again, and at 1.1 it needs no
// extension. The dpad cases also try the parent input: it must exist in the profile and be the
// input itself, so trackpad/dpad_center is accepted where trackpad/x/dpad_left is not.
const availability_case availability_cases[] = {
    {"1.1's own profile at 1.0", v1_0, {}, "/interaction_profiles/meta/touch_plus_controller",
     "/user/hand/left/input/trigger/force", XR_ERROR_PATH_UNSUPPORTED},
    {"1.1's own profile at 1.1", v1_1, {}, "/interaction_profiles/meta/touch_plus_controller",
     "/user/hand/left/input/trigger/force", XR_SUCCESS},
    {"a promoted profile at 1.0", v1_0, {}, "/interaction_profiles/htc/vive_cosmos_controller",
     "/user/hand/right/input/shoulder/click", XR_ERROR_PATH_UNSUPPORTED},
    {"a promoted profile at 1.0 with its extension", v1_0, {cosmos_extension},
     "/interaction_profiles/htc/vive_cosmos_controller", "/user/hand/right/input/shoulder/click", XR_SUCCESS},
    {"a promoted profile at 1.0 with another's extension", v1_0, {ml2_extension},
     "/interaction_profiles/htc/vive_cosmos_controller", "/user/hand/right/input/shoulder/click",
     XR_ERROR_PATH_UNSUPPORTED},
    {"a promoted profile at 1.1", v1_1, {}, "/interaction_profiles/htc/vive_cosmos_controller",
     "/user/hand/right/input/shoulder/click", XR_SUCCESS},
    {"a left-hand button on the right", v1_1, {}, "/interaction_profiles/hp/mixed_reality_controller",
     "/user/hand/right/input/x/click", XR_ERROR_PATH_UNSUPPORTED},
    {"1.1's grip surface on a 1.0 profile at 1.0", v1_0, {}, "/interaction_profiles/oculus/touch_controller",
     "/user/hand/left/input/grip_surface/pose", XR_ERROR_PATH_UNSUPPORTED},
    {"1.1's grip surface on a 1.0 profile at 1.1", v1_1, {}, "/interaction_profiles/oculus/touch_controller",
     "/user/hand/left/input/grip_surface/pose", XR_SUCCESS},
    {"the grip surface at 1.0 with XR_KHR_maintenance1", v1_0, {maintenance1},
     "/interaction_profiles/khr/simple_controller", "/user/hand/right/input/grip_surface/pose", XR_SUCCESS},
    {"the grip surface of a promoted profile at 1.0 with its extension alone", v1_0, {ml2_extension},
     "/interaction_profiles/ml/ml2_controller", "/user/hand/left/input/grip_surface/pose", XR_ERROR_PATH_UNSUPPORTED},
    {"the grip surface of a promoted profile at 1.0 with XR_KHR_maintenance1", v1_0, {ml2_extension, maintenance1},
     "/interaction_profiles/ml/ml2_controller", "/user/hand/left/input/grip_surface/pose", XR_SUCCESS},
    {"1.1's proximity of the touch controller at 1.0", v1_0, {}, "/interaction_profiles/oculus/touch_controller",
     "/user/hand/right/input/thumb_resting_surfaces/proximity", XR_ERROR_PATH_UNSUPPORTED},
    {"1.1's proximity of the touch controller at 1.1", v1_1, {}, "/interaction_profiles/oculus/touch_controller",
     "/user/hand/right/input/thumb_resting_surfaces/proximity", XR_SUCCESS},
    {"a promoted profile's pinch without XR_EXT_hand_interaction", v1_1, {},
     "/interaction_profiles/bytedance/pico4_controller", "/user/hand/left/input/pinch_ext/pose",
     XR_ERROR_PATH_UNSUPPORTED},
    {"a promoted profile's pinch with XR_EXT_hand_interaction", v1_1, {XR_EXT_HAND_INTERACTION_EXTENSION_NAME},
     "/interaction_profiles/bytedance/pico4_controller", "/user/hand/left/input/pinch_ext/pose", XR_SUCCESS},
    {"the eye gaze at 1.1 without its extension, which 1.1 did not promote", v1_1, {},
     "/interaction_profiles/ext/eye_gaze_interaction", "/user/eyes_ext/input/gaze_ext/pose",
     XR_ERROR_PATH_UNSUPPORTED},
    {"the eye gaze at 1.0 with its extension", v1_0, {XR_EXT_EYE_GAZE_INTERACTION_EXTENSION_NAME},
     "/interaction_profiles/ext/eye_gaze_interaction", "/user/eyes_ext/input/gaze_ext/pose", XR_SUCCESS},
    {"the eye gaze's only path", v1_0, {XR_EXT_EYE_GAZE_INTERACTION_EXTENSION_NAME},
     "/interaction_profiles/ext/eye_gaze_interaction", "/user/eyes_ext/input/aim/pose", XR_ERROR_PATH_UNSUPPORTED},
    {"a thumbstick's dpad without XR_EXT_dpad_binding", v1_1, {}, "/interaction_profiles/oculus/touch_controller",
     "/user/hand/left/input/thumbstick/dpad_up", XR_ERROR_PATH_UNSUPPORTED},
    {"a thumbstick's dpad", v1_0, dpad_extensions, "/interaction_profiles/oculus/touch_controller",
     "/user/hand/left/input/thumbstick/dpad_up", XR_SUCCESS},
    {"a thumbstick has no dpad centre", v1_0, dpad_extensions, "/interaction_profiles/oculus/touch_controller",
     "/user/hand/left/input/thumbstick/dpad_center", XR_ERROR_PATH_UNSUPPORTED},
    {"a trackpad's dpad centre", v1_0, dpad_extensions, "/interaction_profiles/htc/vive_controller",
     "/user/hand/right/input/trackpad/dpad_center", XR_SUCCESS},
    {"a dpad on an input the profile lacks", v1_0, dpad_extensions, "/interaction_profiles/google/daydream_controller",
     "/user/hand/right/input/thumbstick/dpad_left", XR_ERROR_PATH_UNSUPPORTED},
    {"a dpad on a component", v1_0, dpad_extensions, "/interaction_profiles/valve/index_controller",
     "/user/hand/right/input/trackpad/x/dpad_left", XR_ERROR_PATH_UNSUPPORTED},
    {"a dpad on a thumbstick named by its place", v1_0, dpad_extensions,
     "/interaction_profiles/microsoft/xbox_controller", "/user/gamepad/input/thumbstick_left/dpad_down", XR_SUCCESS},
    {"a dpad on a 1.1 profile", v1_1, dpad_extensions, "/interaction_profiles/bytedance/pico_g3_controller",
     "/user/hand/right/input/thumbstick/dpad_right", XR_SUCCESS},
};

// Takes each case through the shortest route to the check: an instance, two paths, an action to
// bind, then the suggestion, whose result is the answer. The set-up uses ASSERT, so a broken step
// ends the test, while the answer uses EXPECT and lets the remaining cases run.
TEST_F(profile_availability_tests, has_each_profile_and_path_at_its_version_or_with_its_extension) {
    // Set once for all the cases. It says what the runtime offers; what an instance enables is up
    // to the case.
    set_scenario({{"extensions",
                   {XR_KHR_BINDING_MODIFICATION_EXTENSION_NAME, XR_EXT_DPAD_BINDING_EXTENSION_NAME,
                    XR_EXT_EYE_GAZE_INTERACTION_EXTENSION_NAME, XR_EXT_HAND_INTERACTION_EXTENSION_NAME,
                    cosmos_extension, ml2_extension, maintenance1}}});
    for (const availability_case& c : availability_cases) {
        // A new one for each case, because the version and the extensions are fixed when an
        // instance is created.
        direct_runtime runtime;
        ASSERT_EQ(runtime.create_instance(c.api_version, c.extensions), XR_SUCCESS) << c.what;
        // Without the loader there are no linked entry points to call for this runtime, so each
        // function is fetched from it by name.
        auto to_path = runtime.function<PFN_xrStringToPath>("xrStringToPath");
        XrPath profile = XR_NULL_PATH, binding = XR_NULL_PATH;
        // Making a path only checks that the string is well formed. It has to succeed for
        // unsupported profiles and inputs too, so the difference shows up in the suggestion alone.
        ASSERT_EQ(to_path(runtime.instance, c.profile, &profile), XR_SUCCESS) << c.what;
        ASSERT_EQ(to_path(runtime.instance, c.binding, &binding), XR_SUCCESS) << c.what;
        // An action cannot exist without a set. The set is never attached to a session, and none
        // is created: suggesting bindings needs just the instance.
        XrActionSetCreateInfo set_info{.type = XR_TYPE_ACTION_SET_CREATE_INFO,
                                       .actionSetName = "holder",
                                       .localizedActionSetName = "Holder"};
        XrActionSet set = XR_NULL_HANDLE;
        ASSERT_EQ(runtime.function<PFN_xrCreateActionSet>("xrCreateActionSet")(runtime.instance, &set_info, &set),
                  XR_SUCCESS);
        // The action is boolean in all the cases, even where the path is a pose or a force.
        // Success is expected for those as well, so the test relies on the action's type playing
        // no part in whether a path is supported.
        XrActionCreateInfo action_info{.type = XR_TYPE_ACTION_CREATE_INFO,
                                       .actionName = "input",
                                       .actionType = XR_ACTION_TYPE_BOOLEAN_INPUT,
                                       .localizedActionName = "Input"};
        XrAction action = XR_NULL_HANDLE;
        ASSERT_EQ(runtime.function<PFN_xrCreateAction>("xrCreateAction")(set, &action_info, &action), XR_SUCCESS);
        XrActionSuggestedBinding suggested{action, binding};
        // One binding for each suggestion, so a refusal can only concern this profile and this
        // path.
        XrInteractionProfileSuggestedBinding info{.type = XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING,
                                                  .interactionProfile = profile,
                                                  .countSuggestedBindings = 1,
                                                  .suggestedBindings = &suggested};
        auto suggest = runtime.function<PFN_xrSuggestInteractionProfileBindings>("xrSuggestInteractionProfileBindings");
        // The label, profile and path are printed with a mismatch, as the loop would otherwise not
        // show which case it was in.
        EXPECT_EQ(suggest(runtime.instance, &info), c.expected) << c.what << ": " << c.profile << " " << c.binding;
    }
}

}  // namespace
}  // namespace runtime_test
