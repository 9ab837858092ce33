// Session creation, the session state machine, frame order and timing,
// reference spaces and the checks of xrEndFrame, through the loader.
#include "runtime_fixture.h"

namespace runtime_test {
namespace {

using session_tests = runtime_fixture;
using states = std::vector<XrSessionState>;

// Used by the tests that call xrBeginSession() themselves, to check its result before and after
// READY. The fields that are not named, such as next, are zeroed by the designated initializer.
XrSessionBeginInfo stereo_begin() {
    return {.type = XR_TYPE_SESSION_BEGIN_INFO, .primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO};
}

// The system is fetched with a bare xrGetSystem() instead of the fixture's create_system(). The
// next test gets past this check with create_system(), so using that helper here would hide the
// missing requirements call.
TEST_F(session_tests, wants_the_graphics_requirements_asked_first) {
    ASSERT_EQ(create_instance(), XR_SUCCESS);
    XrSystemGetInfo get{.type = XR_TYPE_SYSTEM_GET_INFO, .formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY};
    ASSERT_EQ(xrGetSystem(instance, &get, &system), XR_SUCCESS);
    XrGraphicsBindingOpenGLXlibKHR gl = binding();
    EXPECT_EQ(try_create_session(&gl), XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING);
    EXPECT_TRUE(has_violation("graphics_requirements_missing", XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING));
}

// Tries four bad bindings and then a good one on the same system, so it also shows that a rejected
// create leaves the system usable. The order matters: the binding that must succeed comes last,
// because only one session may exist at a time.
TEST_F(session_tests, wants_an_xlib_binding_of_the_current_context) {
    ASSERT_NO_FATAL_FAILURE(create_system());
    EXPECT_EQ(try_create_session(nullptr), XR_ERROR_GRAPHICS_DEVICE_INVALID);
    EXPECT_TRUE(has_violation("graphics_binding_missing", XR_ERROR_GRAPHICS_DEVICE_INVALID));

    // XrBaseInStructure holds just type and next, so the runtime has to reject this binding by its
    // type alone. Reading any Wayland field would run past the end of the object.
    XrBaseInStructure wayland{.type = XR_TYPE_GRAPHICS_BINDING_OPENGL_WAYLAND_KHR, .next = nullptr};
    EXPECT_EQ(try_create_session(&wayland), XR_ERROR_GRAPHICS_DEVICE_INVALID);
    EXPECT_TRUE(has_violation("graphics_binding_unsupported", XR_ERROR_GRAPHICS_DEVICE_INVALID));

    const gl_context& gl = test_gl_context();
    // A real second context on the same display and config that is never made current. The context
    // handle is then the one thing wrong with the binding, which separates this case from a
    // malformed one.
    GLXContext other = glXCreateNewContext(gl.display, gl.config, GLX_RGBA_TYPE, nullptr, 1);
    XrGraphicsBindingOpenGLXlibKHR not_current = binding();
    not_current.glxContext = other;
    EXPECT_EQ(try_create_session(&not_current), XR_ERROR_GRAPHICS_DEVICE_INVALID);
    EXPECT_TRUE(has_violation("graphics_context_not_current", XR_ERROR_GRAPHICS_DEVICE_INVALID));
    glXDestroyContext(gl.display, other);

    // Now the thread has no current context at all, so a binding with the right handles must still
    // fail.
    glXMakeCurrent(gl.display, 0, nullptr);
    XrGraphicsBindingOpenGLXlibKHR released = binding();
    EXPECT_EQ(try_create_session(&released), XR_ERROR_GRAPHICS_DEVICE_INVALID);
    // The context has to be current again for the good binding below. The check above is an EXPECT
    // and not an ASSERT, so this line runs even when that check fails.
    glXMakeCurrent(gl.display, gl.window, gl.context);

    XrGraphicsBindingOpenGLXlibKHR good = binding();
    EXPECT_EQ(try_create_session(&good), XR_SUCCESS);
    // The log is read after the fact: back() is the latest xrCreateSession call, which is the
    // successful one and not one of the four rejected ones.
    auto created = calls("xrCreateSession");
    EXPECT_EQ(created.back()["graphicsBinding"]["contextCurrent"], true);
    EXPECT_EQ(created.back()["graphicsBinding"]["type"], "XR_TYPE_GRAPHICS_BINDING_OPENGL_XLIB_KHR");
}

TEST_F(session_tests, allows_one_session_at_a_time) {
    ASSERT_NO_FATAL_FAILURE(create_session());
    // try_create_session() works on the fixture's session member, so the live handle is kept aside
    // and put back after the refused second create. Otherwise later use of the member could miss
    // the session that exists.
    XrSession first = session;
    XrGraphicsBindingOpenGLXlibKHR gl = binding();
    EXPECT_EQ(try_create_session(&gl), XR_ERROR_LIMIT_REACHED);
    session = first;
}

// Walks one session from create to destroy and tries the wrong call at each stage on the way. The
// polls are part of the sequence: poll_states() drains the event queue, and a state counts for the
// application once its event was delivered.
TEST_F(session_tests, runs_the_state_machine_of_a_whole_session) {
    ASSERT_NO_FATAL_FAILURE(create_session());
    XrSessionBeginInfo begin = stereo_begin();
    EXPECT_EQ(xrBeginSession(session, &begin), XR_ERROR_SESSION_NOT_READY) << "READY was not delivered yet";
    EXPECT_EQ(poll_states(), (states{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));
    // READY has been delivered but the session was not begun, so it is not running. Ending it and
    // asking it to exit both fail for that reason, and neither changes the state, as the begin
    // below still succeeds.
    EXPECT_EQ(xrEndSession(session), XR_ERROR_SESSION_NOT_RUNNING);
    EXPECT_EQ(xrRequestExitSession(session), XR_ERROR_SESSION_NOT_RUNNING);
    ASSERT_EQ(xrBeginSession(session, &begin), XR_SUCCESS);
    EXPECT_EQ(xrBeginSession(session, &begin), XR_ERROR_SESSION_RUNNING);
    EXPECT_EQ(poll_states(), states{}) << "still READY until a frame is submitted";
    XrFrameState first = wait_and_begin();
    EXPECT_EQ(poll_states(), states{}) << "a frame is submitted at its end";
    ASSERT_EQ(end_frame(first.predictedDisplayTime, {}), XR_SUCCESS);
    // A single submitted frame, even one with no layers, queues all three states, and one drain
    // returns them in order.
    EXPECT_EQ(poll_states(), (states{XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_FOCUSED}));
    // The session is running but FOCUSED. It can be ended only once it is STOPPING, so the exit
    // request has to come first.
    EXPECT_EQ(xrEndSession(session), XR_ERROR_SESSION_NOT_STOPPING);
    ASSERT_EQ(xrRequestExitSession(session), XR_SUCCESS);
    // The way down passes through the same states in reverse: FOCUSED is left for VISIBLE, then
    // SYNCHRONIZED, then STOPPING.
    EXPECT_EQ(poll_states(), (states{XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_STOPPING}));
    ASSERT_EQ(xrEndSession(session), XR_SUCCESS);
    // The first end stopped the session at once, before IDLE and EXITING are polled, so a second
    // end finds nothing running.
    EXPECT_EQ(xrEndSession(session), XR_ERROR_SESSION_NOT_RUNNING);
    EXPECT_EQ(poll_states(), (states{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_EXITING}));
    ASSERT_EQ(xrDestroySession(session), XR_SUCCESS);
    EXPECT_EQ(xrDestroySession(session), XR_ERROR_HANDLE_INVALID);
    // The rejected calls above were recorded as they happened, so their rules can be checked
    // together here, after the session is gone.
    EXPECT_TRUE(has_violation("session_not_ready", XR_ERROR_SESSION_NOT_READY));
    EXPECT_TRUE(has_violation("session_running", XR_ERROR_SESSION_RUNNING));
    EXPECT_TRUE(has_violation("session_not_stopping", XR_ERROR_SESSION_NOT_STOPPING));
    EXPECT_TRUE(has_violation("session_not_running", XR_ERROR_SESSION_NOT_RUNNING));
}

TEST_F(session_tests, delivers_no_event_of_a_destroyed_session) {
    // Frames are counted from 0. focus_session() uses up frame 0, since FOCUSED needs a submitted
    // frame, and the frame submitted below is frame 1, where both events fall due. One belongs to
    // the session, the other to the instance.
    set_scenario({{"events", {{{"at_frame", 1}, {"type", "reference_space_change_pending"}},
                              {{"at_frame", 1}, {"type", "events_lost"}, {"lost_event_count", 2}}}}});
    ASSERT_NO_FATAL_FAILURE(start_session());
    ASSERT_NO_FATAL_FAILURE(focus_session());
    XrFrameState frame = wait_and_begin();
    ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
    ASSERT_EQ(xrRequestExitSession(session), XR_SUCCESS);
    // The session's state changes and its space's change are queued, none delivered.
    ASSERT_EQ(xrDestroySession(session), XR_SUCCESS);
    // State changes and reference space changes carry a session handle and must go with the
    // session. XrEventDataEventsLost has no session field, so it survives the destroy.
    EXPECT_EQ(poll_event_types(), std::vector<XrStructureType>{XR_TYPE_EVENT_DATA_EVENTS_LOST})
        << "only the instance's event is left";
    // The destroyed session no longer counts against the limit of one, so a new one can be made on
    // the same instance.
    XrGraphicsBindingOpenGLXlibKHR gl = binding();
    ASSERT_EQ(try_create_session(&gl), XR_SUCCESS);
    XrEventDataBuffer event{.type = XR_TYPE_EVENT_DATA_BUFFER};
    // Polled directly and not through poll_states(), because the handle inside the event is what
    // matters. A leftover event of the old session would come first and fail the comparison.
    ASSERT_EQ(xrPollEvent(instance, &event), XR_SUCCESS);
    EXPECT_EQ(reinterpret_cast<XrEventDataSessionStateChanged*>(&event)->session, session) << "the new session's";
}

TEST_F(session_tests, follows_the_scenario_state_plan) {
    // The plan lists only IDLE after the create, so READY does not follow by itself and has to
    // come from the event at poll 3. State names are accepted both short, as "IDLE", and in full,
    // as "XR_SESSION_STATE_SYNCHRONIZED".
    set_scenario({{"session",
                   {{"states_after_create", {"IDLE"}},
                    {"states_after_begin", {"XR_SESSION_STATE_SYNCHRONIZED"}},
                    {"states_after_end", {"IDLE", "READY"}},
                    {"end_states_delay_polls", 2}}},
                  {"events", {{{"at_poll", 3}, {"type", "session_state"}, {"state", "READY"}}}}});
    ASSERT_NO_FATAL_FAILURE(create_session());
    // A drain ends with one poll that finds nothing. Poll 1 returns IDLE and poll 2 comes back
    // empty, so the event set for poll 3 waits for the next drain.
    EXPECT_EQ(poll_states(), (states{XR_SESSION_STATE_IDLE}));  // polls 1 and 2
    EXPECT_EQ(poll_states(), (states{XR_SESSION_STATE_READY}));
    XrSessionBeginInfo begin = stereo_begin();
    ASSERT_EQ(xrBeginSession(session, &begin), XR_SUCCESS);
    XrFrameState first = wait_and_begin();
    ASSERT_EQ(end_frame(first.predictedDisplayTime, {}), XR_SUCCESS);
    EXPECT_EQ(poll_states(), (states{XR_SESSION_STATE_SYNCHRONIZED}));
    ASSERT_EQ(xrRequestExitSession(session), XR_SUCCESS);
    // The plan never went above SYNCHRONIZED, so there is no VISIBLE to step down through and
    // STOPPING follows directly.
    EXPECT_EQ(poll_states(), (states{XR_SESSION_STATE_STOPPING}));
    ASSERT_EQ(xrEndSession(session), XR_SUCCESS);
    // An empty drain costs exactly one poll. The delay of 2 polls is therefore used up by two
    // empty drains, and the third one returns both states of the plan.
    EXPECT_EQ(poll_states(), states{});
    EXPECT_EQ(poll_states(), states{});
    EXPECT_EQ(poll_states(), (states{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_READY}));
}

// No exit request is made here. After the third submitted frame the runtime queues the same way
// down that xrRequestExitSession() gives a FOCUSED session.
TEST_F(session_tests, ends_the_session_itself_after_the_scenario_frames) {
    set_scenario({{"end_after_frames", 3}});
    ASSERT_NO_FATAL_FAILURE(start_session());
    for (int frame = 0; frame < 3; ++frame) {
        XrFrameState state = wait_and_begin();
        ASSERT_EQ(end_frame(state.predictedDisplayTime, {}), XR_SUCCESS);
        // The drain after the last frame is left to the check below the loop. Frame 0 brings the
        // three states up to FOCUSED, frame 1 brings none, and frame 2 brings the stop.
        if (frame < 2) {
            EXPECT_EQ(poll_states(), frame == 0 ? (states{XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE,
                                                          XR_SESSION_STATE_FOCUSED})
                                                : states{})
                << frame;
        }
    }
    EXPECT_EQ(poll_states(), (states{XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_STOPPING}));
    ASSERT_EQ(xrEndSession(session), XR_SUCCESS);
    EXPECT_EQ(poll_states(), (states{XR_SESSION_STATE_IDLE, XR_SESSION_STATE_EXITING}));
}

// One combination of extension and system support, with the event types expected between the begin
// and the first frame.
struct presence_case {
    bool enabled;    // XR_EXT_user_presence
    bool supported;  // the system's supportsUserPresence
    std::vector<XrStructureType> after_begin;
};

// The event needs both the extension enabled and the system's support: taking away either one must
// leave the queue empty.
const presence_case presence_cases[] = {
    {true, true, {XR_TYPE_EVENT_DATA_USER_PRESENCE_CHANGED_EXT}},
    {true, false, {}},
    {false, true, {}},
};

TEST_F(session_tests, tells_the_users_presence_at_each_begin) {
    for (const auto& c : presence_cases) {
        // The scenario is set before the instance is created. Each case needs an instance of its
        // own, because extensions are chosen at xrCreateInstance().
        set_scenario({{"system", {{"user_presence", c.supported}}}});
        std::vector<const char*> extensions{XR_KHR_OPENGL_ENABLE_EXTENSION_NAME};
        if (c.enabled) extensions.push_back(XR_EXT_USER_PRESENCE_EXTENSION_NAME);
        ASSERT_NO_FATAL_FAILURE(start_session(extensions));
        XrEventDataBuffer event{.type = XR_TYPE_EVENT_DATA_BUFFER};
        std::vector<XrStructureType> types;
        // Collects every event and not just presence events, so the comparison below also fails if
        // a state change is still queued or comes with the begin.
        while (xrPollEvent(instance, &event) == XR_SUCCESS) {
            types.push_back(event.type);
            // The cast is only a view of the buffer. Its fields are read after the type check,
            // since for another event type the same bytes mean something else.
            auto* presence = reinterpret_cast<XrEventDataUserPresenceChangedEXT*>(&event);
            if (event.type == XR_TYPE_EVENT_DATA_USER_PRESENCE_CHANGED_EXT) {
                EXPECT_EQ(presence->session, session);
                EXPECT_TRUE(presence->isUserPresent);
            }
            // xrPollEvent() overwrites the buffer, its type included, and expects
            // XR_TYPE_EVENT_DATA_BUFFER on input, so the type has to be set again before the next
            // poll.
            event = {.type = XR_TYPE_EVENT_DATA_BUFFER};
        }
        EXPECT_EQ(types, c.after_begin) << "extension " << c.enabled << ", supported " << c.supported;
        // Destroying the instance destroys its session too. Both members are cleared so that the
        // next case, or the end of the test, does not use a dead handle.
        ASSERT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
        instance = XR_NULL_HANDLE;
        session = XR_NULL_HANDLE;
    }
}

// The exit comes while the session is still READY. It is taken through SYNCHRONIZED but never
// becomes VISIBLE, as no frame was submitted.
TEST_F(session_tests, passes_synchronized_on_an_exit_request_before_the_first_frame) {
    ASSERT_NO_FATAL_FAILURE(start_session());
    ASSERT_EQ(xrRequestExitSession(session), XR_SUCCESS);
    EXPECT_EQ(poll_states(), (states{XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_STOPPING}));
    // A STOPPING session still runs until xrEndSession(), so frames are accepted. This first frame
    // would normally bring SYNCHRONIZED, VISIBLE and FOCUSED, which must not appear after
    // STOPPING.
    XrFrameState frame = wait_and_begin();
    ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
    EXPECT_EQ(poll_states(), states{}) << "the states after the begin are not due any more";
}

TEST_F(session_tests, steps_down_from_the_last_queued_state_on_an_exit_request) {
    ASSERT_NO_FATAL_FAILURE(start_session());
    XrFrameState frame = wait_and_begin();
    ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
    // The states after the first frame are not delivered yet: the way down starts at FOCUSED all the same.
    ASSERT_EQ(xrRequestExitSession(session), XR_SUCCESS);
    EXPECT_EQ(poll_states(), (states{XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_FOCUSED,
                                     XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_SYNCHRONIZED,
                                     XR_SESSION_STATE_STOPPING}));
    // The session was not ended, so it is still running and the second request succeeds, but it
    // must not queue the way down again.
    ASSERT_EQ(xrRequestExitSession(session), XR_SUCCESS);
    EXPECT_EQ(poll_states(), states{}) << "one stop per session run";
}

TEST_F(session_tests, keeps_the_frame_call_order) {
    ASSERT_NO_FATAL_FAILURE(start_session());
    EXPECT_EQ(xrBeginFrame(session, nullptr), XR_ERROR_CALL_ORDER_INVALID);
    // The time 1 is used because 0 would be an invalid time in itself. The call order is then the
    // only reason to refuse.
    EXPECT_EQ(end_frame(1, {}), XR_ERROR_CALL_ORDER_INVALID);
    XrFrameState frame{.type = XR_TYPE_FRAME_STATE};
    ASSERT_EQ(xrWaitFrame(session, nullptr, &frame), XR_SUCCESS);
    ASSERT_EQ(xrBeginFrame(session, nullptr), XR_SUCCESS);
    EXPECT_EQ(xrBeginFrame(session, nullptr), XR_ERROR_CALL_ORDER_INVALID) << "a begun frame needs a new wait";
    // A second wait is allowed while the first frame is begun and not ended. It is what entitles
    // the next xrBeginFrame() to start a new frame.
    ASSERT_EQ(xrWaitFrame(session, nullptr, &frame), XR_SUCCESS);
    // Beginning over an unfinished frame drops the old one and starts the new one.
    // XR_FRAME_DISCARDED is a success code, so just one frame is open afterwards: the first end
    // closes it and the second finds none.
    EXPECT_EQ(xrBeginFrame(session, nullptr), XR_FRAME_DISCARDED);
    EXPECT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
    EXPECT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_ERROR_CALL_ORDER_INVALID);
    EXPECT_TRUE(has_violation("frame_order", XR_ERROR_CALL_ORDER_INVALID));
    // No frame is open at this point and a wait is in order, so the wrong structure type of the
    // output is the only thing that can fail.
    XrFrameState bad_state{.type = XR_TYPE_VIEW_STATE};
    EXPECT_EQ(xrWaitFrame(session, nullptr, &bad_state), XR_ERROR_VALIDATION_FAILURE);
}

// The session is created but never begun. The begin and the end are out of order as well, so the
// results show that the running check comes before the frame order check.
TEST_F(session_tests, refuses_frames_outside_a_running_session) {
    ASSERT_NO_FATAL_FAILURE(create_session());
    XrFrameState frame{.type = XR_TYPE_FRAME_STATE};
    EXPECT_EQ(xrWaitFrame(session, nullptr, &frame), XR_ERROR_SESSION_NOT_RUNNING);
    EXPECT_EQ(xrBeginFrame(session, nullptr), XR_ERROR_SESSION_NOT_RUNNING);
    EXPECT_EQ(end_frame(1, {}), XR_ERROR_SESSION_NOT_RUNNING);
}

TEST_F(session_tests, predicts_display_times_from_the_scenario_timing) {
    // Frame n is predicted at start_ns + n * period_ns unless the scenario names a time for it.
    set_scenario({{"timing", {{"start_ns", 5000}, {"period_ns", 100}}},
                  {"frames", {{{"frame", 2}, {"display_time", 999999}}}}});
    ASSERT_NO_FATAL_FAILURE(start_session());
    std::vector<XrTime> times;
    for (int i = 0; i < 4; ++i) {
        XrFrameState frame = wait_and_begin();
        EXPECT_EQ(frame.predictedDisplayPeriod, 100);
        EXPECT_EQ(frame.shouldRender, i > 0) << "VISIBLE follows the first frame";
        times.push_back(frame.predictedDisplayTime);
        EXPECT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
        poll_states();
    }
    // Frame 0 is at 5000 and frame 1 at 5000 + 100. Frame 2 takes the scenario's time, and frame 3
    // is at 5000 + 3 * 100 = 5300. So a named time replaces one prediction and does not move the
    // later ones.
    EXPECT_EQ(times, (std::vector<XrTime>{5000, 5100, 999999, 5300}));
}

TEST_F(session_tests, checks_the_display_time_of_each_frame) {
    ASSERT_NO_FATAL_FAILURE(start_session());
    XrFrameState frame = wait_and_begin();
    EXPECT_EQ(end_frame(0, {}), XR_ERROR_TIME_INVALID);
    // The rejected end left the frame begun: it ends now.
    EXPECT_EQ(end_frame(frame.predictedDisplayTime + 1, {}), XR_SUCCESS);
    // A time that is valid but was not predicted is recorded as a violation with the result
    // XR_SUCCESS: the call goes through and only the log tells of it. Time 0 is an error of the
    // call itself.
    EXPECT_TRUE(has_violation("display_time_not_predicted", XR_SUCCESS));
    EXPECT_TRUE(has_violation("time_invalid", XR_ERROR_TIME_INVALID));
}

// Ends the same frame three times. That works because a rejected end leaves the frame begun, so
// only the last one, with the offered mode, closes it.
TEST_F(session_tests, refuses_blend_modes_it_does_not_offer_at_end_frame) {
    set_scenario({{"blend_modes", {"XR_ENVIRONMENT_BLEND_MODE_ADDITIVE"}}});
    ASSERT_NO_FATAL_FAILURE(start_session());
    XrFrameState frame = wait_and_begin();
    EXPECT_EQ(end_frame(frame.predictedDisplayTime, {}, XR_ENVIRONMENT_BLEND_MODE_OPAQUE),
              XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED);
    // OPAQUE is a proper enum value that this scenario does not offer, which is logged as a
    // refusal. The value in the next call is not in the enum at all, which is a violation with a
    // different result.
    EXPECT_TRUE(has_refusal("blend_mode_unsupported", XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED));
    EXPECT_EQ(end_frame(frame.predictedDisplayTime, {}, static_cast<XrEnvironmentBlendMode>(0x7fff)),
              XR_ERROR_VALIDATION_FAILURE);
    EXPECT_TRUE(has_violation("enum_invalid", XR_ERROR_VALIDATION_FAILURE));
    EXPECT_EQ(end_frame(frame.predictedDisplayTime, {}, XR_ENVIRONMENT_BLEND_MODE_ADDITIVE), XR_SUCCESS);
    EXPECT_EQ(calls("xrEndFrame").back()["environmentBlendMode"], "XR_ENVIRONMENT_BLEND_MODE_ADDITIVE");
}

// One way to break a valid projection layer, with the result and the logged rule that must follow.
// Spoil one thing per case, or the result depends on the order of the runtime's checks.
struct layer_case {
    const char* name;
    // A plain function pointer, so the lambdas must not capture. They should change the views in
    // place: the layer points into this vector, and resizing it could leave that pointer dangling.
    void (*spoil)(XrCompositionLayerProjection&, std::vector<XrCompositionLayerProjectionView>&);
    XrResult expected;
    const char* rule;
};

const layer_case layer_cases[] = {
    {"one view for a stereo configuration",
     [](XrCompositionLayerProjection& l, std::vector<XrCompositionLayerProjectionView>&) { l.viewCount = 1; },
     XR_ERROR_VALIDATION_FAILURE, "projection_view_count"},
    {"a rectangle outside the image",
     [](XrCompositionLayerProjection&, std::vector<XrCompositionLayerProjectionView>& v) {
         // The rectangle covers the whole 64 by 64 image, so from x = 10 its right edge is at 10 +
         // 64 = 74, past the width of 64. Only the second view is spoilt, so checking just the
         // first would miss it.
         v[1].subImage.imageRect.offset.x = 10;
     },
     XR_ERROR_SWAPCHAIN_RECT_INVALID, "swapchain_rect_invalid"},
    {"a rectangle of negative width",
     [](XrCompositionLayerProjection&, std::vector<XrCompositionLayerProjectionView>& v) {
         // The right edge would be 0 + (-1) = -1, which is below 64, so a check of the upper bound
         // alone would let this through.
         v[0].subImage.imageRect.extent.width = -1;
     },
     XR_ERROR_SWAPCHAIN_RECT_INVALID, "swapchain_rect_invalid"},
    {"no space",
     [](XrCompositionLayerProjection& l, std::vector<XrCompositionLayerProjectionView>&) { l.space = XR_NULL_HANDLE; },
     XR_ERROR_VALIDATION_FAILURE, "null_handle"},
    {"an array index past the array",
     [](XrCompositionLayerProjection&, std::vector<XrCompositionLayerProjectionView>& v) {
         // Indices count from 0 and the swapchain has one array layer, so 1 is the first index
         // that is out of range.
         v[0].subImage.imageArrayIndex = 1;
     },
     XR_ERROR_VALIDATION_FAILURE, "image_array_index_invalid"},
    {"a pose without a unit quaternion",
     [](XrCompositionLayerProjection&, std::vector<XrCompositionLayerProjectionView>& v) {
         // The length of this quaternion is 2 where a rotation needs 1. Its direction is the
         // identity, so only a check of the length can catch it.
         v[0].pose.orientation = {0, 0, 0, 2};
     },
     XR_ERROR_POSE_INVALID, "pose_invalid"},
    {"a view of the wrong structure type",
     [](XrCompositionLayerProjection&, std::vector<XrCompositionLayerProjectionView>& v) { v[1].type = XR_TYPE_VIEW; },
     XR_ERROR_VALIDATION_FAILURE, "structure_type"},
    {"a space that is not live",
     [](XrCompositionLayerProjection& l, std::vector<XrCompositionLayerProjectionView>&) {
         // Not null, so it passes the check of the case "no space" and has to be looked up among
         // the live handles to be found wrong.
         l.space = reinterpret_cast<XrSpace>(uint64_t{777});
     },
     XR_ERROR_HANDLE_INVALID, "handle_invalid"},
    {"an unknown layer type",
     [](XrCompositionLayerProjection& l, std::vector<XrCompositionLayerProjectionView>&) {
         // Only the type tag changes, the object is still a projection layer. The runtime must
         // refuse by the tag before it reads fields of a cylinder.
         l.type = XR_TYPE_COMPOSITION_LAYER_CYLINDER_KHR;
     },
     XR_ERROR_LAYER_INVALID, "layer_invalid"},
};

TEST_F(session_tests, checks_every_submitted_layer) {
    ASSERT_NO_FATAL_FAILURE(start_session());
    XrSpace space = create_reference_space(XR_REFERENCE_SPACE_TYPE_LOCAL);
    XrSwapchain swapchain = create_swapchain(gl_rgba8, 64, 64);
    for (const auto& c : layer_cases) {
        XrFrameState frame = wait_and_begin();
        // A layer needs a swapchain with a released image. Without that it would also break the
        // rule swapchain_never_released, and a case could fail for the wrong reason.
        cycle_image(swapchain);
        // Built anew for each case, which also refills projection_views, so the damage of the
        // previous case does not carry over.
        XrCompositionLayerProjection layer = projection_layer(space, swapchain);
        c.spoil(layer, projection_views);
        auto* base = reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer);
        EXPECT_EQ(end_frame(frame.predictedDisplayTime, {base}), c.expected) << c.name;
        EXPECT_TRUE(has_violation(c.rule, c.expected)) << c.name;
        // An end without layers closes the frame. Without it the next wait_and_begin() would begin
        // over an open frame and discard it.
        EXPECT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS) << c.name << ": the rejected end left the frame begun";
    }
    // The counterpart to the loop: the same layer without a spoil passes, so the failures above
    // come from the spoils and not from the setup.
    XrFrameState frame = wait_and_begin();
    cycle_image(swapchain);
    XrCompositionLayerProjection layer = projection_layer(space, swapchain);
    auto* base = reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer);
    EXPECT_EQ(end_frame(frame.predictedDisplayTime, {base}), XR_SUCCESS) << "the unspoilt layer";
    // The successful end closed the previous frame, so the null layer pointer needs a new one.
    // Otherwise the call order would be the error.
    frame = wait_and_begin();
    EXPECT_EQ(end_frame(frame.predictedDisplayTime, {nullptr}), XR_ERROR_LAYER_INVALID);
}

