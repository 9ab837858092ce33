#pragma once

#include "math/mat4.h"
#include "xr/openxr_compat.h"

#include <cstdint>

struct app_state;
struct gl_resources;
struct hand_tracking_entry;

// Draws the test scene (or, in pose-test mode, the pose-test cube) into the
// acquired colour image, and depth image while depth is in use, of every view
// and mirrors view 0 into the desktop window. Only views 0 to
// acquired_view_count - 1 have an image of this frame: the views from
// acquired_view_count on are skipped, and so is a view whose acquired image
// index lies outside its swapchain. hand_locations are the hand-pose
// action's two locations; hand_tracking may be null.
void render_frame(app_state* app, gl_resources* gl, XrTime display_time, const XrSpaceLocation hand_locations[2],
                  const hand_tracking_entry* hand_tracking, bool depth_enabled, uint32_t acquired_view_count);

// The spinning cubes' angle: a quarter turn per second in whole degrees,
// 0 to 359 (negative before time 0).
float spin_angle_degrees(XrTime display_time);

// The pose-test cube, 4 m ahead of the given (first) view's pose.
mat4 pose_test_model(XrPosef view_pose);

// The point 1 m ahead of a pose along its -Z axis, where the aim ray ends.
XrVector3f point_ahead(XrPosef pose);

// Devices whose name or serial contains "HMD" are the headset itself and are
// not drawn.
bool is_hmd_device(const XrXDevPropertiesMNDX& properties);
