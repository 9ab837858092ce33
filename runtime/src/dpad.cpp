// XR_EXT_dpad_binding: the checks of its settings and the dpads that turn a
// hand's scripted thumbstick or trackpad into boolean inputs.
#include "dpad.h"

#include "checks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace scripted {
namespace {

// The mask of one region within the regions and latched bytes: a region whose value is 2 gives 1
// << 2 = 4. Several regions can be set at once, so masks are combined with | and tested with &.
constexpr uint8_t bit(dpad_region region) { return static_cast<uint8_t>(1u << static_cast<unsigned>(region)); }

// Each direction's wedge is centred on its angle in the x, y plane of the input.
constexpr std::pair<dpad_region, float> directions[] = {{dpad_region::right, 0.0f},
                                                        {dpad_region::up, std::numbers::pi_v<float> / 2},
                                                        {dpad_region::left, std::numbers::pi_v<float>},
                                                        {dpad_region::down, -std::numbers::pi_v<float> / 2}};
// Indexed by bit position, so the order has to follow the values of dpad_region: log_haptics pairs
// entry n with the mask 1 << n.
constexpr const char* region_suffixes[] = {"/dpad_up", "/dpad_down", "/dpad_left", "/dpad_right", "/dpad_center"};

// Open at the lower end and closed at the upper: with 0 and 1 as bounds, 0 fails and 1 passes. A
// NaN fails both comparisons and so is out of range.
bool in_range(float value, float above, float up_to) { return value > above && value <= up_to; }

// A null haptic is allowed and leaves out empty, which log_haptics later takes as nothing to log.
// A given one is copied, because the application's struct need not outlive the call.
XrResult check_haptic(call_record& call, const XrHapticBaseHeader* haptic, const char* what,
                      std::optional<XrHapticVibration>& out) {
    if (!haptic) return XR_SUCCESS;
    if (XrResult r = check_struct(call, haptic, XR_TYPE_HAPTIC_VIBRATION, what); XR_FAILED(r)) return r;
    out = *reinterpret_cast<const XrHapticVibration*>(haptic);
    return XR_SUCCESS;
}

// Checks one dpad binding and fills out only once the handle, the path and the numbers have
// passed. The haptics are read last, straight into out, so a bad haptic leaves it partly filled;
// the caller drops it on failure.
XrResult read_one(call_record& call, const interaction_profile& profile, const XrInteractionProfileDpadBindingEXT& dpad,
                  uint32_t index, dpad_settings& out) {
    action_set_object* set = nullptr;
    if (XrResult r = lookup(call, state().action_sets, dpad.actionSet, "actionSet", set); XR_FAILED(r)) return r;
    const std::string& identifier = path_string(dpad.binding);
    if (identifier.empty()) {
        return call.violation(XR_ERROR_PATH_INVALID, "path_invalid", "dpad binding %u has no path", index);
    }
    // The same path can be a dpad source in one profile and not in another, so the test needs the
    // profile as well as the path.
    if (!dpad_source_of(profile, identifier)) {
        return call.violation(XR_ERROR_PATH_UNSUPPORTED, "dpad_binding_unsupported",
                              "%s is not a thumbstick or trackpad of %s", identifier.c_str(),
                              std::string(profile.path).c_str());
    }
    // Equal thresholds are accepted; 0.5 with a release at 0.4 passes, 0.4 with a release at 0.5
    // does not. The release threshold must be above 0 because next_regions lets go only when the
    // force is below it, which a force of 0 would never be.
    if (!in_range(dpad.forceThreshold, 0.0f, 1.0f) || !in_range(dpad.forceThresholdReleased, 0.0f, 1.0f) ||
        dpad.forceThreshold < dpad.forceThresholdReleased) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "dpad_threshold_invalid",
                              "forceThreshold %g and forceThresholdReleased %g are not in (0, 1] with released <= "
                              "threshold",
                              dpad.forceThreshold, dpad.forceThresholdReleased);
    }
    // Written as a negated range so that a NaN is rejected too. A centre region of 0 would make a
    // thumbstick at rest count as pressed, since next_regions tests radius >= center_region.
    if (!(dpad.centerRegion > 0.0f && dpad.centerRegion < 1.0f)) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "dpad_center_region_invalid",
                              "centerRegion %g is not in (0, 1)", dpad.centerRegion);
    }
    // The float nearest to pi lies above it, and is no valid angle either.
    if (!(dpad.wedgeAngle >= 0.0f && dpad.wedgeAngle < std::numbers::pi_v<float>)) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "dpad_wedge_angle_invalid",
                              "wedgeAngle %g is not in [0, pi)", dpad.wedgeAngle);
    }
    out = {.identifier = dpad.binding,
           .action_set = set->handle,
           .force_threshold = dpad.forceThreshold,
           .force_threshold_released = dpad.forceThresholdReleased,
           .center_region = dpad.centerRegion,
           .wedge_angle = dpad.wedgeAngle,
           .sticky = dpad.isSticky != XR_FALSE};
    if (XrResult r = check_haptic(call, dpad.onHaptic, "onHaptic", out.on_haptic); XR_FAILED(r)) return r;
    return check_haptic(call, dpad.offHaptic, "offHaptic", out.off_haptic);
}

