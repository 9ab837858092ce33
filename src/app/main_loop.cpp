/*
 * Drives the program from the first pass to its exit status. Each pass turns desktop events and
 * interrupts into exit requests, drains the OpenXR event queue, and then renders a frame unless a
 * session state asked to skip it. The session is begun, ended and destroyed only in answer to the
 * runtime's state events, so an exit request takes effect through later events. main_loop_state
 * carries the flags and the event buffer between passes, and the loop_outcome each step returns
 * decides whether the loop goes on, ends through clean_up or exits with status 1.
 */
#include "app/main_loop.h"

#include "app/app_state.h"
#include "app/frame.h"
#include "app/interrupt.h"
#include "xr/check_result.h"
#include "xr/runtime_array.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

namespace {

// What the entry point keeps between passes.
struct main_loop_state {
    // True between a successful xrBeginSession and xrEndSession; it keeps either call from being
    // made twice in a row.
    bool session_running;
    // Unlike session_running this is never cleared, so an interrupt that comes after the session
    // has ended still counts as one after start-up.
    bool session_began;
    // Set once the session is destroyed; run_pass reads it at the end of the pass.
    bool quit_mainloop;
    bool skip_frame;
    // Allocated on the first pass and reused for each event. clean_up or exit_without_cleanup
    // frees it.
    XrEventDataBuffer* event_buffer;
};

// The call only asks: the runtime answers with state events, of which STOPPING leads to
// end_session and EXITING to destroy_session. The loop must therefore keep polling after a
// request.
void request_exit(const app_state* app)
{
    printf("Requesting exit...\n");
    // The result is not tested: every request is simply repeated by the user.
    xrRequestExitSession(app->oxr.session);
}

void handle_desktop_events(const app_state* app)
{
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT || (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE))
            request_exit(app);
    }
}

// An interrupt asks for the session's end as Escape does. Before the session
// has begun there is none to end: start-up ends instead.
void handle_interrupt(const app_state* app, const main_loop_state* loop)
{
    // Taking the signal also resets it to 0, so one interrupt makes one request and not one on
    // every pass.
    int signal = take_interrupt();
    if (signal == 0)
        return;
    // This call does not return, so the exit request below is reached only once a session has
    // begun.
    if (!loop->session_began)
        end_interrupted_start_up(app, signal);
    request_exit(app);
}

// The event does not say which hand changed, so both are asked. A failure for one hand is reported
// and the other is still tried.
void print_interaction_profiles(const app_state* app, const XrPath hand_paths[2])
{
    XrInteractionProfileState state{
        .type = XR_TYPE_INTERACTION_PROFILE_STATE, .next = nullptr, .interactionProfile = XR_NULL_PATH};
    for (int hand = 0; hand < 2; hand++) {
        XrResult result = xrGetCurrentInteractionProfile(app->oxr.session, hand_paths[hand], &state);
        if (!check_xr_result(app->oxr.instance, result, "Failed to get interaction profile for %d", hand))
            continue;

        // This text is printed as it is when the hand has no profile, since a null path cannot be
        // turned into a string.
        char profile[XR_MAX_PATH_LENGTH] = "[UNBOUND]";
        if (state.interactionProfile != XR_NULL_PATH) {
            uint32_t length = 0;
            result = xrPathToString(app->oxr.instance, state.interactionProfile, sizeof(profile), &length, profile);
            if (!check_xr_result(app->oxr.instance, result, "Failed to get interaction profile path str for %d",
                                 hand))
                continue;
            profile[sizeof(profile) - 1] = '\0';
        }
        printf("Event: Interaction profile changed for %d: %s\n", hand, profile);
    }
}

// The session calls: false when the call failed, which ends the process.
bool begin_session(const app_state* app, main_loop_state* loop)
{
    // Already running counts as success, because a second xrBeginSession would fail and end the
    // process.
    if (loop->session_running)
        return true;
    XrSessionBeginInfo info{.type = XR_TYPE_SESSION_BEGIN_INFO,
                            .next = nullptr,
                            .primaryViewConfigurationType = app->oxr.view_config_type};
    XrResult result = xrBeginSession(app->oxr.session, &info);
    if (!check_xr_result(app->oxr.instance, result, "Failed to begin session!"))
        return false;
    printf("Session started!\n");
    loop->session_running = true;
    loop->session_began = true;
    return true;
}