TEST_F(session_tests, wants_a_released_image_in_every_layer_and_no_more_layers_than_offered) {
    set_scenario({{"system", {{"max_layer_count", 1}}}});
    ASSERT_NO_FATAL_FAILURE(start_session());
    XrSpace space = create_reference_space(XR_REFERENCE_SPACE_TYPE_LOCAL);
    XrSwapchain swapchain = create_swapchain(gl_rgba8, 64, 64);
    XrFrameState frame = wait_and_begin();
    XrCompositionLayerProjection layer = projection_layer(space, swapchain);
    auto* base = reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer);
    // The swapchain exists, but no image of it was ever acquired and released, so there is nothing
    // to show. The frame stays open for the end below.
    EXPECT_EQ(end_frame(frame.predictedDisplayTime, {base}), XR_ERROR_LAYER_INVALID);
    EXPECT_TRUE(has_violation("swapchain_never_released", XR_ERROR_LAYER_INVALID));
    cycle_image(swapchain);
    // With an image released the layer itself is now good. Two copies of it exceed the scenario's
    // maximum of 1, so the count is the only error left.
    EXPECT_EQ(end_frame(frame.predictedDisplayTime, {base, base}), XR_ERROR_LAYER_LIMIT_EXCEEDED);
}

TEST_F(session_tests, logs_each_layer_in_full) {
    ASSERT_NO_FATAL_FAILURE(start_session({XR_KHR_OPENGL_ENABLE_EXTENSION_NAME,
                                           XR_KHR_COMPOSITION_LAYER_DEPTH_EXTENSION_NAME}));
    XrSpace space = create_reference_space(XR_REFERENCE_SPACE_TYPE_STAGE);
    XrSwapchain colour = create_swapchain(gl_rgba8, 64, 64);
    XrSwapchain depth = create_swapchain(gl_depth16, 64, 64);
    XrSwapchain quad_chain = create_swapchain(gl_rgba8, 32, 16);
    XrFrameState frame = wait_and_begin();
    cycle_image(colour);
    cycle_image(depth);
    cycle_image(quad_chain);
    XrCompositionLayerProjection projection = projection_layer(space, colour);
    projection.layerFlags = XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT;
    XrCompositionLayerDepthInfoKHR depth_info{.type = XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR,
                                              .subImage = {depth, {{0, 0}, {64, 64}}, 0},
                                              .minDepth = 0.0f,
                                              .maxDepth = 1.0f,
                                              .nearZ = 0.01f,
                                              .farZ = 100.0f};
    // Chained after projection_layer() has filled the views, and to the first view only, so the
    // log must tell a view with depth from one without. The struct has to live until the
    // end_frame() below reads it.
    projection_views[0].next = &depth_info;
    XrCompositionLayerQuad quad{.type = XR_TYPE_COMPOSITION_LAYER_QUAD,
                                .space = space,
                                .eyeVisibility = XR_EYE_VISIBILITY_LEFT,
                                .subImage = {quad_chain, {{0, 0}, {32, 16}}, 0},
                                .pose = {{0, 0, 0, 1}, {1.5f, 0.7f, -1.5f}},
                                .size = {1.0f, 0.5f}};
    ASSERT_EQ(end_frame(frame.predictedDisplayTime, {reinterpret_cast<const XrCompositionLayerBaseHeader*>(&projection),
                                                     reinterpret_cast<const XrCompositionLayerBaseHeader*>(&quad)}),
              XR_SUCCESS);
    json end = calls("xrEndFrame").back();
    EXPECT_EQ(end["displayTime"], frame.predictedDisplayTime);
    EXPECT_EQ(end["environmentBlendMode"], "XR_ENVIRONMENT_BLEND_MODE_OPAQUE");
    ASSERT_EQ(end["layers"].size(), 2u);
    // Layers are logged in the order of submission, so the projection is at 0 and the quad at 1.
    // Handles are logged as integers, hence the casts in the comparisons.
    const json& p = end["layers"][0];
    EXPECT_EQ(p["type"], "XR_TYPE_COMPOSITION_LAYER_PROJECTION");
    EXPECT_EQ(p["space"], reinterpret_cast<uint64_t>(space));
    EXPECT_EQ(p["layerFlags"], XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT);
    ASSERT_EQ(p["views"].size(), 2u);
    EXPECT_EQ(p["views"][0]["subImage"]["swapchain"], reinterpret_cast<uint64_t>(colour));
    EXPECT_EQ(p["views"][0]["subImage"]["imageRect"], json::parse(R"({"offset":{"x":0,"y":0},"extent":{"width":64,"height":64}})"));
    EXPECT_EQ(p["views"][0]["depthInfo"]["subImage"]["swapchain"], reinterpret_cast<uint64_t>(depth));
    EXPECT_FLOAT_EQ(p["views"][0]["depthInfo"]["farZ"].get<float>(), 100.0f);
    // The second view has no depth chained. The key is read through a const json, so it has to be
    // present with a null value and not left out.
    EXPECT_TRUE(p["views"][1]["depthInfo"].is_null());
    EXPECT_FLOAT_EQ(p["views"][1]["fov"]["angleRight"].get<float>(), 0.7f);
    const json& q = end["layers"][1];
    EXPECT_EQ(q["type"], "XR_TYPE_COMPOSITION_LAYER_QUAD");
    EXPECT_EQ(q["eyeVisibility"], "XR_EYE_VISIBILITY_LEFT");
    EXPECT_EQ(q["subImage"]["swapchain"], reinterpret_cast<uint64_t>(quad_chain));
    EXPECT_FLOAT_EQ(q["pose"]["position"][0].get<float>(), 1.5f);
    EXPECT_FLOAT_EQ(q["size"]["height"].get<float>(), 0.5f);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(violations().empty()) << violations().front().dump();
}

