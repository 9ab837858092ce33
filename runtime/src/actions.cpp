// Action sets, actions, bindings, input states, interaction profiles and haptics.
#include "checks.h"
#include "dpad.h"
#include "interaction_profiles.h"
#include "objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace scripted {
namespace {

// ---------------------------------------------------------------- lookups and checks

constexpr std::string_view eyes_path = "/user/eyes_ext";
// Both strings are compared with the text of interned paths, so they must match it exactly. They
// decide whether an action counts as gaze bound and which profile the eyes report.
constexpr std::string_view eye_gaze_profile = "/interaction_profiles/ext/eye_gaze_interaction";
constexpr std::string_view eye_gaze_binding = "/user/eyes_ext/input/gaze_ext/pose";

// 0 left, 1 right, -1 any other top-level path.
int hand_of(XrPath path) {
    // Comparing text and not path numbers means that the two hand paths need not be interned
    // beforehand. The result doubles as the index into the per-hand arrays, so callers must rule
    // out -1 before using it.
    const std::string& text = path_string(path);
    if (text == "/user/hand/left") return 0;
    if (text == "/user/hand/right") return 1;
    return -1;
}

// Shared by action sets and actions. The sizes come in separately because an array passed as a
// pointer loses its sizeof. Uniqueness is left to the callers, since its scope differs: all sets
// in one case, a single set in the other.
XrResult check_names(call_record& call, const char* name, size_t name_size, const char* localized,
                     size_t localized_size) {
    // This has to come first: the steps below read both fields as C strings and would run past the
    // end of an unterminated one. The names are logged just after it, so a call refused for its
    // syntax still shows them.
    if (!memchr(name, '\0', name_size) || !memchr(localized, '\0', localized_size)) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "string_unterminated", "a name is not terminated in its field");
    }
    call.set("name", name);
    call.set("localizedName", localized);
    if (name[0] == '\0') return call.violation(XR_ERROR_NAME_INVALID, "name_invalid", "the name is empty");
    if (!name_syntax_valid(name)) {
        return call.violation(XR_ERROR_PATH_FORMAT_INVALID, "name_format_invalid",
                              "\"%s\" is not a well-formed path element", name);
    }
    if (localized[0] == '\0') {
        return call.violation(XR_ERROR_LOCALIZED_NAME_INVALID, "localized_name_invalid", "the localized name is empty");
    }
    return XR_SUCCESS;
}

// XR_NULL_PATH passes because it stands for "no particular path" where this check is used. Any
// other value needs a non-empty string behind it.
XrResult check_path(call_record& call, XrPath path, const char* what) {
    if (path == XR_NULL_PATH || !path_string(path).empty()) return XR_SUCCESS;
    return call.violation(XR_ERROR_PATH_INVALID, "path_invalid", "%s %llu is no path", what,
                          static_cast<unsigned long long>(path));
}

// Checks an action as the subject of a state query or haptic call.
XrResult check_action_use(call_record& call, const session_object& session, XrAction handle, XrPath subaction,
                          action_object*& action) {
    // Fills the caller's action pointer, which may be used once the whole check has succeeded. The
    // name and the subaction path are logged before the remaining checks, so a refused call still
    // says what it was about.
    if (XrResult r = lookup(call, state().actions, handle, "action", action); XR_FAILED(r)) return r;
    call.set("action", action->name);
    call.set("subactionPath", path_string(subaction));
    const action_set_object* set = find_object(state().action_sets, action->action_set);
    // Both sides have to be attached: the session must have taken its sets, and this action's set
    // must be among those marked.
    if (!session.action_sets_attached || !set || !set->attached) {
        return call.violation(XR_ERROR_ACTIONSET_NOT_ATTACHED, "actionset_not_attached",
                              "the action set of %s is not attached to the session", action->name.c_str());
    }
    if (XrResult r = check_path(call, subaction, "subactionPath"); XR_FAILED(r)) return r;
    // A null subaction path asks for the combined state and needs no entry in the list. Any other
    // path must be one the action was created with.
    if (subaction != XR_NULL_PATH && std::find(action->subaction_paths.begin(), action->subaction_paths.end(),
                                               subaction) == action->subaction_paths.end()) {
        return call.violation(XR_ERROR_PATH_UNSUPPORTED, "subaction_path_unsupported", "%s is not a subaction path of %s",
                              path_string(subaction).c_str(), action->name.c_str());
    }
    return XR_SUCCESS;
}

XrResult check_action_type(call_record& call, const action_object& action, XrActionType expected) {
    if (action.type == expected) return XR_SUCCESS;
    return call.violation(XR_ERROR_ACTION_TYPE_MISMATCH, "action_type_mismatch", "%s has type %d, not %d",
                          action.name.c_str(), static_cast<int>(action.type), static_cast<int>(expected));
}


