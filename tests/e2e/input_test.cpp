// Controller input on the scripted runtime: the action set and its
// bindings at start-up, and per frame the poses, haptic pulses, throttle
// lines and the failures that leave the frame going on.
#include "expected_output.h"
#include "harness.h"
#include "input_support.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using e2e::json;
using namespace input_e2e;

// These two strings appear both as expected values and as lookup keys. They are compared with the
// path text in the call log, so they must match it character for character.
constexpr const char* left_hand = "/user/hand/left";
constexpr const char* right_hand = "/user/hand/right";

// ---------------------------------------------------------------- bindings

struct binding_row {
    // One action and the input or output path it is bound to on either hand. The same action
    // handle serves both paths, which is why a row names the action once.
    const char* action;
    const char* left;
    const char* right;
};

// One interaction profile with its rows in the order in which they are printed and suggested. Both
// checks built from it compare sequences, so reordering rows changes what the tests demand.
struct profile_table {
    const char* profile;
    std::vector<binding_row> rows;
};

// The expected tables in suggestion order. The hand-interaction profile has to stay last, because
// a runtime without that extension is checked against the first four entries. The rows differ on
// purpose: the simple, Vive and hand-interaction profiles have no accelerate, touch has no aim,
// and hand interaction has no haptic.
const std::vector<profile_table>& binding_tables()
{
    static const std::vector<profile_table> tables = {
        {"/interaction_profiles/khr/simple_controller",
         {{"grabobjectfloat", "/user/hand/left/input/select/click", "/user/hand/right/input/select/click"},
          {"handpose", "/user/hand/left/input/grip/pose", "/user/hand/right/input/grip/pose"},
          {"aim", "/user/hand/left/input/aim/pose", "/user/hand/right/input/aim/pose"},
          {"haptic", "/user/hand/left/output/haptic", "/user/hand/right/output/haptic"}}},
        {"/interaction_profiles/oculus/touch_controller",
         {{"grabobjectfloat", "/user/hand/left/input/trigger/value", "/user/hand/right/input/trigger/value"},
          {"accelerate", "/user/hand/left/input/thumbstick/y", "/user/hand/right/input/thumbstick/y"},
          {"handpose", "/user/hand/left/input/grip/pose", "/user/hand/right/input/grip/pose"},
          {"haptic", "/user/hand/left/output/haptic", "/user/hand/right/output/haptic"}}},
        {"/interaction_profiles/valve/index_controller",
         {{"grabobjectfloat", "/user/hand/left/input/trigger", "/user/hand/right/input/trigger"},
          {"accelerate", "/user/hand/left/input/thumbstick/y", "/user/hand/right/input/thumbstick/y"},
          {"handpose", "/user/hand/left/input/grip/pose", "/user/hand/right/input/grip/pose"},
          {"aim", "/user/hand/left/input/aim/pose", "/user/hand/right/input/aim/pose"},
          {"haptic", "/user/hand/left/output/haptic", "/user/hand/right/output/haptic"}}},
        {"/interaction_profiles/htc/vive_controller",
         {{"grabobjectfloat", "/user/hand/left/input/trigger/value", "/user/hand/right/input/trigger/value"},
          {"handpose", "/user/hand/left/input/grip/pose", "/user/hand/right/input/grip/pose"},
          {"aim", "/user/hand/left/input/aim/pose", "/user/hand/right/input/aim/pose"},
          {"haptic", "/user/hand/left/output/haptic", "/user/hand/right/output/haptic"}}},
        {"/interaction_profiles/ext/hand_interaction_ext",
         {{"grabobjectfloat", "/user/hand/left/input/pinch_ext/value", "/user/hand/right/input/pinch_ext/value"},
          {"handpose", "/user/hand/left/input/grip/pose", "/user/hand/right/input/grip/pose"},
          {"aim", "/user/hand/left/input/aim/pose", "/user/hand/right/input/aim/pose"}}},
    };
    return tables;
}

// Renders a handle the way the program's own output shows it, through %p, since the handle value
// is known here as an integer from the call log. The longest 64-bit result, 0x and sixteen digits,
// fits well inside the 32 bytes.
std::string pointer_text(uint64_t handle)
{
    char text[32];
    snprintf(text, sizeof text, "%p", reinterpret_cast<void*>(handle));
    return text;
}

