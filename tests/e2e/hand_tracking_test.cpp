// Hand tracking on the scripted runtime: trackers only where the system
// tracks hands, joints located every frame for each hand, velocities only
// when asked, and failures with their outcomes.
#include "expected_output.h"
#include "harness.h"
#include "input_support.h"

#include <string>
#include <vector>

namespace {

using e2e::json;
using namespace input_e2e;

// Checks creation from two sides: the lines the program prints and the calls the runtime logs. The
// two could disagree, so neither stands in for the other.
TEST(HandTracking, TrackersForBothHandsAreCreatedWithTheDefaultJointSet)
{
    e2e::run_result result = e2e::run({.scenario = short_session(1)});
    ASSERT_EQ(result.exit_status, 0) << result.describe();
    // These lines must be consecutive, so this also pins tracker creation between the last input
    // line and the shader compilation. The entry with "~" is a regular expression for the whole
    // line, hence the escaped parentheses.
    EXPECT_TRUE(e2e::contains_lines(result.out, {"~0x[0-9a-f]+ \\(1\\): /user/hand/right/input/aim/pose",
                                                 "Created hand tracker 0", "Created hand tracker 1",
                                                 "Successfully compiled vertex shader!"}));
    std::vector<json> trackers = result.calls("xrCreateHandTrackerEXT");
    // Fatal on a mismatch, because the entries are indexed right below.
    ASSERT_EQ(trackers.size(), 2u);
    EXPECT_EQ(trackers[0]["hand"], "left");
    EXPECT_EQ(trackers[1]["hand"], "right");
    for (const json& tracker : trackers) {
        EXPECT_EQ(tracker["handJointSet"], 0) << tracker.dump();  // XR_HAND_JOINT_SET_DEFAULT_EXT
        EXPECT_EQ(tracker["session"], result.calls("xrCreateSession")[0]["handle"]);
    }
}

// Support has two conditions, the extension and the system's own property. Each case takes away
// one of them, and either must be enough to prevent both creation and location.
TEST(HandTracking, NoTrackerWithoutSupport)
{
    struct support_case {
        const char* what;
        json scenario;
    };
    json without_extension = short_session(3);
    // Replaces the whole extension list with one that lacks XR_EXT_hand_tracking;
    // XR_EXT_hand_interaction is a separate extension and does not provide trackers.
    without_extension["extensions"] = {"XR_KHR_opengl_enable", "XR_KHR_composition_layer_depth",
                                       "XR_EXT_hand_interaction", "XR_MNDX_xdev_space"};
    json without_system_support = short_session(3);
    without_system_support["system"] = {{"hand_tracking", false}};
    for (const support_case& c : {support_case{"no extension", without_extension},
                                  support_case{"system without hand tracking", without_system_support}}) {
        // The velocity option is passed although no tracker exists to use it, so the run also
        // shows that the option alone neither causes a locate call nor stops the three frames.
        e2e::run_result result = e2e::run({.args = {"--jointvelocities"}, .scenario = c.scenario});
        EXPECT_TRUE(ran_to_the_end(result, 3)) << c.what;
        EXPECT_EQ(result.out.find("Created hand tracker"), std::string::npos) << c.what;
        EXPECT_TRUE(result.calls("xrCreateHandTrackerEXT").empty()) << c.what;
        EXPECT_TRUE(result.calls("xrLocateHandJointsEXT").empty()) << c.what;
    }
}

TEST(HandTracking, JointsAreLocatedEveryFrameLeftThenRightWithVelocitiesOnlyUnderTheOption)
{
    for (bool velocities : {false, true}) {
        std::vector<std::string> args;
        if (velocities)
            args.push_back("--jointvelocities");
        e2e::run_result result = e2e::run({.args = args, .scenario = short_session(4)});
        ASSERT_EQ(result.exit_status, 0) << result.describe();
        std::vector<int64_t> times = display_times(result);
        ASSERT_EQ(times.size(), 4u);
        std::vector<framed_call> located = calls_in_frames(result, "xrLocateHandJointsEXT");
        // Four frames with two hands each give eight calls. The fixed count also keeps i / 2
        // within the four display times.
        ASSERT_EQ(located.size(), 8u) << velocities;
        std::vector<json> trackers = result.calls("xrCreateHandTrackerEXT");
        for (size_t i = 0; i < located.size(); i++) {
            const json& call = located[i].call;
            // Calls alternate left and right within a frame, so i / 2 is the frame and i % 2 the
            // hand: call 5 belongs to frame 2, uses the right tracker and takes times[2].
            EXPECT_EQ(located[i].frame, static_cast<int64_t>(i / 2));
            EXPECT_EQ(call["handTracker"], trackers[i % 2]["handle"]);
            EXPECT_EQ(call["hand"], i % 2 == 0 ? "left" : "right");
            EXPECT_EQ(call["baseSpace"], play_space(result));
            EXPECT_EQ(call["time"], times[i / 2]);
            EXPECT_EQ(call["velocities"], velocities) << call.dump();
            EXPECT_EQ(call["result"], "XR_SUCCESS");
        }
    }
}

TEST(HandTracking, LocateFailureIsReportedAndTheFrameGoesOn)
{
    // The fault hits the third locate call. Frame 0 makes calls 1 and 2, so this is the left hand
    // of frame 1.
    e2e::run_result result =
        e2e::run({.scenario = short_session(3), .fault = "xrLocateHandJointsEXT@3=XR_ERROR_RUNTIME_FAILURE"});
    EXPECT_TRUE(ran_to_the_end(result, 3));
    EXPECT_EQ(frame_output(result), std::vector<std::string>{"failed to locate hand joints! [XR_ERROR_RUNTIME_FAILURE]"});
    // The right hand of the same frame and every later frame are still located.
    EXPECT_EQ(frames_of(calls_in_frames(result, "xrLocateHandJointsEXT")), (std::vector<int64_t>{0, 0, 1, 1, 2, 2}));
}

TEST(HandTracking, TrackerCreationFailureStopsStartup)
{
    struct creation_case {
        const char* fault;
        std::vector<std::string> tail;
        size_t attempts;
    };
    // In the second case the left tracker succeeds first, so its line precedes the error and two
    // attempts are logged; in the first case the right hand is never tried.
    const std::vector<creation_case> cases = {
        {"xrCreateHandTrackerEXT@1=XR_ERROR_RUNTIME_FAILURE",
         {"Failed to create hand tracker 0 [XR_ERROR_RUNTIME_FAILURE]"}, 1},
        {"xrCreateHandTrackerEXT@2=XR_ERROR_LIMIT_REACHED",
         {"Created hand tracker 0", "Failed to create hand tracker 1 [XR_ERROR_LIMIT_REACHED]"}, 2},
    };
    for (const creation_case& c : cases) {
        e2e::run_result result = e2e::run({.fault = c.fault});
        EXPECT_EQ(result.exit_status, 1) << c.fault << result.describe();
        // Compares the entire output: the default run up to the first tracker line, then the
        // case's tail, so anything printed after the error fails the test.
        EXPECT_TRUE(e2e::lines_match(result.out, e2e::concat(e2e::default_run_before("Created hand tracker 0"), c.tail)))
            << c.fault;
        EXPECT_EQ(result.calls("xrCreateHandTrackerEXT").size(), c.attempts) << c.fault;
        // Attaching the action sets is a later startup step, so its absence from the log shows
        // that startup really ended at the tracker.
        EXPECT_TRUE(result.calls("xrAttachSessionActionSets").empty()) << c.fault;
    }
}

}  // namespace
