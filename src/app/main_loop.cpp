#include "app/main_loop.h"

#include "app/app_state.h"
#include "app/frame.h"
#include "xr/check_result.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

namespace {

// What the entry point keeps between passes.
struct main_loop_state {
    bool session_running;
    bool quit_mainloop;
    bool skip_frame;
    XrEventDataBuffer* event_buffer;
    // Set when a session call failed: the process ends with status 1 at once.
    bool exit_failure;
};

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

void print_interaction_profiles(const app_state* app, const XrPath hand_paths[2])
{
    XrInteractionProfileState state{
        .type = XR_TYPE_INTERACTION_PROFILE_STATE, .next = nullptr, .interactionProfile = XR_NULL_PATH};
    for (int hand = 0; hand < 2; hand++) {
        XrResult result = xrGetCurrentInteractionProfile(app->oxr.session, hand_paths[hand], &state);
        if (!check_xr_result(app->oxr.instance, result, "Failed to get interaction profile for %d", hand))
            continue;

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

void begin_session(const app_state* app, main_loop_state* loop)
{
    if (loop->session_running)
        return;
    XrSessionBeginInfo info{.type = XR_TYPE_SESSION_BEGIN_INFO,
                            .next = nullptr,
                            .primaryViewConfigurationType = app->oxr.view_config_type};
    XrResult result = xrBeginSession(app->oxr.session, &info);
    if (!check_xr_result(app->oxr.instance, result, "Failed to begin session!")) {
        loop->exit_failure = true;
        return;
    }
    printf("Session started!\n");
    loop->session_running = true;
}

void end_session(const app_state* app, main_loop_state* loop)
{
    if (!loop->session_running)
        return;
    XrResult result = xrEndSession(app->oxr.session);
    if (!check_xr_result(app->oxr.instance, result, "Failed to end app->oxr.session!")) {
        loop->exit_failure = true;
        return;
    }
    loop->session_running = false;
}

void destroy_session(const app_state* app, main_loop_state* loop)
{
    XrResult result = xrDestroySession(app->oxr.session);
    if (!check_xr_result(app->oxr.instance, result, "Failed to destroy app->oxr.session!")) {
        loop->exit_failure = true;
        return;
    }
    loop->quit_mainloop = true;
}

void handle_session_state(app_state* app, main_loop_state* loop, XrSessionState state)
{
    printf("EVENT: app->oxr.session app->oxr.state changed from %d to %d\n", app->oxr.state, state);
    app->oxr.state = state;
    switch (state) {
    case XR_SESSION_STATE_UNKNOWN:
    case XR_SESSION_STATE_IDLE:
    case XR_SESSION_STATE_MAX_ENUM:
        loop->skip_frame = true;
        break;
    case XR_SESSION_STATE_READY:
        begin_session(app, loop);
        loop->skip_frame = false;
        break;
    case XR_SESSION_STATE_SYNCHRONIZED:
    case XR_SESSION_STATE_VISIBLE:
    case XR_SESSION_STATE_FOCUSED:
        loop->skip_frame = false;
        break;
    case XR_SESSION_STATE_STOPPING:
        end_session(app, loop);
        loop->skip_frame = true;
        break;
    case XR_SESSION_STATE_LOSS_PENDING:
    case XR_SESSION_STATE_EXITING:
        destroy_session(app, loop);
        loop->skip_frame = true;
        break;
    default:
        break;
    }
}

// Handles one event; false when polling must stop for this pass.
bool handle_event(app_state* app, main_loop_state* loop, const XrPath hand_paths[2])
{
    const XrEventDataBuffer* event = loop->event_buffer;
    // As a number, so that types newer than the headers' enumeration match too.
    switch (static_cast<int32_t>(event->type)) {
    case XR_TYPE_EVENT_DATA_EVENTS_LOST:
        printf("EVENT: %d events data lost!\n", reinterpret_cast<const XrEventDataEventsLost*>(event)->lostEventCount);
        break;
    case XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING:
        printf("EVENT: app->oxr.instance loss pending at %lu! Destroying app->oxr.instance.\n",
               reinterpret_cast<const XrEventDataInstanceLossPending*>(event)->lossTime);
        loop->quit_mainloop = true;
        loop->skip_frame = true;
        return false;
    case XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED:
        handle_session_state(app, loop, reinterpret_cast<const XrEventDataSessionStateChanged*>(event)->state);
        return !loop->exit_failure;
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
    return true;
}

// Drains the runtime's queue; false when the main loop must end.
bool handle_runtime_events(app_state* app, main_loop_state* loop, const XrPath hand_paths[2])
{
    if (loop->event_buffer == nullptr) {
        loop->event_buffer = static_cast<XrEventDataBuffer*>(malloc(sizeof(XrEventDataBuffer)));
        if (loop->event_buffer == nullptr)
            return false;
    }
    XrResult result;
    do {
        *loop->event_buffer = {.type = XR_TYPE_EVENT_DATA_BUFFER, .next = nullptr};
        result = xrPollEvent(app->oxr.instance, loop->event_buffer);
        if (result == XR_SUCCESS && !handle_event(app, loop, hand_paths))
            return !loop->exit_failure && !loop->quit_mainloop;
    } while (result == XR_SUCCESS);

    if (result != XR_EVENT_UNAVAILABLE) {
        printf("Failed to poll events!\n");
        return false;
    }
    return true;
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
    main_loop_state loop{};
    while (true) {
        handle_desktop_events(app);
        loop.skip_frame = false;
        bool keep_running = handle_runtime_events(app, &loop, hand_paths);
        if (loop.exit_failure)
            return exit_without_cleanup(&loop);
        if (!keep_running)
            break;
        if (!loop.skip_frame) {
            frame_outcome outcome = run_frame(app, action_set, hand_paths);
            if (outcome == frame_outcome::exit_failure)
                return exit_without_cleanup(&loop);
            if (outcome == frame_outcome::end_loop)
                break;
        }
        if (loop.quit_mainloop)
            break;
    }
    return clean_up(app, loop.event_buffer);
}