// The lines suggesting one table, with the handles the runtime gave the actions.
std::vector<std::string> table_lines(const e2e::run_result& result, const profile_table& table)
{
    // The header counts rows, that is actions and not paths. The simple controller's table
    // therefore announces 4 actions and is followed by 8 path lines, two for each row.
    std::vector<std::string> lines = {"Suggesting " + std::to_string(table.rows.size()) + " actions for " +
                                      table.profile};
    for (const binding_row& row : table.rows) {
        // The handle differs from run to run, so it is looked up in this run's log by the action's
        // name. If the action was not created, the lookup records a test failure and returns 0,
        // and the comparison goes on with that.
        std::string pointer = pointer_text(action_handle(result, row.action));
        lines.push_back(pointer + " (0): " + row.left);
        lines.push_back(pointer + " (1): " + row.right);
    }
    return lines;
}

// The same table as the runtime logs it: a flat array with the left path before the right one, row
// by row. JSON arrays compare in order, so this order is part of the check. Four rows give eight
// entries.
json suggested_bindings(const profile_table& table)
{
    json bindings = json::array();
    for (const binding_row& row : table.rows) {
        bindings.push_back({{"action", row.action}, {"binding", row.left}});
        bindings.push_back({{"action", row.action}, {"binding", row.right}});
    }
    return bindings;
}

// Checks the printed tables and the suggestions the runtime received.
void expect_tables(const e2e::run_result& result, size_t table_count)
{
    // The printed lines of all tables are joined in order before they are searched for, so the
    // check covers the sequence of the tables as well as their contents.
    std::vector<std::string> lines;
    for (size_t i = 0; i < table_count; i++) {
        std::vector<std::string> table = table_lines(result, binding_tables()[i]);
        lines.insert(lines.end(), table.begin(), table.end());
    }
    // In the default run this is the line that comes after the last table, so it closes the
    // expected text. It also means that a scenario used with this helper must offer hand tracking.
    lines.push_back("Created hand tracker 0");
    EXPECT_TRUE(e2e::contains_lines(result.out, lines));

    std::vector<json> suggestions = result.calls("xrSuggestInteractionProfileBindings");
    // The size has to be right before the loop indexes the list. A failed ASSERT leaves this
    // helper but not the test that called it, so nothing in a test may rely on the helper having
    // finished.
    ASSERT_EQ(suggestions.size(), table_count) << result.describe();
    for (size_t i = 0; i < table_count; i++) {
        EXPECT_EQ(suggestions[i]["interactionProfile"], binding_tables()[i].profile);
        EXPECT_EQ(suggestions[i]["bindings"], suggested_bindings(binding_tables()[i])) << binding_tables()[i].profile;
        EXPECT_EQ(suggestions[i]["result"], "XR_SUCCESS");
    }
}

TEST(Bindings, RuntimeWithHandInteractionGetsFiveTables)
{
    // The scenario names no extensions, so the runtime offers its own default set. That set
    // includes hand interaction, and so the fifth table is suggested.
    e2e::run_result result = e2e::run({.scenario = short_session(1)});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    expect_tables(result, 5);
}

TEST(Bindings, RuntimeWithoutHandInteractionGetsFourTables)
{
    // This list stands in for the runtime's default extensions and leaves out hand interaction.
    // Hand tracking has to stay in it, because the table check ends with the line about the first
    // hand tracker.
    json extensions = {"XR_KHR_opengl_enable", "XR_KHR_composition_layer_depth", "XR_EXT_hand_tracking",
                       "XR_FB_display_refresh_rate", "XR_EXT_user_presence", "XR_MNDX_xdev_space"};
    json scenario = short_session(1);
    scenario["extensions"] = extensions;
    e2e::run_result result = e2e::run({.scenario = scenario});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    expect_tables(result, 4);
}