TEST_F(session_tests, offers_and_places_the_scenario_reference_spaces) {
    // The head is given in STAGE coordinates, and LOCAL's origin lies 1.5 above STAGE's. The
    // values below follow from these two positions.
    set_scenario({{"reference_spaces", {"VIEW", "LOCAL", "STAGE"}},
                  {"reference_space_origins", {{"LOCAL", {{"position", {0, 1.5, 0}}}}}},
                  {"frames", {{{"from", 0}, {"head", {{"position", {0.5, 1.7, -0.25}}}}}}}});
    ASSERT_NO_FATAL_FAILURE(start_session());
    uint32_t count = 0;
    // The usual two calls of OpenXR: a capacity of 0 asks only for the count, and the second call
    // fills an array of that size. The order of the scenario's list is kept.
    ASSERT_EQ(xrEnumerateReferenceSpaces(session, 0, &count, nullptr), XR_SUCCESS);
    std::vector<XrReferenceSpaceType> types(count);
    ASSERT_EQ(xrEnumerateReferenceSpaces(session, count, &count, types.data()), XR_SUCCESS);
    EXPECT_EQ(types, (std::vector<XrReferenceSpaceType>{XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL,
                                                         XR_REFERENCE_SPACE_TYPE_STAGE}));
    XrSpace view = create_reference_space(XR_REFERENCE_SPACE_TYPE_VIEW);
    XrSpace local = create_reference_space(XR_REFERENCE_SPACE_TYPE_LOCAL);
    XrSpace stage = create_reference_space(XR_REFERENCE_SPACE_TYPE_STAGE);
    XrFrameState frame = wait_and_begin();
    XrSpaceLocation location{.type = XR_TYPE_SPACE_LOCATION};
    ASSERT_EQ(xrLocateSpace(view, local, frame.predictedDisplayTime, &location), XR_SUCCESS);
    EXPECT_FLOAT_EQ(location.pose.position.x, 0.5f);
    // The head is at 1.7 in STAGE and LOCAL starts at 1.5, so in LOCAL it is at 1.7 - 1.5 = 0.2.
    // LOCAL has no offset in x and z, so those values stay as given.
    EXPECT_FLOAT_EQ(location.pose.position.y, 0.2f);
    EXPECT_FLOAT_EQ(location.pose.position.z, -0.25f);
    // All four bits are set: orientation and position are both valid and both tracked.
    EXPECT_EQ(location.locationFlags, 0xFu);
    ASSERT_EQ(xrLocateSpace(local, stage, frame.predictedDisplayTime, &location), XR_SUCCESS);
    EXPECT_FLOAT_EQ(location.pose.position.y, 1.5f);
    EXPECT_EQ(xrLocateSpace(view, local, 0, &location), XR_ERROR_TIME_INVALID);
    auto located = calls("xrLocateSpace");
    EXPECT_EQ(located.front()["space"], reinterpret_cast<uint64_t>(view));
    EXPECT_EQ(located.front()["baseSpace"], reinterpret_cast<uint64_t>(local));
    // No XrSpaceVelocity was chained to the location, and the log says so.
    EXPECT_EQ(located.front()["velocity"], false);

    XrViewState view_state{.type = XR_TYPE_VIEW_STATE};
    XrViewLocateInfo locate{.type = XR_TYPE_VIEW_LOCATE_INFO,
                            .viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                            .displayTime = frame.predictedDisplayTime,
                            .space = stage};
    std::vector<XrView> views(2, {XR_TYPE_VIEW});
    ASSERT_EQ(xrLocateViews(session, &locate, &view_state, 2, &count, views.data()), XR_SUCCESS);
    EXPECT_EQ(view_state.viewStateFlags, 0xFu);
    // The eyes lie 0.0315 to either side of the head, so at x = 0.4685 and 0.5315. The views are
    // located in STAGE, which is why their height is 1.7 and not the 0.2 seen from LOCAL.
    EXPECT_NEAR(views[0].pose.position.x, 0.5f - 0.0315f, 1e-5);
    EXPECT_NEAR(views[1].pose.position.x, 0.5f + 0.0315f, 1e-5);
    EXPECT_FLOAT_EQ(views[0].pose.position.y, 1.7f);
}

