// Session lifecycle, frame timing and the display refresh rate.
#include "checks.h"
#include "graphics.h"
#include "objects.h"

#include <algorithm>
#include <thread>

namespace scripted {
namespace {

// Text for messages: a value without a known name gives "(no state)". The result is passed to %s
// formats, so the view that enum_name returns must point at null-terminated text.
const char* state_name(XrSessionState s) {
    std::string_view name = enum_name(enum_kind::session_state, s);
    return name.empty() ? "(no state)" : name.data();
}

// Queues the states in list order, each with the same poll delay. The scenario's lists for create,
// begin and end all go through here.
void queue_states(session_object& session, const std::vector<XrSessionState>& states, uint32_t delay_polls = 0) {
    for (XrSessionState s : states) queue_session_state(session, s, delay_polls);
}

// The state the session reaches once every queued change is delivered.
XrSessionState last_queued_state(const session_object& session) {
    // The queue belongs to the instance and is shared by its sessions, so the walk goes from the
    // newest event back and skips other event types and other sessions' changes. An instance must
    // exist.
    const auto& events = state().instance->events;
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->data.type != XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) continue;
        const auto* change = reinterpret_cast<const XrEventDataSessionStateChanged*>(&it->data);
        if (handle_value(change->session) == session.handle) return change->state;
    }
    // With no state change waiting in the queue, the session's present state is already the final
    // one.
    return session.state;
}

// A stop the runtime decides: the caller asked to exit, or the scenario's
// frames ran out. A running session leaves through SYNCHRONIZED, as OpenXR's
// state machine has it: first focus, then visibility are taken away.
void queue_stop(session_object& session) {
    if (session.stop_queued || !session.running) return;
    // Before its first frame a running session is still READY: it passes
    // SYNCHRONIZED on the way to STOPPING, as Monado's does.
    if (session.begin_states_pending) {
        // Cleared so that the next xrEndFrame doesn't queue the states after begin behind
        // STOPPING. The SYNCHRONIZED queued here is then the last queued state, so neither test
        // below adds another.
        session.begin_states_pending = false;
        queue_session_state(session, XR_SESSION_STATE_SYNCHRONIZED);
    }
    // Decided from the end of the queue, not from session.state, because the application may not
    // have polled the latest changes yet. From FOCUSED this queues VISIBLE, SYNCHRONIZED,
    // STOPPING; from VISIBLE it queues SYNCHRONIZED, STOPPING; from SYNCHRONIZED just STOPPING.
    XrSessionState last = last_queued_state(session);
    if (last == XR_SESSION_STATE_FOCUSED) queue_session_state(session, XR_SESSION_STATE_VISIBLE);
    if (last == XR_SESSION_STATE_FOCUSED || last == XR_SESSION_STATE_VISIBLE) {
        queue_session_state(session, XR_SESSION_STATE_SYNCHRONIZED);
    }
    queue_session_state(session, XR_SESSION_STATE_STOPPING);
}

// Tests the running flag, which xrBeginSession sets and xrEndSession clears, rather than the
// state. A session in state READY therefore counts as running as soon as it has begun, even though
// no state change has followed yet.
XrResult require_running(call_record& call, const session_object& session) {
    if (session.running) return XR_SUCCESS;
    return call.violation(XR_ERROR_SESSION_NOT_RUNNING, "session_not_running", "the session is not running (state %s)",
                          state_name(session.state));
}

}  // namespace

// Records the handle before looking it up, so a call with a bad handle still shows which one it
// was given. Callers may use the session pointer only when the result isn't a failure.
XrResult lookup_session(call_record& call, XrSession handle, session_object*& session) {
    call.set("session", handle_value(handle));
    return lookup(call, state().sessions, handle, "session", session);
}

// Removes the session and everything that refers to it by handle. The handle is taken by value
// because a caller may pass the handle field of the very session that is erased at the end.
void destroy_session_objects(uint64_t handle) {
    auto& st = state();
    auto erase_of_session = [handle](auto& objects) {
        std::erase_if(objects, [handle](const auto& item) { return item.second->session == handle; });
    };
    session_object* session = find_object(st.sessions, handle);
    // The images go first, while the session's graphics binding that their destruction is given
    // still exists; only then are the swapchain objects erased and the graphics unbound.
    for (auto& [id, swapchain] : st.swapchains) {
        if (swapchain->session == handle && session) destroy_swapchain_images(*session, *swapchain);
    }
    erase_of_session(st.swapchains);
    if (session) unbind_session_graphics(*session);
    erase_of_session(st.spaces);
    erase_of_session(st.hand_trackers);
    erase_of_session(st.xdev_lists);
    erase_of_session(st.plane_detectors);
    // Events still queued for this session would otherwise reach the application with a handle
    // that no longer exists.
    drop_session_events(handle);
    st.sessions.erase(handle);
}

