/*
 * Creates the action set and its actions, suggests bindings for them and reads their state for two
 * hands. setup_actions has to run first: the pose spaces and the suggestions need the action
 * handles it creates. read_input then syncs the set once and reads each hand from that one update
 * into the hand's slot of action_data, where index 0 or 1 matches hand_paths. Setup stops at the
 * first failure, whereas reading prints a failure and goes on with the next action.
 */
#include "xr/actions.h"

#include "app/app_state.h"
#include "xr/bindings.h"
#include "xr/check_result.h"
#include "xr/hand_tracking.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A grab pressed further than this asks for a haptic pulse.
constexpr float haptic_grab_threshold = 0.75f;
// Half strength, as OpenXR amplitudes run from 0 to 1.
constexpr float haptic_amplitude = 0.5f;

// With no offset, the action space coincides with the pose the runtime reports. The quaternion's w
// has to be 1, since all zeros is not a rotation.
constexpr XrPosef identity_pose = {.orientation = {0.0f, 0.0f, 0.0f, 1.0f}, .position = {0.0f, 0.0f, 0.0f}};

// One row of the table of actions. The member pointer names a field of app_state without needing
// an object, which lets the table be constexpr; create_app_actions joins it to the real object.
struct action_description {
    action_data app_state::*data;
    const char* name;
    const char* localized_name;
    XrActionType type;
};

// The actions in the order they are created.
constexpr action_description app_actions[] = {
    {&app_state::grab_action, "grabobjectfloat", "Grab Object", XR_ACTION_TYPE_FLOAT_INPUT},
    {&app_state::accelerate_action, "accelerate", "Accelerate", XR_ACTION_TYPE_FLOAT_INPUT},
    {&app_state::hand_pose_action, "handpose", "Hand Pose", XR_ACTION_TYPE_POSE_INPUT},
    {&app_state::aim_action, "aim", "Aim Pose", XR_ACTION_TYPE_POSE_INPUT},
    {&app_state::haptic_action, "haptic", "Haptic Vibration", XR_ACTION_TYPE_VIBRATION_OUTPUT},
};

// The capacity is deduced from the array, so a plain pointer will not compile here. snprintf cuts
// a name that is too long and still ends it with a null: with a capacity of 8, "handpose" would
// become "handpos".
template <size_t capacity>
void copy_name(char (&field)[capacity], const char* name)
{
    snprintf(field, capacity, "%s", name);
}

bool create_action_set(XrInstance instance, XrActionSet* action_set)
{
    // OpenXR accepts only lower-case path characters in actionSetName, while the localized name is
    // free text for the user. Priority matters only between several active sets, and sync_actions
    // activates just one.
    XrActionSetCreateInfo info{
        .type = XR_TYPE_ACTION_SET_CREATE_INFO,
        .next = nullptr,
        .actionSetName = "gameplay_actionset",
        .localizedActionSetName = "Gameplay Actions",
        .priority = 0,
    };
    XrResult result = xrCreateActionSet(instance, &info, action_set);
    return check_xr_result(instance, result, "failed to create actionset");
}

bool create_app_actions(app_state* app, XrActionSet action_set, const XrPath hand_paths[2])
{
    for (const action_description& description : app_actions) {
        action_data* data = &(app->*description.data);
        // Both hand paths are declared for each action, which is what allows its state to be asked
        // for one hand at a time later.
        if (!create_action_in_set(app->oxr.instance, description.type, description.name,
                                  description.localized_name, action_set, 2, hand_paths, data))
            return false;
        // Only poses are located, so only they need spaces. The spaces refer to the action's
        // handle and therefore come after its creation.
        if (description.type == XR_ACTION_TYPE_POSE_INPUT &&
            !create_action_spaces(app->oxr.instance, app->oxr.session, data, hand_paths))
            return false;
    }
    return true;
}

// A table without a required extension applies on any runtime. Otherwise the extension must be
// listed and supported: a runtime rejects a profile path from an extension that is not enabled,
// and that failure would end the whole setup.
bool profile_applies(const app_state* app, const binding_table& table)
{
    if (table.required_extension == nullptr)
        return true;
    const extension_entry* entry = find_extension(app->extensions, table.required_extension);
    return entry != nullptr && entry->supported;
}

bool suggest_app_bindings(const app_state* app)
{
    for (const binding_table& table : binding_tables) {
        if (!profile_applies(app, table))
            continue;
        // Starts empty for each table, so no rows of the previous profile carry over.
        std::array<binding_entry, max_binding_rows> entries{};
        int count = fill_binding_entries(app, table, entries);
        if (!suggest_bindings(app->oxr.instance, table.profile_path, entries.data(), count))
            return false;
    }
    return true;
}

