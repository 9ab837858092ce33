// Actions through the loader: creation rules, bindings, attachment, the
// scripted input states, interaction profiles and haptics.
#include "action_fixture.h"

namespace runtime_test {
namespace {

// Drives OpenXR actions through their life and compares the result codes, the returned states and
// the runtime's log with what is expected. Tests of names, paths and bindings need just an
// instance; those of states, spaces, profiles and haptics need a session and mostly begin with
// set_up_actions. A scenario, where a test has one, is set before the instance and session are
// made, and its frames then feed what a sync reports. The handles below are shared between the
// set-up and the test body. Log records are looked up by call name, with the first or last record
// standing for a known call.
class action_tests : public action_fixture {
   protected:
    // A focused session past its first frame with one set of a float, a pose
    // and a vibration action for both hands.
    void set_up_actions() {
        // A fatal failure inside a helper returns from that helper alone, so the wrapper is needed
        // to stop here too. Callers wrap set_up_actions in the same way.
        ASSERT_NO_FATAL_FAILURE(start_session());
        ASSERT_NO_FATAL_FAILURE(focus_session());
        left = path("/user/hand/left");
        right = path("/user/hand/right");
        ASSERT_EQ(make_set("gameplay", "Gameplay", set), XR_SUCCESS);
        ASSERT_EQ(make_action(set, "grab", "Grab", XR_ACTION_TYPE_FLOAT_INPUT, {left, right}, grab), XR_SUCCESS);
        ASSERT_EQ(make_action(set, "hand", "Hand", XR_ACTION_TYPE_POSE_INPUT, {left, right}, pose), XR_SUCCESS);
        ASSERT_EQ(make_action(set, "buzz", "Buzz", XR_ACTION_TYPE_VIBRATION_OUTPUT, {left, right}, buzz), XR_SUCCESS);
        // The bindings are uneven: grab has both hands, the pose just the left and the vibration
        // just the right, although all three actions were made for both hands.
        ASSERT_EQ(suggest("/interaction_profiles/khr/simple_controller",
                          {{grab, "/user/hand/left/input/select/click"}, {grab, "/user/hand/right/input/select/click"},
                           {pose, "/user/hand/left/input/grip/pose"}, {buzz, "/user/hand/right/output/haptic"}}),
                  XR_SUCCESS);
        // Attachment comes last because it freezes the set: further actions and suggestions are
        // refused from here on.
        ASSERT_EQ(attach(set), XR_SUCCESS);
    }