XrResult rt_xrCreateSession(XrInstance instance, const XrSessionCreateInfo* info, XrSession* session) {
    return run_call(fn::xrCreateSession, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_SESSION_CREATE_INFO, "createInfo"); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, session, "session"); XR_FAILED(r)) return r;
        auto& st = state();
        call.set("systemId", info->systemId);
        call.set("createFlags", info->createFlags);
        if (info->systemId != st.sc.system.id) {
            return call.violation(XR_ERROR_SYSTEM_INVALID, "system_invalid", "system id %llu is not the system's",
                                  static_cast<unsigned long long>(info->systemId));
        }
        if (info->createFlags != 0) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "flags_reserved", "createFlags must be 0");
        }
        auto created = std::make_unique<session_object>();
        // The binding is made on an object that isn't in the session table yet, so a failure here
        // leaves no session behind and the caller's handle unwritten.
        if (XrResult r = bind_session_graphics(call, *info, *created); XR_FAILED(r)) return r;
        // Counts the sessions that exist now, without the new one: with the default limit of 1, a
        // second create is refused until the first session is destroyed. The new object was never
        // registered, so its graphics must be unbound here by hand.
        if (st.sessions.size() >= st.sc.session.max_sessions) {
            unbind_session_graphics(*created);
            return call.refusal(XR_ERROR_LIMIT_REACHED, "session_limit", "the runtime allows %u session(s)",
                                st.sc.session.max_sessions);
        }
        created->handle = new_handle();
        created->refresh_rate = st.sc.initial_refresh_rate;
        *session = as_handle<XrSession>(created->handle);
        call.set("handle", created->handle);
        // Taken before the move, which leaves created null; the object itself stays where it is,
        // so the reference remains valid.
        session_object& made = *created;
        st.sessions.emplace(created->handle, std::move(created));
        // By default this queues IDLE and then READY. The application has to reach READY before
        // xrBeginSession accepts the session.
        queue_states(made, st.sc.session.states_after_create);
        return XR_SUCCESS;
    });
}

XrResult rt_xrDestroySession(XrSession session) {
    return run_call(fn::xrDestroySession, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        // Only a note: destroying a running session is recorded, but the call still succeeds.
        if (s->running) call.note("session_running", "the session is destroyed while running");
        destroy_session_objects(s->handle);
        return XR_SUCCESS;
    });
}

XrResult rt_xrBeginSession(XrSession session, const XrSessionBeginInfo* info) {
    return run_call(fn::xrBeginSession, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_SESSION_BEGIN_INFO, "beginInfo"); XR_FAILED(r)) return r;
        const view_configuration_offer* offer = nullptr;
        if (XrResult r = check_view_configuration(call, info->primaryViewConfigurationType, offer); XR_FAILED(r)) {
            return r;
        }
        // Tested before the state, since a session that has begun stays READY until its first
        // frame ends; a second begin in that time gets SESSION_RUNNING rather than success.
        if (s->running) {
            return call.violation(XR_ERROR_SESSION_RUNNING, "session_running", "the session is already running");
        }
        if (s->state != XR_SESSION_STATE_READY) {
            return call.violation(XR_ERROR_SESSION_NOT_READY, "session_not_ready",
                                  "the session is in state %s, not READY", state_name(s->state));
        }
        // A session can begin again after it has ended, so the flags left from the previous run
        // are reset here. The frame counters are not among them.
        s->running = true;
        s->exit_requested = false;
        s->stop_queued = false;
        s->view_configuration = offer->type;
        s->wait_unbegun = false;
        s->frame_begun = false;
        s->pacing_start = std::chrono::steady_clock::now();
        // "Runtime should not transition from READY to SYNCHRONIZED until one
        // or more frames have been submitted": the states follow the first frame.
        s->begin_states_pending = true;
        // "The runtime must queue this event upon a successful call to the
        // xrBeginSession function, regardless of the value of isUserPresent."
        if (extension_enabled(extension::ext_user_presence) && state().sc.system.user_presence) {
            // The event is written in place into a zeroed, full-size event buffer, because the
            // queue takes buffers of that one type whatever the event is.
            XrEventDataBuffer buffer{};
            auto* event = reinterpret_cast<XrEventDataUserPresenceChangedEXT*>(&buffer);
            event->type = XR_TYPE_EVENT_DATA_USER_PRESENCE_CHANGED_EXT;
            event->session = session;
            event->isUserPresent = XR_TRUE;
            queue_event(buffer);
        }
        return XR_SUCCESS;
    });
}

