// The action calls of the runtime's tests, each with the test's instance
// and session: names, bindings, attachment, syncs and states.
#pragma once

#include "runtime_fixture.h"

#include <cstring>
#include <utility>
#include <vector>

namespace runtime_test {

// Fills the OpenXR structures for the action calls and passes them on with the inherited instance
// and session, which must exist before a helper that uses them is called. Creation, suggestion,
// attachment and sync hand back the raw XrResult, so a test can expect a refusal as easily as a
// success. Path conversion and the state getters expect success themselves: a failure is recorded
// against the running test, which then carries on with a null path or an inactive, zero state. The
// usual order is set, actions, suggested bindings, attachment, then a sync before states are read.
class action_fixture : public runtime_fixture {
   protected:
    XrPath path(const char* text) {
        XrPath value = XR_NULL_PATH;
        EXPECT_EQ(xrStringToPath(instance, text, &value), XR_SUCCESS) << text;
        return value;
    }

    XrResult make_set(const char* name, const char* localized, XrActionSet& set) {
        XrActionSetCreateInfo info{.type = XR_TYPE_ACTION_SET_CREATE_INFO};
        // The initialiser zeroes the arrays and the copy stops one byte short, so the name stays
        // terminated. A longer name is cut without an error.
        std::strncpy(info.actionSetName, name, sizeof info.actionSetName - 1);
        std::strncpy(info.localizedActionSetName, localized, sizeof info.localizedActionSetName - 1);
        return xrCreateActionSet(instance, &info, &set);
    }

    XrResult make_action(XrActionSet set, const char* name, const char* localized, XrActionType type,
                         const std::vector<XrPath>& subactions, XrAction& action) {
        // An empty list gives a count of 0, an action without subaction paths. The vector must
        // outlive the call, since the structure points into it.
        XrActionCreateInfo info{.type = XR_TYPE_ACTION_CREATE_INFO,
                                .actionType = type,
                                .countSubactionPaths = static_cast<uint32_t>(subactions.size()),
                                .subactionPaths = subactions.data()};
        std::strncpy(info.actionName, name, sizeof info.actionName - 1);
        std::strncpy(info.localizedActionName, localized, sizeof info.localizedActionName - 1);
        return xrCreateAction(set, &info, &action);
    }

    // `next`: the suggestion's chain (XrBindingModificationsKHR).
    XrResult suggest(const char* profile, const std::vector<std::pair<XrAction, const char*>>& bindings,
                     const void* next = nullptr) {
        std::vector<XrActionSuggestedBinding> list;
        // Both the bindings and the profile go through path(), so a string that is no well-formed
        // path fails the test here, before the suggestion is made.
        for (const auto& [action, binding] : bindings) list.push_back({action, path(binding)});
        XrInteractionProfileSuggestedBinding info{.type = XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING,
                                                  .next = next,
                                                  .interactionProfile = path(profile),
                                                  .countSuggestedBindings = static_cast<uint32_t>(list.size()),
                                                  .suggestedBindings = list.data()};
        return xrSuggestInteractionProfileBindings(instance, &info);
    }

    XrResult attach(XrActionSet set) {
        XrSessionActionSetsAttachInfo info{.type = XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO,
                                           .countActionSets = 1,
                                           .actionSets = &set};
        return xrAttachSessionActionSets(session, &info);
    }

    XrResult sync(XrActionSet set) {
        // The null subaction path activates the set for all its subaction paths.
        XrActiveActionSet active{set, XR_NULL_PATH};
        XrActionsSyncInfo info{.type = XR_TYPE_ACTIONS_SYNC_INFO, .countActiveActionSets = 1, .activeActionSets = &active};
        // Handed back unchecked because an unfocused session answers with XR_SESSION_NOT_FOCUSED,
        // a success code other than XR_SUCCESS.
        return xrSyncActions(session, &info);
    }

    XrActionStateFloat float_state(XrAction action, XrPath hand) {
        // A null path as the hand asks for the action's state over its subaction paths together.
        XrActionStateGetInfo get{.type = XR_TYPE_ACTION_STATE_GET_INFO, .action = action, .subactionPath = hand};
        XrActionStateFloat state{.type = XR_TYPE_ACTION_STATE_FLOAT};
        EXPECT_EQ(xrGetActionStateFloat(session, &get, &state), XR_SUCCESS);
        return state;
    }

    XrActionStateBoolean boolean_state(XrAction action, XrPath hand) {
        XrActionStateGetInfo get{.type = XR_TYPE_ACTION_STATE_GET_INFO, .action = action, .subactionPath = hand};
        XrActionStateBoolean state{.type = XR_TYPE_ACTION_STATE_BOOLEAN};
        EXPECT_EQ(xrGetActionStateBoolean(session, &get, &state), XR_SUCCESS);
        return state;
    }
};

}  // namespace runtime_test