TEST(Bindings, ActionSetActionsAndSpacesAreCreatedInOrder)
{
    e2e::run_result result = e2e::run({.scenario = short_session(1)});
    ASSERT_EQ(result.exit_status, 0) << result.describe();

    // Path conversions are left out here because they are mixed in between these calls; the two
    // that matter are checked separately at the end.
    std::vector<json> calls =
        calls_among(result, {"xrCreateActionSet", "xrCreateAction", "xrCreateActionSpace",
                             "xrSuggestInteractionProfileBindings", "xrCreateHandTrackerEXT", "xrAttachSessionActionSets"});
    // function, then the name of the set, action or profile (or the hand)
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"xrCreateActionSet", "gameplay_actionset"},
        {"xrCreateAction", "grabobjectfloat"},
        {"xrCreateAction", "accelerate"},
        {"xrCreateAction", "handpose"},
        {"xrCreateActionSpace", "handpose left"},
        {"xrCreateActionSpace", "handpose right"},
        {"xrCreateAction", "aim"},
        {"xrCreateActionSpace", "aim left"},
        {"xrCreateActionSpace", "aim right"},
        {"xrCreateAction", "haptic"},
        {"xrSuggestInteractionProfileBindings", "/interaction_profiles/khr/simple_controller"},
        {"xrSuggestInteractionProfileBindings", "/interaction_profiles/oculus/touch_controller"},
        {"xrSuggestInteractionProfileBindings", "/interaction_profiles/valve/index_controller"},
        {"xrSuggestInteractionProfileBindings", "/interaction_profiles/htc/vive_controller"},
        {"xrSuggestInteractionProfileBindings", "/interaction_profiles/ext/hand_interaction_ext"},
        {"xrCreateHandTrackerEXT", "left"},
        {"xrCreateHandTrackerEXT", "right"},
        {"xrAttachSessionActionSets", "gameplay_actionset"},
    };
    // Reduces each log entry to a function and one telling name, so that the entire sequence can
    // be compared at once. A space for action aim with the right hand's path becomes "aim right".
    // An attach call with any other list of sets yields that list as text, which then shows up in
    // the failure message.
    std::vector<std::pair<std::string, std::string>> actual;
    for (const json& call : calls) {
        std::string function = call["call"];
        std::string name;
        if (function == "xrCreateActionSpace")
            name = std::string(call["action"]) + (call["subactionPath"] == left_hand ? " left" : " right");
        else if (function == "xrSuggestInteractionProfileBindings")
            name = call["interactionProfile"];
        else if (function == "xrCreateHandTrackerEXT")
            name = call["hand"];
        else if (function == "xrAttachSessionActionSets")
            name = call["actionSets"].dump() == R"(["gameplay_actionset"])" ? "gameplay_actionset" : call["actionSets"].dump();
        else
            name = call["name"];
        actual.emplace_back(function, name);
    }
    // Comparing whole vectors catches a missing call, an extra one and a swapped pair alike. The
    // order carries meaning: OpenXR takes binding suggestions only until the action sets are
    // attached to the session, so the attach must come last.
    EXPECT_EQ(actual, expected);

    // The hand paths are made right before the action set.
    std::vector<json> paths = calls_among(result, {"xrStringToPath", "xrCreateActionSet"});
    // Indexing up to 2 needs three entries. As the list holds all path conversions of the run,
    // entries 0 and 1 being the hands shows that no other path was converted earlier, and entry 2
    // shows that none came between them and the action set.
    ASSERT_GE(paths.size(), 3u);
    EXPECT_EQ(paths[0]["pathString"], left_hand);
    EXPECT_EQ(paths[1]["pathString"], right_hand);
    EXPECT_EQ(paths[2]["call"], "xrCreateActionSet");
}

TEST(Bindings, ActionsCarryTheirNamesTypesAndBothHands)
{
    e2e::run_result result = e2e::run({.scenario = short_session(1)});
    ASSERT_EQ(result.exit_status, 0) << result.describe();

    std::vector<json> sets = result.calls("xrCreateActionSet");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["localizedName"], "Gameplay Actions");
    EXPECT_EQ(sets[0]["priority"], 0);

    struct expected_action {
        const char* name;
        const char* localized;
        const char* type;
    };
    // Listed in creation order, because the loop below pairs the entries with the logged calls by
    // index. A new action has to be inserted at the position where the program creates it.
    const std::vector<expected_action> expected = {
        {"grabobjectfloat", "Grab Object", "XR_ACTION_TYPE_FLOAT_INPUT"},
        {"accelerate", "Accelerate", "XR_ACTION_TYPE_FLOAT_INPUT"},
        {"handpose", "Hand Pose", "XR_ACTION_TYPE_POSE_INPUT"},
        {"aim", "Aim Pose", "XR_ACTION_TYPE_POSE_INPUT"},
        {"haptic", "Haptic Vibration", "XR_ACTION_TYPE_VIBRATION_OUTPUT"},
    };
    std::vector<json> actions = result.calls("xrCreateAction");
    ASSERT_EQ(actions.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(actions[i]["name"], expected[i].name);
        EXPECT_EQ(actions[i]["localizedName"], expected[i].localized) << expected[i].name;
        EXPECT_EQ(actions[i]["actionType"], expected[i].type) << expected[i].name;
        EXPECT_EQ(actions[i]["actionSet"], "gameplay_actionset") << expected[i].name;
        // A list of two plain strings becomes a JSON array here, so this demands both hands in the
        // order left, right.
        EXPECT_EQ(actions[i]["subactionPaths"], json({left_hand, right_hand})) << expected[i].name;
    }
    // The quaternion is written x, y, z, w, so this is no rotation and no offset: locating a space
    // yields the grip or aim pose itself. The loop would pass with no spaces at all; the test of
    // the creation order is what pins their number to four.
    const json identity = {{"orientation", {0.0, 0.0, 0.0, 1.0}}, {"position", {0.0, 0.0, 0.0}}};
    for (const json& space : result.calls("xrCreateActionSpace"))
        EXPECT_EQ(space["poseInActionSpace"], identity) << space.dump();
}