XrResult rt_xrEndSession(XrSession session) {
    return run_call(fn::xrEndSession, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = require_running(call, *s); XR_FAILED(r)) return r;
        // The session must have reached STOPPING, so an application that wants to leave early
        // calls xrRequestExitSession first and ends the session once that state arrives.
        if (s->state != XR_SESSION_STATE_STOPPING) {
            return call.violation(XR_ERROR_SESSION_NOT_STOPPING, "session_not_stopping",
                                  "the session is in state %s, not STOPPING", state_name(s->state));
        }
        s->running = false;
        s->frame_begun = false;
        s->wait_unbegun = false;
        s->begin_states_pending = false;
        // The delay lets a scenario hold back these states for a number of polls, by default 0.
        // The session no longer runs from this call on, whatever the delay.
        queue_states(*s, state().sc.session.states_after_end, state().sc.session.end_states_delay_polls);
        return XR_SUCCESS;
    });
}

XrResult rt_xrRequestExitSession(XrSession session) {
    return run_call(fn::xrRequestExitSession, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = require_running(call, *s); XR_FAILED(r)) return r;
        // The request only starts the way out: the session keeps running, and frame calls keep
        // working, until the application calls xrEndSession in state STOPPING.
        s->exit_requested = true;
        queue_stop(*s);
        return XR_SUCCESS;
    });
}

// ---------------------------------------------------------------- frames

XrResult rt_xrWaitFrame(XrSession session, const XrFrameWaitInfo* info, XrFrameState* frame_state) {
    return run_call(fn::xrWaitFrame, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        // The info structure is optional here, as OpenXR allows null for it; when given, its type
        // is still checked.
        if (info) {
            if (XrResult r = check_struct(call, info, XR_TYPE_FRAME_WAIT_INFO, "frameWaitInfo"); XR_FAILED(r)) return r;
        }
        if (XrResult r = check_struct(call, frame_state, XR_TYPE_FRAME_STATE, "frameState"); XR_FAILED(r)) return r;
        if (XrResult r = require_running(call, *s); XR_FAILED(r)) return r;
        const auto& sc = state().sc;
        // Frames count from 0, so the number of waits so far is the index of this one. Scenario
        // ranges are looked up by this index.
        uint64_t frame = s->frames_waited;
        if (s->wait_unbegun) call.note("frame_not_begun", "xrWaitFrame again before xrBeginFrame of frame %llu",
                                      static_cast<unsigned long long>(frame - 1));
        const XrTime* scripted_time = value_at(sc.frames.display_time, frame);
        // A scripted time wins over the regular clock. With the default timing, frame 0 is
        // predicted at 1000000000 ns and frame 3 at 1000000000 + 3 * 11111111 = 1033333333 ns.
        XrTime display_time = scripted_time ? *scripted_time : sc.timing.start_ns + static_cast<XrTime>(frame) * sc.timing.period_ns;
        if (sc.timing.paced) {
            std::this_thread::sleep_until(s->pacing_start + std::chrono::nanoseconds(sc.timing.period_ns * static_cast<int64_t>(frame + 1)));
        }
        frame_state->predictedDisplayTime = display_time;
        frame_state->predictedDisplayPeriod = sc.timing.period_ns;
        // Follows the session's present state, not the queued ones. The first frame after begin
        // normally has shouldRender false, yet must still be ended, because the states that lead
        // to VISIBLE are queued only then.
        frame_state->shouldRender = s->state == XR_SESSION_STATE_VISIBLE || s->state == XR_SESSION_STATE_FOCUSED;
        s->frames_waited = frame + 1;
        s->wait_unbegun = true;
        s->predicted_display_time = display_time;
        // A ring of the latest predictions: once every slot is used, a new frame overwrites the
        // oldest one.
        s->recent_predictions[frame % s->recent_predictions.size()] = display_time;
        queue_scripted_events_for_frame(frame);
        queue_hostile_events(false, frame);
        call.set("frame", frame);
        call.set("predictedDisplayTime", display_time);
        call.set("shouldRender", static_cast<bool>(frame_state->shouldRender));
        return XR_SUCCESS;
    });
}

XrResult rt_xrBeginFrame(XrSession session, const XrFrameBeginInfo* info) {
    return run_call(fn::xrBeginFrame, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (info) {
            if (XrResult r = check_struct(call, info, XR_TYPE_FRAME_BEGIN_INFO, "frameBeginInfo"); XR_FAILED(r)) return r;
        }
        if (XrResult r = require_running(call, *s); XR_FAILED(r)) return r;
        // Set before the order check, so that a rejected call is recorded with its frame too.
        call.set("frame", current_frame(*s));
        if (!s->wait_unbegun) {
            return call.violation(XR_ERROR_CALL_ORDER_INVALID, "frame_order",
                                  "xrBeginFrame without a preceding xrWaitFrame");
        }
        // Each wait allows one begin. If the frame before was begun but not ended, this begin
        // replaces it: wait, begin, wait, begin makes the second begin return XR_FRAME_DISCARDED.
        // That is a success code, and the new frame is open as usual.
        s->wait_unbegun = false;
        bool discarded = s->frame_begun;
        s->frame_begun = true;
        return discarded ? XR_FRAME_DISCARDED : XR_SUCCESS;
    });
}