// A synced state from its source: the script of the action or what its
// bindings read (none: inactive). Inlined: every sync runs it for each
// action and hand.
[[gnu::always_inline]] inline void sync_state(synced_hand_state& synced, const action_hand_state* source,
                                              const session_object& session) {
    // Works on a copy, so a missing source becomes a default state and the code below needs no
    // further null tests.
    action_hand_state next = source ? *source : action_hand_state{};
    bool active = source && next.active;
    // A change needs two active syncs in a row with different values. Going from inactive to
    // active with value 1 is no change by this rule; 0 to 1 while active is.
    bool value_changed = active && synced.active &&
                         (next.value != synced.value || next.vector.x != synced.vector.x ||
                          next.vector.y != synced.vector.y);
    // A source that states changed itself overrides the comparison, so a script can report a
    // change without a new value or hide one. An inactive state is never changed.
    synced.changed = active && next.changed.value_or(value_changed);
    if (synced.changed) synced.last_change_time = session.predicted_display_time;
    synced.active = active;
    // An inactive state normally reads as zero. keep_value lets a source go inactive and still
    // report its value, to show how an application treats values it should ignore.
    bool reported = active || next.keep_value;
    synced.value = reported ? next.value : 0.0f;
    synced.vector = reported ? next.vector : XrVector2f{0, 0};
    // Stored whole and after the comparison, so the unfiltered source stays available beside the
    // reported fields.
    synced.source = next;
}

// Ranges are searched from the last to the first, so later entries win, and both ends are
// inclusive. With ranges 0 to 100 and 50 to 60, frame 55 takes the second if it names this action
// and hand, and otherwise falls back to the first. Null means that no script applies. The pointer
// leads into the scenario itself.
const action_hand_state* scripted_action_state(const std::string& name, size_t hand, uint64_t frame) {
    const auto& ranges = state().sc.frames.actions;
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        if (frame < it->from || frame > it->to) continue;
        for (const auto& action : it->value) {
            if (action.action == name && action.hands[hand]) return &*action.hands[hand];
        }
    }
    return nullptr;
}

// A script of the action by its name wins over what its bindings read.
void sync_action(action_object& action, const session_object& session, bool focused) {
    // With focused false no source is looked up, so both hands are synced to inactive. The caller
    // also passes false for an action outside the active sets.
    uint64_t frame = current_frame(session);
    for (uint32_t hand = 0; hand < hand_count; ++hand) {
        const action_hand_state* source = focused ? scripted_action_state(action.name, hand, frame) : nullptr;
        // Declared outside the branch below because source may point into it: it has to live until
        // sync_state has copied the state.
        std::optional<action_hand_state> read;
        if (focused && !source && !action.dpad_uses.empty()) {
            read = dpad_action_state(session, action, hand);
            if (read) source = &*read;
        }
        sync_state(action.hands[hand], source, session);
    }
    // The gaze has a state of its own next to the hands, so gaze and controller input can be
    // active at the same time. It is refreshed here just for actions marked when the sets were
    // attached.
    if (action.gaze_bound) {
        // OpenXR: without eye gaze, an action bound only to it is never active.
        bool gaze = focused && state().sc.system.eye_gaze_interaction;
        sync_state(action.gaze, gaze ? value_at(state().sc.frames.eye_gaze, frame) : nullptr, session);
    }
}

// The hands' profiles follow the script; the eyes have the eye gaze profile
// once an attached action is bound to the gaze of a system that has it.
void sync_interaction_profiles(session_object& session) {
    // Collects the changes of both hands and the eyes, so several changes in one sync lead to a
    // single event.
    bool changed = false;
    if (const auto* scripted = value_at(state().sc.frames.interaction_profiles, current_frame(session))) {
        for (size_t hand = 0; hand < hand_count; ++hand) {
            // A hand the script leaves out keeps its current profile, while an empty text takes
            // the profile away. These are different cases: the first can never cause an event.
            if (!(*scripted)[hand]) continue;
            const std::string& text = *(*scripted)[hand];
            XrPath profile = text.empty() ? XR_NULL_PATH : intern_path(text);
            // The comparison has to precede the assignment below, or a change would never be seen.
            changed = changed || profile != session.interaction_profiles[hand];
            session.interaction_profiles[hand] = profile;
        }
    }
    // The test for a null eyes_profile makes this happen once per session. Without it each sync
    // would count as a change and queue another event.
    if (session.gaze_bound && state().sc.system.eye_gaze_interaction && session.eyes_profile == XR_NULL_PATH) {
        session.eyes_profile = intern_path(std::string(eye_gaze_profile));
        changed = true;
    }
    if (changed && state().sc.interaction_profile_events) {
        // The buffer is the general event storage and starts zeroed, so next is null. The specific
        // event is written over its beginning, and the type tells the reader how to interpret it.
        XrEventDataBuffer buffer{};
        auto* event = reinterpret_cast<XrEventDataInteractionProfileChanged*>(&buffer);
        event->type = XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED;
        event->session = as_handle<XrSession>(session.handle);
        queue_event(buffer);
    }
}

}  // namespace