// A start-up call of the input set-up made to fail: the default report up
// to that step, the step's message, status 1, and nothing attached.
struct setup_failure {
    // Written as function=result, with @n after the function to pick its n-th call, counted from
    // 1. "xrCreateAction@4" thus hits aim, the fourth action created.
    const char* fault;
    const char* cut_before;  // the first default-run line that no longer appears
    // The lines printed in place of the rest of the default report, from the cut onwards.
    std::vector<std::string> tail;
    size_t suggestions;  // suggestion calls made, the failed one included
    size_t action_spaces;  // action-space creations attempted, the failed one included
};

// GoogleTest finds this overload through the parameter's namespace and uses it to describe a
// failing case by its fault, where it would otherwise dump the struct's raw bytes.
void PrintTo(const setup_failure& c, std::ostream* os)
{
    *os << c.fault;
}

class InputSetupFailure : public testing::TestWithParam<setup_failure> {};

TEST_P(InputSetupFailure, StopsStartupWithStatusOne)
{
    const setup_failure& c = GetParam();
    // No scenario is given, so this is the default run with one call failing. That is what makes
    // its output comparable with the head of the default report.
    e2e::run_result result = e2e::run({.fault = c.fault});
    EXPECT_EQ(result.exit_status, 1) << result.describe();
    // The expected text is the default report up to the cut, then the failure's own lines. A
    // successful action or space prints nothing, which is why the early faults all share the cut
    // before the first table.
    EXPECT_TRUE(e2e::lines_match(result.out, e2e::concat(e2e::default_run_before(c.cut_before), c.tail)));
    EXPECT_EQ(result.calls("xrSuggestInteractionProfileBindings").size(), c.suggestions);
    EXPECT_EQ(result.calls("xrCreateActionSpace").size(), c.action_spaces);
    // Trackers, the attach call and the session's begin all come after the suggestions in a normal
    // start-up, so any of them in the log would mean that the program went on past the failed
    // step.
    EXPECT_TRUE(result.calls("xrCreateHandTrackerEXT").empty());
    EXPECT_TRUE(result.calls("xrAttachSessionActionSets").empty());
    EXPECT_TRUE(result.calls("xrBeginSession").empty());
}