TEST_F(session_tests, refuses_reference_spaces_it_does_not_offer) {
    ASSERT_NO_FATAL_FAILURE(start_session());
    // Only STAGE is offered among these. The rest are values of other reference spaces or no enum
    // values at all, and creation answers both kinds with the same unsupported result. Log entries
    // below are found by the position in this table.
    const std::pair<int64_t, XrResult> cases[] = {{XR_REFERENCE_SPACE_TYPE_STAGE, XR_SUCCESS},
                                                  {1000426000, XR_ERROR_REFERENCE_SPACE_UNSUPPORTED},
                                                  {XR_REFERENCE_SPACE_TYPE_UNBOUNDED_MSFT, XR_ERROR_REFERENCE_SPACE_UNSUPPORTED},
                                                  {0x7FFFFFFF, XR_ERROR_REFERENCE_SPACE_UNSUPPORTED},
                                                  {0, XR_ERROR_REFERENCE_SPACE_UNSUPPORTED}};
    for (const auto& [type, expected] : cases) {
        XrReferenceSpaceCreateInfo info{.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO,
                                        .referenceSpaceType = static_cast<XrReferenceSpaceType>(type),
                                        .poseInReferenceSpace = {{0, 0, 0, 1}, {0, 0, 0}}};
        XrSpace space = XR_NULL_HANDLE;
        EXPECT_EQ(xrCreateReferenceSpace(session, &info, &space), expected) << type;
    }
    // LOCAL is offered, so only the pose can be at fault: a quaternion of zeros has length 0 and
    // is no rotation.
    XrReferenceSpaceCreateInfo crooked{.type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO,
                                       .referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL,
                                       .poseInReferenceSpace = {{0, 0, 0, 0}, {0, 0, 0}}};
    XrSpace space = XR_NULL_HANDLE;
    EXPECT_EQ(xrCreateReferenceSpace(session, &crooked, &space), XR_ERROR_POSE_INVALID);
    XrExtent2Df bounds{};
    EXPECT_EQ(xrGetReferenceSpaceBoundsRect(session, static_cast<XrReferenceSpaceType>(0x7FFFFFFF), &bounds),
              XR_ERROR_VALIDATION_FAILURE) << "a type that is no value is no argument of the bounds";
    EXPECT_TRUE(has_refusal("reference_space_unsupported", XR_ERROR_REFERENCE_SPACE_UNSUPPORTED));
    auto created = calls("xrCreateReferenceSpace");
    EXPECT_EQ(created[0]["referenceSpaceType"], "XR_REFERENCE_SPACE_TYPE_STAGE");
    EXPECT_EQ(created[1]["referenceSpaceType"], "XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR");
    // Refused calls are logged too, so index 3 is the fourth case. A value without an enum name is
    // logged as its number, where the second case is logged by name.
    EXPECT_EQ(created[3]["referenceSpaceType"], 0x7FFFFFFF);
}

