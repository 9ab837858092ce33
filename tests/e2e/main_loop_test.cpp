// The main loop on the scripted runtime: every runtime event's line, the
// session's states and what each pass does with them, the desktop window's
// exit requests, the failures that end the loop or the process, and the
// cleanup.
#include "build_paths.h"
#include "expected_output.h"
#include "harness.h"
#include "loop_support.h"
#include "private_display.h"

#include <openxr/openxr.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::json;
using namespace loop_e2e;

// Joins groups of lines into one list, in order, so that an expectation can mix ready-made groups
// such as session_end_lines() with lines written out in the test.
std::vector<std::string> lines_of(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> lines;
    for (const auto& part : parts)
        lines.insert(lines.end(), part.begin(), part.end());
    return lines;
}

// Takes the event by value and adds the frame at whose wait the runtime queues it. Events given
// the same frame are delivered in the order of the scenario's list, which the tests with two
// events at one frame depend on.
json event_at_frame(int frame, json event)
{
    event["at_frame"] = frame;
    return event;
}

// The pass that follows the one that ran frame `frame`: the first to see
// the events queued at that frame's wait.
const loop_pass* pass_after_frame(const std::vector<loop_pass>& passes, int frame)
{
    // Stops one short of the end because the answer is the pass after the match; a frame run in
    // the last pass gives null, as does a frame that was not run. Writing i + 1 < size() also
    // keeps an empty list from wrapping around. A wait logged without a frame number counts as -1
    // and matches no real frame.
    for (size_t i = 0; i + 1 < passes.size(); i++) {
        for (const json& call : passes[i].calls) {
            if (call["call"] == "xrWaitFrame" && call.value("frame", -1) == frame)
                return &passes[i + 1];
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- events

TEST(Events, EveryTypePrintsItsLine)
{
    json events = json::array();
    // All nine events are queued at frame 1, so a single pass reads them in this order. The
    // numeric type 1000999999 stands for an event the program has no case for.
    for (json event : {json{{"type", "events_lost"}, {"lost_event_count", 4}},
                       json{{"type", "reference_space_change_pending"}}, json{{"type", "perf_settings"}},
                       json{{"type", "visibility_mask_changed"}},
                       json{{"type", "user_presence_changed"}, {"is_user_present", true}},
                       json{{"type", "user_presence_changed"}, {"is_user_present", false}},
                       json{{"type", "display_refresh_rate_changed"}, {"from", 90}, {"to", 120}},
                       json{{"type", 1000999999}}, json{{"type", "interaction_profile_changed"}}})
        events.push_back(event_at_frame(1, event));
    e2e::run_result result = e2e::run({.scenario = short_session(3, {{"events", events}})});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    // The refresh rate event takes the same path as the unknown type and prints its number,
    // 1000101000. The one profile event gives three lines, its own and one for each hand, and both
    // hands are unbound because the scenario sets no profiles.
    EXPECT_TRUE(e2e::lines_match(loop_lines(result),
                                 lines_of({session_start_lines(),
                                           {"EVENT: 4 events data lost!", "EVENT: reference space change pending!",
                                            "EVENT: perf settings!", "EVENT: visibility mask changed!!",
                                            "EVENT: user presence changed!!",
                                            "Event: user presence changed: isUserPresent=true",
                                            "EVENT: user presence changed!!",
                                            "Event: user presence changed: isUserPresent=false",
                                            "Unhandled event type 1000101000", "Unhandled event type 1000999999",
                                            "EVENT: interaction profile changed!",
                                            "Event: Interaction profile changed for 0: [UNBOUND]",
                                            "Event: Interaction profile changed for 1: [UNBOUND]"},
                                           session_end_lines()})));
    // Events change nothing: every frame is still run and ended.
    EXPECT_EQ(call_count(result, "xrEndFrame"), 3u);
}

// The bindings appear from frame 2 on, and that change is what makes the runtime send the event. A
// null profile for the right hand is a successful query with no path, which prints as [UNBOUND]
// and not as a failure.
TEST(Events, InteractionProfileChangeWithOneHandUnbound)
{
    json frames = {{{"from", 2},
                    {"interaction_profiles", {{"left", "/interaction_profiles/khr/simple_controller"}, {"right", nullptr}}}}};
    e2e::run_result result = e2e::run({.scenario = short_session(4, {{"frames", frames}})});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_TRUE(e2e::contains_lines(result.out,
                                    {"EVENT: interaction profile changed!",
                                     "Event: Interaction profile changed for 0: /interaction_profiles/khr/simple_controller",
                                     "Event: Interaction profile changed for 1: [UNBOUND]"}));
    std::vector<json> queries = result.calls("xrGetCurrentInteractionProfile");
    // Exactly two queries show that one event arrived and that each hand was asked once, the left
    // as 0 and the right as 1. The ASSERT also guards the two index accesses below.
    ASSERT_EQ(queries.size(), 2u) << result.describe();
    EXPECT_EQ(queries[0]["topLevelUserPath"], "/user/hand/left");
    EXPECT_EQ(queries[1]["topLevelUserPath"], "/user/hand/right");
}

// Each hand takes two calls, the profile query and then the conversion of its path to text. The
// cases fail one or the other for a single hand and expect the other hand's line to be printed as
// usual.
TEST(Events, FailedProfileQuerySkipsOnlyThatHand)
{
    struct query_case {
        const char* fault;
        std::vector<std::string> lines;
    };
    // The number after @ picks the call that fails: with the left hand asked first, query 1 is
    // hand 0 and query 2 is hand 1. In the last case the step from 5 to 4 belongs to the session's
    // normal end, so even XR_ERROR_SESSION_LOST from this query does not stop the loop.
    const std::vector<query_case> cases = {
        {"xrGetCurrentInteractionProfile@1=XR_ERROR_RUNTIME_FAILURE",
         {"EVENT: interaction profile changed!", "Failed to get interaction profile for 0 [XR_ERROR_RUNTIME_FAILURE]",
          "Event: Interaction profile changed for 1: /interaction_profiles/khr/simple_controller"}},
        {"xrPathToString@1=XR_ERROR_PATH_INVALID",
         {"EVENT: interaction profile changed!",
          "Failed to get interaction profile path str for 0 [XR_ERROR_PATH_INVALID]",
          "Event: Interaction profile changed for 1: /interaction_profiles/khr/simple_controller"}},
        {"xrGetCurrentInteractionProfile@2=XR_ERROR_SESSION_LOST",
         {"EVENT: interaction profile changed!",
          "Event: Interaction profile changed for 0: /interaction_profiles/khr/simple_controller",
          "Failed to get interaction profile for 1 [XR_ERROR_SESSION_LOST]", state_line(5, 4)}},
    };
    json profiles = {{"left", "/interaction_profiles/khr/simple_controller"},
                     {"right", "/interaction_profiles/khr/simple_controller"}};
    for (const query_case& c : cases) {
        e2e::run_result result = e2e::run(
            {.scenario = short_session(4, {{"frames", {{{"from", 1}, {"interaction_profiles", profiles}}}}}),
             .fault = c.fault});
        EXPECT_EQ(result.exit_status, 0) << c.fault << result.describe();
        EXPECT_TRUE(e2e::contains_lines(result.out, c.lines)) << c.fault;
        // All four frames are still ended, so a failed query costs no frame.
        EXPECT_EQ(call_count(result, "xrEndFrame"), 4u) << c.fault;
    }
}

// ---------------------------------------------------------------- session states

TEST(SessionStates, IdleAndReadyInOnePassBeginTheSessionAndRunAFrame)
{
    // Without the states after begin, the first pass delivers IDLE and READY only.
    e2e::run_result result =
        e2e::run({.scenario = short_session(2, {{"session", {{"states_after_begin", json::array()}}}})});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    std::vector<loop_pass> passes = loop_passes(result);
    ASSERT_FALSE(passes.empty()) << result.describe();
    // Both states in the first pass mean that the loop kept polling after IDLE until the queue was
    // empty, and did not stop at the first event.
    EXPECT_EQ(passes[0].states(), (std::vector<std::string>{"XR_SESSION_STATE_IDLE", "XR_SESSION_STATE_READY"}));
    EXPECT_EQ(passes[0].count("xrBeginSession"), 1u);
    EXPECT_TRUE(passes[0].ran_frame());
    // With no states after the begin, the session stays in READY (2) while its frames run. The
    // stop therefore goes straight from 2 to 6, without the usual steps down through 5, 4 and 3.
    EXPECT_TRUE(e2e::lines_match(loop_lines(result),
                                 {state_line(0, 1), state_line(1, 2), "Session started!",
                                  "EVENT: user presence changed!!", "Event: user presence changed: isUserPresent=true",
                                  "Creating Quad texture", state_line(2, 6), state_line(6, 1), state_line(1, 8),
                                  "Cleaned up!"}));
    // front() on the right is evaluated only when the expectation fails, and then the list has at
    // least one entry.
    EXPECT_TRUE(result.violations().empty()) << result.violations().front().dump();
}

// A second READY changes the recorded state but must not lead to a second xrBeginSession, which
// the runtime would refuse for a running session. READY still lets the pass run its frame.
TEST(SessionStates, ReadyWhileRunningBeginsNothingAndRunsTheFrame)
{
    json events = {event_at_frame(2, {{"type", "session_state"}, {"state", "READY"}})};
    e2e::run_result result = e2e::run({.scenario = short_session(4, {{"events", events}})});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_EQ(call_count(result, "xrBeginSession"), 1u);
    std::vector<loop_pass> passes = loop_passes(result);
    // The count is zero-based, so 1 asks for the second READY; the first is the one that began the
    // session.
    const loop_pass* ready_again = pass_delivering(passes, "XR_SESSION_STATE_READY", 1);
    ASSERT_NE(ready_again, nullptr) << result.describe();
    EXPECT_TRUE(ready_again->ran_frame());
    // The state goes from 5 to 2 and stays there, so session_end_lines(2) skips its downward steps
    // and starts with the change from 2 to 6.
    EXPECT_TRUE(e2e::lines_match(loop_lines(result), lines_of({session_start_lines(), {state_line(5, 2)},
                                                               session_end_lines(2)})));
}

// A STOPPING that comes before any begin must not call xrEndSession, since there is no running
// session to end. The state is still recorded, and a later READY begins the session as usual.
TEST(SessionStates, StoppingWhileNotRunningEndsNothing)
{
    // Poll 1 gives IDLE and poll 2 finds the queue empty; the next pass
    // polls STOPPING, the one after READY.
    json scenario = short_session(2, {{"session", {{"states_after_create", {"IDLE"}}}},
                                      {"events", {{{"at_poll", 3}, {"type", "session_state"}, {"state", "STOPPING"}},
                                                  {{"at_poll", 5}, {"type", "session_state"}, {"state", "READY"}}}}});
    e2e::run_result result = e2e::run({.scenario = scenario});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    std::vector<loop_pass> passes = loop_passes(result);
    ASSERT_GE(passes.size(), 3u) << result.describe();
    // Polls 1 and 2 make up pass 0, polls 3 and 4 pass 1, and poll 5 opens pass 2. Poll 4 is the
    // one that finds the queue empty after STOPPING.
    EXPECT_EQ(passes[1].states(), std::vector<std::string>{"XR_SESSION_STATE_STOPPING"});
    // No calls besides the polls means neither an xrEndSession nor a frame in this pass.
    EXPECT_EQ(passes[1].calls.size(), 0u) << passes[1].calls.front().dump();
    EXPECT_EQ(passes[2].count("xrBeginSession"), 1u);
    // The one xrEndSession is the normal one at the end.
    EXPECT_EQ(call_count(result, "xrEndSession"), 1u);
    EXPECT_TRUE(e2e::lines_match(loop_lines(result),
                                 lines_of({{state_line(0, 1), state_line(1, 6), state_line(6, 2), "Session started!",
                                            "EVENT: user presence changed!!",
                                            "Event: user presence changed: isUserPresent=true", "Creating Quad texture",
                                            state_line(2, 3), state_line(3, 4), state_line(4, 5)},
                                           session_end_lines()})));
}

// Covers the gap between xrEndSession and the IDLE that normally follows it. The failed wait is an
// ordinary way out of the loop here: its line is printed, the cleanup runs, and the exit status is
// 0.
TEST(SessionStates, StoppedSessionWithoutIdleRunsOneFrameWhoseWaitEndsTheLoop)
{
    // IDLE and EXITING come only two polls after xrEndSession: the pass after
    // STOPPING sees no state change and runs a frame on the stopped session.
    e2e::run_result result =
        e2e::run({.scenario = short_session(3, {{"session", {{"end_states_delay_polls", 2}}}})});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_TRUE(e2e::lines_match(loop_lines(result),
                                 lines_of({session_start_lines(),
                                           {state_line(5, 4), state_line(4, 3), state_line(3, 6),
                                            "xrWaitFrame() was not successful, exiting... [XR_ERROR_SESSION_NOT_RUNNING]",
                                            "Cleaned up!"}})));
    std::vector<loop_pass> passes = loop_passes(result);
    // The pointer refers into passes, so that vector must stay alive and unchanged while it is
    // used, also for the comparison with stopping + 1 below.
    const loop_pass* stopping = pass_delivering(passes, "XR_SESSION_STATE_STOPPING");
    ASSERT_NE(stopping, nullptr) << result.describe();
    EXPECT_EQ(stopping->count("xrEndSession"), 1u);
    EXPECT_FALSE(stopping->ran_frame());
    const loop_pass& last = passes.back();
    // Both addresses lie in the same vector, so this says that exactly one pass followed the one
    // that read STOPPING.
    EXPECT_EQ(&last, stopping + 1);
    EXPECT_TRUE(last.states().empty());
    ASSERT_EQ(last.count("xrWaitFrame"), 1u);
    EXPECT_EQ(result.calls("xrWaitFrame").back()["result"], "XR_ERROR_SESSION_NOT_RUNNING");
    // Calls made after the loop has ended are listed with its last pass, which is why the
    // cleanup's xrDestroyInstance shows up here.
    EXPECT_EQ(last.calls.back()["call"], "xrDestroyInstance");
    // The program destroys the session when it reads EXITING, and this run ends before that event
    // arrives. The session goes with its instance instead.
    EXPECT_EQ(call_count(result, "xrDestroySession"), 0u);
}

// Two state events delivered in one pass while the session runs: the last
// one decides whether the pass runs a frame.
TEST(SessionStates, LastStateEventOfAPassDecidesTheFrame)
{
    // The states are json because a case may give a name or a bare number such as 99. The printed
    // numbers are what the program shows for the two states, and frame tells whether the pass that
    // reads both should run one.
    struct pair_case {
        json first;
        json second;
        int printed_first;
        int printed_second;
        bool frame;
    };
    // Each pair starts from FOCUSED (5). IDLE then FOCUSED prints 5 to 1 and 1 to 5 and runs a
    // frame, while the reverse order ends on IDLE and runs none. UNKNOWN and the enumeration's
    // maximum turn the frame off, unlike 99, which leaves the choice of the first event in force.
    const std::vector<pair_case> cases = {
        {"IDLE", "FOCUSED", 1, 5, true},
        {"FOCUSED", "IDLE", 5, 1, false},
        {"VISIBLE", "SYNCHRONIZED", 4, 3, true},
        {"SYNCHRONIZED", "VISIBLE", 3, 4, true},
        {"FOCUSED", "UNKNOWN", 5, 0, false},
        {"FOCUSED", "XR_SESSION_STATE_MAX_ENUM", 5, 0x7FFFFFFF, false},
        // A value outside the enumeration leaves the decision as it was.
        {"IDLE", 99, 1, 99, false},
        {"FOCUSED", 99, 5, 99, true},
    };
    for (const pair_case& c : cases) {
        std::string what = c.first.dump() + " then " + c.second.dump();
        // The session is brought back to FOCUSED a frame later.
        json events = {event_at_frame(2, {{"type", "session_state"}, {"state", c.first}}),
                       event_at_frame(2, {{"type", "session_state"}, {"state", c.second}}),
                       event_at_frame(3, {{"type", "session_state"}, {"state", "FOCUSED"}})};
        // A pair that holds back the frame does so for one pass only: the next pass reads no state
        // event and runs frame 3, at whose wait the FOCUSED event is queued. Without that the
        // session could not reach its fifth frame and its normal end.
        e2e::run_result result = e2e::run({.scenario = short_session(5, {{"events", events}})});
        EXPECT_EQ(result.exit_status, 0) << what << result.describe();
        std::vector<loop_pass> passes = loop_passes(result);
        // Both events are queued at frame 2's wait, so the pass that ran frame 2 had already done
        // its polling and the next one reads them.
        const loop_pass* pass = pass_after_frame(passes, 2);
        ASSERT_NE(pass, nullptr) << what << result.describe();
        EXPECT_EQ(pass->polls.size(), 3u) << what;  // the two events and the empty queue
        EXPECT_EQ(pass->ran_frame(), c.frame) << what;
        EXPECT_TRUE(e2e::contains_lines(result.out, {state_line(5, c.printed_first),
                                                     state_line(c.printed_first, c.printed_second)}))
            << what;
        // Nothing else happens to the session.
        EXPECT_EQ(call_count(result, "xrBeginSession"), 1u) << what;
        EXPECT_EQ(call_count(result, "xrEndSession"), 1u) << what;
        EXPECT_EQ(call_count(result, "xrDestroySession"), 1u) << what;
    }
}

// ---------------------------------------------------------------- the loop's ends

TEST(MainLoop, InstanceLossPendingEndsTheLoopThroughCleanup)
{
    // The second event is bait: it sits in the queue behind the loss, and its line would appear in
    // the output if the program went on polling.
    json events = {event_at_frame(2, {{"type", "instance_loss_pending"}, {"time", 123456789}}),
                   event_at_frame(2, {{"type", "events_lost"}, {"lost_event_count", 7}})};
    e2e::run_result result = e2e::run({.scenario = short_session(10, {{"events", events}})});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_TRUE(e2e::lines_match(
        loop_lines(result),
        lines_of({session_start_lines(),
                  {"EVENT: app->oxr.instance loss pending at 123456789! Destroying app->oxr.instance.", "Cleaned up!"}})));
    // Polling stops at the loss: the queued event after it is never read,
    // and no frame follows.
    std::vector<loop_pass> passes = loop_passes(result);
    ASSERT_FALSE(passes.empty());
    const loop_pass& last = passes.back();
    // A pass normally ends its polls with one that finds the queue empty. A single poll, and that
    // one the loss event, shows that the loop left at once.
    ASSERT_EQ(last.polls.size(), 1u) << result.describe();
    EXPECT_EQ(last.polls[0]["eventType"], "XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING");
    EXPECT_FALSE(last.ran_frame());
    // Frames 0, 1 and 2 were waited for, out of the ten the scenario allows.
    EXPECT_EQ(call_count(result, "xrWaitFrame"), 3u);
    // The session is not destroyed by a call of its own on this path; destroying the instance
    // takes its child handles with it.
    EXPECT_EQ(call_count(result, "xrDestroySession"), 0u);
    EXPECT_EQ(call_count(result, "xrDestroyInstance"), 1u);
}

// EXITING and LOSS_PENDING destroy the session and end the loop, but only
// after the pass has drained the queue: the event behind them is still read.
TEST(MainLoop, ExitingAndLossPendingDestroyTheSessionAndThePassDrainsTheQueue)
{
    // number is the value the program prints for the state, so EXITING is expected as "from 5 to
    // 8" and LOSS_PENDING as "from 5 to 7".
    struct end_case {
        const char* state;
        int number;
    };
    for (const end_case& c : {end_case{"EXITING", 8}, end_case{"LOSS_PENDING", 7}}) {
        json events = {event_at_frame(2, {{"type", "session_state"}, {"state", c.state}}),
                       event_at_frame(2, {{"type", "events_lost"}, {"lost_event_count", 7}})};
        e2e::run_result result = e2e::run({.scenario = short_session(10, {{"events", events}})});
        EXPECT_EQ(result.exit_status, 0) << c.state << result.describe();
        // The 7 in the second line is the lost event count from the scenario and has nothing to do
        // with the state number 7 of LOSS_PENDING. Its place after the state line shows that the
        // queue was read on.
        std::vector<std::string> end = {state_line(5, c.number), "EVENT: 7 events data lost!", "Cleaned up!"};
        EXPECT_TRUE(e2e::lines_match(loop_lines(result), lines_of({session_start_lines(), end}))) << c.state;
        std::vector<loop_pass> passes = loop_passes(result);
        ASSERT_FALSE(passes.empty()) << c.state;
        const loop_pass& last = passes.back();
        ASSERT_EQ(last.polls.size(), 3u) << c.state << result.describe();  // the state, the loss and the empty queue
        EXPECT_EQ(last.polls[1]["eventType"], "XR_TYPE_EVENT_DATA_EVENTS_LOST") << c.state;
        EXPECT_EQ(last.polls[2]["result"], "XR_EVENT_UNAVAILABLE") << c.state;
        EXPECT_FALSE(last.ran_frame()) << c.state;
        // xrDestroySession is called while the pass is still polling and xrDestroyInstance in the
        // cleanup after the loop. Both count as calls of this last pass, and nothing else may
        // stand between or after them.
        ASSERT_EQ(last.calls.size(), 2u) << c.state << result.describe();
        EXPECT_EQ(last.calls[0]["call"], "xrDestroySession") << c.state;
        EXPECT_EQ(last.calls[0]["session"], result.calls("xrCreateSession")[0]["handle"]) << c.state;
        EXPECT_EQ(last.calls[1]["call"], "xrDestroyInstance") << c.state;
        EXPECT_EQ(call_count(result, "xrWaitFrame"), 3u) << c.state;
        // The session is still running when the state arrives, yet it is destroyed without an
        // xrEndSession, because no STOPPING was delivered.
        EXPECT_EQ(call_count(result, "xrEndSession"), 0u) << c.state;
    }
}

// A failed poll ends the loop but not the process: the cleanup still runs and the exit status is
// 0, whichever error the runtime returned.
TEST(MainLoop, PollFailurePrintsItsLineAndCleansUp)
{
    // frames is how many frames were complete before the failing poll, so it is the expected count
    // of both xrWaitFrame and xrEndFrame. For poll 5 it is 1, since only frame 0 came before it.
    struct poll_case {
        const char* fault;
        size_t frames;
    };
    // Polls 1 to 4 deliver IDLE, READY and the user's presence and find the
    // queue empty; poll 5 is the first of the pass after frame 0, which
    // delivers the three states that follow the first frame; poll 9 the
    // first of the pass after frame 1.
    for (const poll_case& c : {poll_case{"xrPollEvent@1=XR_ERROR_RUNTIME_FAILURE", 0},
                               poll_case{"xrPollEvent@5=XR_ERROR_INSTANCE_LOST", 1},
                               poll_case{"xrPollEvent@9+=XR_ERROR_HANDLE_INVALID", 2}}) {
        e2e::run_result result = e2e::run({.scenario = short_session(10), .fault = c.fault});
        EXPECT_EQ(result.exit_status, 0) << c.fault << result.describe();
        std::vector<std::string> lines = result.out_lines();
        // The next check reads the line before the last one, so there must be at least two.
        ASSERT_GE(lines.size(), 2u) << c.fault;
        EXPECT_EQ(lines.end()[-2], "Failed to poll events!") << c.fault;
        EXPECT_EQ(lines.back(), "Cleaned up!") << c.fault;
        EXPECT_EQ(call_count(result, "xrEndFrame"), c.frames) << c.fault;
        EXPECT_EQ(call_count(result, "xrWaitFrame"), c.frames) << c.fault;
        EXPECT_EQ(call_count(result, "xrDestroyInstance"), 1u) << c.fault;
    }
}

TEST(MainLoop, EventBufferThatCannotBeAllocatedEndsTheLoopWithItsLine)
{
    // The allocator refuses the one buffer of an event; a sanitizer's
    // runtime lets the preloaded allocator in ahead of it.
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    // The refused request is written as count x size, here one block of sizeof(XrEventDataBuffer)
    // bytes. Taking the size from the header keeps the match exact, and other allocations of the
    // program are let through.
    e2e::run_result result = e2e::run(
        {.env = {{"LD_PRELOAD", build_paths::failing_calloc_library},
                 {"FAILING_CALLOC", "1x" + std::to_string(sizeof(XrEventDataBuffer))},
                 {"ASAN_OPTIONS", std::string(sanitizer_options ? sanitizer_options : "") + ":verify_asan_link_order=0"}}});
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_TRUE(e2e::lines_match(result.out, e2e::concat(e2e::default_run_before("EVENT: "),
                                                         {"Failed to allocate event buffer: count 1", "Cleaned up!"})));
    // The buffer is allocated before the first poll, so without it the runtime is not asked for
    // events at all. The instance already exists by then and is still destroyed.
    EXPECT_EQ(call_count(result, "xrPollEvent"), 0u);
    EXPECT_EQ(call_count(result, "xrDestroyInstance"), 1u);
}

// Unlike a failed poll or frame wait, a failed begin, end or destroy of the session leaves the
// process at once with status 1. The instance is not destroyed, and the error line is the last
// output.
TEST(MainLoop, SessionCallFailuresEndWithStatusOneAndNoCleanup)
{
    struct session_case {
        const char* fault;
        const char* line;
        const char* failed_call;
    };
    const std::vector<session_case> cases = {
        {"xrBeginSession=XR_ERROR_RUNTIME_FAILURE", "Failed to begin session! [XR_ERROR_RUNTIME_FAILURE]",
         "xrBeginSession"},
        {"xrEndSession=XR_ERROR_SESSION_NOT_STOPPING", "Failed to end app->oxr.session! [XR_ERROR_SESSION_NOT_STOPPING]",
         "xrEndSession"},
        {"xrDestroySession=XR_ERROR_HANDLE_INVALID", "Failed to destroy app->oxr.session! [XR_ERROR_HANDLE_INVALID]",
         "xrDestroySession"},
    };
    // A session of two frames passes through all three calls by itself: it begins on READY, ends
    // on STOPPING and is destroyed on EXITING. Each fault therefore strikes at a later point of
    // the same run.
    for (const session_case& c : cases) {
        e2e::run_result result = e2e::run({.scenario = short_session(2), .fault = c.fault});
        EXPECT_EQ(result.exit_status, 1) << c.fault << result.describe();
        std::vector<std::string> lines = result.out_lines();
        ASSERT_FALSE(lines.empty()) << c.fault;
        EXPECT_EQ(lines.back(), c.line) << c.fault;
        // The failed call is the program's last: no poll, frame or cleanup after it.
        std::vector<loop_pass> passes = loop_passes(result);
        ASSERT_FALSE(passes.empty()) << c.fault;
        const std::vector<json>& calls = passes.back().calls;
        // The program asks xrResultToString for the name of the error it prints, so that call can
        // follow the failed one in the log. It is left out here to make the failed call the last.
        std::vector<json> without_names;
        for (const json& call : calls) {
            if (call["call"] != "xrResultToString")
                without_names.push_back(call);
        }
        ASSERT_FALSE(without_names.empty()) << c.fault;
        EXPECT_EQ(without_names.back()["call"], c.failed_call) << c.fault;
        EXPECT_EQ(call_count(result, "xrDestroyInstance"), 0u) << c.fault;
    }
}

// ---------------------------------------------------------------- desktop events

// A session that runs until the user ends it.
json endless_session()
{
    // The null takes away the runtime's own end of the session. A test that uses this scenario has
    // to end the run itself, with Escape or by closing the window.
    return short_session(0, {{"end_after_frames", nullptr}});
}

// A refused exit request must leave the program able to ask again, so each press of Escape has to
// lead to a request of its own.
TEST(DesktopEvents, EscapePressedTwiceSendsTwoExitRequests)
{
    private_display display;
    ASSERT_TRUE(display.ready());
    // The first request is refused, so the session goes on until the second.
    e2e::run_result result = run_while(
        display, {.scenario = endless_session(), .fault = "xrRequestExitSession@1=XR_ERROR_RUNTIME_FAILURE"}, [&] {
            // A failed ASSERT inside this lambda returns from the lambda only, so the checks after
            // run_while are still carried out on whatever the run produced.
            Window window = display.wait_for_window("Velmora", std::chrono::seconds(15));
            ASSERT_NE(window, 0u);
            ASSERT_TRUE(display.wait_for_frames(window, 2, std::chrono::seconds(15)));
            EXPECT_TRUE(display.press_key(window, "Escape"));
            // The pause gives the program time to take the first key and have its request refused
            // before the second key arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(display.press_key(window, "Escape"));
        });
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    std::vector<json> requests = result.calls("xrRequestExitSession");
    ASSERT_EQ(requests.size(), 2u) << result.describe();
    EXPECT_EQ(requests[0]["result"], "XR_ERROR_RUNTIME_FAILURE");
    EXPECT_EQ(requests[1]["result"], "XR_SUCCESS");
    std::vector<std::string> lines = loop_lines(result);
    // Two lines show that the message is printed for each request, including the one the runtime
    // refused.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Requesting exit..."), 2) << result.out;
    EXPECT_TRUE(e2e::contains_lines(result.out, lines_of({{"Requesting exit..."}, session_end_lines()})));
}

TEST(DesktopEvents, OtherKeysRequestNothing)
{
    private_display display;
    ASSERT_TRUE(display.ready());
    // Set inside the lambda and compared with the call log after the run, so it has to outlive the
    // lambda and is captured by reference.
    int frames_after_keys = 0;
    e2e::run_result result = run_while(display, {.scenario = endless_session()}, [&] {
        Window window = display.wait_for_window("Velmora", std::chrono::seconds(15));
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(display.wait_for_frames(window, 2, std::chrono::seconds(15)));
        // The list includes ctrl+c and alt+F4, which often end a program. Here they are plain key
        // presses sent to the window, and the program must ignore them like the others.
        for (const char* key : {"q", "Return", "space", "BackSpace", "Left", "F1", "ctrl+c", "alt+F4"})
            EXPECT_TRUE(display.press_key(window, key)) << key;
        // The keys reached the program before this count was taken: the
        // frames after it run after the passes that took the keys.
        frames_after_keys = display.ended_frames(window) + 3;
        // Three more frames than were counted after the last key must end. If one of the keys had
        // requested an exit, the session would stop short of that number.
        ASSERT_TRUE(display.wait_for_frames(window, frames_after_keys, std::chrono::seconds(15)))
            << "the session ended before Escape";
        EXPECT_TRUE(display.press_key(window, "Escape"));
    });
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    // The one request is Escape's, after those frames.
    std::vector<json> requests = result.calls("xrRequestExitSession");
    // Must hold before the count below means anything: without a request in the log, the loop
    // would run to its end and count every frame.
    ASSERT_EQ(requests.size(), 1u) << result.describe();
    int ended_before_request = 0;
    for (const json& entry : result.log) {
        if (!e2e::is_call_record(entry))
            continue;
        if (entry.value("call", "") == "xrRequestExitSession")
            break;
        ended_before_request += entry.value("call", "") == "xrEndFrame" ? 1 : 0;
    }
    // If five frames had ended when the count was taken, frames_after_keys is 8 and at least eight
    // xrEndFrame calls must come before the request. This ties the request to Escape and not to an
    // earlier key.
    EXPECT_GE(ended_before_request, frames_after_keys);
    std::vector<std::string> lines = loop_lines(result);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Requesting exit..."), 1) << result.out;
}

// Closing the window takes the same way out as Escape: one request to the runtime, then the
// session's normal end, and not an immediate stop of the program.
TEST(DesktopEvents, ClosingTheWindowRequestsExit)
{
    private_display display;
    ASSERT_TRUE(display.ready());
    e2e::run_result result = run_while(display, {.scenario = endless_session()}, [&] {
        Window window = display.wait_for_window("Velmora", std::chrono::seconds(15));
        ASSERT_NE(window, 0u);
        // Events that reach SDL while the window is still being set up are lost.
        ASSERT_TRUE(display.wait_for_frames(window, 2, std::chrono::seconds(15)));
        display.request_close(window);
    });
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_EQ(call_count(result, "xrRequestExitSession"), 1u);
    EXPECT_TRUE(e2e::contains_lines(result.out, lines_of({{"Requesting exit..."}, session_end_lines()})));
}

// ---------------------------------------------------------------- cleanup

// One leak record of valgrind's XML report: its kind and the objects of its
// allocation stack, innermost first.
struct leak_record {
    std::string kind;
    std::string what;
    std::vector<std::string> objects;
    // Runs parallel to objects: entry i of both describes the same stack frame, with an empty
    // string where the report gives no name.
    std::vector<std::string> functions;
};

// Returns the text after the first open found at or after from, up to the next close. For "k=(ab)"
// with "(" and ")" it gives "ab". If either mark is missing the result is empty, which looks the
// same as an empty element.
std::string between(const std::string& text, const std::string& open, const std::string& close, size_t from = 0)
{
    size_t start = text.find(open, from);
    if (start == std::string::npos)
        return {};
    start += open.size();
    size_t end = text.find(close, start);
    return end == std::string::npos ? std::string() : text.substr(start, end - start);
}

// Picks the error elements out of the report by plain text search, which is enough because they
// are not nested. Escaped characters in names stay as they are in the report. If an end mark is
// missing, substr takes the rest of the text.
std::vector<leak_record> valgrind_errors(const std::string& xml)
{
    std::vector<leak_record> records;
    for (size_t at = xml.find("<error>"); at != std::string::npos; at = xml.find("<error>", at + 1)) {
        std::string error = xml.substr(at, xml.find("</error>", at) - at);
        leak_record record{between(error, "<kind>", "</kind>"), between(error, "<text>", "</text>"), {}, {}};
        // Only the first stack of an error is read: where a leaked block was allocated, or where a
        // bad access happened. Further stacks of the same error are left out.
        std::string stack = between(error, "<stack>", "</stack>");
        for (size_t frame = stack.find("<frame>"); frame != std::string::npos; frame = stack.find("<frame>", frame + 1)) {
            std::string text = stack.substr(frame, stack.find("</frame>", frame) - frame);
            // Both lists grow by one for each frame, even if a name is absent, and this keeps
            // their indexes in step for made_by_velmora and describe.
            record.objects.push_back(between(text, "<obj>", "</obj>"));
            record.functions.push_back(between(text, "<fn>", "</fn>"));
        }
        records.push_back(record);
    }
    return records;
}

// Whether the program's own code made the allocation (or the bad access):
// the first frame outside valgrind's allocator is in the velmora binary.
bool made_by_velmora(const leak_record& record)
{
    for (size_t i = 0; i < record.objects.size(); i++) {
        if (record.objects[i].find("vgpreload") != std::string::npos)
            continue;
        // The first frame that is not valgrind's decides, whatever comes further out. Allocator
        // then velmora gives true; allocator, then SDL, then velmora gives false, because the
        // library made the allocation. The whole path is compared, so the report must name the
        // binary just as velmora_binary() does.
        return record.objects[i] == e2e::velmora_binary();
    }
    return false;
}

// Shows at most the eight innermost frames, although up to 40 are recorded, to keep a failure
// message readable. The shared index depends on both lists having the same length.
std::string describe(const leak_record& record)
{
    std::string text = record.kind + ": " + record.what + "\n";
    for (size_t i = 0; i < record.functions.size() && i < 8; i++)
        text += "    " + record.functions[i] + " (" + record.objects[i] + ")\n";
    return text;
}

TEST(Cleanup, FreesEverythingVelmoraAllocated)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "valgrind cannot run a sanitized build; LeakSanitizer checks it instead";
#endif
    // system() returns the shell's status, which is not zero when the command cannot be found.
    // GTEST_SKIP returns from the test, so nothing below runs in that case.
    if (std::system("valgrind --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "valgrind is not installed";
    // Tiny views and two frames: the GL driver is slow under valgrind. The
    // report names every block still allocated at exit, reachable or not;
    // those of the libraries (SDL, D-Bus, Mesa, the loader) are not the
    // program's and are told apart by who called the allocator.
    json scenario = short_session(2, {{"views", two_views(8, 8)}});
    // The program's path comes last in the arguments, as valgrind takes what stands before it as
    // its own options. Silence after a fork keeps child processes from writing into the same XML
    // file. The deep stacks help to reach the real caller behind many library frames.
    e2e::run_result result = e2e::run({.binary = "/usr/bin/valgrind",
                                       .args = {"--leak-check=full", "--show-leak-kinds=all", "--num-callers=40",
                                                "--child-silent-after-fork=yes", "--xml=yes",
                                                "--xml-file=valgrind.xml", e2e::velmora_binary()},
                                       .scenario = scenario,
                                       .time_limit = std::chrono::minutes(5)});
    // No error exit code is requested from valgrind, so this is the program's own status. Leaks
    // and bad accesses show up only in the report read below.
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    std::vector<std::string> lines = result.out_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Cleaned up!");

    // The report was given a relative name, so it lies in the directory the run was started in,
    // the run's temporary one.
    std::ifstream file(result.temp_dir + "/valgrind.xml");
    std::stringstream xml;
    xml << file.rdbuf();
    std::vector<leak_record> records = valgrind_errors(xml.str());
    // A missing or cut-off report would yield few records or none, and the loop below would then
    // pass without having checked anything. The closing tag is written last, so its presence shows
    // that the report is whole.
    ASSERT_NE(xml.str().find("</valgrindoutput>"), std::string::npos) << "no complete valgrind report";
    // The records include every kind of error in the report, not just leaks, so a bad read or
    // write made directly by the program's code fails the test as well.
    for (const leak_record& record : records)
        EXPECT_FALSE(made_by_velmora(record)) << describe(record);
}

}  // namespace