// Fetches one state record of the given type; the fetch's result goes to
// *result. Returns false after reporting a failed fetch.
template <typename State>
bool fetch_state(XrInstance instance, XrSession session, const XrActionStateGetInfo* info, State* state,
                 XrStructureType type, XrResult (*fetch)(XrSession, const XrActionStateGetInfo*, State*),
                 const char* message, XrResult* result)
{
    *state = {.type = type, .next = nullptr};
    *result = fetch(session, info, state);
    // The message is passed as an argument and not as the format, so a percent sign in it would do
    // no harm.
    return check_xr_result(instance, *result, "%s", message);
}

// Fetches the state record that matches the action's type into the hand's
// slot.
bool get_action_state(XrInstance instance, XrSession session, action_data* data, int hand,
                      const XrActionStateGetInfo* info, XrResult* result)
{
    // action_type was stored when the action was created. OpenXR refuses a getter that does not
    // fit the action's type, so both have to agree.
    action_state& state = data->states[hand];
    switch (data->action_type) {
    case XR_ACTION_TYPE_FLOAT_INPUT:
        return fetch_state(instance, session, info, &state.float_state, XR_TYPE_ACTION_STATE_FLOAT,
                           xrGetActionStateFloat, "Failed to get float", result);
    case XR_ACTION_TYPE_BOOLEAN_INPUT:
        return fetch_state(instance, session, info, &state.boolean_state, XR_TYPE_ACTION_STATE_BOOLEAN,
                           xrGetActionStateBoolean, "Failed to get bool", result);
    case XR_ACTION_TYPE_VECTOR2F_INPUT:
        return fetch_state(instance, session, info, &state.vector2f_state, XR_TYPE_ACTION_STATE_VECTOR2F,
                           xrGetActionStateVector2f, "Failed to get vec2f", result);
    case XR_ACTION_TYPE_POSE_INPUT:
        // For a pose this yields only whether it is active; where it is comes from locate_pose.
        return fetch_state(instance, session, info, &state.pose_state, XR_TYPE_ACTION_STATE_POSE,
                           xrGetActionStatePose, "Failed to get action state pose", result);
    default:
        // Nothing to fetch for other types, such as the vibration output: the
        // pending error reports them.
        return true;
    }
}

// Locates an active pose; the last location stays while the pose is inactive.
bool locate_pose(XrInstance instance, action_data* data, int hand, XrSpace base_space, XrTime time,
                 bool want_velocity, XrResult* result)
{
    XrSpaceLocation& location = data->locations[hand];
    location.type = XR_TYPE_SPACE_LOCATION;
    if (want_velocity) {
        data->velocities[hand].type = XR_TYPE_SPACE_VELOCITY;
        data->velocities[hand].next = nullptr;
        // The velocity record lives in action_data next to the location, so the chain remains
        // valid after this call and the renderer can read the velocity through location.next.
        location.next = &data->velocities[hand];
    } else {
        // Cuts the chain when velocities are off; otherwise the renderer would find the record of
        // an earlier call and draw an outdated velocity.
        location.next = nullptr;
    }
    *result = xrLocateSpace(data->spaces[hand], base_space, time, &location);
    return check_xr_result(instance, *result, "Failed to locate hand space");
}

void apply_haptic_pulse(const app_state* app, int hand, const XrPath hand_paths[2])
{
    // The subaction path limits the pulse to this hand, although both share one action.
    XrHapticActionInfo info{
        .type = XR_TYPE_HAPTIC_ACTION_INFO,
        .next = nullptr,
        .action = app->haptic_action.action,
        .subactionPath = hand_paths[hand],
    };
    // Asks for the shortest pulse the runtime can give, at a frequency of its choice. A grab that
    // is held asks again on each read, so the pulses follow one another until it is released.
    XrHapticVibration vibration{
        .type = XR_TYPE_HAPTIC_VIBRATION,
        .next = nullptr,
        .duration = XR_MIN_HAPTIC_DURATION,
        .frequency = XR_FREQUENCY_UNSPECIFIED,
        .amplitude = haptic_amplitude,
    };
    XrResult result = xrApplyHapticFeedback(app->oxr.session, &info,
                                            reinterpret_cast<const XrHapticBaseHeader*>(&vibration));
    // A failure is only reported, since input works without haptics.
    check_xr_result(app->oxr.instance, result, "failed to apply haptic feedback!");
}