    // Null until set_up_actions fills them, or a test that cannot use it does so itself. The paths
    // belong to the instance, so they cannot be fetched before it exists.
    XrPath left = XR_NULL_PATH, right = XR_NULL_PATH;
    XrActionSet set = XR_NULL_HANDLE;
    XrAction grab = XR_NULL_HANDLE, pose = XR_NULL_HANDLE, buzz = XR_NULL_HANDLE;
};

// One name pair with the result expected when it is used to create a set, and again to create an
// action.
struct name_case {
    const char* name;
    const char* localized;
    XrResult expected;
};

// The order matters: the first row succeeds and leaves its names taken, which is what makes the
// last two rows duplicates, one by name and one by localized name. Moved ahead of it, those rows
// would be accepted.
const name_case name_cases[] = {
    {"good_name-1.x", "Good", XR_SUCCESS},        {"", "Empty", XR_ERROR_NAME_INVALID},
    {"Upper", "Upper", XR_ERROR_PATH_FORMAT_INVALID}, {"with/slash", "Slash", XR_ERROR_PATH_FORMAT_INVALID},
    {"nolocal", "", XR_ERROR_LOCALIZED_NAME_INVALID}, {"good_name-1.x", "Other", XR_ERROR_NAME_DUPLICATED},
    {"other", "Good", XR_ERROR_LOCALIZED_NAME_DUPLICATED},
};

TEST_F(action_tests, names_action_sets_and_actions_by_the_path_rules) {
    ASSERT_EQ(create_instance(), XR_SUCCESS);
    for (const auto& c : name_cases) {
        XrActionSet made = XR_NULL_HANDLE;
        EXPECT_EQ(make_set(c.name, c.localized, made), c.expected) << "set \"" << c.name << "\"";
    }
    // The set that takes the actions needs names of its own, since "good_name-1.x" and "Good" are
    // already used by a set.
    XrActionSet holder = XR_NULL_HANDLE;
    ASSERT_EQ(make_set("holder", "Holder", holder), XR_SUCCESS);
    // The same table works a second time because action names compete within their action set and
    // not with the names of sets. The first row therefore succeeds again although a set has that
    // name.
    for (const auto& c : name_cases) {
        XrAction made = XR_NULL_HANDLE;
        EXPECT_EQ(make_action(holder, c.name, c.localized, XR_ACTION_TYPE_BOOLEAN_INPUT, {}, made), c.expected)
            << "action \"" << c.name << "\"";
    }
    // The first record belongs to the table's first row, the accepted one. It names the set by its
    // text rather than by its handle.
    json created = calls("xrCreateAction").front();
    EXPECT_EQ(created["name"], "good_name-1.x");
    EXPECT_EQ(created["localizedName"], "Good");
    EXPECT_EQ(created["actionSet"], "holder");
    EXPECT_EQ(created["actionType"], "XR_ACTION_TYPE_BOOLEAN_INPUT");
}

TEST_F(action_tests, wants_distinct_top_level_subaction_paths) {
    ASSERT_EQ(create_instance(), XR_SUCCESS);
    XrActionSet holder = XR_NULL_HANDLE;
    ASSERT_EQ(make_set("holder", "Holder", holder), XR_SUCCESS);
    XrPath hand = path("/user/hand/left");
    // A well-formed path that converts without error, but lies below a top-level user path, so
    // that the refusal is about its place and not its spelling.
    XrPath button = path("/user/hand/left/input/select/click");
    XrAction made = XR_NULL_HANDLE;
    EXPECT_EQ(make_action(holder, "a", "A", XR_ACTION_TYPE_BOOLEAN_INPUT, {button}, made), XR_ERROR_PATH_UNSUPPORTED);
    // The same valid path twice: the repetition is what gets refused.
    EXPECT_EQ(make_action(holder, "b", "B", XR_ACTION_TYPE_BOOLEAN_INPUT, {hand, hand}, made), XR_ERROR_PATH_UNSUPPORTED);
    // A number that no string was converted to gives PATH_INVALID, in contrast to the known but
    // unsuitable paths above, which give PATH_UNSUPPORTED.
    EXPECT_EQ(make_action(holder, "c", "C", XR_ACTION_TYPE_BOOLEAN_INPUT, {hand + 999}, made), XR_ERROR_PATH_INVALID);
    // No action type has this value, while the name and the path are fine, so the type alone
    // accounts for the failure.
    EXPECT_EQ(make_action(holder, "d", "D", static_cast<XrActionType>(55), {hand}, made), XR_ERROR_VALIDATION_FAILURE);
    ASSERT_EQ(make_action(holder, "e", "E", XR_ACTION_TYPE_BOOLEAN_INPUT, {hand, path("/user/head")}, made), XR_SUCCESS);
    // The accepted creation was the last call, hence back(). The log gives the paths as text in
    // the order they were passed.
    EXPECT_EQ(calls("xrCreateAction").back()["subactionPaths"], json({"/user/hand/left", "/user/head"}));
}

// One suggestion of a single binding. The reason goes into the failure message alone and may be
// left out, in which case it is empty.
struct binding_case {
    const char* profile;
    const char* binding;
    XrResult expected;
    const char* why = "";
};

// Short names for the profiles, to keep the rows of the table below readable.
constexpr const char* simple = "/interaction_profiles/khr/simple_controller";
constexpr const char* daydream = "/interaction_profiles/google/daydream_controller";
constexpr const char* vive = "/interaction_profiles/htc/vive_controller";
constexpr const char* vive_pro = "/interaction_profiles/htc/vive_pro";
constexpr const char* mixed_reality = "/interaction_profiles/microsoft/motion_controller";
constexpr const char* xbox = "/interaction_profiles/microsoft/xbox_controller";
constexpr const char* go = "/interaction_profiles/oculus/go_controller";
constexpr const char* touch = "/interaction_profiles/oculus/touch_controller";
constexpr const char* index_controller = "/interaction_profiles/valve/index_controller";

// Each of OpenXR 1.0's profiles on each of its top-level user paths, the
// components that only it has, and paths that are not its own.
const binding_case binding_cases[] = {
    {simple, "/user/hand/left/input/select/click", XR_SUCCESS},
    {simple, "/user/hand/right/output/haptic", XR_SUCCESS},
    {simple, "/user/hand/left/input/trigger/value", XR_ERROR_PATH_UNSUPPORTED, "not a simple controller's"},
    {simple, "/user/hand/right/input/select/click/invalid", XR_ERROR_PATH_UNSUPPORTED, "below a component"},
    {simple, "/user/hand/right/input", XR_ERROR_PATH_UNSUPPORTED, "no identifier"},
    {simple, "/user/hand/right", XR_ERROR_PATH_UNSUPPORTED, "a top-level path alone"},
    {simple, "/user/hand/left/input_bad/menu/click", XR_ERROR_PATH_UNSUPPORTED},
    {simple, "/user/head/input/select/click", XR_ERROR_PATH_UNSUPPORTED, "not a user path of the profile"},
    {daydream, "/user/hand/left/input/trackpad", XR_SUCCESS, "a two-axis component"},
    {daydream, "/user/hand/right/input/trackpad/touch", XR_SUCCESS},
    {daydream, "/user/hand/right/input/select/click", XR_SUCCESS},
    {daydream, "/user/hand/left/output/haptic", XR_ERROR_PATH_UNSUPPORTED, "a daydream controller has no haptics"},
    {vive, "/user/hand/left/input/squeeze/click", XR_SUCCESS},
    {vive, "/user/hand/right/input/trackpad/click", XR_SUCCESS},
    {vive_pro, "/user/head/input/volume_up/click", XR_SUCCESS},
    {vive_pro, "/user/head/input/mute_mic/click", XR_SUCCESS},
    {vive_pro, "/user/head/input/system/click", XR_SUCCESS},
    {vive_pro, "/user/hand/left/input/system/click", XR_ERROR_PATH_UNSUPPORTED, "the headset's profile has no hands"},
    {mixed_reality, "/user/hand/left/input/thumbstick", XR_SUCCESS},
    {mixed_reality, "/user/hand/right/input/trackpad/y", XR_SUCCESS},
    {xbox, "/user/gamepad/input/dpad_left/click", XR_SUCCESS},
    {xbox, "/user/gamepad/input/thumbstick_right", XR_SUCCESS},
    {xbox, "/user/gamepad/input/trigger_left", XR_SUCCESS, "an identifier without its component"},
    {xbox, "/user/gamepad/output/haptic_right_trigger", XR_SUCCESS},
    {xbox, "/user/gamepad/output/haptic", XR_ERROR_PATH_UNSUPPORTED, "a gamepad's haptics are named by side"},
    {xbox, "/user/hand/left/input/a/click", XR_ERROR_PATH_UNSUPPORTED, "a gamepad is not held in a hand"},
    {go, "/user/hand/left/input/back/click", XR_SUCCESS},
    {go, "/user/hand/right/input/trigger/click", XR_SUCCESS},
    {go, "/user/hand/right/input/trackpad/x", XR_SUCCESS},
    {go, "/user/hand/right/input/menu/click", XR_ERROR_PATH_UNSUPPORTED, "a go controller has no menu button"},
    {touch, "/user/hand/left/input/x/click", XR_SUCCESS},
    {touch, "/user/hand/right/input/x/click", XR_ERROR_PATH_UNSUPPORTED, "x is a left-hand button"},
    {touch, "/user/hand/right/input/system/click", XR_SUCCESS},
    {touch, "/user/hand/left/input/system/click", XR_ERROR_PATH_UNSUPPORTED, "the system button is on the right"},
    {touch, "/user/hand/left/input/thumbrest/touch", XR_SUCCESS},
    {index_controller, "/user/hand/left/input/trigger", XR_SUCCESS, "an identifier without its component"},
    {index_controller, "/user/hand/right/input/trackpad/force", XR_SUCCESS},
    {index_controller, "/user/hand/right/output", XR_ERROR_PATH_UNSUPPORTED, "an output is named whole"},
    {"/interaction_profiles/acme/wand", "/user/hand/left/input/select/click", XR_ERROR_PATH_UNSUPPORTED},
    {"/interaction_profiles/khr/simple_controller/invalid", "/user/hand/left/input/select/click",
     XR_ERROR_PATH_UNSUPPORTED},
    {"/interaction_profiles/ext/hand_interaction_ext", "/user/hand/left/input/pinch_ext/value",
     XR_ERROR_PATH_UNSUPPORTED, "the profile of an extension that is not enabled"},
};

TEST_F(action_tests, accepts_bindings_of_known_profiles_only) {
    ASSERT_EQ(create_instance(), XR_SUCCESS);
    XrActionSet holder = XR_NULL_HANDLE;
    XrAction value = XR_NULL_HANDLE;
    ASSERT_EQ(make_set("holder", "Holder", holder), XR_SUCCESS);
    // One float action serves for all rows, among them clicks, trackpads and haptic outputs. The
    // expected result thus depends on the profile and the path, not on whether the action's type
    // suits the component.
    ASSERT_EQ(make_action(holder, "value", "Value", XR_ACTION_TYPE_FLOAT_INPUT, {}, value), XR_SUCCESS);
    // Suggestions can be repeated on the same instance because nothing is ever attached here;
    // after an attachment they would be refused for that reason instead.
    for (const auto& c : binding_cases) {
        EXPECT_EQ(suggest(c.profile, {{value, c.binding}}), c.expected) << c.profile << " " << c.binding << " " << c.why;
    }
    // Both kinds of failure return the same code but are logged apart: a path foreign to a known
    // profile is a violation, whereas a profile the runtime does not offer is a refusal.
    EXPECT_TRUE(has_violation("binding_path_unsupported", XR_ERROR_PATH_UNSUPPORTED));
    EXPECT_TRUE(has_refusal("interaction_profile_unsupported", XR_ERROR_PATH_UNSUPPORTED));
    // The first record comes from the table's first row, so a row put in front of it changes what
    // has to be expected here.
    json first = calls("xrSuggestInteractionProfileBindings").front();
    EXPECT_EQ(first["interactionProfile"], "/interaction_profiles/khr/simple_controller");
    EXPECT_EQ(first["bindings"], json::parse(R"([{"action":"value","binding":"/user/hand/left/input/select/click"}])"));
}

// As applications probe: bindings for the profile of an extension they did
// not enable, refused as OpenXR prescribes, and then for one the runtime has.
TEST_F(action_tests, a_probe_for_the_profile_of_an_extension_not_enabled_is_a_refusal_and_no_violation) {
    ASSERT_NO_FATAL_FAILURE(start_session());
    ASSERT_NO_FATAL_FAILURE(focus_session());
    XrActionSet holder = XR_NULL_HANDLE;
    XrAction aim = XR_NULL_HANDLE;
    ASSERT_EQ(make_set("holder", "Holder", holder), XR_SUCCESS);
    ASSERT_EQ(make_action(holder, "aim", "Aim", XR_ACTION_TYPE_POSE_INPUT, {}, aim), XR_SUCCESS);
    // The binding path is the same in both suggestions, so the profile is the one thing that
    // differs between the refused and the accepted call.
    EXPECT_EQ(suggest("/interaction_profiles/microsoft/hand_interaction", {{aim, "/user/hand/left/input/aim/pose"}}),
              XR_ERROR_PATH_UNSUPPORTED);
    EXPECT_EQ(suggest("/interaction_profiles/khr/simple_controller", {{aim, "/user/hand/left/input/aim/pose"}}),
              XR_SUCCESS);
    // The rest of a normal run follows, to show that the refused probe does not hinder attachment,
    // sync or a frame.
    EXPECT_EQ(attach(holder), XR_SUCCESS);
    EXPECT_EQ(sync(holder), XR_SUCCESS);
    XrFrameState frame = wait_and_begin();
    EXPECT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
    // Destroyed by hand so that the run's closing record is in the log when it is read below. The
    // member is then cleared because its handle is no longer valid.
    ASSERT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
    instance = XR_NULL_HANDLE;

    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(violations().empty()) << violations().front().dump();
    std::vector<json> refused = refusals();
    // Fatal on purpose: the lines after it index the first element.
    ASSERT_EQ(refused.size(), 1u) << json(refused).dump();
    EXPECT_EQ(refused[0]["refusal"], "interaction_profile_unsupported");
    EXPECT_EQ(refused[0]["call"], "xrSuggestInteractionProfileBindings");
    EXPECT_EQ(refused[0]["code"], "XR_ERROR_PATH_UNSUPPORTED");
    // The closing record counts refusals apart from violations: the probe gives 1 and 0.
    EXPECT_EQ(log().back(), json({{"run", "end"}, {"violations", 0}, {"refusals", 1}}));
}

TEST_F(action_tests, suggests_the_hand_interaction_profile_with_its_extension) {
    // With the extension enabled, the profile is accepted. The last row of binding_cases suggests
    // the same profile without it, with the left hand's path, and is refused.
    ASSERT_EQ(create_instance({XR_KHR_OPENGL_ENABLE_EXTENSION_NAME, XR_EXT_HAND_INTERACTION_EXTENSION_NAME}), XR_SUCCESS);
    XrActionSet holder = XR_NULL_HANDLE;
    XrAction value = XR_NULL_HANDLE;
    ASSERT_EQ(make_set("holder", "Holder", holder), XR_SUCCESS);
    ASSERT_EQ(make_action(holder, "value", "Value", XR_ACTION_TYPE_FLOAT_INPUT, {}, value), XR_SUCCESS);
    EXPECT_EQ(suggest("/interaction_profiles/ext/hand_interaction_ext", {{value, "/user/hand/right/input/pinch_ext/value"}}),
              XR_SUCCESS);
}

TEST_F(action_tests, freezes_action_sets_once_attached) {
    ASSERT_NO_FATAL_FAILURE(set_up_actions());
    XrAction late = XR_NULL_HANDLE;
    // The name is new to the set, so a duplicate name cannot be what causes the refusal.
    EXPECT_EQ(make_action(set, "late", "Late", XR_ACTION_TYPE_FLOAT_INPUT, {}, late), XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);
    // This very binding was accepted during set-up; the attachment since then is the difference.
    EXPECT_EQ(suggest("/interaction_profiles/khr/simple_controller", {{grab, "/user/hand/left/input/select/click"}}),
              XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);
    EXPECT_EQ(attach(set), XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);
    EXPECT_TRUE(has_violation("actionsets_already_attached", XR_ERROR_ACTIONSETS_ALREADY_ATTACHED));
}

TEST_F(action_tests, refuses_queries_before_attachment_and_of_the_wrong_kind) {
    ASSERT_NO_FATAL_FAILURE(start_session());
    XrActionSet holder = XR_NULL_HANDLE;
    XrAction value = XR_NULL_HANDLE;
    XrPath hand = path("/user/hand/left");
    ASSERT_EQ(make_set("holder", "Holder", holder), XR_SUCCESS);
    ASSERT_EQ(make_action(holder, "value", "Value", XR_ACTION_TYPE_FLOAT_INPUT, {hand}, value), XR_SUCCESS);
    // The subaction path is left out and so is zero, which is XR_NULL_PATH: the query is for the
    // whole action.
    XrActionStateGetInfo get{.type = XR_TYPE_ACTION_STATE_GET_INFO, .action = value};
    XrActionStateFloat state{.type = XR_TYPE_ACTION_STATE_FLOAT};
    // State query, sync and profile query are all tried before attachment, with valid arguments,
    // and give the same code.
    EXPECT_EQ(xrGetActionStateFloat(session, &get, &state), XR_ERROR_ACTIONSET_NOT_ATTACHED);
    EXPECT_EQ(sync(holder), XR_ERROR_ACTIONSET_NOT_ATTACHED);
    XrInteractionProfileState profile{.type = XR_TYPE_INTERACTION_PROFILE_STATE};
    EXPECT_EQ(xrGetCurrentInteractionProfile(session, hand, &profile), XR_ERROR_ACTIONSET_NOT_ATTACHED);
    ASSERT_EQ(attach(holder), XR_SUCCESS);
    // The same query succeeds once the set is attached, even though no sync has taken place.
    EXPECT_EQ(xrGetActionStateFloat(session, &get, &state), XR_SUCCESS);
    XrActionStateBoolean boolean{.type = XR_TYPE_ACTION_STATE_BOOLEAN};
    EXPECT_EQ(xrGetActionStateBoolean(session, &get, &boolean), XR_ERROR_ACTION_TYPE_MISMATCH);
    // A proper top-level path, but the action was created for the left hand alone.
    get.subactionPath = path("/user/hand/right");
    EXPECT_EQ(xrGetActionStateFloat(session, &get, &state), XR_ERROR_PATH_UNSUPPORTED);
    // Not a path at all, so the code differs from that for a known path the action lacks.
    get.subactionPath = hand + 5000;
    EXPECT_EQ(xrGetActionStateFloat(session, &get, &state), XR_ERROR_PATH_INVALID);
    EXPECT_EQ(xrGetCurrentInteractionProfile(session, path("/user/hand/left/input"), &profile), XR_ERROR_PATH_UNSUPPORTED);
    EXPECT_TRUE(has_violation("actionset_not_attached", XR_ERROR_ACTIONSET_NOT_ATTACHED));
    EXPECT_TRUE(has_violation("action_type_mismatch", XR_ERROR_ACTION_TYPE_MISMATCH));
}

TEST_F(action_tests, reports_the_scripted_states_per_hand_from_each_sync) {
    // An entry holds from its frame on until a later one overrides that hand: the left hand's 0.75
    // from frame 3 still stands in frames 4 and 5, whose entries name just the right. From 4 the
    // right hand is inactive with a value of 0.9; from 5 it also keeps that value.
    set_scenario({{"frames",
                   {{{"from", 0}, {"actions", {{"grab", {{"left", {{"value", 0.25}}}, {"right", {{"value", 0.8}}}}}}}},
                    {{"from", 3}, {"actions", {{"grab", {{"left", {{"value", 0.75}}}}}}}},
                    {{"from", 4}, {"actions", {{"grab", {{"right", {{"active", false}, {"value", 0.9}}}}}}}},
                    {{"from", 5},
                     {"actions", {{"grab", {{"right", {{"active", false}, {"value", 0.9}, {"keep_value", true}}}}}}}}}}});
    ASSERT_NO_FATAL_FAILURE(set_up_actions());
    struct seen {
        bool left_active;
        float left;
        bool left_changed;
        bool right_active;
        float right;
    };
    // The set-up has used up the session's first frame, so index 0 is frame 1 and the entry from 3
    // shows up at index 2.
    std::vector<seen> frames;  // of frames 1 to 5
    for (int i = 0; i < 5; ++i) {
        XrFrameState frame = wait_and_begin();
        // Read before this frame's sync, so it shows what the previous sync left behind: inactive
        // on the first pass and active afterwards.
        EXPECT_EQ(float_state(grab, left).isActive, i > 0) << "nothing before the first sync";
        ASSERT_EQ(sync(set), XR_SUCCESS);
        XrActionStateFloat l = float_state(grab, left);
        XrActionStateFloat r = float_state(grab, right);
        // XrBool32 is an integer, and the braces would reject its narrowing to bool without the
        // cast.
        frames.push_back({static_cast<bool>(l.isActive), l.currentState, static_cast<bool>(l.changedSinceLastSync),
                          static_cast<bool>(r.isActive), r.currentState});
        ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
    }
    EXPECT_TRUE(frames[0].left_active && frames[0].right_active);
    EXPECT_FLOAT_EQ(frames[0].left, 0.25f);
    EXPECT_FLOAT_EQ(frames[0].right, 0.8f);
    // Frame 2 has no entry of its own: the value is 0.25 again, hence unchanged.
    EXPECT_FALSE(frames[1].left_changed);
    EXPECT_FLOAT_EQ(frames[2].left, 0.75f);
    EXPECT_TRUE(frames[2].left_changed);
    EXPECT_FLOAT_EQ(frames[3].left, 0.75f);
    EXPECT_FALSE(frames[3].right_active);
    // The script says 0.9, but an inactive hand reads as zero unless the scenario asks to keep the
    // value.
    EXPECT_FLOAT_EQ(frames[3].right, 0.0f);
    EXPECT_FALSE(frames[4].right_active);
    EXPECT_FLOAT_EQ(frames[4].right, 0.9f) << "an inactive value that the scenario keeps";
    // Without a hand the two are combined, and just the active one counts: left 0.75 against the
    // right's inactive 0.9 gives 0.75. Taking the larger value regardless of activity would give
    // 0.9.
    XrActionStateFloat either = float_state(grab, XR_NULL_PATH);
    EXPECT_FLOAT_EQ(either.currentState, 0.75f);
}

TEST_F(action_tests, makes_actions_inactive_while_the_session_is_not_focused) {
    // The script ends at VISIBLE, so the session never gets focus. That rules out set_up_actions,
    // which waits for it, and the test builds its set by hand.
    set_scenario({{"session", {{"states_after_begin", {"SYNCHRONIZED", "VISIBLE"}}}},
                  {"frames", {{{"actions", {{"grab", {{"left", {{"value", 1.0}}}}}}}}}}});
    ASSERT_NO_FATAL_FAILURE(create_session());
    left = path("/user/hand/left");
    ASSERT_EQ(make_set("gameplay", "Gameplay", set), XR_SUCCESS);
    ASSERT_EQ(make_action(set, "grab", "Grab", XR_ACTION_TYPE_FLOAT_INPUT, {left}, grab), XR_SUCCESS);
    ASSERT_EQ(attach(set), XR_SUCCESS);
    // The state events have to be taken in before the session is begun, and again afterwards to
    // follow it to VISIBLE.
    poll_states();
    XrSessionBeginInfo begin{.type = XR_TYPE_SESSION_BEGIN_INFO,
                             .primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO};
    ASSERT_EQ(xrBeginSession(session, &begin), XR_SUCCESS);
    poll_states();
    // The call succeeds with a code of its own, and the scripted value of 1.0 must not come
    // through as an active state.
    EXPECT_EQ(sync(set), XR_SESSION_NOT_FOCUSED);
    EXPECT_FALSE(float_state(grab, left).isActive);
}

TEST_F(action_tests, locates_pose_actions_with_their_scripted_poses_and_velocities) {
    // Flags of 3 mean that orientation and position are valid but not tracked. No orientation is
    // scripted, and the velocities expected below are those of an unrotated hand.
    set_scenario({{"frames",
                   {{{"actions",
                      {{"hand",
                        {{"left",
                          {{"pose", {{"position", {0.1, 1.0, -0.5}}}},
                           {"location_flags", 3},
                           {"linear_velocity", {0, 0, -2}},
                           {"angular_velocity", {0, 1, 0}}}}}}}}}}}});
    ASSERT_NO_FATAL_FAILURE(set_up_actions());
    XrActionSpaceCreateInfo info{.type = XR_TYPE_ACTION_SPACE_CREATE_INFO,
                                 .action = pose,
                                 .subactionPath = left,
                                 .poseInActionSpace = {{0, 0, 0, 1}, {0, 0, 0}}};
    XrSpace hand_space = XR_NULL_HANDLE, right_space = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateActionSpace(session, &info, &hand_space), XR_SUCCESS);
    info.subactionPath = right;
    ASSERT_EQ(xrCreateActionSpace(session, &info, &right_space), XR_SUCCESS);
    // Only the action changes from the accepted call before, so its type explains the mismatch.
    info.action = grab;
    XrSpace wrong = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateActionSpace(session, &info, &wrong), XR_ERROR_ACTION_TYPE_MISMATCH);
    XrSpace stage = create_reference_space(XR_REFERENCE_SPACE_TYPE_STAGE);
    XrFrameState frame = wait_and_begin();
    ASSERT_EQ(sync(set), XR_SUCCESS);
    XrSpaceVelocity velocity{.type = XR_TYPE_SPACE_VELOCITY};
    // The velocity is chained to the location, so each xrLocateSpace below overwrites both. Their
    // values have to be checked before the next call.
    XrSpaceLocation location{.type = XR_TYPE_SPACE_LOCATION, .next = &velocity};
    ASSERT_EQ(xrLocateSpace(hand_space, stage, frame.predictedDisplayTime, &location), XR_SUCCESS);
    EXPECT_EQ(location.locationFlags, 3u);
    EXPECT_FLOAT_EQ(location.pose.position.x, 0.1f);
    EXPECT_FLOAT_EQ(location.pose.position.z, -0.5f);
    EXPECT_EQ(velocity.velocityFlags, XR_SPACE_VELOCITY_LINEAR_VALID_BIT | XR_SPACE_VELOCITY_ANGULAR_VALID_BIT);
    EXPECT_FLOAT_EQ(velocity.linearVelocity.z, -2.0f);
    // The stage seen from the moving, turning hand: its motion less the hand's, and the sweep of the hand's turn.
    ASSERT_EQ(xrLocateSpace(stage, hand_space, frame.predictedDisplayTime, &location), XR_SUCCESS);
    EXPECT_EQ(velocity.velocityFlags, XR_SPACE_VELOCITY_LINEAR_VALID_BIT | XR_SPACE_VELOCITY_ANGULAR_VALID_BIT);
    // The stage's origin lies at (-0.1, -1, 0.5) from the hand. Turning at (0, 1, 0) sweeps it by
    // the cross product (0.5, 0, 0.1), and the hand's own motion reversed is (0, 0, 2). The
    // difference is (-0.5, 0, 1.9).
    EXPECT_FLOAT_EQ(velocity.linearVelocity.x, -0.5f);
    EXPECT_FLOAT_EQ(velocity.linearVelocity.y, 0.0f);
    EXPECT_FLOAT_EQ(velocity.linearVelocity.z, 1.9f);
    EXPECT_FLOAT_EQ(velocity.angularVelocity.y, -1.0f);
    // Both velocities stay valid here although the hand moves: a space compared with itself is at
    // rest, not without data.
    ASSERT_EQ(xrLocateSpace(hand_space, hand_space, frame.predictedDisplayTime, &location), XR_SUCCESS);
    EXPECT_EQ(velocity.velocityFlags, XR_SPACE_VELOCITY_LINEAR_VALID_BIT | XR_SPACE_VELOCITY_ANGULAR_VALID_BIT);
    EXPECT_EQ(velocity.linearVelocity.z, 0.0f) << "at rest to itself";
    ASSERT_EQ(xrLocateSpace(right_space, stage, frame.predictedDisplayTime, &location), XR_SUCCESS);
    EXPECT_EQ(location.locationFlags, 0u) << "the right hand's pose is not active";
    EXPECT_EQ(calls("xrLocateSpace").front()["velocity"], true);
    json created = calls("xrCreateActionSpace").front();
    EXPECT_EQ(created["action"], "hand");
    EXPECT_EQ(created["subactionPath"], "/user/hand/left");
}

