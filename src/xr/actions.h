#pragma once

#include "xr/openxr_compat.h"

// Room for any action-state record; the one in use matches action_type.
union action_state {
    XrActionStateFloat float_state;
    XrActionStateBoolean boolean_state;
    XrActionStateVector2f vector2f_state;
    XrActionStatePose pose_state;
};

// One action with its per-hand state; hand 0 is left, 1 is right.
struct action_data {
    XrAction action;
    XrActionType action_type;
    action_state states[2];
    XrSpace spaces[2];
    XrSpaceLocation locations[2];
    XrSpaceVelocity velocities[2];
};

// One row of a binding table: an action bound to a path per hand.
struct binding_entry {
    XrAction action;
    const char* paths[2];
    int path_count;
};

struct app_state;

// Creates one action of the set with the given subaction paths. The record is
// reset before creation, so it holds only the new handle and its type.
bool create_action_in_set(XrInstance instance, XrActionType action_type, const char* action_name,
                          const char* localized_name, XrActionSet action_set, int subaction_path_count,
                          const XrPath* subaction_paths, action_data* data);

// Creates the action space of a pose action for hand 0 and then hand 1, at
// the identity pose of the action.
bool create_action_spaces(XrInstance instance, XrSession session, action_data* data, const XrPath hand_paths[2]);

// Suggests one interaction profile's bindings, printing each binding.
bool suggest_bindings(XrInstance instance, const char* profile_path, const binding_entry* bindings,
                      int binding_count);

// Reads one hand's state of an action; an active pose is also located in
// base_space at the given time, with its velocity when asked.
bool read_action_data(XrInstance instance, XrSession session, action_data* data, int hand,
                      const XrPath hand_paths[2], XrSpace base_space, XrTime time, bool want_velocity);

// Start-up: the action set, the five actions with the spaces of the two pose
// actions, and the suggested bindings. Returns false after reporting the
// failure.
bool setup_actions(app_state* app, XrActionSet* action_set, const XrPath hand_paths[2]);

// One frame's input: sync, then for each hand the poses, the values, haptics,
// the throttle line and the hand joints. Failures are reported and skipped.
void read_input(app_state* app, XrActionSet action_set, const XrPath hand_paths[2]);
