/*
 * Turns a seed into a plan of misbehaviours and applies that plan to the answers the runtime is
 * about to give. make_hostile_plan chooses the kinds and draws their details up front, then leaves
 * one last number in the plan as the start of the stream the hooks draw from. The hooks find the
 * plan through the shared state, return early unless its kind, call number or frame applies, and
 * otherwise overwrite the caller's value and note it in the call's log entry. Planned events wait
 * in the plan until queue_hostile_events moves them to the instance's queue. Since everything
 * draws from one sequence, changing the order or number of draws changes what a given seed does.
 */
#include "hostile.h"

#include "call.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace scripted {
namespace {

// splitmix64: a small generator whose whole state is one number.
uint64_t next_value(uint64_t& state) {
    // The state moves on by a fixed odd step, so it runs through all 2^64 values before it
    // repeats; the mixing below shapes the returned value and leaves the state alone.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Holds a reference, not a copy, so draws made through a temporary still advance the caller's
// number. The number must outlive the draw.
struct draw {
    uint64_t& state;

    // Gives 0 to n - 1. For n of 0 it gives 0 without advancing the state, which avoids a division
    // by zero and uses up no value.
    uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next_value(state) % n); }
    // percent(30) is true for the draws 0 to 29 of 0 to 99. It uses up one value whatever p is.
    bool percent(uint32_t p) { return below(100) < p; }
    template <typename T, size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }
};

// An inactive plan has no kind, whatever its array says. make_hostile_plan therefore sets active
// before it calls make_plan, which asks through this function.
bool has(const hostile_plan& plan, hostile_kind kind) {
    return plan.active && plan.kinds[static_cast<size_t>(kind)];
}

hostile_plan& plan() { return state().hostile; }

// Refers to the number inside the shared plan, so one hook's draws continue where the last hook's
// stopped.
draw stream() { return draw{plan().stream}; }

void note(call_record& call, const std::string& what) {
    // Without a log entry the lie still happens and just goes unrecorded. Several hooks may add to
    // the same list during one call.
    if (call.entry) (*call.entry)["hostile"].push_back(what);
}

// Counts that no allocation of that many elements can hold.
constexpr uint32_t huge_counts[] = {0x10000000u, 0x7FFFFFFFu, 0xFFFFFFFFu};

// The two-call functions whose counts lie; the loader's own enumerations
// (instance extensions, API layers) are left out, since the loader, not the
// application, reads those answers.
constexpr fn count_functions[] = {fn::xrEnumerateViewConfigurations,    fn::xrEnumerateEnvironmentBlendModes,
                                  fn::xrEnumerateReferenceSpaces,       fn::xrEnumerateSwapchainFormats,
                                  fn::xrEnumerateSwapchainImages,       fn::xrEnumerateDisplayRefreshRatesFB,
                                  fn::xrEnumerateXDevsMNDX,             fn::xrPathToString,
                                  fn::xrGetVulkanInstanceExtensionsKHR, fn::xrGetVulkanDeviceExtensionsKHR};

// Patterns of different lengths, which hostile_string repeats: "HMD " over 10 bytes gives "HMD HMD
// HM".
const char* const string_fills[] = {"X", "%s%n%p%x", "\xff\xfe\x80", "/user/hand/left", "HMD "};

// The last two are finite but close to the largest float, so they pass a test for NaN and infinity
// and overflow once doubled.
constexpr float special_floats[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(), 3.4e38f, -3.4e38f};

void plan_strings(draw& d, hostile_plan& p) {
    bool any = false;
    // The assignment stands left of the ||, so each site gets its own draw. With any on the left,
    // the first true site would end the drawing and leave the later ones false.
    for (bool& site : p.strings) any = (site = d.percent(50)) || any;
    // All sites may have come out false; one is then forced, so that a plan with this kind has
    // something to show.
    if (!any) p.strings[d.below(static_cast<uint32_t>(string_site::count))] = true;
    p.string_fill = d.pick(string_fills);
}

void plan_counts(draw& d, hostile_plan& p) {
    uint32_t rules = 1 + d.below(3);
    for (uint32_t i = 0; i < rules; ++i) {
        // The braces evaluate from left to right, which fixes the order of the three draws. Two
        // rules may name the same function; hostile_count asks whether any rule matches, so the
        // overlap does no harm.
        p.counts.push_back({d.pick(count_functions), 1 + d.below(4), d.percent(25)});
    }
}