TEST_F(action_tests, reports_interaction_profiles_and_announces_their_changes) {
    // The right hand is scripted as null, meaning no profile, which is to be reported as a null
    // path and not as an error.
    set_scenario({{"frames",
                   {{{"from", 2},
                     {"interaction_profiles", {{"left", "/interaction_profiles/khr/simple_controller"}, {"right", nullptr}}}}}}});
    ASSERT_NO_FATAL_FAILURE(set_up_actions());
    XrInteractionProfileState profile{.type = XR_TYPE_INTERACTION_PROFILE_STATE};
    // The passes are frames 1 and 2, one before and one at the scripted change.
    for (int i = 0; i < 2; ++i) {
        XrFrameState frame = wait_and_begin();
        ASSERT_EQ(sync(set), XR_SUCCESS);
        ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
        // Polled on both passes, so events of the first cannot be mistaken for those of the
        // second.
        std::vector<XrStructureType> events = poll_event_types();
        ASSERT_EQ(xrGetCurrentInteractionProfile(session, left, &profile), XR_SUCCESS);
        if (i == 0) {
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(profile.interactionProfile, XR_NULL_PATH);
        } else {
            // Exactly one event is expected; it tells that something changed, and the query beside
            // it tells what.
            EXPECT_EQ(events, std::vector<XrStructureType>{XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED});
            EXPECT_EQ(profile.interactionProfile, path("/interaction_profiles/khr/simple_controller"));
        }
    }
    ASSERT_EQ(xrGetCurrentInteractionProfile(session, right, &profile), XR_SUCCESS);
    EXPECT_EQ(profile.interactionProfile, XR_NULL_PATH);
}

