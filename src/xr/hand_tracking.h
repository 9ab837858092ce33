#pragma once

#include "xr/extensions.h"

// Creates the left and then the right hand tracker and prepares each hand's
// joint-locations record. Returns false after reporting the first failure.
bool setup_hand_trackers(XrInstance instance, XrSession session, hand_tracking_entry* entry);

// Locates one hand's joints (hand 0 left, 1 right) in base_space at the given
// time, with the joint velocities when asked. Returns false after reporting a
// failure; the joints then keep what the runtime left in them.
bool locate_hand_joints(XrInstance instance, XrSpace base_space, XrTime time, bool want_velocities,
                        hand_tracking_entry* entry, int hand);