// The counts follow from the creation order. The two handpose spaces exist when aim, the fourth
// action, fails, hence 2; the aim spaces have been added when haptic fails, hence 4. Path
// conversions 1 and 2 are the hands, 3 is the first profile and 4 its first binding. A failed
// third suggestion counts itself, giving 3, and cuts the report before the fourth table's header.
const std::vector<setup_failure> setup_failures = {
    {"xrCreateActionSet=XR_ERROR_RUNTIME_FAILURE", "Suggesting 4 actions for /interaction_profiles/khr",
     {"failed to create actionset [XR_ERROR_RUNTIME_FAILURE]"}, 0, 0},
    {"xrCreateAction@1=XR_ERROR_RUNTIME_FAILURE", "Suggesting 4 actions for /interaction_profiles/khr",
     {"Failed to create action grabobjectfloat [XR_ERROR_RUNTIME_FAILURE]"}, 0, 0},
    {"xrCreateAction@4=XR_ERROR_LIMIT_REACHED", "Suggesting 4 actions for /interaction_profiles/khr",
     {"Failed to create action aim [XR_ERROR_LIMIT_REACHED]"}, 0, 2},
    {"xrCreateAction@5=XR_ERROR_RUNTIME_FAILURE", "Suggesting 4 actions for /interaction_profiles/khr",
     {"Failed to create action haptic [XR_ERROR_RUNTIME_FAILURE]"}, 0, 4},
    {"xrCreateActionSpace@1=XR_ERROR_RUNTIME_FAILURE", "Suggesting 4 actions for /interaction_profiles/khr",
     {"failed to create hand 0 pose space [XR_ERROR_RUNTIME_FAILURE]"}, 0, 1},
    {"xrCreateActionSpace@4=XR_ERROR_RUNTIME_FAILURE", "Suggesting 4 actions for /interaction_profiles/khr",
     {"failed to create hand 1 pose space [XR_ERROR_RUNTIME_FAILURE]"}, 0, 4},
    // The hand paths' conversions are not checked: the runtime refuses the
    // first action that names the missing path.
    {"xrStringToPath@1=XR_ERROR_RUNTIME_FAILURE", "Suggesting 4 actions for /interaction_profiles/khr",
     {"Failed to create action grabobjectfloat [XR_ERROR_PATH_INVALID]"}, 0, 0},
    {"xrStringToPath@3=XR_ERROR_PATH_FORMAT_INVALID", "Suggesting 4 actions for /interaction_profiles/khr",
     {"Failed to get interaction profile path /interaction_profiles/khr/simple_controller [XR_ERROR_PATH_FORMAT_INVALID]"},
     0, 4},
    {"xrStringToPath@4=XR_ERROR_PATH_COUNT_EXCEEDED", "~0x[0-9a-f]+ \\(0\\): /user/hand/left/input/select/click",
     {"Failed to get binding path /user/hand/left/input/select/click [XR_ERROR_PATH_COUNT_EXCEEDED]"}, 0, 4},
    {"xrSuggestInteractionProfileBindings@1=XR_ERROR_PATH_UNSUPPORTED",
     "Suggesting 4 actions for /interaction_profiles/oculus", {"Failed to suggest actions [XR_ERROR_PATH_UNSUPPORTED]"}, 1, 4},
    {"xrSuggestInteractionProfileBindings@3=XR_ERROR_PATH_UNSUPPORTED",
     "Suggesting 4 actions for /interaction_profiles/htc", {"Failed to suggest actions [XR_ERROR_PATH_UNSUPPORTED]"}, 3, 4},
    {"xrSuggestInteractionProfileBindings@5=XR_ERROR_PATH_UNSUPPORTED", "Created hand tracker 0",
     {"Failed to suggest actions [XR_ERROR_PATH_UNSUPPORTED]"}, 5, 4},
};

INSTANTIATE_TEST_SUITE_P(EveryStep, InputSetupFailure, testing::ValuesIn(setup_failures));

// ---------------------------------------------------------------- per frame

// An inactive hand entry that still reports the value, as a runtime that
// leaves a stale value behind does.
json inactive_value(double value)
{
    return {{"active", false}, {"value", value}, {"keep_value", true}};
}

TEST(Haptics, GrabAboveThresholdPulsesEveryFrameOnThatHandOnly)
{
    // Where entries overlap, the later one decides. The left hand stays at exactly 0.75 and must
    // not pulse, so the threshold itself does not count as a grab. The right hand goes from 0.5 to
    // 0.76 on frames 2 to 4, and those are the frames with a pulse.
    json frames = {
        {{"from", 0}, {"to", 5},
         {"actions", {{"grabobjectfloat", {{"left", {{"value", 0.75}}}, {"right", {{"value", 0.5}}}}}}}},
        {{"from", 2}, {"to", 4}, {"actions", {{"grabobjectfloat", {{"left", {{"value", 0.75}}}, {"right", {{"value", 0.76}}}}}}}},
        // An inactive grab pulses nothing, whatever value the runtime leaves in it.
        {{"frame", 5}, {"actions", {{"grabobjectfloat", {{"right", inactive_value(0.9)}}}}}},
        {{"frame", 6}, {"actions", {{"grabobjectfloat", {{"left", inactive_value(0.9)}}}}}},
    };
    e2e::run_result result = e2e::run({.scenario = short_session(7, {{"frames", frames}})});
    ASSERT_EQ(result.exit_status, 0) << result.describe();

    std::vector<json> pulses = result.calls("xrApplyHapticFeedback");
    std::vector<int64_t> frames_pulsed;
    for (const json& pulse : pulses) {
        frames_pulsed.push_back(pulse["frame"].get<int64_t>());
        EXPECT_EQ(pulse["subactionPath"], right_hand) << pulse.dump();
        EXPECT_EQ(pulse["action"], "haptic") << pulse.dump();
        // One half has an exact binary form, so comparing for equality is sound here.
        EXPECT_EQ(pulse["amplitude"], 0.5) << pulse.dump();
        EXPECT_EQ(pulse["duration"], -1) << pulse.dump();  // XR_MIN_HAPTIC_DURATION
        EXPECT_EQ(pulse["frequency"], 0.0) << pulse.dump();  // XR_FREQUENCY_UNSPECIFIED
        EXPECT_EQ(pulse["result"], "XR_SUCCESS");
    }
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    EXPECT_EQ(frames_pulsed, (std::vector<int64_t>{2, 3, 4}));
    // Neither a grab nor its pulse prints anything, and with no accelerate scripted there are no
    // throttle lines either.
    EXPECT_EQ(frame_output(result), std::vector<std::string>{});
}