void sync_actions(const app_state* app, XrActionSet action_set)
{
    // The null path activates the set for both hands at once, so one sync serves both.
    XrActiveActionSet active_set{.actionSet = action_set, .subactionPath = XR_NULL_PATH};
    XrActionsSyncInfo info{
        .type = XR_TYPE_ACTIONS_SYNC_INFO,
        .next = nullptr,
        .countActiveActionSets = 1,
        .activeActionSets = &active_set,
    };
    // The state getters return what the latest sync captured, so without this call they would not
    // see new input.
    XrResult result = xrSyncActions(app->oxr.session, &info);
    check_xr_result(app->oxr.instance, result, "failed to sync actions!");
}

void read_hand_input(app_state* app, int hand, const XrPath hand_paths[2], hand_tracking_entry* hand_tracking)
{
    XrInstance instance = app->oxr.instance;
    XrSession session = app->oxr.session;
    XrSpace play_space = app->oxr.play_space;
    XrTime display_time = app->oxr.frame_state.predictedDisplayTime;

    // Each read is independent: one that fails prints its message and the remaining ones still
    // run.
    if (!read_action_data(instance, session, &app->hand_pose_action, hand, hand_paths, play_space, display_time,
                          app->hand_velocities))
        printf("Failed to get hand pose action data for hand %d\n", hand);
    if (!read_action_data(instance, session, &app->aim_action, hand, hand_paths, play_space, display_time,
                          app->hand_velocities))
        printf("Failed to get aim pose action data for hand %d\n", hand);
    // Space and time matter only for poses, so float actions pass a null space and time 0.
    if (!read_action_data(instance, session, &app->grab_action, hand, hand_paths, XR_NULL_HANDLE, 0, false))
        printf("Failed to get grab action data for hand %d\n", hand);
    if (!read_action_data(instance, session, &app->accelerate_action, hand, hand_paths, XR_NULL_HANDLE, 0, false))
        printf("Failed to get accelerate action data for hand %d\n", hand);

    const XrActionStateFloat& grab = app->grab_action.states[hand].float_state;
    // The comparison is strict: 0.75 gives no pulse, 0.76 does. An inactive action has no
    // meaningful value, hence the first test.
    if (grab.isActive && grab.currentState > haptic_grab_threshold)
        apply_haptic_pulse(app, hand, hand_paths);

    const XrActionStateFloat& throttle = app->accelerate_action.states[hand].float_state;
    // Prints on each read while the trigger is away from zero, not only when the value changes.
    if (throttle.isActive && throttle.currentState != 0.0f)
        printf("Throttle value %d: changed %d: %f\n", hand, throttle.changedSinceLastSync, throttle.currentState);

    if (hand_tracking != nullptr && hand_tracking->system_supported)
        locate_hand_joints(instance, play_space, display_time, app->joint_velocities, hand_tracking, hand);
}

} // namespace

// Clears the whole record first, so no handles or states of earlier use remain, and stores the
// type by which later reads choose their getter.
bool create_action_in_set(XrInstance instance, XrActionType action_type, const char* action_name,
                          const char* localized_name, XrActionSet action_set, int subaction_path_count,
                          const XrPath* subaction_paths, action_data* data)
{
    *data = action_data{.action_type = action_type};

    XrActionCreateInfo info{
        .type = XR_TYPE_ACTION_CREATE_INFO,
        .next = nullptr,
        .actionType = action_type,
        .countSubactionPaths = static_cast<uint32_t>(subaction_path_count),
        .subactionPaths = subaction_paths,
    };
    // The name fields are fixed-size arrays inside the info, so the strings are copied and not
    // pointed to.
    copy_name(info.actionName, action_name);
    copy_name(info.localizedActionName, localized_name);

    XrResult result = xrCreateAction(action_set, &info, &data->action);
    return check_xr_result(instance, result, "Failed to create action %s", action_name);
}

bool create_action_spaces(XrInstance instance, XrSession session, action_data* data, const XrPath hand_paths[2])
{
    // One space per hand, stored under the index that locate_pose uses later.
    for (int hand = 0; hand < 2; hand++) {
        XrActionSpaceCreateInfo info{
            .type = XR_TYPE_ACTION_SPACE_CREATE_INFO,
            .next = nullptr,
            .action = data->action,
            .subactionPath = hand_paths[hand],
            .poseInActionSpace = identity_pose,
        };
        XrResult result = xrCreateActionSpace(session, &info, &data->spaces[hand]);
        if (!check_xr_result(instance, result, "failed to create hand %d pose space", hand))
            return false;
    }
    return true;
}