// Picks what a state query reports. The result refers to the action's own state, so it must be
// used before the action is destroyed, and the next sync overwrites it.
const synced_hand_state& action_state_for(const action_object& action, XrPath subaction) {
    // Static because a reference to it is returned. It answers for subaction paths that are
    // neither a hand nor the eyes.
    static const synced_hand_state inactive;
    if (subaction != XR_NULL_PATH) {
        int hand = hand_of(subaction);
        if (hand >= 0) return action.hands[static_cast<size_t>(hand)];
        return path_string(subaction) == eyes_path ? action.gaze : inactive;
    }
    const auto& left = action.hands[0];
    const auto& right = action.hands[1];
    // With no subaction path and both hands active, the larger magnitude wins: left 0.5 and right
    // -0.8 give the right hand. Equal magnitudes give the left.
    if (left.active && right.active) return std::fabs(right.value) > std::fabs(left.value) ? right : left;
    // The gaze speaks for the action just when neither hand is active. If nothing is active, the
    // line below returns the left hand's inactive state.
    if (!left.active && !right.active && action.gaze.active) return action.gaze;
    return right.active ? right : left;
}

// ---------------------------------------------------------------- creation

XrResult rt_xrCreateActionSet(XrInstance instance, const XrActionSetCreateInfo* info, XrActionSet* action_set) {
    // run_call wraps the body with the record of this call, and the body's return value becomes
    // the result. The checks run from instance to structure to names, because each later one reads
    // what the earlier one has verified.
    return run_call(fn::xrCreateActionSet, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_ACTION_SET_CREATE_INFO, "createInfo"); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, action_set, "actionSet"); XR_FAILED(r)) return r;
        if (XrResult r = check_names(call, info->actionSetName, sizeof info->actionSetName, info->localizedActionSetName,
                                     sizeof info->localizedActionSetName);
            XR_FAILED(r)) {
            return r;
        }
        call.set("priority", info->priority);
        // Names and localized names are each compared with every living set, attached or not.
        // Destroying a set removes it from this table and so frees its names.
        for (const auto& [handle, set] : state().action_sets) {
            if (set->name == info->actionSetName) {
                return call.violation(XR_ERROR_NAME_DUPLICATED, "name_duplicated", "action set %s exists",
                                      info->actionSetName);
            }
            if (set->localized_name == info->localizedActionSetName) {
                return call.violation(XR_ERROR_LOCALIZED_NAME_DUPLICATED, "localized_name_duplicated",
                                      "localized name %s exists", info->localizedActionSetName);
            }
        }
        // Nothing is created until all checks have passed, so a refused call leaves the state as
        // it was.
        auto created = std::make_unique<action_set_object>();
        created->handle = new_handle();
        created->name = info->actionSetName;
        created->localized_name = info->localizedActionSetName;
        created->priority = info->priority;
        *action_set = as_handle<XrActionSet>(created->handle);
        // The handle is logged before the object is moved into the table, because created is null
        // afterwards.
        call.set("handle", created->handle);
        state().action_sets.emplace(created->handle, std::move(created));
        return XR_SUCCESS;
    });
}

// Destroying a set also destroys its actions, so their handles stop resolving too.
XrResult rt_xrDestroyActionSet(XrActionSet action_set) {
    return run_call(fn::xrDestroyActionSet, [&](call_record& call) -> XrResult {
        action_set_object* set = nullptr;
        if (XrResult r = lookup(call, state().action_sets, action_set, "actionSet", set); XR_FAILED(r)) return r;
        // Logged first, because set points into the table and dangles once its entry is erased.
        call.set("name", set->name);
        // The actions go while set->actions can still be read. Erasing the set first would leave
        // actions behind that refer to a missing set.
        for (uint64_t action : set->actions) state().actions.erase(action);
        state().action_sets.erase(set->handle);
        return XR_SUCCESS;
    });
}