TEST(Throttle, OneLinePerFrameAndHandWithItsChangedFlag)
{
    // On the runtime's default views, so the whole output can be compared.
    auto accelerate = [](json left, json right) { return json{{"accelerate", {{"left", left}, {"right", right}}}}; };
    // Frames 0 and 1 hold the same values, so that the first line printed, on frame 1, carries
    // changed 0. A value of 0.0 prints no line, which is how the right hand stays silent on frame
    // 1 and the left hand on frame 4.
    json frames = {
        {{"from", 0}, {"to", 1}, {"actions", accelerate({{"value", 0.5}}, {{"value", 0.0}})}},
        {{"from", 2}, {"to", 3}, {"actions", accelerate({{"value", 0.7}}, {{"value", -0.25}})}},
        {{"frame", 4}, {"actions", accelerate({{"value", 0.0}}, {{"value", -0.25}})}},
        // The runtime's own flag wins over any guess from the values.
        {{"frame", 5}, {"actions", accelerate({{"value", 1.0}, {"changed", false}}, {{"value", -0.25}, {"changed", true}})}},
        // Inactive: no line, whatever value the runtime leaves in it.
        {{"frame", 6}, {"actions", accelerate(inactive_value(0.3), inactive_value(-0.6))}},
    };
    e2e::run_result result = e2e::run({.scenario = json{{"frames", frames}}});
    ASSERT_EQ(result.exit_status, 0) << result.describe();

    // Frame 0 runs before the session is focused: its throttle is
    // inactive, and the first line comes after the states that follow it.
    std::vector<std::string> defaults = e2e::default_run();
    // This is the head of the default report: all lines before the state first goes from 5 to 4.
    // The throttle lines belong right at this point.
    std::vector<std::string> session_end = e2e::default_run_before("EVENT: app->oxr.session app->oxr.state changed from 5 to 4");
    // By frame: one line for frame 1, two each for frames 2 and 3, one for frame 4, where the left
    // value is back at 0.0, and two for frame 5 with the scripted flags. Frame 6 adds none, which
    // makes eight.
    std::vector<std::string> frame_lines = {
        "Throttle value 0: changed 0: 0.500000",
        "Throttle value 0: changed 1: 0.700000",
        "Throttle value 1: changed 1: -0.250000",
        "Throttle value 0: changed 0: 0.700000",
        "Throttle value 1: changed 0: -0.250000",
        "Throttle value 1: changed 0: -0.250000",
        "Throttle value 0: changed 0: 1.000000",
        "Throttle value 1: changed 1: -0.250000",
    };
    std::vector<std::string> expected = e2e::concat(session_end, frame_lines);
    // The head is a prefix of the full default report, so its length is the index at which the
    // remainder starts. Head, throttle lines and remainder together form the whole expected
    // output.
    expected.insert(expected.end(), defaults.begin() + static_cast<long>(session_end.size()), defaults.end());
    EXPECT_TRUE(e2e::lines_match(result.out, expected));
    EXPECT_TRUE(result.calls("xrApplyHapticFeedback").empty());
}