TEST_F(session_tests, reports_view_state_flags_per_frame) {
    // "from" and "to" are both inclusive, so this covers frame 1 alone.
    set_scenario({{"frames", {{{"from", 1}, {"to", 1}, {"view_state_flags", 0}}}}});
    ASSERT_NO_FATAL_FAILURE(start_session());
    XrSpace stage = create_reference_space(XR_REFERENCE_SPACE_TYPE_STAGE);
    std::vector<XrViewStateFlags> flags;
    for (int i = 0; i < 3; ++i) {
        XrFrameState frame = wait_and_begin();
        XrViewState view_state{.type = XR_TYPE_VIEW_STATE};
        XrViewLocateInfo locate{.type = XR_TYPE_VIEW_LOCATE_INFO,
                                .viewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                .displayTime = frame.predictedDisplayTime,
                                .space = stage};
        std::vector<XrView> views(2, {XR_TYPE_VIEW});
        uint32_t count = 0;
        ASSERT_EQ(xrLocateViews(session, &locate, &view_state, 2, &count, views.data()), XR_SUCCESS);
        flags.push_back(view_state.viewStateFlags);
        ASSERT_EQ(end_frame(frame.predictedDisplayTime, {}), XR_SUCCESS);
    }
    // Frames 0 and 2 fall outside the range and keep the default of all four bits. Frame 1 reports
    // 0, and xrLocateViews() still succeeds there: lost tracking shows in the flags, not in the
    // result.
    EXPECT_EQ(flags, (std::vector<XrViewStateFlags>{0xF, 0, 0xF}));
}

}  // namespace
}  // namespace runtime_test