// Adds to the same list as plan_counts, so both kinds are carried out by hostile_count.
void plan_view_counts(draw& d, hostile_plan& p) {
    uint32_t rules = 1 + d.below(2);
    for (uint32_t i = 0; i < rules; ++i) {
        if (d.percent(50)) {
            p.counts.push_back({fn::xrLocateViews, 1 + d.below(8), d.percent(30)});
        } else {
            p.counts.push_back({fn::xrEnumerateViewConfigurationViews, 1 + d.below(2), false});
        }
    }
}

void plan_floats(draw& d, hostile_plan& p) {
    p.floats.from_frame = d.below(6);
    // Both ends count as inside: from_frame 4 with a draw of 3 spoils frames 4 to 7. The other
    // case leaves the window open to the end of the run.
    p.floats.to_frame = d.percent(30) ? UINT64_MAX : p.floats.from_frame + d.below(4);
    p.floats.views = d.percent(50);
    p.floats.spaces = d.percent(50);
    p.floats.joints = d.percent(50);
    if (!p.floats.views && !p.floats.spaces && !p.floats.joints) p.floats.views = true;
}

// Garbage after the type: what a runtime sends that fills a structure wrongly.
void fill_garbage(draw& d, XrEventDataBuffer& event) {
    for (uint8_t& byte : event.varying) byte = static_cast<uint8_t>(d.below(256));
}

XrEventDataBuffer unknown_event(draw& d) {
    // The last entry is drawn even when another is picked. Its largest value is 1000000000 + 1000
    // * 999999 = 1999999000, which still fits a 32-bit enumeration.
    const int64_t unknown_types[] = {0, 1000999999, 0x7FFFFFFF, XR_TYPE_SPACE_LOCATION, XR_TYPE_EVENT_DATA_BUFFER,
                                     1000000000 + 1000 * static_cast<int64_t>(d.below(1000000))};
    // Known types with garbage inside; the loss of the instance rarely, as
    // it ends the run.
    const int64_t known_types[] = {XR_TYPE_EVENT_DATA_EVENTS_LOST,
                                   XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING,
                                   XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED,
                                   XR_TYPE_EVENT_DATA_PERF_SETTINGS_EXT,
                                   XR_TYPE_EVENT_DATA_VISIBILITY_MASK_CHANGED_KHR,
                                   XR_TYPE_EVENT_DATA_USER_PRESENCE_CHANGED_EXT,
                                   XR_TYPE_EVENT_DATA_DISPLAY_REFRESH_RATE_CHANGED_FB};
    XrEventDataBuffer event{};
    // Fills the bytes after type and next, which are then set explicitly: a reader that walks the
    // chain needs a null next, not a random pointer.
    fill_garbage(d, event);
    int64_t type = d.percent(50) ? d.pick(unknown_types) : d.pick(known_types);
    if (d.percent(3)) type = XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING;
    event.type = static_cast<XrStructureType>(type);
    event.next = nullptr;
    return event;
}

void plan_unknown_events(draw& d, hostile_plan& p) {
    uint32_t events = 1 + d.below(4);
    for (uint32_t i = 0; i < events; ++i) {
        bool by_poll = d.percent(30);
        // Poll numbers are drawn from 1 to 6 but frames from 0 to 6, as rt_xrPollEvent raises its
        // counter before it passes it on.
        p.events.push_back({by_poll, by_poll ? 1 + d.below(6) : d.below(7), false, unknown_event(d)});
    }
}