// Runs before read_one has checked anything, so the action set may not resolve; its raw handle is
// then logged in place of its name.
log_entry settings_json(const XrInteractionProfileDpadBindingEXT& dpad) {
    const action_set_object* set = find_object(state().action_sets, handle_value(dpad.actionSet));
    return {{"binding", path_string(dpad.binding)},
            {"actionSet", set ? log_entry(set->name) : log_entry(handle_value(dpad.actionSet))},
            {"forceThreshold", dpad.forceThreshold},
            {"forceThresholdReleased", dpad.forceThresholdReleased},
            {"centerRegion", dpad.centerRegion},
            {"wedgeAngle", dpad.wedgeAngle},
            {"isSticky", dpad.isSticky != XR_FALSE}};
}

// The regions the dpad reports for the input at the frame, moving its
// hysteresis and latch on.
uint8_t next_regions(dpad_object& dpad, uint64_t frame) {
    // Advances pressed and latched as well as returning the regions, so it has to run once per
    // dpad and sync. An input the script does not give counts as centred and not pressed.
    const frame_script& frames = state().sc.frames;
    const dpad_settings& settings = dpad.settings;
    const component_input* axes = input_at(frames, dpad.hand, dpad.input, frame);
    const XrVector2f xy = axes ? axes->axes : XrVector2f{0, 0};
    const float radius = std::hypot(xy.x, xy.y);
    // For a thumbstick the deflection alone is the press. A trackpad replaces this below, since
    // touching it away from its centre is not yet a press.
    bool pressed = radius >= settings.center_region;
    if (dpad.source.trackpad) {
        const component_input* press = input_at(frames, dpad.hand, dpad.press_input, frame);
        const float value = press ? press->value : 0.0f;
        if (!dpad.source.pressed_by_force) {
            pressed = value != 0.0f;
        } else {
            // Between the two thresholds the previous state stands. With 0.5 and a release at 0.4,
            // the forces 0.45, 0.5, 0.45, 0.39 give released, pressed, pressed, released.
            pressed = dpad.pressed ? !(value < settings.force_threshold_released) : value >= settings.force_threshold;
        }
    }
    dpad.pressed = pressed;
    uint8_t regions = 0;
    // A pressed thumbstick has a radius of at least center_region, so a press inside the centre
    // comes from a trackpad.
    if (pressed && radius < settings.center_region) {
        regions = dpad.source.trackpad ? bit(dpad_region::center) : 0;
    } else if (pressed) {
        const float angle = std::atan2(xy.y, xy.x);
        for (const auto& [region, direction] : directions) {
            // The remainder brings the difference into -pi to pi, so that angles on both sides of
            // the left direction count as near it: -3.0 against pi differs by -6.14, which becomes
            // 0.14.
            float apart = std::fabs(std::remainder(angle - direction, 2 * std::numbers::pi_v<float>));
            // The wedge's edge is outside it, so a wedge angle of 0 reports no direction. Wedges
            // wider than a quarter turn overlap: with an angle of 2.0, an input at 0.785 lies
            // within 1.0 of both right and up and sets both bits.
            if (apart < settings.wedge_angle / 2) regions |= bit(region);
        }
    }
    if (!settings.sticky) return regions;
    // The first regions entered hold until the input is let go.
    if (!pressed) dpad.latched = 0;
    // A press that lands between the wedges leaves the latch at 0, so the first region it then
    // slides into is the one held. After that, sliding from up to right still reports up.
    if (dpad.latched == 0) dpad.latched = regions;
    return dpad.latched;
}

