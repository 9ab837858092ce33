// XR_EXT_dpad_binding through the loader: the checks of its settings, and
// the dpad components' states over scripted thumbstick and trackpad
// trajectories (centre region, wedges, force hysteresis, sticky regions).
#include "action_fixture.h"

#include <numbers>
#include <optional>
#include <ostream>

namespace runtime_test {
namespace {

constexpr const char* touch = "/interaction_profiles/oculus/touch_controller";
constexpr const char* vive = "/interaction_profiles/htc/vive_controller";
constexpr const char* index_controller = "/interaction_profiles/valve/index_controller";
// The order matters: expected strings list regions in it, and "center" stands last so that a
// thumbstick's four actions keep the same indexes as their names.
constexpr const char* regions[] = {"up", "down", "left", "right", "center"};
// The float nearest to pi is slightly larger than pi itself (about 3.14159274), which is why the
// settings table expects a wedge of this value to be refused.
constexpr float pi = std::numbers::pi_v<float>;

// The dpad extension depends on the binding modification one, so both are listed.
const std::vector<const char*> dpad_extensions = {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME,
                                                  XR_KHR_BINDING_MODIFICATION_EXTENSION_NAME,
                                                  XR_EXT_DPAD_BINDING_EXTENSION_NAME};

// XR_EXT_dpad_binding's defaults.
XrInteractionProfileDpadBindingEXT default_settings(XrPath identifier, XrActionSet set) {
    // The haptic pointers are not named and so are null. Wedges of pi / 2 reach 45 degrees to
    // either side of their axis, so the four meet at the diagonals without overlapping.
    return {.type = XR_TYPE_INTERACTION_PROFILE_DPAD_BINDING_EXT,
            .binding = identifier,
            .actionSet = set,
            .forceThreshold = 0.5f,
            .forceThresholdReleased = 0.4f,
            .centerRegion = 0.5f,
            .wedgeAngle = pi / 2,
            .isSticky = XR_FALSE};
}

class dpad_fixture : public action_fixture {
   protected:
    // Suggests the bindings with these dpad settings in an XrBindingModificationsKHR.
    XrResult suggest_with(const char* profile, const std::vector<std::pair<XrAction, const char*>>& bindings,
                          const std::vector<const XrInteractionProfileDpadBindingEXT*>& settings) {
        // The modifications structure takes an array of pointers to headers, not of structures.
        // This vector holds that array, and lives until suggest has returned.
        std::vector<const XrBindingModificationBaseHeaderKHR*> headers;
        for (const auto* one : settings) headers.push_back(reinterpret_cast<const XrBindingModificationBaseHeaderKHR*>(one));
        XrBindingModificationsKHR modifications{.type = XR_TYPE_BINDING_MODIFICATIONS_KHR,
                                                .bindingModificationCount = static_cast<uint32_t>(headers.size()),
                                                .bindingModifications = headers.data()};
        // The structure is chained even when there are no settings; it then has a count of 0.
        return suggest(profile, bindings, &modifications);
    }

    // An instance with these extensions, and the action set "dpads" with one boolean action.
    void make_holder(const std::vector<const char*>& extensions) {
        // A fatal assertion leaves only this helper, not the test that called it, so callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(create_instance(extensions), XR_SUCCESS);
        ASSERT_EQ(make_set("dpads", "Dpads", set), XR_SUCCESS);
        ASSERT_EQ(make_action(set, "input", "Input", XR_ACTION_TYPE_BOOLEAN_INPUT, {}, input), XR_SUCCESS);
    }