// The arguments are logged before most of the checks, so the record of a refused call still shows
// the type and the subaction paths. The set's attachment is tested after that, as an attached set
// takes no new actions.
XrResult rt_xrCreateAction(XrActionSet action_set, const XrActionCreateInfo* info, XrAction* action) {
    return run_call(fn::xrCreateAction, [&](call_record& call) -> XrResult {
        action_set_object* set = nullptr;
        if (XrResult r = lookup(call, state().action_sets, action_set, "actionSet", set); XR_FAILED(r)) return r;
        call.set("actionSet", set->name);
        if (XrResult r = check_struct(call, info, XR_TYPE_ACTION_CREATE_INFO, "createInfo"); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, action, "action"); XR_FAILED(r)) return r;
        if (XrResult r = check_names(call, info->actionName, sizeof info->actionName, info->localizedActionName,
                                     sizeof info->localizedActionName);
            XR_FAILED(r)) {
            return r;
        }
        // An unknown type has no name and is logged as its number. The same empty name makes the
        // call fail further down.
        std::string_view type_name = enum_name(enum_kind::action_type, info->actionType);
        call.set("actionType", type_name.empty() ? log_entry(static_cast<int64_t>(info->actionType)) : log_entry(type_name));
        // Has to precede the logging loop, which already reads the array. A null array with a
        // count of 0 is accepted.
        if (info->countSubactionPaths > 0 && !info->subactionPaths) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "null_pointer", "subactionPaths is null");
        }
        log_entry subactions = log_entry::array();
        for (uint32_t i = 0; i < info->countSubactionPaths; ++i) subactions.push_back(path_string(info->subactionPaths[i]));
        call.set("subactionPaths", subactions);
        if (set->attached) {
            return call.violation(XR_ERROR_ACTIONSETS_ALREADY_ATTACHED, "actionsets_already_attached",
                                  "action set %s is attached", set->name.c_str());
        }
        if (type_name.empty()) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "enum_invalid", "action type %d is no value",
                                  static_cast<int>(info->actionType));
        }
        // Gathers the verified paths, and also serves to find duplicates: giving the left hand
        // twice fails at the second entry with the same error as a path that is not top-level.
        std::vector<XrPath> paths;
        for (uint32_t i = 0; i < info->countSubactionPaths; ++i) {
            XrPath path = info->subactionPaths[i];
            if (path_string(path).empty()) {
                return call.violation(XR_ERROR_PATH_INVALID, "path_invalid", "subaction path %u is no path", i);
            }
            if (!is_top_level_user_path(path_string(path)) || std::find(paths.begin(), paths.end(), path) != paths.end()) {
                return call.violation(XR_ERROR_PATH_UNSUPPORTED, "subaction_path_unsupported",
                                      "%s is not a distinct top-level user path", path_string(path).c_str());
            }
            paths.push_back(path);
        }
        // Uniqueness holds within one set, so two sets may each have an action of the same name.
        for (uint64_t other : set->actions) {
            // Used without a null test: set->actions lists living actions, because creation adds
            // to the list and to the table together and destruction removes from both.
            const action_object* existing = find_object(state().actions, other);
            if (existing->name == info->actionName) {
                return call.violation(XR_ERROR_NAME_DUPLICATED, "name_duplicated", "action %s exists in the set",
                                      info->actionName);
            }
            if (existing->localized_name == info->localizedActionName) {
                return call.violation(XR_ERROR_LOCALIZED_NAME_DUPLICATED, "localized_name_duplicated",
                                      "localized name %s exists in the set", info->localizedActionName);
            }
        }
        auto created = std::make_unique<action_object>();
        created->handle = new_handle();
        created->action_set = set->handle;
        created->name = info->actionName;
        created->localized_name = info->localizedActionName;
        created->type = info->actionType;
        created->subaction_paths = std::move(paths);
        // The set's list and the action table must stay in step. The object is owned by the table,
        // and the set stores just the handle.
        set->actions.push_back(created->handle);
        *action = as_handle<XrAction>(created->handle);
        call.set("handle", created->handle);
        state().actions.emplace(created->handle, std::move(created));
        return XR_SUCCESS;
    });
}

XrResult rt_xrDestroyAction(XrAction action) {
    return run_call(fn::xrDestroyAction, [&](call_record& call) -> XrResult {
        action_object* found = nullptr;
        if (XrResult r = lookup(call, state().actions, action, "action", found); XR_FAILED(r)) return r;
        call.set("name", found->name);
        // The handle leaves the set's list before the action is erased, since found dangles after
        // that. A stale handle in the list would break the duplicate check in rt_xrCreateAction.
        if (auto* set = find_object(state().action_sets, found->action_set)) std::erase(set->actions, found->handle);
        state().actions.erase(found->handle);
        return XR_SUCCESS;
    });
}

