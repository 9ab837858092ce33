// XR_EXT_dpad_binding: the settings an application suggests through
// XR_KHR_binding_modification, and the dpads that read a hand's scripted
// thumbstick or trackpad at each sync.
#pragma once

#include "call.h"

#include <optional>
#include <vector>

namespace scripted {

// Reads and checks the dpad settings of the suggestion's
// XrBindingModificationsKHR against the profile.
XrResult read_dpad_settings(call_record& call, const interaction_profile& profile,
                            const XrInteractionProfileSuggestedBinding& suggested, std::vector<dpad_settings>& out);

// At the attachment: a dpad of the session for each thumbstick or trackpad of
// a profile that an action of an attached set is bound to through a dpad
// component, with that set's settings, and each action's uses of them.
void attach_dpads(session_object& session, const std::vector<action_set_object*>& sets);

// At a sync: each dpad reads its hand's scripted input of the frame while
// its profile is current for the hand; otherwise it is released. The call
// logs the haptics of the dpads' settings that the changes trigger.
void sync_dpads(call_record& call, session_object& session, bool focused);

// The action's state from its dpads on the hand, or none when the hand's
// current profile has none of them.
std::optional<action_hand_state> dpad_action_state(const session_object& session, const action_object& action,
                                                   uint32_t hand);

}  // namespace scripted