    XrActionSet set = XR_NULL_HANDLE;
    XrAction input = XR_NULL_HANDLE;
};

// ---------------------------------------------------------------- the settings' checks

using dpad_tests = dpad_fixture;

// One row is one change to the default settings, the result expected of the suggestion and, for a
// failure, the rule that the violation log must name. Rows that succeed leave the rule empty, and
// it is not compared for them.
struct settings_case {
    const char* what;
    // A plain function pointer suffices because the lambdas in the table capture nothing; what
    // they point settings at must therefore be global.
    void (*alter)(XrInteractionProfileDpadBindingEXT&);
    XrResult expected;
    const char* rule = "";
};

const XrHapticVibration vibration{.type = XR_TYPE_HAPTIC_VIBRATION, .duration = XR_MIN_HAPTIC_DURATION};
// Has a valid structure type, but not one of a haptic, so a header cast to it fails on its type
// tag alone.
const XrActionStateFloat not_a_haptic{.type = XR_TYPE_ACTION_STATE_FLOAT};

// The rows sit on both sides of each limit. Thresholds may be 1 but not 0, and the released one
// may equal the other but not exceed it; the centre region excludes both 0 and 1; the wedge angle
// may be 0 but must stay below pi. NaN has a row of its own because comparisons such as x <= 0 and
// x > 1 are both false for it, so a check written that way would let it through.
const settings_case settings_cases[] = {
    {"the defaults", [](XrInteractionProfileDpadBindingEXT&) {}, XR_SUCCESS},
    {"no force threshold", [](XrInteractionProfileDpadBindingEXT& d) { d.forceThreshold = 0.0f; },
     XR_ERROR_VALIDATION_FAILURE, "dpad_threshold_invalid"},
    {"a force threshold above 1", [](XrInteractionProfileDpadBindingEXT& d) { d.forceThreshold = 1.0001f; },
     XR_ERROR_VALIDATION_FAILURE, "dpad_threshold_invalid"},
    {"both thresholds at 1", [](XrInteractionProfileDpadBindingEXT& d) { d.forceThreshold = d.forceThresholdReleased = 1.0f; },
     XR_SUCCESS},
    {"no released threshold", [](XrInteractionProfileDpadBindingEXT& d) { d.forceThresholdReleased = 0.0f; },
     XR_ERROR_VALIDATION_FAILURE, "dpad_threshold_invalid"},
    {"released above the threshold",
     [](XrInteractionProfileDpadBindingEXT& d) {
         // Both values lie within the range of a threshold, so only their order breaks the rule.
         d.forceThreshold = 0.3f;
         d.forceThresholdReleased = 0.5f;
     },
     XR_ERROR_VALIDATION_FAILURE, "dpad_threshold_invalid"},
    {"a threshold that is no number", [](XrInteractionProfileDpadBindingEXT& d) { d.forceThreshold = std::nanf(""); },
     XR_ERROR_VALIDATION_FAILURE, "dpad_threshold_invalid"},
    {"no centre region", [](XrInteractionProfileDpadBindingEXT& d) { d.centerRegion = 0.0f; },
     XR_ERROR_VALIDATION_FAILURE, "dpad_center_region_invalid"},
    {"a centre region of the whole input", [](XrInteractionProfileDpadBindingEXT& d) { d.centerRegion = 1.0f; },
     XR_ERROR_VALIDATION_FAILURE, "dpad_center_region_invalid"},
    {"a centre region just inside", [](XrInteractionProfileDpadBindingEXT& d) { d.centerRegion = 0.999f; }, XR_SUCCESS},
    {"a wedge of no angle", [](XrInteractionProfileDpadBindingEXT& d) { d.wedgeAngle = 0.0f; }, XR_SUCCESS},
    {"a negative wedge", [](XrInteractionProfileDpadBindingEXT& d) { d.wedgeAngle = -0.0001f; },
     XR_ERROR_VALIDATION_FAILURE, "dpad_wedge_angle_invalid"},
    {"a wedge of the float nearest pi", [](XrInteractionProfileDpadBindingEXT& d) { d.wedgeAngle = pi; },
     XR_ERROR_VALIDATION_FAILURE, "dpad_wedge_angle_invalid"},
    {"a wedge just below pi", [](XrInteractionProfileDpadBindingEXT& d) { d.wedgeAngle = pi - 0.0001f; }, XR_SUCCESS},
    {"an on haptic", [](XrInteractionProfileDpadBindingEXT& d) { d.onHaptic = reinterpret_cast<const XrHapticBaseHeader*>(&vibration); },
     XR_SUCCESS},
    {"an off haptic that is none",
     [](XrInteractionProfileDpadBindingEXT& d) { d.offHaptic = reinterpret_cast<const XrHapticBaseHeader*>(&not_a_haptic); },
     XR_ERROR_VALIDATION_FAILURE, "structure_type"},
    {"an action set that is no handle",
     [](XrInteractionProfileDpadBindingEXT& d) { d.actionSet = reinterpret_cast<XrActionSet>(0x7fff0001); },
     XR_ERROR_HANDLE_INVALID, "handle_invalid"},
    {"a binding that is no path", [](XrInteractionProfileDpadBindingEXT& d) { d.binding = 0x7fff0001; },
     XR_ERROR_PATH_INVALID, "path_invalid"},
};

TEST_F(dpad_tests, checks_each_setting_against_its_range) {
    ASSERT_NO_FATAL_FAILURE(make_holder(dpad_extensions));
    for (const settings_case& c : settings_cases) {
        // Made afresh for each row, so that one row's change does not carry over into the next.
        XrInteractionProfileDpadBindingEXT settings = default_settings(path("/user/hand/left/input/thumbstick"), set);
        c.alter(settings);
        // The action set is never attached here, which is what allows suggesting for the same
        // profile again and again.
        EXPECT_EQ(suggest_with(touch, {{input, "/user/hand/left/input/thumbstick/dpad_up"}}, {&settings}), c.expected)
            << c.what;
        if (c.expected != XR_SUCCESS) {
            // The newest violation is the one this row has just caused; earlier rows have left
            // theirs in the same log.
            EXPECT_EQ(violations().back()["violation"], c.rule) << c.what;
        }
    }
    // The first logged call belongs to the table's first row, so "the defaults" must stay at the
    // top. The long decimals are floats widened to double: 0.4f becomes 0.4000000059604645, and
    // half of pi as a float 1.5707963705062866.
    json first = calls("xrSuggestInteractionProfileBindings").front();
    EXPECT_EQ(first["dpadBindings"], json::parse(R"([{"binding":"/user/hand/left/input/thumbstick","actionSet":"dpads",
        "forceThreshold":0.5,"forceThresholdReleased":0.4000000059604645,"centerRegion":0.5,
        "wedgeAngle":1.5707963705062866,"isSticky":false}])"));
}

// The settings' binding is a thumbstick or trackpad of the profile, named
// without a component, and given once per action set.
struct identifier_case {
    const char* profile;
    std::vector<const char*> identifiers;  // one settings structure each
    XrResult expected;
    const char* rule = "";
};

// The refused rows differ in what is wrong with the path: a dpad component at its end, an input
// the touch controller lacks, an input that is neither thumbstick nor trackpad, a user path other
// than a hand, and last the same input given twice for one action set.
const identifier_case identifier_cases[] = {
    {touch, {"/user/hand/left/input/thumbstick"}, XR_SUCCESS},
    {touch, {"/user/hand/left/input/thumbstick", "/user/hand/right/input/thumbstick"}, XR_SUCCESS},
    {touch, {"/user/hand/left/input/thumbstick/dpad_up"}, XR_ERROR_PATH_UNSUPPORTED, "dpad_binding_unsupported"},
    {touch, {"/user/hand/left/input/trackpad"}, XR_ERROR_PATH_UNSUPPORTED, "dpad_binding_unsupported"},
    {touch, {"/user/hand/left/input/trigger"}, XR_ERROR_PATH_UNSUPPORTED, "dpad_binding_unsupported"},
    {touch, {"/user/head/input/thumbstick"}, XR_ERROR_PATH_UNSUPPORTED, "dpad_binding_unsupported"},
    {index_controller, {"/user/hand/right/input/trackpad"}, XR_SUCCESS},
    {touch, {"/user/hand/left/input/thumbstick", "/user/hand/left/input/thumbstick"}, XR_ERROR_VALIDATION_FAILURE,
     "dpad_binding_duplicated"},
};

TEST_F(dpad_tests, takes_settings_for_each_thumbstick_or_trackpad_of_the_profile_once_per_action_set) {
    ASSERT_NO_FATAL_FAILURE(make_holder(dpad_extensions));
    XrActionSet other = XR_NULL_HANDLE;
    ASSERT_EQ(make_set("other", "Other", other), XR_SUCCESS);
    for (const identifier_case& c : identifier_cases) {
        std::vector<XrInteractionProfileDpadBindingEXT> settings;
        for (const char* identifier : c.identifiers) settings.push_back(default_settings(path(identifier), set));
        std::vector<const XrInteractionProfileDpadBindingEXT*> pointers;
        // Addresses are taken only once the settings are complete, because push_back may move the
        // elements while the vector grows.
        for (const auto& one : settings) pointers.push_back(&one);
        // The suggested binding is the left thumbstick's in each row, whatever the settings name.
        // The rows for a right-hand input therefore also show that settings are accepted for an
        // input no suggested binding uses.
        EXPECT_EQ(suggest_with(c.profile, {{input, "/user/hand/left/input/thumbstick/dpad_up"}}, pointers), c.expected)
            << c.profile << " " << c.identifiers.back();
        if (c.expected != XR_SUCCESS) {
            EXPECT_EQ(violations().back()["violation"], c.rule) << c.identifiers.back();
        }
    }
    // The counterpart of the duplicated row above: the same path twice is accepted when the action
    // sets differ.
    XrInteractionProfileDpadBindingEXT mine = default_settings(path("/user/hand/left/input/thumbstick"), set);
    XrInteractionProfileDpadBindingEXT theirs = default_settings(path("/user/hand/left/input/thumbstick"), other);
    EXPECT_EQ(suggest_with(touch, {{input, "/user/hand/left/input/thumbstick/dpad_up"}}, {&mine, &theirs}), XR_SUCCESS)
        << "one thumbstick, two action sets";
}

TEST_F(dpad_tests, takes_only_dpad_settings_of_enabled_extensions_in_the_modifications) {
    ASSERT_NO_FATAL_FAILURE(
        make_holder({XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_KHR_BINDING_MODIFICATION_EXTENSION_NAME}));
    XrInteractionProfileDpadBindingEXT settings = default_settings(path("/user/hand/left/input/thumbstick"), set);
    // The suggested path is an ordinary button that needs no extension, so the failure can come
    // only from the chained settings.
    EXPECT_EQ(suggest_with(touch, {{input, "/user/hand/right/input/a/click"}}, {&settings}), XR_ERROR_VALIDATION_FAILURE)
        << "XR_EXT_dpad_binding is not enabled";
    EXPECT_EQ(suggest_with(touch, {{input, "/user/hand/left/input/thumbstick/dpad_up"}}, {}), XR_ERROR_PATH_UNSUPPORTED)
        << "nor are its paths";
    // Claims one modification but leaves the array pointer null.
    XrBindingModificationsKHR missing{.type = XR_TYPE_BINDING_MODIFICATIONS_KHR, .bindingModificationCount = 1};
    EXPECT_EQ(suggest(touch, {{input, "/user/hand/right/input/a/click"}}, &missing), XR_ERROR_VALIDATION_FAILURE);
    // Here the array exists and its single element is null, so a check of the array pointer alone
    // would not catch it.
    const XrBindingModificationBaseHeaderKHR* none[] = {nullptr};
    XrBindingModificationsKHR holding_null{.type = XR_TYPE_BINDING_MODIFICATIONS_KHR,
                                           .bindingModificationCount = 1,
                                           .bindingModifications = none};
    EXPECT_EQ(suggest(touch, {{input, "/user/hand/right/input/a/click"}}, &holding_null), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_TRUE(has_violation("null_pointer", XR_ERROR_VALIDATION_FAILURE));
    EXPECT_TRUE(has_violation("structure_type", XR_ERROR_VALIDATION_FAILURE));
}

TEST_F(dpad_tests, ignores_binding_modifications_without_their_extension) {
    ASSERT_NO_FATAL_FAILURE(make_holder({XR_KHR_OPENGL_ENABLE_EXTENSION_NAME}));
    // The settings name a dpad component, which the identifier table shows to be refused when the
    // extensions are enabled. Success here thus shows that the structure's contents are not judged
    // at all.
    XrInteractionProfileDpadBindingEXT settings = default_settings(path("/user/hand/left/input/thumbstick/dpad_up"), set);
    EXPECT_EQ(suggest_with(touch, {{input, "/user/hand/right/input/a/click"}}, {&settings}), XR_SUCCESS);
    std::vector<json> found = violations();
    // Exactly one violation: the structure's presence is reported, and the bad path inside it adds
    // nothing.
    ASSERT_EQ(found.size(), 1u) << json(found).dump();
    EXPECT_EQ(found[0]["violation"], "extension_not_enabled");
    EXPECT_EQ(found[0]["call"], "xrSuggestInteractionProfileBindings");
}

TEST_F(dpad_tests, needs_the_binding_modification_extension_enabled_with_it) {
    // The refused creation leaves no instance behind, so the same test can try again with both
    // extensions. That second list names the dependent extension first, so the order of the names
    // must not matter.
    EXPECT_EQ(create_instance({XR_EXT_DPAD_BINDING_EXTENSION_NAME}), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_TRUE(has_violation("extension_dependency_not_enabled", XR_ERROR_VALIDATION_FAILURE));
    EXPECT_EQ(create_instance({XR_EXT_DPAD_BINDING_EXTENSION_NAME, XR_KHR_BINDING_MODIFICATION_EXTENSION_NAME}),
              XR_SUCCESS);
}

// ---------------------------------------------------------------- states over a trajectory

// One frame of a trajectory: the input's axes and its press (a trackpad's
// click or force), and the regions then reported.
struct input_frame {
    // x grows to the right and y upwards, so (0, 0.55) is up and (0.1, -0.7) is down.
    XrVector2f axes;
    // Goes into the script only if the trajectory names a press path; the thumbstick rows carry 0
    // merely to fill the field.
    float press;
    const char* expected;  // the active regions in the order of `regions`, space separated
    const char* why = "";
};

struct trajectory_case {
    // Becomes the suffix of the gtest name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* profile;
    const char* input;  // "/input/thumbstick"
    const char* press;  // its scripted press, or null
    // The settings suggested for the input; none: the extension's defaults.
    std::optional<XrInteractionProfileDpadBindingEXT (*)(XrPath, XrActionSet)> settings;
    // The order is part of the test: latching and hysteresis depend on the frames before, so
    // moving or dropping a row can change what later rows must expect.
    std::vector<input_frame> frames;
};

XrInteractionProfileDpadBindingEXT wide_wedges(XrPath identifier, XrActionSet set) {
    XrInteractionProfileDpadBindingEXT d = default_settings(identifier, set);
    d.centerRegion = 0.2f;
    // 135 degrees, so a wedge reaches 67.5 degrees to either side of its axis and neighbours
    // overlap between 22.5 and 67.5 degrees. (0.6, 0.6) at 45 degrees lies in both up and right;
    // (0.9, 0.3) at about 18 degrees lies in right alone.
    d.wedgeAngle = 3 * pi / 4;
    return d;
}
XrInteractionProfileDpadBindingEXT narrow_sticky_wedges(XrPath identifier, XrActionSet set) {
    XrInteractionProfileDpadBindingEXT d = default_settings(identifier, set);
    // About 14 degrees to either side of an axis, which leaves wide gaps: (0.7, 0.7) at 45 degrees
    // is in no wedge, although it is well outside the centre region.
    d.wedgeAngle = 0.5f;
    d.isSticky = XR_TRUE;
    return d;
}
XrInteractionProfileDpadBindingEXT sticky(XrPath identifier, XrActionSet set) {
    XrInteractionProfileDpadBindingEXT d = default_settings(identifier, set);
    d.isSticky = XR_TRUE;
    return d;
}
XrInteractionProfileDpadBindingEXT hysteresis(XrPath identifier, XrActionSet set) {
    XrInteractionProfileDpadBindingEXT d = default_settings(identifier, set);
    // Far apart on purpose, so that forces between them tell the two states apart: 0.4 keeps a
    // pressed region active, while 0.5 does not activate one after a release. The smaller centre
    // region of 0.25 puts (0.3, 0) in a wedge.
    d.forceThreshold = 0.6f;
    d.forceThresholdReleased = 0.3f;
    d.centerRegion = 0.25f;
    return d;
}

// Thumbstick rows have no press, so position alone activates a region. Trackpad rows need the
// press as well, and they alone can report "center". In the first trajectory (0.6, 0.59) lies at
// about 44.5 degrees and gives right, (0.59, 0.6) at about 45.5 degrees and gives up; a point
// exactly at the centre region's radius counts as outside it.
const trajectory_case trajectory_cases[] = {
    {"thumbstick_defaults",
     touch,
     "/input/thumbstick",
     nullptr,
     std::nullopt,
     {{{0, 0}, 0, ""},
      {{0, 0.45f}, 0, "", "inside the centre region"},
      {{0, 0.55f}, 0, "up"},
      {{0.6f, 0.59f}, 0, "right", "just below the diagonal"},
      {{0.59f, 0.6f}, 0, "up", "just above it"},
      {{-0.9f, 0.1f}, 0, "left"},
      {{0.1f, -0.7f}, 0, "down"},
      {{0.5f, 0}, 0, "right", "on the centre region's edge"}}},
    {"thumbstick_wide_wedges",
     touch,
     "/input/thumbstick",
     nullptr,
     wide_wedges,
     {{{0, 0.3f}, 0, "up", "outside the smaller centre region"},
      {{0.6f, 0.6f}, 0, "up right", "where two wedges overlap"},
      {{-0.6f, -0.6f}, 0, "down left"},
      {{0.9f, 0.3f}, 0, "right", "in one wedge alone"}}},
    {"thumbstick_sticky",
     touch,
     "/input/thumbstick",
     nullptr,
     sticky,
     {{{0, 0.9f}, 0, "up"},
      {{0.9f, 0}, 0, "up", "slid round to the right: up holds"},
      {{0, -0.9f}, 0, "up"},
      {{0, 0.2f}, 0, "", "back in the centre region"},
      {{0.9f, 0}, 0, "right"}}},
    {"thumbstick_sticky_between_narrow_wedges",
     touch,
     "/input/thumbstick",
     nullptr,
     narrow_sticky_wedges,
     {{{0.7f, 0.7f}, 0, "", "between wedges: nothing to latch"},
      {{0, 0.9f}, 0, "up", "latched on entering one"},
      {{0.9f, 0}, 0, "up"}}},
    {"trackpad_click",
     vive,
     "/input/trackpad",
     "/input/trackpad/click",
     std::nullopt,
     {{{0, 0.9f}, 0, "", "touched, not clicked"},
      {{0, 0.9f}, 1, "up"},
      {{0.2f, 0.2f}, 1, "center"},
      {{-0.8f, 0}, 1, "left"},
      {{-0.8f, 0}, 0, ""}}},
    {"trackpad_click_sticky",
     vive,
     "/input/trackpad",
     "/input/trackpad/click",
     sticky,
     {{{0, 0.1f}, 1, "center"},
      {{0, 0.9f}, 1, "center", "the centre latches too"},
      {{0, 0.9f}, 0, ""},
      {{0, -0.9f}, 1, "down"}}},
    {"trackpad_force_hysteresis",
     index_controller,
     "/input/trackpad",
     "/input/trackpad/force",
     hysteresis,
     {{{0, 0.8f}, 0.5f, "", "below the threshold"},
      {{0, 0.8f}, 0.6f, "up", "at the threshold"},
      {{0, 0.8f}, 0.4f, "up", "held above the released threshold"},
      {{0, 0.8f}, 0.3f, "up", "at the released threshold"},
      {{0, 0.8f}, 0.29f, "", "below it"},
      {{0, 0.8f}, 0.5f, "", "not pressed again below the threshold"},
      {{0, 0.1f}, 0.7f, "center", "inside the smaller centre region"},
      {{0.3f, 0}, 0.7f, "right"}}},
};

// Names a failing case in gtest's messages.
void PrintTo(const trajectory_case& c, std::ostream* out) { *out << c.name; }

// The fixture is already a gtest fixture, so only the parameter interface is added. Each
// trajectory runs as its own test with a new fixture, and no latched region passes from one to
// another.
class dpad_trajectory_tests : public dpad_fixture, public ::testing::WithParamInterface<trajectory_case> {};

TEST_P(dpad_trajectory_tests, reports_the_regions_of_each_frame) {
    const trajectory_case& c = GetParam();
    json frames = json::array();
    // This entry has no frame number: the profile is not tied to a single frame, unlike the inputs
    // that follow.
    frames.push_back({{"interaction_profiles", {{"left", c.profile}}}});
    for (size_t i = 0; i < c.frames.size(); ++i) {
        const input_frame& f = c.frames[i];
        json inputs = {{c.input, {f.axes.x, f.axes.y}}};
        if (c.press) inputs[c.press] = f.press;
        // Row 0 is scripted as frame 1, and must be in force at the first wait_and_begin of the
        // loop below. Running another frame between focus_session and that loop would shift all
        // rows by one.
        frames.push_back({{"frame", i + 1}, {"inputs", {{"left", inputs}}}});
    }
    set_scenario({{"frames", frames}});
    ASSERT_NO_FATAL_FAILURE(start_session(dpad_extensions));
    ASSERT_NO_FATAL_FAILURE(focus_session());
    XrPath left = path("/user/hand/left");
    ASSERT_EQ(make_set("dpads", "Dpads", set), XR_SUCCESS);
    // Compared as a string_view because == on two char pointers would compare addresses.
    const bool trackpad = std::string_view(c.input) == "/input/trackpad";
    std::vector<XrAction> actions;
    std::vector<std::string> bindings;
    for (const char* region : regions) {
        // A thumbstick has no dpad_center path. Breaking off is enough, since "center" is the last
        // region.
        if (std::string_view(region) == "center" && !trackpad) break;
        XrAction action = XR_NULL_HANDLE;
        ASSERT_EQ(make_action(set, region, region, XR_ACTION_TYPE_BOOLEAN_INPUT, {left}, action), XR_SUCCESS);
        actions.push_back(action);
        bindings.push_back(std::string("/user/hand/left") + c.input + "/dpad_" + region);
    }
    std::vector<std::pair<XrAction, const char*>> suggested;
    // The c_str pointers are taken after the last push_back to bindings, since growth of that
    // vector could move the strings.
    for (size_t i = 0; i < actions.size(); ++i) suggested.push_back({actions[i], bindings[i].c_str()});
    std::vector<XrInteractionProfileDpadBindingEXT> settings;
    // The first star takes the function pointer out of the optional. Without one, no settings are
    // suggested at all, so those trajectories test the runtime's own defaults and not a copy of
    // them made here.
    if (c.settings) settings.push_back((*c.settings)(path((std::string("/user/hand/left") + c.input).c_str()), set));
    std::vector<const XrInteractionProfileDpadBindingEXT*> pointers;
    for (const auto& one : settings) pointers.push_back(&one);
    ASSERT_EQ(suggest_with(c.profile, suggested, pointers), XR_SUCCESS);
    // Must follow the suggestion: OpenXR refuses suggested bindings once action sets are attached
    // to the session.
    ASSERT_EQ(attach(set), XR_SUCCESS);

    for (size_t i = 0; i < c.frames.size(); ++i) {
        XrFrameState frame = wait_and_begin();
        // Action states change only in a sync, so one sync per frame lets the runtime see each row
        // exactly once.
        ASSERT_EQ(sync(set), XR_SUCCESS);
        std::string seen;
        for (size_t r = 0; r < actions.size(); ++r) {
            XrActionStateBoolean state = boolean_state(actions[r], left);
            // An action stays active while its input is bound and available, even in frames where
            // its region is not pressed.
            EXPECT_TRUE(state.isActive) << "frame " << i + 1 << " " << regions[r];
            // Joins the pressed regions with single spaces in the order of the actions, so right
            // and up together read "up right" and nothing pressed gives an empty string.
            if (state.currentState) seen += std::string(seen.empty() ? "" : " ") + regions[r];
        }
        const input_frame& f = c.frames[i];
        EXPECT_EQ(seen, f.expected) << "frame " << i + 1 << " at (" << f.axes.x << ", " << f.axes.y << ") pressed "
                                    << f.press << ": " << f.why;
        ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(trajectories, dpad_trajectory_tests, ::testing::ValuesIn(trajectory_cases),
                         [](const ::testing::TestParamInfo<trajectory_case>& info) { return info.param.name; });

// ---------------------------------------------------------------- what else a dpad follows

TEST_F(dpad_tests, reads_the_input_only_while_its_profile_is_current_and_triggers_its_haptics) {
    // The stick is up in frames 1, 2 and 4 and centred in frame 3, while the touch profile starts
    // only at frame 2. Frame 4 also scripts the action itself to false, which sets the two sources
    // against each other.
    set_scenario({{"frames",
                   {{{"from", 1}, {"to", 1}, {"inputs", {{"left", {{"/input/thumbstick", {0, 1}}}}}}},
                    {{"from", 2}, {"interaction_profiles", {{"left", touch}}}},
                    {{"from", 2}, {"to", 2}, {"inputs", {{"left", {{"/input/thumbstick", {0, 1}}}}}}},
                    {{"from", 3}, {"to", 3}, {"inputs", {{"left", {{"/input/thumbstick", {0, 0}}}}}}},
                    {{"from", 4},
                     {"to", 4},
                     {"inputs", {{"left", {{"/input/thumbstick", {0, 1}}}}}},
                     {"actions", {{"up", {{"left", {{"value", false}}}}}}}}}}});
    ASSERT_NO_FATAL_FAILURE(start_session(dpad_extensions));
    ASSERT_NO_FATAL_FAILURE(focus_session());
    XrPath left = path("/user/hand/left");
    XrAction up = XR_NULL_HANDLE;
    ASSERT_EQ(make_set("dpads", "Dpads", set), XR_SUCCESS);
    ASSERT_EQ(make_action(set, "up", "Up", XR_ACTION_TYPE_BOOLEAN_INPUT, {left}, up), XR_SUCCESS);
    // The duration is in nanoseconds, so this is 1 ms. The values differ from one another, so a
    // mix-up of fields would show in the logged haptic.
    XrHapticVibration on{.type = XR_TYPE_HAPTIC_VIBRATION, .duration = 1000000, .frequency = 160, .amplitude = 0.75f};
    XrInteractionProfileDpadBindingEXT settings = default_settings(path("/user/hand/left/input/thumbstick"), set);
    settings.onHaptic = reinterpret_cast<const XrHapticBaseHeader*>(&on);
    ASSERT_EQ(suggest_with(touch, {{up, "/user/hand/left/input/thumbstick/dpad_up"}}, {&settings}), XR_SUCCESS);
    ASSERT_EQ(attach(set), XR_SUCCESS);
    struct seen {
        bool active;
        bool up;
        bool changed;
    };
    // The states are gathered over all four frames first and checked afterwards, with index i
    // holding frame i + 1.
    std::vector<seen> states;
    for (int i = 1; i <= 4; ++i) {
        XrFrameState frame = wait_and_begin();
        ASSERT_EQ(sync(set), XR_SUCCESS);
        XrActionStateBoolean state = boolean_state(up, left);
        states.push_back({static_cast<bool>(state.isActive), static_cast<bool>(state.currentState),
                          static_cast<bool>(state.changedSinceLastSync)});
        ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
    }
    EXPECT_FALSE(states[0].active) << "frame 1: the hand has no profile yet";
    EXPECT_TRUE(states[1].active && states[1].up) << "frame 2: the touch controller is current";
    // The action stays active here, so the change reported is the value falling from true to false
    // and not a loss of the input.
    EXPECT_TRUE(states[2].active && !states[2].up && states[2].changed) << "frame 3: back in the centre";
    EXPECT_TRUE(states[3].active && !states[3].up) << "frame 4: the action's own script wins";
    std::vector<json> syncs = calls("xrSyncActions");
    // The indexes below count on one sync per frame and none before the loop, so the number of
    // calls is settled first.
    ASSERT_EQ(syncs.size(), 4u);
    // The stick was already up in frame 1, but without a current profile that must not trigger the
    // haptic.
    EXPECT_FALSE(syncs[0].contains("dpadHaptics"));
    // The on haptic belongs to the sync in which the region becomes pressed, and must carry the
    // values given in the settings.
    EXPECT_EQ(syncs[1]["dpadHaptics"], json::parse(R"([{"binding":"/user/hand/left/input/thumbstick/dpad_up",
        "haptic":"on","duration":1000000,"frequency":160.0,"amplitude":0.75}])"));
    EXPECT_FALSE(syncs[2].contains("dpadHaptics")) << "no off haptic was given";
}

}  // namespace
}  // namespace runtime_test