// Stores one profile's bindings on the instance, where attaching and the bound-source query later
// read them. Everything is verified first, so a refused call keeps the earlier suggestion for that
// profile.
XrResult rt_xrSuggestInteractionProfileBindings(XrInstance instance,
                                                const XrInteractionProfileSuggestedBinding* suggested) {
    return run_call(fn::xrSuggestInteractionProfileBindings, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, suggested, XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING, "suggestedBindings");
            XR_FAILED(r)) {
            return r;
        }
        const std::string& profile_text = path_string(suggested->interactionProfile);
        call.set("interactionProfile", profile_text);
        // Building this list costs work for each binding, so it is skipped when nothing is logged.
        // It runs before validation, hence the tolerance for a null array and for actions that do
        // not resolve, which are logged as null.
        if (call.logging()) {
            log_entry bindings = log_entry::array();
            for (uint32_t i = 0; suggested->suggestedBindings && i < suggested->countSuggestedBindings; ++i) {
                const auto& binding = suggested->suggestedBindings[i];
                const action_object* action = find_object(state().actions, handle_value(binding.action));
                bindings.push_back({{"action", action ? log_entry(action->name) : log_entry(nullptr)},
                                    {"binding", path_string(binding.binding)}});
            }
            call.set("bindings", bindings);
        }
        if (profile_text.empty()) {
            return call.violation(XR_ERROR_PATH_INVALID, "path_invalid", "interactionProfile is no path");
        }
        const interaction_profile* profile = find_interaction_profile(profile_text);
        // A known profile can still be unavailable, depending on available_with. This outcome is
        // recorded as a refusal, where the other failures written out here are violations.
        if (!profile || !available(profile->available_with)) {
            return call.refusal(XR_ERROR_PATH_UNSUPPORTED, "interaction_profile_unsupported",
                                "%s is not an interaction profile of the runtime", profile_text.c_str());
        }
        if (suggested->countSuggestedBindings == 0 || !suggested->suggestedBindings) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "bindings_empty", "no bindings are suggested");
        }
        // Collected on the side and moved into the instance at the end. If the third of five
        // bindings is bad, the first two leave no trace.
        std::vector<std::pair<uint64_t, XrPath>> accepted;
        for (uint32_t i = 0; i < suggested->countSuggestedBindings; ++i) {
            const auto& binding = suggested->suggestedBindings[i];
            action_object* action = nullptr;
            if (XrResult r = lookup(call, state().actions, binding.action, "action", action); XR_FAILED(r)) return r;
            const action_set_object* set = find_object(state().action_sets, action->action_set);
            // Bindings are fixed once their set is attached, which lets
            // rt_xrAttachSessionActionSets evaluate them a single time.
            if (set && set->attached) {
                return call.violation(XR_ERROR_ACTIONSETS_ALREADY_ATTACHED, "actionsets_already_attached",
                                      "action set %s is attached", set->name.c_str());
            }
            const std::string& path = path_string(binding.binding);
            if (path.empty()) return call.violation(XR_ERROR_PATH_INVALID, "path_invalid", "binding %u is no path", i);
            if (!binding_supported(*profile, path)) {
                return call.violation(XR_ERROR_PATH_UNSUPPORTED, "binding_path_unsupported", "%s is not a path of %s",
                                      path.c_str(), profile_text.c_str());
            }
            accepted.push_back({action->handle, binding.binding});
        }
        // Also read before anything is replaced, because it can fail too.
        std::vector<dpad_settings> dpads;
        if (XrResult r = read_dpad_settings(call, *profile, *suggested, dpads); XR_FAILED(r)) return r;
        auto& all = state().instance->suggested_bindings;
        // A new suggestion replaces the earlier one for the same profile and is not merged with
        // it. Suggestions for other profiles stay. Comparing the path numbers is enough, as equal
        // strings have equal paths.
        std::erase_if(all, [&](const auto& entry) { return entry.first == suggested->interactionProfile; });
        all.push_back({suggested->interactionProfile, std::move(accepted)});
        auto& all_dpads = state().instance->suggested_dpads;
        // The old dpad settings go even when the new suggestion has none, or they would outlive
        // the bindings they came with.
        std::erase_if(all_dpads, [&](const auto& entry) { return entry.first == suggested->interactionProfile; });
        if (!dpads.empty()) all_dpads.push_back({suggested->interactionProfile, std::move(dpads)});
        return XR_SUCCESS;
    });
}

namespace {

// The attached actions bound to the eye gaze, which then reports through them.
void mark_gaze_bindings(session_object& session, const std::vector<action_set_object*>& sets) {
    // Reads the suggestions stored on the instance, so it finds what was suggested before the
    // attachment.
    for (const auto& [profile, bindings] : state().instance->suggested_bindings) {
        if (path_string(profile) != eye_gaze_profile) continue;
        for (const auto& [handle, binding] : bindings) {
            action_object* action = find_object(state().actions, handle);
            // A suggested action may have been destroyed since, in which case its handle no longer
            // resolves and is passed over.
            if (!action || path_string(binding) != eye_gaze_binding) continue;
            if (std::any_of(sets.begin(), sets.end(),
                            [&](const action_set_object* set) { return set->handle == action->action_set; })) {
                // Two marks for two uses: the action's makes sync_action refresh its gaze state,
                // and the session's makes sync_interaction_profiles give the eyes their profile.
                action->gaze_bound = true;
                session.gaze_bound = true;
            }
        }
    }
}

}  // namespace