// Compares the two masks bit by bit and logs only the regions that changed. Going from mask 1 to
// mask 2 gives an off haptic for /dpad_up and an on haptic for /dpad_down, each only if the
// settings have one.
void log_haptics(const dpad_object& dpad, uint8_t before, uint8_t after, log_entry& haptics) {
    for (size_t region = 0; region < std::size(region_suffixes); ++region) {
        const uint8_t mask = static_cast<uint8_t>(1u << region);
        if ((before & mask) == (after & mask)) continue;
        const bool on = (after & mask) != 0;
        const std::optional<XrHapticVibration>& haptic = on ? dpad.settings.on_haptic : dpad.settings.off_haptic;
        if (!haptic) continue;
        haptics.push_back({{"binding", dpad.identifier + region_suffixes[region]},
                           {"haptic", on ? "on" : "off"},
                           {"duration", haptic->duration},
                           {"frequency", haptic->frequency},
                           {"amplitude", haptic->amplitude}});
    }
}

}  // namespace

// Appends each binding to out as soon as it passes, so after a failure out still holds the ones
// before it; its contents count only on success.
XrResult read_dpad_settings(call_record& call, const interaction_profile& profile,
                            const XrInteractionProfileSuggestedBinding& suggested, std::vector<dpad_settings>& out) {
    const auto* modifications =
        find_in_chain<XrBindingModificationsKHR>(suggested.next, XR_TYPE_BINDING_MODIFICATIONS_KHR);
    if (!modifications) return XR_SUCCESS;
    if (!extension_enabled(extension::khr_binding_modification)) {
        // Only a note: the chained struct is ignored and the suggestion goes on without dpad
        // settings.
        call.note("extension_not_enabled", "XrBindingModificationsKHR chained without enabling %s",
                  XR_KHR_BINDING_MODIFICATION_EXTENSION_NAME);
        return XR_SUCCESS;
    }
    const uint32_t count = modifications->bindingModificationCount;
    // A count of 0 may come with a null array, as nothing is read from it.
    if (count > 0 && !modifications->bindingModifications) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "null_pointer", "bindingModifications is null");
    }
    log_entry logged = log_entry::array();
    for (uint32_t i = 0; i < count; ++i) {
        const XrBindingModificationBaseHeaderKHR* header = modifications->bindingModifications[i];
        if (!header) return call.violation(XR_ERROR_VALIDATION_FAILURE, "null_pointer", "binding modification %u is null", i);
        // The type has to be settled before the cast below, which reads fields beyond the common
        // header.
        if (header->type != XR_TYPE_INTERACTION_PROFILE_DPAD_BINDING_EXT || !extension_enabled(extension::ext_dpad_binding)) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "structure_type",
                                  "binding modification %u has type %d of no enabled extension", i,
                                  static_cast<int>(header->type));
        }
        const auto& dpad = *reinterpret_cast<const XrInteractionProfileDpadBindingEXT*>(header);
        // Logged before the binding is checked, and set anew after each one, so that the record
        // includes the binding that made the call fail.
        if (call.logging()) {
            logged.push_back(settings_json(dpad));
            call.set("dpadBindings", logged);
        }
        dpad_settings settings;
        if (XrResult r = read_one(call, profile, dpad, i, settings); XR_FAILED(r)) return r;
        // A duplicate needs both the same path and the same action set; one thumbstick may have
        // different settings in two action sets.
        bool repeated = std::any_of(out.begin(), out.end(), [&](const dpad_settings& other) {
            return other.identifier == settings.identifier && other.action_set == settings.action_set;
        });
        if (repeated) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "dpad_binding_duplicated",
                                  "a second dpad binding for %s in one action set",
                                  path_string(settings.identifier).c_str());
        }
        out.push_back(settings);
    }
    return XR_SUCCESS;
}

