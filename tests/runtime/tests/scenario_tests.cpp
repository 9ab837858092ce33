// Scenario features through the loader: scripted events, fault injection
// from the scenario and the environment, image wait time-outs, and the
// refusal of malformed scenarios.
#include "runtime_fixture.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace runtime_test {
namespace {

using scenario_tests = runtime_fixture;

TEST_F(scenario_tests, queues_scripted_events_at_their_frame_and_poll) {
    // Frames count from 0 here: events marked at_frame 1 are expected after the second xrEndFrame.
    // Frame 0 has none, because the session's own state changes arrive there. The bare number
    // stands for an event type without a name in the headers, which must come through unchanged.
    set_scenario({{"events",
                   {{{"at_frame", 1}, {"type", "events_lost"}, {"lost_event_count", 4}},
                    {{"at_frame", 1}, {"type", "perf_settings"}},
                    {{"at_frame", 1}, {"type", "display_refresh_rate_changed"}, {"from", 72}, {"to", 90}},
                    {{"at_frame", 2}, {"type", "reference_space_change_pending"}, {"reference_space_type", "LOCAL"}},
                    {{"at_frame", 2}, {"type", "visibility_mask_changed"}, {"view_index", 1}},
                    {{"at_frame", 2}, {"type", "user_presence_changed"}, {"is_user_present", false}},
                    {{"at_frame", 2}, {"type", "interaction_profile_changed"}},
                    {{"at_frame", 2}, {"type", 1000999000}},
                    {{"at_frame", 3}, {"type", "instance_loss_pending"}, {"time", 123456}}}}});
    ASSERT_NO_FATAL_FAILURE(start_session());
    std::vector<std::vector<XrStructureType>> per_frame;
    XrEventDataBuffer event{.type = XR_TYPE_EVENT_DATA_BUFFER};
    // Four rounds cover frames 0 to 3. The queue is emptied after each end, so an event that comes
    // a frame early or late lands in the wrong list and fails the comparisons below.
    for (int i = 0; i < 4; ++i) {
        XrFrameState frame = wait_and_begin();
        ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
        std::vector<XrStructureType> types;
        while (xrPollEvent(instance, &event) == XR_SUCCESS) {
            types.push_back(event.type);
            // These payload checks run just for events that arrive; a missing event is caught by
            // the comparison of the types per frame.
            if (event.type == XR_TYPE_EVENT_DATA_EVENTS_LOST) {
                EXPECT_EQ(reinterpret_cast<XrEventDataEventsLost*>(&event)->lostEventCount, 4u);
            } else if (event.type == XR_TYPE_EVENT_DATA_USER_PRESENCE_CHANGED_EXT) {
                auto* presence = reinterpret_cast<XrEventDataUserPresenceChangedEXT*>(&event);
                EXPECT_FALSE(presence->isUserPresent);
                EXPECT_EQ(presence->session, session);
            } else if (event.type == XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING) {
                EXPECT_EQ(reinterpret_cast<XrEventDataInstanceLossPending*>(&event)->lossTime, 123456);
            } else if (event.type == XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING) {
                EXPECT_EQ(reinterpret_cast<XrEventDataReferenceSpaceChangePending*>(&event)->referenceSpaceType,
                          XR_REFERENCE_SPACE_TYPE_LOCAL);
            }
            // The delivered event has replaced the type, and the buffer has to be reset before it
            // can be offered to xrPollEvent again.
            event = {.type = XR_TYPE_EVENT_DATA_BUFFER};
        }
        per_frame.push_back(types);
    }
    using types = std::vector<XrStructureType>;
    EXPECT_EQ(per_frame[0], (types{XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED, XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED,
                                   XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED}))
        << "the states after the begin follow the first frame";
    EXPECT_EQ(per_frame[1], (types{XR_TYPE_EVENT_DATA_EVENTS_LOST, XR_TYPE_EVENT_DATA_PERF_SETTINGS_EXT,
                                   XR_TYPE_EVENT_DATA_DISPLAY_REFRESH_RATE_CHANGED_FB}));
    // Events of one frame are expected in the order in which the scenario lists them.
    EXPECT_EQ(per_frame[2], (types{XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING,
                                   XR_TYPE_EVENT_DATA_VISIBILITY_MASK_CHANGED_KHR,
                                   XR_TYPE_EVENT_DATA_USER_PRESENCE_CHANGED_EXT,
                                   XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED,
                                   static_cast<XrStructureType>(1000999000)}));
    EXPECT_EQ(per_frame[3], types{XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING});
    // The log must name the delivered event as well. Polls that found nothing have no such name
    // and fall back to "".
    auto polls = calls("xrPollEvent");
    EXPECT_TRUE(std::any_of(polls.begin(), polls.end(),
                            [](const json& p) { return p.value("eventType", "") == "XR_TYPE_EVENT_DATA_EVENTS_LOST"; }));
}

TEST_F(scenario_tests, delivers_several_state_changes_in_one_poll_sequence) {
    // The empty list keeps the usual states after the begin out of the way, so that the scripted
    // ones stand alone. It has to be json::array(), because a bare {} would become null. Polls
    // count from 1: the first drain uses poll 1 for IDLE, 2 for READY and 3 to find the queue
    // empty, so the events at poll 4 open the second drain.
    set_scenario({{"session", {{"states_after_begin", json::array()}}},
                  {"events",
                   {{{"at_poll", 4}, {"type", "session_state"}, {"state", "SYNCHRONIZED"}},
                    {{"at_poll", 4}, {"type", "session_state"}, {"state", "FOCUSED"}},
                    {{"at_poll", 4}, {"type", "session_state"}, {"state", "STOPPING"}}}}});
    ASSERT_NO_FATAL_FAILURE(create_session());
    EXPECT_EQ(poll_states(), (std::vector<XrSessionState>{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));
    XrSessionBeginInfo begin{.type = XR_TYPE_SESSION_BEGIN_INFO,
                             .primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO};
    ASSERT_EQ(xrBeginSession(session, &begin), XR_SUCCESS);
    // Polls 4, 5 and 6 deliver one state each, although the three events share one poll number.
    // VISIBLE is skipped, which shows that scripted states are delivered as written.
    EXPECT_EQ(poll_states(), (std::vector<XrSessionState>{XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_FOCUSED,
                                                          XR_SESSION_STATE_STOPPING}));
    // xrEndSession is accepted in the STOPPING state and refused in others, so success shows that
    // the event changed the session's state and did not merely pass through the queue.
    EXPECT_EQ(xrEndSession(session), XR_SUCCESS) << "a scripted STOPPING counts as the runtime's";
}

TEST_F(scenario_tests, injects_faults_from_the_scenario) {
    // Calls count from 1 and frames from 0. The range from call 2 until 3 includes both ends, so
    // locations 2 and 3 fail and 4 succeeds. A result may be a name or a number, here -13 for
    // XR_ERROR_INSTANCE_LOST, and a rule without one answers XR_ERROR_RUNTIME_FAILURE.
    set_scenario({{"faults",
                   {{{"function", "xrEndFrame"}, {"call", 2}, {"result", "XR_ERROR_RUNTIME_FAILURE"}},
                    {{"function", "xrLocateViews"}, {"call", 2}, {"from_on", true}, {"until", 3}, {"result", -13}},
                    {{"function", "xrBeginFrame"}, {"frame", 3}, {"result", "XR_ERROR_SESSION_LOST"}},
                    // The fifth location is made, and then answered as failed.
                    {{"function", "xrLocateViews"}, {"call", 5}, {"after_work", true}}}},
                  // The faulted begin leaves frame 3 unbegun; no other thread
                  // will begin it while the next wait waits.
                  {"timing", {{"begin_wait_ms", 10}}}});
    ASSERT_NO_FATAL_FAILURE(start_session());
    XrSpace stage = create_reference_space(XR_REFERENCE_SPACE_TYPE_STAGE);
    std::vector<XrResult> ends, locates, begins;
    std::vector<uint32_t> located_counts;
    for (int i = 0; i < 5; ++i) {
        XrFrameState frame{.type = XR_TYPE_FRAME_STATE};
        // Waits and begins separately, because wait_and_begin expects success from both and would
        // report the injected begin failure, and the discarded frame, as test failures.
        ASSERT_EQ(xrWaitFrame(session, nullptr, &frame), XR_SUCCESS);
        XrViewState view_state{.type = XR_TYPE_VIEW_STATE};
        XrViewLocateInfo locate{.type = XR_TYPE_VIEW_LOCATE_INFO,
                                .viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                .displayTime = frame.predictedDisplayTime,
                                .space = stage};
        std::vector<XrView> views(2, {XR_TYPE_VIEW});
        // Starts at 0 in each round, so that a fault answered before any work can be told from one
        // answered after it: the former leaves 0, the latter the 2 views it located.
        uint32_t count = 0;
        locates.push_back(xrLocateViews(session, &locate, &view_state, 2, &count, views.data()));
        located_counts.push_back(count);
        begins.push_back(xrBeginFrame(session, nullptr));
        ends.push_back(end_frame(frame.predictedDisplayTime, {}));
    }
    using results = std::vector<XrResult>;
    EXPECT_EQ(locates,
              (results{XR_SUCCESS, XR_ERROR_INSTANCE_LOST, XR_ERROR_INSTANCE_LOST, XR_SUCCESS, XR_ERROR_RUNTIME_FAILURE}));
    // Locations 2 and 3 were refused before any work and wrote nothing; the fifth reports failure
    // but has filled in its two views.
    EXPECT_EQ(located_counts, (std::vector<uint32_t>{2, 0, 0, 2, 2}));
    // The faulted xrEndFrame leaves frame 1 begun, so beginning frame 2
    // discards it; the faulted xrBeginFrame leaves frame 3 unbegun.
    EXPECT_EQ(begins, (results{XR_SUCCESS, XR_SUCCESS, XR_FRAME_DISCARDED, XR_ERROR_SESSION_LOST, XR_SUCCESS}));
    // The second end is the injected failure. The fourth is a consequence: its frame was not
    // begun, so the runtime itself answers that the call is out of order. The fifth succeeds,
    // which shows that the session recovers.
    EXPECT_EQ(ends, (results{XR_SUCCESS, XR_ERROR_RUNTIME_FAILURE, XR_SUCCESS, XR_ERROR_CALL_ORDER_INVALID, XR_SUCCESS}));
    auto faulted = calls("xrEndFrame")[1];
    EXPECT_EQ(faulted["fault"], true);
    EXPECT_EQ(faulted["result"], "XR_ERROR_RUNTIME_FAILURE");
}

// One call of xrGetInstanceProperties while another thread sends SIGUSR1
// to this one every 20 ms, to a handler installed with `flags`; how long it
// took, in milliseconds.
int64_t properties_call_under_signals(XrInstance instance, int flags, XrResult& result) {
    // The previous action is kept and put back at the end, because a signal's disposition belongs
    // to the whole process and would reach later tests.
    struct sigaction action{}, previous{};
    // The handler does nothing, but it has to exist: by default SIGUSR1 ends the process, and an
    // ignored signal would not interrupt a blocking read.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    // With SA_RESTART the kernel resumes an interrupted read; with 0 the read fails with EINTR.
    // The callers compare these two.
    action.sa_flags = flags;
    sigaction(SIGUSR1, &action, &previous);
    std::atomic<bool> done{false};
    // Taken before the thread starts, since pthread_self inside the lambda would name the sender.
    // The signal has to go to the thread that blocks, not to the process at large.
    const pthread_t caller = pthread_self();
    std::thread sender([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Looks again after the sleep, so that a call which finished in the meantime is not
            // followed by a needless signal.
            if (!done) pthread_kill(caller, SIGUSR1);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    XrInstanceProperties properties{.type = XR_TYPE_INSTANCE_PROPERTIES};
    result = xrGetInstanceProperties(instance, &properties);
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    // The sender must have stopped before the old action returns, or a late SIGUSR1 could meet the
    // default one and end the test binary. Joining also has to happen before `done` goes out of
    // scope, as the thread holds a reference to it.
    sender.join();
    sigaction(SIGUSR1, &previous, nullptr);
    return std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
}

TEST_F(scenario_tests, blocks_on_a_service_read_and_loses_the_instance_when_a_signal_interrupts_it) {
    // One rule for each of the first two calls: 300 ms is short enough to wait out, while 5000 ms
    // is long enough that an early return cannot be mistaken for a finished wait. The third call
    // has no rule.
    set_scenario({{"faults",
                   {{{"function", "xrGetInstanceProperties"}, {"call", 1}, {"service_read_ms", 300}},
                    {{"function", "xrGetInstanceProperties"}, {"call", 2}, {"service_read_ms", 5000}}}}});
    ASSERT_EQ(create_instance(), XR_SUCCESS);
    XrResult result = XR_SUCCESS;
    // Signals whose handler restarts the read: the call waits its time and goes on.
    EXPECT_GE(properties_call_under_signals(instance, SA_RESTART, result), 300);
    EXPECT_EQ(result, XR_SUCCESS);
    // Without the restart, the first signal ends the read long before its time.
    EXPECT_LT(properties_call_under_signals(instance, 0, result), 4000);
    EXPECT_EQ(result, XR_ERROR_INSTANCE_LOST);
    // A call that no rule matches reads nothing: signals do not touch it.
    EXPECT_LT(properties_call_under_signals(instance, 0, result), 300);
    EXPECT_EQ(result, XR_SUCCESS);
    auto records = calls("xrGetInstanceProperties");
    // Asserted and not merely expected, because the lines below index into the list.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["result"], "XR_SUCCESS");
    EXPECT_EQ(records[1]["fault"], true);
    EXPECT_EQ(records[1]["result"], "XR_ERROR_INSTANCE_LOST");
}

struct environment_fault_case {
    const char* fault;
    std::vector<XrResult> results;  // of five xrGetInstanceProperties calls
};

// The forms of a fault string: a name alone fails each call, @2 the second call, and @4+ the
// fourth and those after it, so five calls give three successes and two failures. The result is a
// name or a number, where -2 is XR_ERROR_RUNTIME_FAILURE. Commas separate rules, with a space
// allowed, and a rule for xrWaitFrame leaves the other function alone.
const environment_fault_case environment_fault_cases[] = {
    {"xrGetInstanceProperties=XR_ERROR_RUNTIME_FAILURE",
     {XR_ERROR_RUNTIME_FAILURE, XR_ERROR_RUNTIME_FAILURE, XR_ERROR_RUNTIME_FAILURE, XR_ERROR_RUNTIME_FAILURE,
      XR_ERROR_RUNTIME_FAILURE}},
    {"xrGetInstanceProperties@2=XR_ERROR_INSTANCE_LOST",
     {XR_SUCCESS, XR_ERROR_INSTANCE_LOST, XR_SUCCESS, XR_SUCCESS, XR_SUCCESS}},
    {"xrGetInstanceProperties@4+=-2", {XR_SUCCESS, XR_SUCCESS, XR_SUCCESS, XR_ERROR_RUNTIME_FAILURE,
                                       XR_ERROR_RUNTIME_FAILURE}},
    {"xrWaitFrame=XR_ERROR_SESSION_LOST, xrGetInstanceProperties@1=XR_ERROR_OUT_OF_MEMORY",
     {XR_ERROR_OUT_OF_MEMORY, XR_SUCCESS, XR_SUCCESS, XR_SUCCESS, XR_SUCCESS}},
};

TEST_F(scenario_tests, injects_faults_from_the_environment) {
    for (const auto& c : environment_fault_cases) {
        // Set before the instance is created, so that the new run picks it up; the value replaces
        // that of the previous case.
        set_fault(c.fault);
        ASSERT_EQ(create_instance(), XR_SUCCESS) << c.fault;
        std::vector<XrResult> results;
        for (int i = 0; i < 5; ++i) {
            XrInstanceProperties properties{.type = XR_TYPE_INSTANCE_PROPERTIES};
            results.push_back(xrGetInstanceProperties(instance, &properties));
        }
        EXPECT_EQ(results, c.results) << c.fault;
        // Each case needs a run of its own, because the count starts again with a new instance.
        // The last case relies on it: its @1 must hit the first call of its run, although the
        // three cases before it have made 15.
        ASSERT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
        // Cleared by hand, since TearDown destroys whatever handle it finds here and would
        // otherwise destroy this one twice.
        instance = XR_NULL_HANDLE;
    }
}

TEST_F(scenario_tests, counts_calls_afresh_for_each_instance) {
    // If the count ran on across instances, the second creation would be call 2 and fail. It
    // succeeds because destroying the first instance ends the run, which makes it call 1 of the
    // next.
    set_fault("xrCreateInstance@2=XR_ERROR_RUNTIME_FAILURE");
    ASSERT_EQ(create_instance(), XR_SUCCESS);
    ASSERT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
    instance = XR_NULL_HANDLE;
    EXPECT_EQ(create_instance(), XR_SUCCESS) << "a new run after the instance is destroyed";
}

TEST_F(scenario_tests, times_out_image_waits_as_often_as_scripted) {
    // Swapchains count from 0 in the order of their creation, so the first rule means `second` and
    // the other means any swapchain waited on in frame 1. Each rule is used up after its count.
    set_scenario({{"image_wait_timeouts", {{{"count", 2}, {"swapchain", 1}}, {{"count", 1}, {"frame", 1}}}}});
    ASSERT_NO_FATAL_FAILURE(start_session());
    XrSwapchain first = create_swapchain();
    XrSwapchain second = create_swapchain();
    // The timeout is in nanoseconds, so this is 100 ms; the scripted time-outs are to be answered
    // despite it.
    XrSwapchainImageWaitInfo wait{.type = XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, .timeout = 100'000'000};
    // Takes one image through acquire, wait and release and returns how many waits timed out. A
    // time-out leaves the image acquired, so the wait is repeated without a new acquire, and the
    // release follows once a wait has succeeded. An error ends the loop too and is reported by the
    // expectation after it.
    auto waits_until_ready = [&](XrSwapchain swapchain) {
        uint32_t index = 0;
        EXPECT_EQ(xrAcquireSwapchainImage(swapchain, nullptr, &index), XR_SUCCESS);
        int timeouts = 0;
        XrResult result;
        while ((result = xrWaitSwapchainImage(swapchain, &wait)) == XR_TIMEOUT_EXPIRED) ++timeouts;
        EXPECT_EQ(result, XR_SUCCESS);
        EXPECT_EQ(xrReleaseSwapchainImage(swapchain, nullptr), XR_SUCCESS);
        return timeouts;
    };
    XrFrameState frame = wait_and_begin();
    EXPECT_EQ(waits_until_ready(first), 0);
    // Two time-outs use up the rule for this swapchain, so its next image is ready at once. This
    // has to happen in frame 0, before the other rule can apply.
    EXPECT_EQ(waits_until_ready(second), 2);
    EXPECT_EQ(waits_until_ready(second), 0);
    ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
    frame = wait_and_begin();
    // The second frame is frame 1, where the remaining rule gives a single time-out, this time to
    // the swapchain that had none before.
    EXPECT_EQ(waits_until_ready(first), 1);
    EXPECT_EQ(waits_until_ready(first), 0);
    ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
    // Record 0 is the immediate success of the first swapchain, so record 1 is the first time-out
    // of the second one.
    EXPECT_EQ(calls("xrWaitSwapchainImage")[1]["result"], "XR_TIMEOUT_EXPIRED");
}

struct malformed_case {
    const char* name;
    std::string text;
};

TEST_F(scenario_tests, refuses_malformed_scenarios_with_a_runtime_failure) {
    // Each text breaks one rule, and its name goes into the failure messages. Index 3 is out of
    // range for three vertices, and two indices do not make a triangle. Flags 7 and 11 both mark
    // orientation and position as valid, but 7 adds orientation tracking alone (1+2+4) and 11
    // position tracking alone (1+2+8). In the case of the two planes, the fourth has no id of its
    // own and clashes with the explicit 4.
    const malformed_case cases[] = {
        {"not JSON", "{ extensions: "},
        {"a misspelt key", R"({"end_after_frame": 3})"},
        {"a wrong value type", R"({"swapchain_image_count": "three"})"},
        {"an unknown enumerant", R"({"blend_modes": ["XR_ENVIRONMENT_BLEND_MODE_SPARKLY"]})"},
        {"a fault of no function", R"({"faults": [{"function": "xrFly"}]})"},
        {"a service read of no time", R"({"faults": [{"function": "xrWaitFrame", "service_read_ms": 0}]})"},
        {"a count answer of no function", R"({"count_answers": {"xrFly": 3}})"},
        {"a display without a height", R"({"display": {"width": 480}})"},
        {"a display of negative width", R"({"display": {"width": -480, "height": 540}})"},
        {"a display of another key", R"({"display": {"width": 480, "height": 540, "depth": 3}})"},
        {"a mask index of no vertex",
         R"({"visibility_mask": [{"hidden": {"vertices": [[0, 0], [1, 0], [0, 1]], "indices": [0, 1, 3]}}]})"},
        {"a mask of a part triangle", R"({"visibility_mask": [{"visible": {"vertices": [[0, 0], [1, 0]], "indices": [0, 1]}}]})"},
        {"a triangle mesh without indices", R"({"visibility_mask": [{"visible": {"vertices": [[0, 0], [1, 0], [0, 1]]}}]})"},
        {"a mask vertex of three coordinates", R"({"visibility_mask": [{"line_loop": {"vertices": [[0, 0, 1]]}}]})"},
        {"a plane detection feature of no name", R"({"system": {"plane_detection": ["plane_detection", "stairs"]}})"},
        {"a plane contour that runs clockwise",
         R"({"plane_detection": {"planes": [{"polygons": [[[0, 0], [0, 1], [1, 1]]]}]}})"},
        {"a plane hole that runs counter-clockwise",
         R"({"plane_detection": {"planes": [{"polygons": [[[0, 0], [1, 0], [1, 1]], [[0, 0], [0.5, 0], [0.5, 0.5]]]}]}})"},
        {"two planes of one id", R"({"plane_detection": {"planes": [{"id": 4}, {}, {}, {}]}})"},
        {"an interaction profile OpenXR does not list",
         R"({"frames": [{"interaction_profiles": {"left": "/interaction_profiles/acme/wand"}}]})"},
        {"an eye gaze tracked in orientation alone", R"({"frames": [{"eye_gaze": {"location_flags": 7}}]})"},
        {"an eye gaze tracked in position alone", R"({"frames": [{"eye_gaze": {"location_flags": 11}}]})"},
        {"an eye gaze with a hand's value", R"({"frames": [{"eye_gaze": {"value": 1}}]})"},
        {"an input that is no input subpath", R"({"frames": [{"inputs": {"left": {"/output/haptic": 1}}}]})"},
        {"an input of three axes", R"({"frames": [{"inputs": {"left": {"/input/thumbstick": [0, 1, 0]}}}]})"},
        {"an input of the head", R"({"frames": [{"inputs": {"head": {"/input/thumbstick": [0, 1]}}}]})"},
    };
    for (const auto& c : cases) {
        std::string path = temp_dir + "/bad.json";
        // Overwrites the file of the previous case and closes it at the end of the statement,
        // before the runtime is asked to read it.
        std::ofstream(path) << c.text;
        setenv("SCRIPTED_RUNTIME_SCENARIO", path.c_str(), 1);
        // Through the loader, the failed extension enumeration shows as a
        // missing XR_KHR_opengl_enable; without extensions the runtime's own
        // refusal comes through.
        EXPECT_EQ(create_instance(), XR_ERROR_EXTENSION_NOT_PRESENT) << c.name;
        EXPECT_EQ(create_instance({}), XR_ERROR_RUNTIME_FAILURE) << c.name;
        // A refused creation must leave the handle null, since TearDown would otherwise try to
        // destroy it.
        EXPECT_EQ(instance, XR_NULL_HANDLE) << c.name;
        uint32_t count = 0;
        EXPECT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr), XR_SUCCESS) << c.name;
        EXPECT_EQ(count, 1u) << c.name << ": only the loader's own extension is left";
    }
    bool logged = false;
    // The cases share one log, so this shows that at least one refusal was recorded, not one for
    // each case.
    for (const auto& entry : log()) logged = logged || entry.contains("scenario_error");
    EXPECT_TRUE(logged);
    // The loader keeps the runtime, with the extension list it read at
    // loading, until an instance is destroyed; one good run lets the next
    // test of this process load it afresh.
    unsetenv("SCRIPTED_RUNTIME_SCENARIO");
    // The instance is left for TearDown to destroy, which is the step that makes the loader let go
    // of the runtime.
    EXPECT_EQ(create_instance({}), XR_SUCCESS);
}

TEST_F(scenario_tests, reads_an_empty_scenario_file_as_the_defaults) {
    // A file with nothing but a line break is not valid JSON, yet it has to be accepted, unlike
    // the broken text in the malformed cases. The name and version below are the runtime's
    // defaults, so a change to those has to be made here too.
    std::string path = temp_dir + "/empty.json";
    std::ofstream(path) << "\n";
    setenv("SCRIPTED_RUNTIME_SCENARIO", path.c_str(), 1);
    ASSERT_EQ(create_instance(), XR_SUCCESS);
    XrInstanceProperties properties{.type = XR_TYPE_INSTANCE_PROPERTIES};
    ASSERT_EQ(xrGetInstanceProperties(instance, &properties), XR_SUCCESS);
    EXPECT_STREQ(properties.runtimeName, "Scripted Runtime");
    EXPECT_EQ(properties.runtimeVersion, XR_MAKE_VERSION(1, 2, 3));
}

}  // namespace
}  // namespace runtime_test