// Fixes the sets a session works with. Input queries, syncs and haptics fail until this has
// succeeded, and it succeeds at most once per session.
XrResult rt_xrAttachSessionActionSets(XrSession session, const XrSessionActionSetsAttachInfo* info) {
    return run_call(fn::xrAttachSessionActionSets, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO, "attachInfo"); XR_FAILED(r)) {
            return r;
        }
        if (info->countActionSets == 0 || !info->actionSets) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "null_pointer", "no action sets are given");
        }
        // All handles are resolved before any set is marked, so one bad handle leaves every set
        // unattached.
        std::vector<action_set_object*> sets;
        log_entry names = log_entry::array();
        for (uint32_t i = 0; i < info->countActionSets; ++i) {
            action_set_object* set = nullptr;
            if (XrResult r = lookup(call, state().action_sets, info->actionSets[i], "actionSet", set); XR_FAILED(r)) return r;
            sets.push_back(set);
            names.push_back(set->name);
        }
        call.set("actionSets", names);
        if (s->action_sets_attached) {
            return call.violation(XR_ERROR_ACTIONSETS_ALREADY_ATTACHED, "actionsets_already_attached",
                                  "the session already has its action sets");
        }
        // From here on the sets take no new actions or bindings. The two calls below then evaluate
        // the bindings suggested so far.
        for (auto* set : sets) set->attached = true;
        s->action_sets_attached = true;
        attach_dpads(*s, sets);
        mark_gaze_bindings(*s, sets);
        return XR_SUCCESS;
    });
}

XrResult rt_xrGetCurrentInteractionProfile(XrSession session, XrPath top_level_path, XrInteractionProfileState* profile) {
    return run_call(fn::xrGetCurrentInteractionProfile, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        call.set("topLevelUserPath", path_string(top_level_path));
        if (XrResult r = check_struct(call, profile, XR_TYPE_INTERACTION_PROFILE_STATE, "interactionProfile"); XR_FAILED(r)) {
            return r;
        }
        if (!s->action_sets_attached) {
            return call.violation(XR_ERROR_ACTIONSET_NOT_ATTACHED, "actionset_not_attached",
                                  "no action sets are attached to the session");
        }
        // The three path failures stay apart: no path at all is invalid, a path that is not
        // top-level is unsupported, and a top-level path without input gets through and reports no
        // profile.
        if (top_level_path == XR_NULL_PATH || path_string(top_level_path).empty()) {
            return call.violation(XR_ERROR_PATH_INVALID, "path_invalid", "topLevelUserPath is no path");
        }
        if (!is_top_level_user_path(path_string(top_level_path))) {
            return call.violation(XR_ERROR_PATH_UNSUPPORTED, "path_unsupported", "%s is not a top-level user path",
                                  path_string(top_level_path).c_str());
        }
        int hand = hand_of(top_level_path);
        // A hand reads its own entry and the eyes theirs. Any other top-level path succeeds with
        // XR_NULL_PATH, which means that no profile is current.
        profile->interactionProfile = hand >= 0 ? s->interaction_profiles[static_cast<size_t>(hand)]
                                      : path_string(top_level_path) == eyes_path ? s->eyes_profile
                                                                                  : XR_NULL_PATH;
        call.set("interactionProfile", path_string(profile->interactionProfile));
        return XR_SUCCESS;
    });
}

// ---------------------------------------------------------------- states

namespace {

// The common body of the four state queries. They differ in the output structure, the expected
// action type and fill, which copies the value fields. The answer comes from the last sync, so two
// queries between syncs agree. On failure the output is left unwritten.
template <typename State>
XrResult get_state(fn id, XrSession session, const XrActionStateGetInfo* info, State* out, XrStructureType state_type,
                   XrActionType action_type, void (*fill)(const synced_hand_state&, State&)) {
    return run_call(id, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_ACTION_STATE_GET_INFO, "getInfo"); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, out, state_type, "state"); XR_FAILED(r)) return r;
        action_object* action = nullptr;
        if (XrResult r = check_action_use(call, *s, info->action, info->subactionPath, action); XR_FAILED(r)) return r;
        if (XrResult r = check_action_type(call, *action, action_type); XR_FAILED(r)) return r;
        // Chosen after the subaction path has been verified, so a path the action was not created
        // with fails and does not read as inactive.
        const synced_hand_state& hand = action_state_for(*action, info->subactionPath);
        out->isActive = hand.active;
        fill(hand, *out);
        call.set("isActive", hand.active);
        return XR_SUCCESS;
    });
}

}  // namespace

XrResult rt_xrGetActionStateBoolean(XrSession session, const XrActionStateGetInfo* info, XrActionStateBoolean* out) {
    // The template argument has to be spelled out: State cannot be deduced from a lambda, but once
    // it is known, a lambda without captures converts to the function pointer.
    return get_state<XrActionStateBoolean>(
        fn::xrGetActionStateBoolean, session, info, out, XR_TYPE_ACTION_STATE_BOOLEAN, XR_ACTION_TYPE_BOOLEAN_INPUT,
        [](const synced_hand_state& hand, XrActionStateBoolean& state) {
            // Any value other than zero reads as pressed, so 0.2 is true here. There is no
            // threshold at this stage.
            state.currentState = hand.value != 0.0f;
            state.changedSinceLastSync = hand.changed;
            state.lastChangeTime = hand.last_change_time;
        });
}