// Known states out of order and unknown ones, all within the range of the
// enumeration (a C++ reader may not even load a value outside it).
void plan_state_order(draw& d, hostile_plan& p) {
    const int64_t states[] = {XR_SESSION_STATE_UNKNOWN,  XR_SESSION_STATE_IDLE,     XR_SESSION_STATE_READY,
                              XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE, XR_SESSION_STATE_FOCUSED,
                              XR_SESSION_STATE_STOPPING, XR_SESSION_STATE_LOSS_PENDING, XR_SESSION_STATE_EXITING,
                              XR_SESSION_STATE_MAX_ENUM, 9, 1000};
    uint32_t groups = 1 + d.below(3);
    for (uint32_t g = 0; g < groups; ++g) {
        bool by_poll = d.percent(30);
        // Drawn once per group, so the group's changes fall due together and are queued in the
        // order they were drawn.
        uint64_t at = by_poll ? 1 + d.below(6) : d.below(7);
        uint32_t changes = 1 + d.below(3);
        for (uint32_t c = 0; c < changes; ++c) {
            XrEventDataBuffer buffer{};
            auto* event = reinterpret_cast<XrEventDataSessionStateChanged*>(&buffer);
            event->type = XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED;
            event->state = static_cast<XrSessionState>(d.pick(states));
            // Adding 1 keeps the time positive, since OpenXR counts a time of 0 as invalid.
            event->time = static_cast<XrTime>(d.below(1u << 30)) + 1;
            // Mostly the session's own handle, else one that is no session.
            bool for_session = d.percent(90);
            if (!for_session) event->session = as_handle<XrSession>(5000 + d.below(1000));
            // With for_session set, the session field is still null here; queue_hostile_events
            // puts the handle in.
            p.events.push_back({by_poll, at, for_session, buffer});
        }
    }
}

// The kinds are planned in a fixed order and each draws from the same sequence. Moving a block, or
// adding a draw to one, shifts the details of all kinds after it for every seed that has them.
void make_plan(draw& d, hostile_plan& p) {
    if (has(p, hostile_kind::unterminated_strings)) plan_strings(d, p);
    if (has(p, hostile_kind::two_call_counts)) plan_counts(d, p);
    if (has(p, hostile_kind::view_counts)) plan_view_counts(d, p);
    if (has(p, hostile_kind::image_indices)) {
        // A first call of 5 with a step of 3 makes calls 5, 8, 11 and so on lie.
        p.image_index_from_call = 1 + d.below(24);
        p.image_index_every = 1 + d.below(3);
    }
    if (has(p, hostile_kind::bad_floats)) plan_floats(d, p);
    if (has(p, hostile_kind::zero_velocities)) p.zero_velocity_from_frame = d.below(6);
    if (has(p, hostile_kind::unknown_events)) plan_unknown_events(d, p);
    if (has(p, hostile_kind::state_order)) plan_state_order(d, p);
}

bool parse_kinds(const std::string& text, hostile_plan& p, std::string& error) {
    std::stringstream items(text);
    std::string item;
    // Items are compared as they stand, so a space after a comma or an empty item between two
    // commas is an unknown kind. A single comma at the end passes, as getline yields no item after
    // it.
    while (std::getline(items, item, ',')) {
        auto found = std::find(hostile_kind_names.begin(), hostile_kind_names.end(), item);
        if (found == hostile_kind_names.end()) {
            error = "SCRIPTED_RUNTIME_HOSTILE_KINDS: unknown kind " + item;
            return false;
        }
        // The position in the name list serves as the enumeration value, so hostile_kind_names
        // must keep the order of hostile_kind.
        p.kinds[static_cast<size_t>(found - hostile_kind_names.begin())] = true;
    }
    return true;
}

bool matches(const count_rule& rule, fn id, uint32_t call_number) {
    return rule.function == id && (call_number == rule.call_number || (rule.from_on && call_number > rule.call_number));
}

bool frame_in(const float_rule& rule, uint64_t frame) { return frame >= rule.from_frame && frame <= rule.to_frame; }

bool floats_for(float_target target, uint64_t frame) {
    const hostile_plan& p = plan();
    if (!has(p, hostile_kind::bad_floats) || !frame_in(p.floats, frame)) return false;
    switch (target) {
        case float_target::views: return p.floats.views;
        case float_target::spaces: return p.floats.spaces;
        case float_target::joints: return p.floats.joints;
    }
    return false;
}

// One component of the values, or all of them, made special.
void spoil(draw& d, float* values, uint32_t count) {
    float special = d.pick(special_floats);
    if (d.percent(30)) {
        std::fill(values, values + count, special);
    } else {
        values[d.below(count)] = special;
    }
}

}  // namespace