// xrEndFrame lives with the layer checks in frame.cpp.

// ---------------------------------------------------------------- refresh rate

XrResult rt_xrEnumerateDisplayRefreshRatesFB(XrSession session, uint32_t capacity, uint32_t* count_output,
                                             float* rates) {
    return run_call(fn::xrEnumerateDisplayRefreshRatesFB, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        const auto& sc = state().sc;
        // A scenario may report a different list on the second and later calls.
        const std::vector<float>& list =
            s->refresh_rate_enumerations > 0 && sc.refresh_rates_second_call ? *sc.refresh_rates_second_call
                                                                             : sc.refresh_rates;
        // Counts size queries too, and only after the list is chosen. In the usual pair of calls
        // the first gets its count from one list and the second its rates from the other, so a
        // scenario can make the list change in between.
        ++s->refresh_rate_enumerations;
        XrResult result = two_call(call, capacity, count_output, rates, static_cast<uint32_t>(list.size()),
                                   [&](float& rate, uint32_t i) {
                                       rate = list[i];
                                       return XR_SUCCESS;
                                   });
        if (count_output) call.set("countOutput", *count_output);
        return result;
    });
}

XrResult rt_xrGetDisplayRefreshRateFB(XrSession session, float* rate) {
    return run_call(fn::xrGetDisplayRefreshRateFB, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, rate, "displayRefreshRate"); XR_FAILED(r)) return r;
        *rate = state().sc.reported_refresh_rate.value_or(s->refresh_rate);
        // A scripted reported rate hides the session's own: if it is 90, the answer stays 90 even
        // after a successful request for 120.
        call.set("rate", *rate);
        return XR_SUCCESS;
    });
}

XrResult rt_xrRequestDisplayRefreshRateFB(XrSession session, float rate) {
    return run_call(fn::xrRequestDisplayRefreshRateFB, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        call.set("rate", rate);
        const auto& sc = state().sc;
        // 0 asks for the runtime's own choice.
        float chosen = rate == 0.0f ? sc.initial_refresh_rate : rate;
        // The comparison is exact, so 90 matches the default list and 89.9 is refused. A request
        // of 0 skips the test, so the scenario's initial rate needn't be in the list.
        if (rate != 0.0f && std::find(sc.refresh_rates.begin(), sc.refresh_rates.end(), rate) == sc.refresh_rates.end()) {
            return call.refusal(XR_ERROR_DISPLAY_REFRESH_RATE_UNSUPPORTED_FB, "refresh_rate_unsupported",
                                "%f Hz is not an offered rate", rate);
        }
        // Only a real change makes an event: at 90, a request for 120 reports 90 to 120, and
        // repeating it reports nothing. The event must be filled before the session's rate is
        // overwritten below, as it carries the old one.
        if (chosen != s->refresh_rate && sc.refresh_rate_change_events) {
            XrEventDataBuffer buffer{};
            auto* event = reinterpret_cast<XrEventDataDisplayRefreshRateChangedFB*>(&buffer);
            event->type = XR_TYPE_EVENT_DATA_DISPLAY_REFRESH_RATE_CHANGED_FB;
            event->fromDisplayRefreshRate = s->refresh_rate;
            event->toDisplayRefreshRate = chosen;
            queue_event(buffer);
        }
        s->refresh_rate = chosen;
        return XR_SUCCESS;
    });
}

// Called by xrEndFrame once a frame is submitted.
void after_frame_ended(session_object& session) {
    // The order matters when both steps fall on the same frame. With end_after_frames at 1 and the
    // default plan, SYNCHRONIZED, VISIBLE and FOCUSED are queued first; queue_stop then finds
    // FOCUSED last and adds VISIBLE, SYNCHRONIZED and STOPPING.
    ++session.frames_ended;
    if (session.begin_states_pending) {
        session.begin_states_pending = false;
        queue_states(session, state().sc.session.states_after_begin);
    }
    // Unset means the session runs until the application asks to exit or a script stops it. The
    // default of 20 starts the stop when the 20th frame ends.
    const auto& end_after = state().sc.end_after_frames;
    if (end_after && session.frames_ended >= *end_after) queue_stop(session);
}

}  // namespace scripted