XrResult rt_xrGetActionStateFloat(XrSession session, const XrActionStateGetInfo* info, XrActionStateFloat* out) {
    return get_state<XrActionStateFloat>(
        fn::xrGetActionStateFloat, session, info, out, XR_TYPE_ACTION_STATE_FLOAT, XR_ACTION_TYPE_FLOAT_INPUT,
        [](const synced_hand_state& hand, XrActionStateFloat& state) {
            state.currentState = hand.value;
            state.changedSinceLastSync = hand.changed;
            state.lastChangeTime = hand.last_change_time;
        });
}

XrResult rt_xrGetActionStateVector2f(XrSession session, const XrActionStateGetInfo* info, XrActionStateVector2f* out) {
    // Reports the synced vector, where the boolean and float queries use value. The change flag
    // covers both, because sync_state compares them together.
    return get_state<XrActionStateVector2f>(
        fn::xrGetActionStateVector2f, session, info, out, XR_TYPE_ACTION_STATE_VECTOR2F, XR_ACTION_TYPE_VECTOR2F_INPUT,
        [](const synced_hand_state& hand, XrActionStateVector2f& state) {
            state.currentState = hand.vector;
            state.changedSinceLastSync = hand.changed;
            state.lastChangeTime = hand.last_change_time;
        });
}

XrResult rt_xrGetActionStatePose(XrSession session, const XrActionStateGetInfo* info, XrActionStatePose* out) {
    // A pose action has no value to copy, so fill is empty and isActive is the whole answer. The
    // pose itself is obtained by locating a space.
    return get_state<XrActionStatePose>(fn::xrGetActionStatePose, session, info, out, XR_TYPE_ACTION_STATE_POSE,
                                        XR_ACTION_TYPE_POSE_INPUT, [](const synced_hand_state&, XrActionStatePose&) {});
}

// Takes new input for all actions at once. All handles are checked before any state changes, so a
// refused sync leaves the previous states readable.
XrResult rt_xrSyncActions(XrSession session, const XrActionsSyncInfo* info) {
    return run_call(fn::xrSyncActions, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_ACTIONS_SYNC_INFO, "syncInfo"); XR_FAILED(r)) return r;
        if (info->countActiveActionSets > 0 && !info->activeActionSets) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "null_pointer", "activeActionSets is null");
        }
        std::array<action_set_object*, 8> active{};
        uint32_t active_count = 0;
        for (uint32_t i = 0; i < info->countActiveActionSets; ++i) {
            action_set_object* set = nullptr;
            const XrActiveActionSet& entry = info->activeActionSets[i];
            if (XrResult r = lookup(call, state().action_sets, entry.actionSet, "actionSet", set); XR_FAILED(r)) return r;
            if (!set->attached || !s->action_sets_attached) {
                return call.violation(XR_ERROR_ACTIONSET_NOT_ATTACHED, "actionset_not_attached",
                                      "action set %s is not attached", set->name.c_str());
            }
            if (XrResult r = check_path(call, entry.subactionPath, "subactionPath"); XR_FAILED(r)) return r;
            if (active_count < active.size()) active[active_count++] = set;
        }
        call.set("frame", current_frame(*s));
        // An unfocused session still goes through the loop below, so that its actions turn
        // inactive and do not keep their last input.
        bool focused = s->state == XR_SESSION_STATE_FOCUSED;
        // The profiles first: a dpad reads its hand only while its profile is current.
        if (focused) sync_interaction_profiles(*s);
        // Must come before the actions are synced, because sync_action takes dpad states through
        // dpad_action_state. It runs unfocused as well, so the dpads learn that the input has
        // gone.
        if (!s->dpads.empty()) sync_dpads(call, *s, focused);
        // Visits every action and not just those of the active sets: one whose set was left out of
        // this sync has to become inactive.
        for (auto& [handle, action] : state().actions) {
            bool in_active_set = std::find(active.begin(), active.begin() + active_count,
                                           find_object(state().action_sets, action->action_set)) !=
                                 active.begin() + active_count;
            sync_action(*action, *s, focused && in_active_set);
        }
        // XR_SESSION_NOT_FOCUSED is a success code, so XR_FAILED does not catch it and callers
        // have to compare for it.
        return focused ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
    });
}

