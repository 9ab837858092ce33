/*
 * Creates one hand tracker per hand and later locates its joints, keeping all state in the
 * hand_tracking_entry passed in. The entry's function pointers must be loaded first, and
 * setup_hand_trackers must succeed before locate_hand_joints, which reuses the location records
 * prepared there.
 */
#include "xr/hand_tracking.h"

#include "xr/check_result.h"

#include <cstdio>

namespace {

// The index is the hand number used throughout: 0 left, 1 right.
constexpr XrHandEXT tracked_hands[2] = {XR_HAND_LEFT_EXT, XR_HAND_RIGHT_EXT};

} // namespace

bool setup_hand_trackers(XrInstance instance, XrSession session, hand_tracking_entry* entry)
{
    for (int hand = 0; hand < 2; hand++) {
        XrHandTrackerCreateInfoEXT info{
            .type = XR_TYPE_HAND_TRACKER_CREATE_INFO_EXT,
            .next = nullptr,
            .hand = tracked_hands[hand],
            .handJointSet = XR_HAND_JOINT_SET_DEFAULT_EXT,
        };
        XrResult result = entry->xrCreateHandTrackerEXT(session, &info, &entry->trackers[hand]);
        // If the right hand fails, the left tracker already created stays in the entry.
        if (!check_xr_result(instance, result, "Failed to create hand tracker %d", hand))
            return false;

        // OpenXR requires the joint count to match the joint set the tracker was created with,
        // here the default one. The hand counts as inactive until a locate call says otherwise.
        entry->hand_joint_locations[hand] = {
            .type = XR_TYPE_HAND_JOINT_LOCATIONS_EXT,
            .next = nullptr,
            .isActive = XR_FALSE,
            .jointCount = XR_HAND_JOINT_COUNT_EXT,
            .jointLocations = entry->joint_location_storage[hand],
        };
        printf("Created hand tracker %d\n", hand);
    }
    return true;
}

bool locate_hand_joints(XrInstance instance, XrSpace base_space, XrTime time, bool want_velocities,
                        hand_tracking_entry* entry, int hand)
{
    XrHandJointLocationsEXT& locations = entry->hand_joint_locations[hand];
    if (want_velocities) {
        entry->hand_joint_velocities[hand] = {
            .type = XR_TYPE_HAND_JOINT_VELOCITIES_EXT,
            .next = nullptr,
            .jointCount = XR_HAND_JOINT_COUNT_EXT,
            .jointVelocities = entry->joint_velocity_storage[hand],
        };
        locations.next = &entry->hand_joint_velocities[hand];
    } else {
        // The location record outlives the call, so a velocity link left by an earlier request has
        // to be removed.
        locations.next = nullptr;
    }

    XrHandJointsLocateInfoEXT info{
        .type = XR_TYPE_HAND_JOINTS_LOCATE_INFO_EXT,
        .next = nullptr,
        .baseSpace = base_space,
        .time = time,
    };
    XrResult result = entry->xrLocateHandJointsEXT(entry->trackers[hand], &info, &locations);
    // Success does not mean the hand is seen: callers still have to read isActive in the location
    // record.
    return check_xr_result(instance, result, "failed to locate hand joints!");
}