bool make_hostile_plan(const std::string& seed_text, const std::string& kinds_text, hostile_plan& p,
                       std::string& error) {
    // Cleared first, so an empty seed leaves an inactive plan even if p held an earlier one.
    p = hostile_plan{};
    if (seed_text.empty()) return true;
    char* end = nullptr;
    unsigned long long seed = std::strtoull(seed_text.c_str(), &end, 10);
    // strtoull alone would take leading spaces and a sign, turning "-1" into a huge seed; the
    // search admits digits only. A number too large for 64 bits becomes the largest value instead
    // of an error.
    if (*end != '\0' || seed_text.find_first_not_of("0123456789") != std::string::npos) {
        error = "SCRIPTED_RUNTIME_HOSTILE_SEED: not a seed: " + seed_text;
        return false;
    }
    p.active = true;
    p.seed = seed;
    uint64_t state = seed;
    draw d{state};
    if (!kinds_text.empty()) {
        if (!parse_kinds(kinds_text, p, error)) return false;
    } else {
        // A few kinds per seed, so that every kind also meets the others.
        uint32_t kinds = 1 + d.below(3);
        // The same kind may be drawn twice, so a run can have fewer kinds than draws. Kinds given
        // by name skip these draws, so naming the kinds a seed would have chosen does not bring
        // back the same details.
        for (uint32_t i = 0; i < kinds; ++i) p.kinds[d.below(static_cast<uint32_t>(hostile_kind::count))] = true;
    }
    make_plan(d, p);
    p.last_frame = 40;
    // Taken after all planning draws, so the hooks start from a number that depends on the seed
    // and the kinds.
    p.stream = next_value(state);
    return true;
}

std::vector<std::string> hostile_kind_list(const hostile_plan& p) {
    std::vector<std::string> names;
    for (size_t i = 0; i < p.kinds.size(); ++i) {
        if (p.kinds[i]) names.emplace_back(hostile_kind_names[i]);
    }
    return names;
}

void hostile_string(call_record& call, string_site site, char* text, size_t size) {
    const hostile_plan& p = plan();
    if (!has(p, hostile_kind::unterminated_strings) || !p.strings[static_cast<size_t>(site)] || size == 0) return;
    // Overwrites all size bytes, including the terminator of the real text, so it must run after
    // that text is copied in. The pattern is not empty, because plan_strings chose one when the
    // kind was planned.
    for (size_t i = 0; i < size; ++i) text[i] = p.string_fill[i % p.string_fill.size()];
    note(call, "string filled to its end");
}

count_answer hostile_count(call_record& call, uint32_t capacity, uint32_t count) {
    const hostile_plan& p = plan();
    if (!has(p, hostile_kind::two_call_counts) && !has(p, hostile_kind::view_counts)) return {};
    uint32_t call_number = state().call_counts[static_cast<size_t>(call.id)];
    bool ruled = std::any_of(p.counts.begin(), p.counts.end(),
                             [&](const count_rule& rule) { return matches(rule, call.id, call_number); });
    // The default answer has lie false, which tells the caller to report the truth.
    if (!ruled) return {};
    draw d = stream();
    count_answer answer{.lie = true};
    // A capacity of 0 asks for the count alone, so written stays 0. For a real count of 3 the
    // answers are a huge number, 4 to 6, 0 to 2, or 0.
    if (capacity == 0) {
        switch (d.below(4)) {
            case 0: answer.reported = d.pick(huge_counts); break;
            case 1: answer.reported = count + 1 + d.below(3); break;
            case 2: answer.reported = d.below(count); break;
            default: answer.reported = 0; break;
        }
    } else {
        // The most that may be written: bounded by the caller's array and by the elements that
        // exist. With capacity and count both 2, the first case reports 3 to 5 yet writes 2.
        uint32_t fits = std::min(capacity, count);
        switch (d.below(4)) {
            case 0:
                answer.reported = capacity + 1 + d.below(3);
                answer.written = fits;
                break;
            // Reports fewer elements than there are, from 0 to fits - 1, and writes just as many.
            case 1: answer.reported = answer.written = d.below(fits); break;
            case 2: answer.reported = answer.written = 0; break;
            default:
                answer.reported = d.pick(huge_counts);
                answer.written = fits;
                break;
        }
    }
    note(call, "count " + std::to_string(answer.reported) + " for " + std::to_string(count) + " at capacity " +
                   std::to_string(capacity));
    return answer;
}

