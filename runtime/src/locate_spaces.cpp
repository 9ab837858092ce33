// xrLocateSpaces (OpenXR 1.1) and xrLocateSpacesKHR (XR_KHR_locate_spaces):
// several spaces in one base space at one time, each as xrLocateSpace would
// locate it, with their velocities when XrSpaceVelocities is chained.
#include "checks.h"
#include "objects.h"

namespace scripted {
namespace {

// The match must be exact in both directions: there is no two-call sizing here, so a count that is
// too large is refused like one that is too small. With spaceCount 3, a locationCount of 4 fails
// with "locationCount 4 differs from spaceCount 3".
XrResult check_count(call_record& call, uint32_t count, uint32_t space_count, const char* what) {
    if (count == space_count) return XR_SUCCESS;
    return call.violation(XR_ERROR_VALIDATION_FAILURE, "count_mismatch", "%s %u differs from spaceCount %u", what, count,
                          space_count);
}

// The body of both entry points, which differ only in the function name they record. All checks
// come before the first element is written, so a refused call leaves the caller's location and
// velocity arrays as they were.
XrResult locate_spaces(call_record& call, XrSession session, const XrSpacesLocateInfo* info,
                       XrSpaceLocations* locations) {
    session_object* s = nullptr;
    if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
    if (XrResult r = check_struct(call, info, XR_TYPE_SPACES_LOCATE_INFO, "locateInfo"); XR_FAILED(r)) return r;
    if (XrResult r = check_struct(call, locations, XR_TYPE_SPACE_LOCATIONS, "spaceLocations"); XR_FAILED(r)) return r;
    // Null when the caller chained no XrSpaceVelocities; the pointer then also serves below as the
    // test for whether velocities are wanted.
    auto* velocities = find_in_chain<XrSpaceVelocities>(locations->next, XR_TYPE_SPACE_VELOCITIES);
    call.set("baseSpace", handle_value(info->baseSpace));
    call.set("time", info->time);
    call.set("spaceCount", info->spaceCount);
    call.set("velocities", velocities != nullptr);
    // Without this test a call with spaceCount 0 and locationCount 0 would pass the count check
    // and succeed with nothing located.
    if (info->spaceCount == 0) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "count_invalid", "spaceCount must be greater than 0");
    }
    if (XrResult r = check_pointer(call, info->spaces, "spaces"); XR_FAILED(r)) return r;
    if (XrResult r = check_count(call, locations->locationCount, info->spaceCount, "locationCount"); XR_FAILED(r)) return r;
    if (XrResult r = check_pointer(call, locations->locations, "locations"); XR_FAILED(r)) return r;
    if (velocities) {
        if (XrResult r = check_count(call, velocities->velocityCount, info->spaceCount, "velocityCount"); XR_FAILED(r)) {
            return r;
        }
        if (XrResult r = check_pointer(call, velocities->velocities, "velocities"); XR_FAILED(r)) return r;
    }
    space_object* base = nullptr;
    if (XrResult r = check_space(call, info->baseSpace, *s, base, "baseSpace"); XR_FAILED(r)) return r;
    // This pass keeps none of the pointers it finds. It makes a bad handle in the last place fail
    // the call before the first result is written, and it lets the second loop dereference
    // find_object without a null test.
    for (uint32_t i = 0; i < info->spaceCount; ++i) {
        space_object* target = nullptr;
        if (XrResult r = check_space(call, info->spaces[i], *s, target, "a space"); XR_FAILED(r)) return r;
    }
    if (info->time <= 0) {
        return call.violation(XR_ERROR_TIME_INVALID, "time_invalid", "time %lld is not positive",
                              static_cast<long long>(info->time));
    }
    // The base is located once and shared by all targets. Its `located` flag is not tested here:
    // an unlocatable base goes on to locate_for_caller, and the call still returns XR_SUCCESS.
    const world_location base_location = locate_in_world(*s, *base, info->time);
    log_entry flags = log_entry::array();
    for (uint32_t i = 0; i < info->spaceCount; ++i) {
        const space_object& target = *find_object(state().spaces, handle_value(info->spaces[i]));
        // The array elements carry no type or next, so the single-space structures serve as
        // scratch and their flags and vectors are copied over.
        XrSpaceLocation location{.type = XR_TYPE_SPACE_LOCATION};
        XrSpaceVelocity velocity{.type = XR_TYPE_SPACE_VELOCITY};
        locate_for_caller(call, *s, base_location, target, info->time, location, velocities ? &velocity : nullptr);
        locations->locations[i] = {location.locationFlags, location.pose};
        if (velocities) {
            velocities->velocities[i] = {velocity.velocityFlags, velocity.linearVelocity, velocity.angularVelocity};
        }
        // Grows only when the call is logged; the entries then stand in the order of info->spaces.
        if (call.logging()) flags.push_back(location.locationFlags);
    }
    call.set("locationFlags", flags);
    return XR_SUCCESS;
}

}  // namespace

XrResult rt_xrLocateSpaces(XrSession session, const XrSpacesLocateInfo* info, XrSpaceLocations* locations) {
    return run_call(fn::xrLocateSpaces,
                    [&](call_record& call) { return locate_spaces(call, session, info, locations); });
}

XrResult rt_xrLocateSpacesKHR(XrSession session, const XrSpacesLocateInfo* info, XrSpaceLocations* locations) {
    return run_call(fn::xrLocateSpacesKHR,
                    [&](call_record& call) { return locate_spaces(call, session, info, locations); });
}

}  // namespace scripted
