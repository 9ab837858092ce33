/*
 * Builds the starting record with the fixed OpenXR choices, quad size and clip distances; the
 * handles, pointers and flags it leaves out start as null or false.
 */
#include "app/app_state.h"

app_state default_app_state()
{
    return app_state{
        .extensions = {},
        .oxr = {.form_factor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY,
                .view_config_type = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                .play_space_type = XR_REFERENCE_SPACE_TYPE_STAGE,
                .state = XR_SESSION_STATE_UNKNOWN,
                .quad_width = 320,
                .quad_height = 240},
        .gl = {.near_z = 0.01f, .far_z = 100.0f},
    };
}