void hostile_image_index(call_record& call, uint32_t& index, uint32_t image_count) {
    const hostile_plan& p = plan();
    if (!has(p, hostile_kind::image_indices)) return;
    uint32_t call_number = state().call_counts[static_cast<size_t>(fn::xrAcquireSwapchainImage)];
    // The first test also guards the unsigned subtraction in the second, which would wrap for
    // earlier calls.
    if (call_number < p.image_index_from_call || (call_number - p.image_index_from_call) % p.image_index_every != 0) {
        return;
    }
    draw d = stream();
    const uint32_t outside[] = {image_count, image_count + 1 + d.below(8), 255u, 0x7FFFFFFFu, 0xFFFFFFFFu};
    index = d.pick(outside);
    note(call, "image index " + std::to_string(index) + " of " + std::to_string(image_count));
}

void hostile_pose(call_record& call, float_target target, uint64_t frame, XrPosef& pose) {
    if (!floats_for(target, frame)) return;
    draw d = stream();
    float values[7] = {pose.position.x,    pose.position.y,    pose.position.z,   pose.orientation.x,
                       pose.orientation.y, pose.orientation.z, pose.orientation.w};
    spoil(d, values, 7);
    // XrPosef holds the orientation before the position, while values has the position first,
    // hence the swapped indices.
    pose = {{values[3], values[4], values[5], values[6]}, {values[0], values[1], values[2]}};
    note(call, "pose spoilt");
}

void hostile_fov(call_record& call, uint64_t frame, XrFovf& fov) {
    if (!floats_for(float_target::views, frame)) return;
    draw d = stream();
    float values[4] = {fov.angleLeft, fov.angleRight, fov.angleUp, fov.angleDown};
    spoil(d, values, 4);
    fov = {values[0], values[1], values[2], values[3]};
    note(call, "field of view spoilt");
}

void hostile_scalar(call_record& call, float_target target, uint64_t frame, float& value) {
    if (!floats_for(target, frame)) return;
    draw d = stream();
    spoil(d, &value, 1);
    note(call, "value spoilt");
}

void hostile_velocity(call_record& call, float_target target, uint64_t frame, XrSpaceVelocityFlags& flags,
                      XrVector3f& linear, XrVector3f& angular) {
    const hostile_plan& p = plan();
    constexpr XrSpaceVelocityFlags both = XR_SPACE_VELOCITY_LINEAR_VALID_BIT | XR_SPACE_VELOCITY_ANGULAR_VALID_BIT;
    // Comes before the bad floats, so a frame with both kinds starts from zero vectors and then
    // has one or all components made special. It has no last frame.
    if (has(p, hostile_kind::zero_velocities) && frame >= p.zero_velocity_from_frame) {
        flags = both;
        linear = angular = {0, 0, 0};
        note(call, "velocity of length zero");
    }
    if (!floats_for(target, frame)) return;
    draw d = stream();
    // Marks both vectors valid even if the true answer did not, as an application would otherwise
    // be right to ignore them.
    flags = both;
    float values[6] = {linear.x, linear.y, linear.z, angular.x, angular.y, angular.z};
    spoil(d, values, 6);
    linear = {values[0], values[1], values[2]};
    angular = {values[3], values[4], values[5]};
    note(call, "velocity spoilt");
}

void queue_hostile_events(bool by_poll, uint64_t at) {
    hostile_plan& p = plan();
    auto& instance = state().instance;
    // Returning without an instance leaves the events unmarked, so they are still due at a later
    // call.
    if (!p.active || !instance) return;
    for (hostile_event& event : p.events) {
        // Compares with "not later than", so an event whose moment was missed is queued at the
        // next chance. The list is not sorted by moment, so the loop goes through all of it.
        if (event.queued || event.by_poll != by_poll || event.at > at) continue;
        event.queued = true;
        // The handle goes into a copy, and the planned event keeps its null session.
        XrEventDataBuffer data = event.data;
        if (event.for_session) {
            // Looked up now because no session existed when the plan was made. Without an active
            // session the event carries a null handle.
            session_object* session = active_session();
            reinterpret_cast<XrEventDataSessionStateChanged*>(&data)->session =
                as_handle<XrSession>(session ? session->handle : 0);
        }
        queue_event(data);
        // Visible at once, like a scripted event whose moment has come.
        instance->events.back().visible_at_poll = instance->polls;
    }
}

}  // namespace scripted
