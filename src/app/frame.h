#pragma once

#include "xr/openxr_compat.h"

struct app_state;

// What a step of the main loop (the runtime's events, one frame) decides.
enum class loop_outcome {
    next_pass,    // the loop goes on
    end_loop,     // the loop ends through the cleanup
    exit_failure, // the process ends with status 1, without cleanup
};

// One frame: wait, devices, views, input, moving cube, begin, render every
// view, the quad layer's image, end.
loop_outcome run_frame(app_state* app, XrActionSet action_set, const XrPath hand_paths[2]);

// Allocates the colour and depth image indices, an entry per view each,
// saying which could not be.
bool allocate_image_indices(app_state* app);

// One step of the moving cube at display time `time`.
struct moving_cube_state;
void advance_moving_cube(moving_cube_state* cube, XrTime time);

// Frees what the loop and start-up allocated, destroys the instance, prints
// the closing line and returns the exit status 0.
int clean_up(app_state* app, void* event_buffer);

// Ends a start-up that an interrupt cut short, before the session began:
// says so, destroys the instance if there is one (and every runtime object
// with it) and ends the process by the signal.
[[noreturn]] void end_interrupted_start_up(const app_state* app, int signal);
