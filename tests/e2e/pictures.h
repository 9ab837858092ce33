// The end-to-end side of the picture tests: the views a session is scripted
// with, as the scene model sees them, and the captures the runtime made of
// them, ready to be judged against the model.
#pragma once

#include "harness.h"
#include "scene_model.h"

#include <array>
#include <string>

namespace e2e {

json pose_json(scene_model::vec3 position, scene_model::quat orientation = scene_model::no_turn);
json vector_json(scene_model::vec3 v);

// A session whose two views are the given eyes in every frame (their sizes
// are the swapchains'), with the given frames captured; `extra` is laid
// over it, and its "frames" are added after the views' entry.
json picture_session(const std::array<scene_model::eye, 2>& eyes, int frame_count, json captured,
                     json extra = json::object());

// The views' entry of a frame: the eyes' poses and fields of view.
json views_entry(const std::array<scene_model::eye, 2>& eyes);

// The capture of one role ("view0", "quad0") of a frame; fails the test
// when there is none.
image capture_of(const run_result& result, int frame, const std::string& role);

scene_model::pixels pixels_of(const image& picture);

// The predicted display time of a frame, as the runtime gave it.
int64_t display_time_of(const run_result& result, int frame);

}  // namespace e2e