// A session that is not running needs no call and counts as success. The runtime accepts
// xrEndSession only in the STOPPING state, which is where handle_session_state calls this.
bool end_session(const app_state* app, main_loop_state* loop)
{
    if (!loop->session_running)
        return true;
    XrResult result = xrEndSession(app->oxr.session);
    if (!check_xr_result(app->oxr.instance, result, "Failed to end app->oxr.session!"))
        return false;
    loop->session_running = false;
    return true;
}

// The session handle stays in the record but is invalid after this, which is why the states that
// lead here also skip the frame.
bool destroy_session(const app_state* app, main_loop_state* loop)
{
    XrResult result = xrDestroySession(app->oxr.session);
    if (!check_xr_result(app->oxr.instance, result, "Failed to destroy app->oxr.session!"))
        return false;
    // Polling and this pass's frame go on; the loop ends after the pass.
    loop->quit_mainloop = true;
    return true;
}

// Stores the new state and makes the session call that it demands. When one pass drains several
// state events, the later one overrides skip_frame: IDLE followed by READY leaves it false, and
// the frame runs in that same pass.
loop_outcome handle_session_state(app_state* app, main_loop_state* loop, XrSessionState state)
{
    // It stays true for the states that make no session call, so only a failed begin, end or
    // destroy gives exit_failure.
    bool session_call_done = true;
    printf("EVENT: app->oxr.session app->oxr.state changed from %d to %d\n", app->oxr.state, state);
    app->oxr.state = state;
    switch (state) {
    case XR_SESSION_STATE_UNKNOWN:
    case XR_SESSION_STATE_IDLE:
    case XR_SESSION_STATE_MAX_ENUM:
        loop->skip_frame = true;
        break;
    case XR_SESSION_STATE_READY:
        // READY is the runtime's permission to begin; frames may be waited for only after
        // xrBeginSession.
        session_call_done = begin_session(app, loop);
        loop->skip_frame = false;
        break;
    case XR_SESSION_STATE_SYNCHRONIZED:
    case XR_SESSION_STATE_VISIBLE:
    case XR_SESSION_STATE_FOCUSED:
        loop->skip_frame = false;
        break;
    case XR_SESSION_STATE_STOPPING:
        session_call_done = end_session(app, loop);
        loop->skip_frame = true;
        break;
    case XR_SESSION_STATE_LOSS_PENDING:
    case XR_SESSION_STATE_EXITING:
        session_call_done = destroy_session(app, loop);
        loop->skip_frame = true;
        break;
    default:
        break;
    }
    return session_call_done ? loop_outcome::next_pass : loop_outcome::exit_failure;
}

// Handles one event; polling goes on while the outcome is the next pass.
loop_outcome handle_event(app_state* app, main_loop_state* loop, const XrPath hand_paths[2])
{
    // All event structures start with the same type and next members and fit in this buffer, so
    // the type tells which structure to read it as.
    const XrEventDataBuffer* event = loop->event_buffer;
    // As a number, so that types newer than the headers' enumeration match too.
    switch (static_cast<int32_t>(event->type)) {
    case XR_TYPE_EVENT_DATA_EVENTS_LOST:
        printf("EVENT: %d events data lost!\n", reinterpret_cast<const XrEventDataEventsLost*>(event)->lostEventCount);
        break;
    case XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING:
        printf("EVENT: app->oxr.instance loss pending at %lu! Destroying app->oxr.instance.\n",
               reinterpret_cast<const XrEventDataInstanceLossPending*>(event)->lossTime);
        // No frame: the cleanup destroys the instance at once.
        return loop_outcome::end_loop;
    case XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED:
        // The only event whose handling can end the process with status 1.
        return handle_session_state(app, loop, reinterpret_cast<const XrEventDataSessionStateChanged*>(event)->state);
    case XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING:
        printf("EVENT: reference space change pending!\n");
        break;
    case XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED:
        printf("EVENT: interaction profile changed!\n");
        print_interaction_profiles(app, hand_paths);
        break;
    case XR_TYPE_EVENT_DATA_PERF_SETTINGS_EXT:
        printf("EVENT: perf settings!\n");
        break;
    case XR_TYPE_EVENT_DATA_VISIBILITY_MASK_CHANGED_KHR:
        printf("EVENT: visibility mask changed!!\n");
        break;
    case XR_TYPE_EVENT_DATA_USER_PRESENCE_CHANGED_EXT: {
        auto* presence = reinterpret_cast<const XrEventDataUserPresenceChangedEXT*>(event);
        printf("EVENT: user presence changed!!\n");
        printf("Event: user presence changed: isUserPresent=%s\n", presence->isUserPresent ? "true" : "false");
        break;
    }
    default:
        printf("Unhandled event type %d\n", event->type);
        break;
    }
    return loop_outcome::next_pass;
}

