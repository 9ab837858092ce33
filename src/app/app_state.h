#pragma once

#include "render/gl_resources.h"
#include "xr/actions.h"
#include "xr/extensions.h"
#include "xr/openxr_compat.h"
#include "xr/swapchains.h"

#include <cstdint>

// The OpenXR handles and per-session state.
struct oxr_state {
    XrFormFactor form_factor;
    XrViewConfigurationType view_config_type;
    XrReferenceSpaceType play_space_type;
    XrInstance instance;
    XrSession session;
    XrSystemId system_id;
    XrSessionState state;
    XrEnvironmentBlendMode blend_mode;
    bool blend_mode_set;
    XrSpace play_space;
    // Rewritten by every frame's view location; it may shrink, never grow.
    uint32_t view_count;
    // The count start-up read: every per-view array has this many elements.
    uint32_t view_capacity;
    XrViewConfigurationView* viewconfig_views;
    XrCompositionLayerProjectionView* projection_views;
    XrView* views;
    XrViewState view_state;
    XrFrameState frame_state;
    swapchain_set color_swapchains;
    swapchain_set depth_swapchains;
    swapchain_set quad_swapchain;
    uint32_t quad_width;
    uint32_t quad_height;
    bool is_steamvr;
};

// The cube that bounces inside a box in front of the user.
struct moving_cube_state {
    bool enabled;
    XrVector3f center;
    XrVector3f position;
    XrTime last_time;
    XrVector3f velocity;
    XrVector3f extent;
};

// All state that more than one step of the program needs.
struct app_state {
    extension_list extensions;
    oxr_state oxr;
    bool joint_velocities;
    bool hand_velocities;
    bool floor;
    bool pose_test;
    int64_t busy_loops;
    bool xdev_space;
    uint32_t* color_image_indices;
    uint32_t* depth_image_indices;
    moving_cube_state moving_cube;
    action_data grab_action;
    action_data accelerate_action;
    action_data hand_pose_action;
    action_data aim_action;
    action_data haptic_action;
    XrSpace local_space;
    XrSpace local_space_raised;
    XrSpace stage_space;
    XrSpace stage_space_raised;
    XrSpace view_space;
    XrSpace view_space_ahead;
    gl_resources gl;
};

// The record's value before the option parser runs.
app_state default_app_state();