void attach_dpads(session_object& session, const std::vector<action_set_object*>& sets) {
    session.dpads.clear();
    if (!extension_enabled(extension::ext_dpad_binding)) return;
    const instance_object& instance = *state().instance;
    const std::vector<dpad_settings> no_settings;
    // Not a structured binding: clang 14's lambdas cannot capture one.
    for (const auto& suggestion : instance.suggested_bindings) {
        const XrPath profile_path = suggestion.first;
        const interaction_profile* profile = find_interaction_profile(path_string(profile_path));
        const std::vector<dpad_settings>* suggested = nullptr;
        for (const auto& [dpad_profile, settings] : instance.suggested_dpads) {
            if (dpad_profile == profile_path) suggested = &settings;
        }
        for (const auto& [action_handle, binding] : suggestion.second) {
            action_object* action = find_object(state().actions, action_handle);
            auto component = dpad_component_of(path_string(binding));
            if (!profile || !action || !component) continue;
            // An action counts only when its action set is among those being attached.
            if (std::none_of(sets.begin(), sets.end(),
                             [&](const action_set_object* set) { return set->handle == action->action_set; })) {
                continue;
            }
            std::optional<dpad_source> source = dpad_source_of(*profile, component->identifier);
            int32_t hand = component->identifier.starts_with("/user/hand/left/")    ? 0
                           : component->identifier.starts_with("/user/hand/right/") ? 1
                                                                                   : -1;
            // Only hands have a current profile, so a gamepad's dpad never reports.
            if (!source || hand < 0) continue;
            const std::string identifier(component->identifier);
            auto same = [&](const dpad_object& dpad) {
                return dpad.profile == profile_path && dpad.identifier == identifier &&
                       dpad.settings.action_set == action->action_set;
            };
            auto found = std::find_if(session.dpads.begin(), session.dpads.end(), same);
            if (found == session.dpads.end()) {
                dpad_object dpad{.profile = profile_path, .hand = static_cast<uint32_t>(hand), .source = *source};
                dpad.identifier = identifier;
                // Drops the hand but keeps the slash: /user/hand/left/input/thumbstick becomes
                // /input/thumbstick, the form in which input_at is asked for a hand's input.
                dpad.input = identifier.substr(std::string_view(hand == 0 ? "/user/hand/left" : "/user/hand/right").size());
                dpad.press_input = dpad.input + (source->pressed_by_force ? "/force" : "/click");
                // Set even when no settings were suggested: the lookup above compares it, and
                // without it the next binding of the same input would make a second dpad.
                dpad.settings.action_set = action->action_set;
                for (const dpad_settings& settings : suggested ? *suggested : no_settings) {
                    if (path_string(settings.identifier) == identifier && settings.action_set == action->action_set) {
                        dpad.settings = settings;
                    }
                }
                // The insertion can move the whole vector, so found is taken anew from its result,
                // and the uses below keep an index, not a pointer.
                found = session.dpads.insert(session.dpads.end(), std::move(dpad));
            }
            action->dpad_uses.push_back({static_cast<uint32_t>(hand),
                                         static_cast<uint32_t>(found - session.dpads.begin()), component->region});
        }
    }
}

void sync_dpads(call_record& call, session_object& session, bool focused) {
    log_entry haptics = log_entry::array();
    for (dpad_object& dpad : session.dpads) {
        // Kept from the last sync, as log_haptics works on the change between the two.
        uint8_t before = dpad.regions;
        if (focused && session.interaction_profiles[dpad.hand] == dpad.profile) {
            dpad.regions = next_regions(dpad, current_frame(session));
        } else {
            // Clearing the hysteresis too means that a force between the thresholds does not count
            // as pressed once focus or the profile returns; it must reach force_threshold again.
            // Regions that were on also log their off haptics here.
            dpad.pressed = false;
            dpad.latched = 0;
            dpad.regions = 0;
        }
        if (call.logging()) log_haptics(dpad, before, dpad.regions, haptics);
    }
    if (!haptics.empty()) call.set("dpadHaptics", haptics);
}

// Reads the regions left by the last sync_dpads and changes nothing. None means that no dpad
// applies to this hand, which differs from an active state of 0, where one applies but its region
// is off.
std::optional<action_hand_state> dpad_action_state(const session_object& session, const action_object& action,
                                                   uint32_t hand) {
    bool bound = false;
    bool on = false;
    for (const auto& use : action.dpad_uses) {
        const dpad_object& dpad = session.dpads[use.dpad];
        if (use.hand != hand || session.interaction_profiles[hand] != dpad.profile) continue;
        bound = true;
        // Any one use is enough: an action bound to both up and right is on while either region
        // is.
        on = on || (dpad.regions & bit(use.region)) != 0;
    }
    if (!bound) return std::nullopt;
    action_hand_state state;
    state.active = true;
    state.value = on ? 1.0f : 0.0f;
    return state;
}

}  // namespace scripted