// Drains the runtime's queue, or stops at the first event that ends the loop.
loop_outcome handle_runtime_events(app_state* app, main_loop_state* loop, const XrPath hand_paths[2])
{
    // After a failed allocation the loop ends through clean_up, which accepts a null buffer.
    if (loop->event_buffer == nullptr) {
        loop->event_buffer = allocate_array<XrEventDataBuffer>(1, "event buffer");
        if (loop->event_buffer == nullptr)
            return loop_outcome::end_loop;
    }
    XrResult result;
    // The last event overwrote the buffer, including its type, so it is reset before every poll;
    // xrPollEvent expects the generic buffer type on entry.
    do {
        *loop->event_buffer = {.type = XR_TYPE_EVENT_DATA_BUFFER, .next = nullptr};
        result = xrPollEvent(app->oxr.instance, loop->event_buffer);
        if (result == XR_SUCCESS) {
            loop_outcome outcome = handle_event(app, loop, hand_paths);
            // Events still queued are left unread, as the loop is over.
            if (outcome != loop_outcome::next_pass)
                return outcome;
        }
    } while (result == XR_SUCCESS);

    // XR_EVENT_UNAVAILABLE just means the queue is empty and is the normal way out of the loop
    // above; other results are errors.
    if (result != XR_EVENT_UNAVAILABLE) {
        printf("Failed to poll events!\n");
        return loop_outcome::end_loop;
    }
    return loop_outcome::next_pass;
}

// One pass: desktop events, runtime events, and a frame unless the pass skips it.
loop_outcome run_pass(app_state* app, main_loop_state* loop, XrActionSet action_set, const XrPath hand_paths[2])
{
    // Desktop events and interrupts come first, so a request made now may already be answered by
    // the runtime events polled below.
    handle_desktop_events(app);
    handle_interrupt(app, loop);
    loop->skip_frame = false;
    loop_outcome outcome = handle_runtime_events(app, loop, hand_paths);
    if (outcome == loop_outcome::next_pass && !loop->skip_frame)
        outcome = run_frame(app, action_set, hand_paths);
    // Tested only when everything else succeeded, so an exit_failure from this pass is not
    // replaced by an ordinary end.
    if (outcome == loop_outcome::next_pass && loop->quit_mainloop)
        return loop_outcome::end_loop;
    return outcome;
}

// A failed session call ends the process at once; only the loop's own
// buffer goes, everything else is left to the process's exit.
int exit_without_cleanup(main_loop_state* loop)
{
    free(loop->event_buffer);
    return 1;
}

} // namespace

int run_main_loop(app_state* app, XrActionSet action_set, const XrPath hand_paths[2])
{
    // Value-initialised: all flags start false and the buffer null, which the first pass relies on
    // to allocate it.
    main_loop_state loop{};
    loop_outcome outcome = loop_outcome::next_pass;
    while (outcome == loop_outcome::next_pass)
        outcome = run_pass(app, &loop, action_set, hand_paths);
    if (outcome == loop_outcome::exit_failure)
        return exit_without_cleanup(&loop);
    // clean_up takes over the buffer and also frees app, so the caller must not touch the record
    // after this returns. Its status is 0, even when the loop ended on a failed frame step.
    return clean_up(app, loop.event_buffer);
}
