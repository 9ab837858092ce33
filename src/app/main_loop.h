#pragma once

#include "xr/openxr_compat.h"

struct app_state;

// Runs passes of desktop events, runtime events and frames until the session
// ends, then cleans up. Returns the process's exit status.
int run_main_loop(app_state* app, XrActionSet action_set, const XrPath hand_paths[2]);
