/*
 * Creates the XrSpace handles that app_state holds, one for the play space and one for each row of
 * a fixed table. Both go through one helper, which needs the session to exist already. The first
 * failure ends the run, and spaces made before it stay in app_state.
 */
#include "app/reference_spaces.h"

#include "app/app_state.h"
#include "xr/check_result.h"

#include <array>

namespace {

struct reference_space_row {
    XrSpace app_state::*field;
    XrReferenceSpaceType type;
    XrVector3f position;
};

// The position places the new origin inside the reference space, in metres with +y up and -z
// forward: {0, 1, 0} is one metre up, {0, 0, -1} one metre ahead.
constexpr std::array<reference_space_row, 6> fixed_spaces = {{
    {&app_state::local_space, XR_REFERENCE_SPACE_TYPE_LOCAL, {0, 0, 0}},
    {&app_state::local_space_raised, XR_REFERENCE_SPACE_TYPE_LOCAL, {0, 1, 0}},
    {&app_state::stage_space, XR_REFERENCE_SPACE_TYPE_STAGE, {0, 0, 0}},
    {&app_state::stage_space_raised, XR_REFERENCE_SPACE_TYPE_STAGE, {0, 1, 0}},
    {&app_state::view_space, XR_REFERENCE_SPACE_TYPE_VIEW, {0, 0, 0}},
    {&app_state::view_space_ahead, XR_REFERENCE_SPACE_TYPE_VIEW, {0, 0, -1}},
}};

bool create_reference_space(const app_state* app, XrReferenceSpaceType type, XrVector3f position, XrSpace* space)
{
    XrReferenceSpaceCreateInfo info{
        .type = XR_TYPE_REFERENCE_SPACE_CREATE_INFO,
        .next = nullptr,
        .referenceSpaceType = type,
        .poseInReferenceSpace = {.orientation = {0, 0, 0, 1}, .position = position},
    };
    XrResult result = xrCreateReferenceSpace(app->oxr.session, &info, space);
    return check_xr_result(app->oxr.instance, result, "Failed to create play space!");
}

} // namespace

bool create_reference_spaces(app_state* app)
{
    // The type comes from the options, so a value the runtime does not support fails here and ends
    // start-up.
    if (!create_reference_space(app, app->oxr.play_space_type, {0, 0, 0}, &app->oxr.play_space))
        return false;
    for (const reference_space_row& row : fixed_spaces) {
        if (!create_reference_space(app, row.type, row.position, &(app->*row.field)))
            return false;
    }
    return true;
}