XrResult rt_xrEnumerateBoundSourcesForAction(XrSession session, const XrBoundSourcesForActionEnumerateInfo* info,
                                             uint32_t capacity, uint32_t* count_output, XrPath* sources) {
    return run_call(fn::xrEnumerateBoundSourcesForAction, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO, "enumerateInfo");
            XR_FAILED(r)) {
            return r;
        }
        action_object* action = nullptr;
        // The action is checked without a subaction path, so the attachment and the handle are
        // what can fail here.
        if (XrResult r = check_action_use(call, *s, info->action, XR_NULL_PATH, action); XR_FAILED(r)) return r;
        std::vector<XrPath> bound;
        for (const auto& [profile, bindings] : state().instance->suggested_bindings) {
            // A suggestion counts when its profile is current for a hand or the eyes. Before the
            // first sync that sets a profile, the list may therefore be empty although bindings
            // were suggested.
            if (std::find(s->interaction_profiles.begin(), s->interaction_profiles.end(), profile) ==
                    s->interaction_profiles.end() &&
                profile != s->eyes_profile) {
                continue;
            }
            for (const auto& [bound_action, path] : bindings) {
                if (bound_action == action->handle) bound.push_back(path);
            }
        }
        // The count is known up front, and the lambda writes one element at a time, so two_call
        // can handle the caller's capacity without knowing where the elements come from.
        return two_call(call, capacity, count_output, sources, static_cast<uint32_t>(bound.size()),
                        [&](XrPath& path, uint32_t i) {
                            path = bound[i];
                            return XR_SUCCESS;
                        });
    });
}

XrResult rt_xrGetInputSourceLocalizedName(XrSession session, const XrInputSourceLocalizedNameGetInfo* info,
                                          uint32_t capacity, uint32_t* count_output, char* buffer) {
    return run_call(fn::xrGetInputSourceLocalizedName, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO, "getInfo"); XR_FAILED(r)) {
            return r;
        }
        if (!s->action_sets_attached) {
            return call.violation(XR_ERROR_ACTIONSET_NOT_ATTACHED, "actionset_not_attached",
                                  "no action sets are attached to the session");
        }
        // The text of the path itself serves as the name, so it is the same whichever components
        // are asked for.
        const std::string& name = path_string(info->sourcePath);
        if (name.empty()) return call.violation(XR_ERROR_PATH_INVALID, "path_invalid", "sourcePath is no path");
        if (info->whichComponents == 0) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "flags_invalid", "whichComponents is 0");
        }
        // The size includes the terminator: "/user/hand/left" has 15 characters and needs 16. The
        // lambda writes '\0' at index 15, the one past the text.
        return two_call(call, capacity, count_output, buffer, static_cast<uint32_t>(name.size() + 1),
                        [&](char& c, uint32_t i) {
                            c = i < name.size() ? name[i] : '\0';
                            return XR_SUCCESS;
                        });
    });
}

// ---------------------------------------------------------------- haptics

XrResult rt_xrApplyHapticFeedback(XrSession session, const XrHapticActionInfo* info,
                                  const XrHapticBaseHeader* feedback) {
    // Checks and records the request; no device is driven. A test can read the vibration's values
    // and the frame from the record.
    return run_call(fn::xrApplyHapticFeedback, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_HAPTIC_ACTION_INFO, "hapticActionInfo"); XR_FAILED(r)) return r;
        // Has to precede the cast below: the header shows just type and next, and the type proves
        // that the vibration fields follow.
        if (XrResult r = check_struct(call, feedback, XR_TYPE_HAPTIC_VIBRATION, "hapticFeedback"); XR_FAILED(r)) return r;
        const auto* vibration = reinterpret_cast<const XrHapticVibration*>(feedback);
        // Logged before the action is checked, so the record of a refused request still has the
        // values it asked for.
        call.set("frame", current_frame(*s));
        call.set("duration", vibration->duration);
        call.set("frequency", vibration->frequency);
        call.set("amplitude", vibration->amplitude);
        action_object* action = nullptr;
        if (XrResult r = check_action_use(call, *s, info->action, info->subactionPath, action); XR_FAILED(r)) return r;
        if (XrResult r = check_action_type(call, *action, XR_ACTION_TYPE_VIBRATION_OUTPUT); XR_FAILED(r)) return r;
        // An unfocused session gets a success code that says the request had no effect.
        return s->state == XR_SESSION_STATE_FOCUSED ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
    });
}

// Makes the same checks as applying feedback, without a vibration to read. Nothing tracks a
// running vibration, so stopping when none was started succeeds as well.
XrResult rt_xrStopHapticFeedback(XrSession session, const XrHapticActionInfo* info) {
    return run_call(fn::xrStopHapticFeedback, [&](call_record& call) -> XrResult {
        session_object* s = nullptr;
        if (XrResult r = lookup_session(call, session, s); XR_FAILED(r)) return r;
        if (XrResult r = check_struct(call, info, XR_TYPE_HAPTIC_ACTION_INFO, "hapticActionInfo"); XR_FAILED(r)) return r;
        action_object* action = nullptr;
        if (XrResult r = check_action_use(call, *s, info->action, info->subactionPath, action); XR_FAILED(r)) return r;
        if (XrResult r = check_action_type(call, *action, XR_ACTION_TYPE_VIBRATION_OUTPUT); XR_FAILED(r)) return r;
        return s->state == XR_SESSION_STATE_FOCUSED ? XR_SUCCESS : XR_SESSION_NOT_FOCUSED;
    });
}

}  // namespace scripted