TEST_F(action_tests, logs_haptic_pulses_and_refuses_non_vibration_actions) {
    ASSERT_NO_FATAL_FAILURE(set_up_actions());
    XrFrameState frame = wait_and_begin();
    ASSERT_EQ(sync(set), XR_SUCCESS);
    XrHapticActionInfo info{.type = XR_TYPE_HAPTIC_ACTION_INFO, .action = buzz, .subactionPath = right};
    XrHapticVibration vibration{.type = XR_TYPE_HAPTIC_VIBRATION,
                                .duration = XR_MIN_HAPTIC_DURATION,
                                .frequency = XR_FREQUENCY_UNSPECIFIED,
                                .amplitude = 0.5f};
    // The call takes the header that haptic structures share, and tells the actual one by its type
    // field.
    ASSERT_EQ(xrApplyHapticFeedback(session, &info, reinterpret_cast<const XrHapticBaseHeader*>(&vibration)), XR_SUCCESS);
    info.action = grab;
    EXPECT_EQ(xrApplyHapticFeedback(session, &info, reinterpret_cast<const XrHapticBaseHeader*>(&vibration)),
              XR_ERROR_ACTION_TYPE_MISMATCH);
    // The action is put back first, so that the wrong structure type below is the one thing left
    // to refuse.
    info.action = buzz;
    vibration.type = XR_TYPE_HAPTIC_ACTION_INFO;
    EXPECT_EQ(xrApplyHapticFeedback(session, &info, reinterpret_cast<const XrHapticBaseHeader*>(&vibration)),
              XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(xrStopHapticFeedback(session, &info), XR_SUCCESS);
    ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
    // The accepted pulse came first. An unspecified frequency is logged as 0, and the frame is 1
    // because the set-up has already used frame 0.
    json pulse = calls("xrApplyHapticFeedback").front();
    EXPECT_EQ(pulse["action"], "buzz");
    EXPECT_EQ(pulse["subactionPath"], "/user/hand/right");
    EXPECT_EQ(pulse["duration"], XR_MIN_HAPTIC_DURATION);
    EXPECT_EQ(pulse["frequency"], 0.0);
    EXPECT_EQ(pulse["amplitude"], 0.5);
    EXPECT_EQ(pulse["frame"], 1);
}

TEST_F(action_tests, enumerates_the_sources_bound_in_the_current_profile) {
    // Just the left hand is given a profile, yet the sources of both hands are expected below, in
    // the order in which set_up_actions suggested them.
    set_scenario({{"frames", {{{"interaction_profiles", {{"left", "/interaction_profiles/khr/simple_controller"}}}}}}});
    ASSERT_NO_FATAL_FAILURE(set_up_actions());
    XrFrameState frame = wait_and_begin();
    ASSERT_EQ(sync(set), XR_SUCCESS);
    XrBoundSourcesForActionEnumerateInfo info{.type = XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO, .action = grab};
    uint32_t count = 0;
    // A capacity of 0 asks for the count alone; the second call fills an array of that size.
    ASSERT_EQ(xrEnumerateBoundSourcesForAction(session, &info, 0, &count, nullptr), XR_SUCCESS);
    std::vector<XrPath> sources(count);
    ASSERT_EQ(xrEnumerateBoundSourcesForAction(session, &info, count, &count, sources.data()), XR_SUCCESS);
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(sources, (std::vector<XrPath>{path("/user/hand/left/input/select/click"),
                                            path("/user/hand/right/input/select/click")}));
    ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
}

}  // namespace
}  // namespace runtime_test