bool suggest_bindings(XrInstance instance, const char* profile_path, const binding_entry* bindings,
                      int binding_count)
{
    XrPath profile = XR_NULL_PATH;
    XrResult result = xrStringToPath(instance, profile_path, &profile);
    if (!check_xr_result(instance, result, "Failed to get interaction profile path %s", profile_path))
        return false;

    // An action may have several paths and OpenXR wants one element per pair, so the paths are
    // counted first. Entries with 2 and 1 paths need 3 elements.
    int suggestion_count = 0;
    for (int i = 0; i < binding_count; i++)
        suggestion_count += bindings[i].path_count;
    // calloc may return null for zero elements, which would look like a failed allocation, so at
    // least one is requested.
    auto* suggestions = static_cast<XrActionSuggestedBinding*>(
        calloc(suggestion_count == 0 ? 1 : suggestion_count, sizeof(XrActionSuggestedBinding)));
    if (suggestions == nullptr)
        return false;

    printf("Suggesting %d actions for %s\n", binding_count, profile_path);

    int filled = 0;
    for (int i = 0; i < binding_count; i++) {
        const binding_entry& entry = bindings[i];
        for (int path_index = 0; path_index < entry.path_count; path_index++) {
            const char* path_string = entry.paths[path_index];
            XrPath path = XR_NULL_PATH;
            result = xrStringToPath(instance, path_string, &path);
            // One path that cannot be converted gives up the whole profile, and the array has to
            // be freed on this way out too.
            if (!check_xr_result(instance, result, "Failed to get binding path %s", path_string)) {
                free(suggestions);
                return false;
            }
            // filled runs on across the entries: with 2 and 1 paths, the first entry takes
            // elements 0 and 1 and the second takes element 2.
            suggestions[filled++] = {.action = entry.action, .binding = path};
            printf("%p (%d): %s\n", static_cast<void*>(entry.action), path_index, path_string);
        }
    }

    XrInteractionProfileSuggestedBinding suggested{
        .type = XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING,
        .next = nullptr,
        .interactionProfile = profile,
        .countSuggestedBindings = static_cast<uint32_t>(filled),
        .suggestedBindings = suggestions,
    };
    // A further suggestion for the same profile replaces the earlier one, so all of a profile's
    // bindings have to go into this single call.
    result = xrSuggestInteractionProfileBindings(instance, &suggested);
    // Freed before the result is checked, so success and failure both release the array.
    free(suggestions);
    return check_xr_result(instance, result, "Failed to suggest actions");
}

bool read_action_data(XrInstance instance, XrSession session, action_data* data, int hand,
                      const XrPath hand_paths[2], XrSpace base_space, XrTime time, bool want_velocity)
{
    XrActionStateGetInfo info{
        .type = XR_TYPE_ACTION_STATE_GET_INFO,
        .next = nullptr,
        .action = data->action,
        .subactionPath = hand_paths[hand],
    };
    // Starts as an error so that a type without a getter ends in failure. For a vibration output,
    // get_action_state returns true without touching pending, and the last check then reports it.
    XrResult pending = XR_ERROR_VALIDATION_FAILURE;
    if (!get_action_state(instance, session, data, hand, &info, &pending))
        return false;

    // Only an active pose is located. An inactive one still counts as a successful read, so
    // callers have to test isActive before they use the location.
    if (data->action_type == XR_ACTION_TYPE_POSE_INPUT && data->states[hand].pose_state.isActive &&
        !locate_pose(instance, data, hand, base_space, time, want_velocity, &pending))
        return false;

    return check_xr_result(instance, pending, "Failed to get action state");
}

bool setup_actions(app_state* app, XrActionSet* action_set, const XrPath hand_paths[2])
{
    // The order is required, and && stops at the first step that fails. All of it has to happen
    // before the set is attached to the session, after which OpenXR accepts no new actions or
    // suggestions.
    return create_action_set(app->oxr.instance, action_set) && create_app_actions(app, *action_set, hand_paths) &&
           suggest_app_bindings(app);
}

void read_input(app_state* app, XrActionSet action_set, const XrPath hand_paths[2])
{
    // Synced once, before the loop, so both hands are read from the same update.
    sync_actions(app, action_set);
    // May be null; read_hand_input then leaves the joints out and reads the actions as usual.
    hand_tracking_entry* hand_tracking = find_hand_tracking(app->extensions);
    for (int hand = 0; hand < 2; hand++)
        read_hand_input(app, hand, hand_paths, hand_tracking);
}