TEST(Poses, InactivePoseIsNotLocatedAndReportsNothing)
{
    json grip = {{"pose", {{"position", {-0.2, 1.1, -0.4}}}}};
    json frames = {
        {{"from", 0}, {"to", 1}, {"actions", {{"handpose", {{"left", grip}}}, {"aim", {{"right", grip}}}}}},
        {{"from", 2}, {"to", 3}, {"actions", {{"handpose", {{"left", {{"active", false}}}}}, {"aim", {{"right", grip}}}}}},
        {{"frame", 4}, {"actions", {{"handpose", {{"left", grip}}}, {"aim", {{"right", grip}}}}}},
    };
    // Six frames run but the script ends with frame 4. On frame 5 no pose is active, so the lists
    // of located frames below must stop at 4.
    e2e::run_result result = e2e::run({.scenario = short_session(6, {{"frames", frames}})});
    ASSERT_EQ(result.exit_status, 0) << result.describe();

    // Frame 0 runs before the session is focused: nothing is active there.
    EXPECT_EQ(frames_locating(result, action_space(result, "handpose", left_hand)), (std::vector<int64_t>{1, 4}));
    // The right hand has an aim pose but no grip. It is still located on frames 1 to 4, yet brings
    // no diagnostic, because the renderer's complaint is about a valid hand lacking its aim and
    // not the reverse.
    EXPECT_EQ(frames_locating(result, action_space(result, "aim", right_hand)), (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_TRUE(frames_locating(result, action_space(result, "handpose", right_hand)).empty());
    EXPECT_TRUE(frames_locating(result, action_space(result, "aim", left_hand)).empty());
    // The left hand is valid without an aim pose on frames 1 and 4 only.
    EXPECT_EQ(frame_output(result), per_view({"Hand location 0 valid but not aim location"}, 4));
}

TEST(Poses, LocatedInThePlaySpaceAtTheDisplayTimeWithVelocitiesOnlyWhenAsked)
{
    json grip = {{"pose", {{"position", {0.2, 1.1, -0.4}}}}};
    // An entry without frame numbers applies to the whole run.
    json frames = {{{"actions", {{"handpose", {{"left", grip}, {"right", grip}}}, {"aim", {{"left", grip}, {"right", grip}}}}}}};
    for (bool velocities : {false, true}) {
        std::vector<std::string> args;
        if (velocities)
            args.push_back("--velocities");
        e2e::run_result result = e2e::run({.args = args, .scenario = short_session(3, {{"frames", frames}})});
        ASSERT_EQ(result.exit_status, 0) << result.describe();
        std::vector<int64_t> times = display_times(result);
        std::vector<json> located = result.calls("xrLocateSpace");
        // Both poses of both hands, every frame but frame 0, which runs
        // before the session is focused.
        ASSERT_EQ(located.size(), 4 * (times.size() - 1)) << velocities;
        for (size_t i = 0; i < located.size(); i++) {
            EXPECT_EQ(located[i]["baseSpace"], play_space(result));
            // Four locations belong to one frame and frame 0 has none, so entries 0 to 3 carry the
            // time of frame 1 and entries 4 to 7 that of frame 2.
            EXPECT_EQ(located[i]["time"], times[i / 4 + 1]);
            // The log holds a flag for whether velocity was requested with the location, so it is
            // compared directly with the loop's option.
            EXPECT_EQ(located[i]["velocity"], velocities) << located[i].dump();
        }
        // Within a frame the left hand comes first, and for either hand the grip before the aim.
        // The numbered faults of the failure cases further down count on this order.
        EXPECT_EQ(located[0]["space"], action_space(result, "handpose", left_hand));
        EXPECT_EQ(located[1]["space"], action_space(result, "aim", left_hand));
        EXPECT_EQ(located[2]["space"], action_space(result, "handpose", right_hand));
        EXPECT_EQ(located[3]["space"], action_space(result, "aim", right_hand));
    }
}

// A failed call of the input block: its messages, and the frames go on to
// a normal end.
struct frame_failure {
    const char* fault;
    // All that the frames may print, in order. A message repeated on a later frame would make the
    // comparison fail, so this also shows that one failed call has no lasting effect.
    std::vector<std::string> lines;
};

void PrintTo(const frame_failure& c, std::ostream* os)
{
    *os << c.fault;
}

class InputFailure : public testing::TestWithParam<frame_failure> {};

// Every action active and quiet: valid poses with aim, grab at the
// threshold, no throttle; a grab above it on the left from frame 2.
json quiet_input()
{
    json pose = {{"pose", {{"position", {0.0, 1.0, -0.5}}}}};
    json both = {{"left", pose}, {"right", pose}};
    json values = {{"left", {{"value", 0.0}}}, {"right", {{"value", 0.0}}}};
    // The second entry changes the left grab alone and has no end, so it holds through frame 3. It
    // is there so that a haptic pulse goes out at all; without it the haptic fault would have no
    // call to hit.
    json frames = {
        {{"actions", {{"handpose", both}, {"aim", both}, {"grabobjectfloat", values}, {"accelerate", values}}}},
        {{"from", 2}, {"actions", {{"grabobjectfloat", {{"left", {{"value", 0.9}}}}}}}},
    };
    return short_session(4, {{"frames", frames}});
}

TEST_P(InputFailure, IsReportedAndTheFrameGoesOn)
{
    const frame_failure& c = GetParam();
    e2e::run_result result = e2e::run({.scenario = quiet_input(), .fault = c.fault});
    EXPECT_TRUE(ran_to_the_end(result, 4));
    EXPECT_EQ(frame_output(result), c.lines);
    // Every read of every frame is still made.
    EXPECT_EQ(result.calls("xrGetActionStatePose").size(), 16u);
    EXPECT_EQ(result.calls("xrGetActionStateFloat").size(), 16u);
    EXPECT_EQ(result.calls("xrLocateHandJointsEXT").size(), 8u);
}

// The numbers in the faults count calls over the whole run. Pose query 1 falls on frame 0, where
// nothing is active, so the renderer adds no line. Locations start with frame 1, so number 1 is
// its left grip and number 4 its right aim. When the grip itself is lost the aim complaint stays
// away, since the hand is then not valid. The first haptic pulse is on frame 2.
const std::vector<frame_failure> input_failures = {
    {"xrSyncActions@2=XR_ERROR_RUNTIME_FAILURE", {"failed to sync actions! [XR_ERROR_RUNTIME_FAILURE]"}},
    {"xrGetActionStatePose@1=XR_ERROR_RUNTIME_FAILURE",
     {"Failed to get action state pose [XR_ERROR_RUNTIME_FAILURE]", "Failed to get hand pose action data for hand 0"}},
    // A hand without its aim pose this frame: the renderer says so in each
    // view. (Frame 0, before the session is focused, has no active pose:
    // the eighth query is frame 1's right aim.)
    {"xrGetActionStatePose@8=XR_ERROR_HANDLE_INVALID",
     {"Failed to get action state pose [XR_ERROR_HANDLE_INVALID]", "Failed to get aim pose action data for hand 1",
      "Hand location 1 valid but not aim location", "Hand location 1 valid but not aim location"}},
    {"xrGetActionStateFloat@1=XR_ERROR_RUNTIME_FAILURE",
     {"Failed to get float [XR_ERROR_RUNTIME_FAILURE]", "Failed to get grab action data for hand 0"}},
    {"xrGetActionStateFloat@8=XR_ERROR_RUNTIME_FAILURE",
     {"Failed to get float [XR_ERROR_RUNTIME_FAILURE]", "Failed to get accelerate action data for hand 1"}},
    {"xrLocateSpace@1=XR_ERROR_TIME_INVALID",
     {"Failed to locate hand space [XR_ERROR_TIME_INVALID]", "Failed to get hand pose action data for hand 0"}},
    {"xrLocateSpace@4=XR_ERROR_RUNTIME_FAILURE",
     {"Failed to locate hand space [XR_ERROR_RUNTIME_FAILURE]", "Failed to get aim pose action data for hand 1",
      "Hand location 1 valid but not aim location", "Hand location 1 valid but not aim location"}},
    {"xrApplyHapticFeedback@1=XR_ERROR_RUNTIME_FAILURE", {"failed to apply haptic feedback! [XR_ERROR_RUNTIME_FAILURE]"}},
};

INSTANTIATE_TEST_SUITE_P(PerFrame, InputFailure, testing::ValuesIn(input_failures));

TEST(Input, FailedSyncStillReadsEveryActionOfThatFrame)
{
    // The second sync belongs to frame 1. The failure cases above check the totals over the run;
    // here the reads are tied to the very frame whose sync failed.
    e2e::run_result result = e2e::run({.scenario = quiet_input(), .fault = "xrSyncActions@2=XR_ERROR_RUNTIME_FAILURE"});
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    std::vector<framed_call> floats = calls_in_frames(result, "xrGetActionStateFloat");
    // Four reads are grab and accelerate for both hands.
    EXPECT_EQ(std::count_if(floats.begin(), floats.end(), [](const framed_call& c) { return c.frame == 1; }), 4);
    // The pulse of frame 2 and 3 still goes out.
    EXPECT_EQ(frames_of(calls_in_frames(result, "xrApplyHapticFeedback")), (std::vector<int64_t>{2, 3}));
}

}  // namespace
