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
