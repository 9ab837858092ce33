/*
 * Holds the runtime's global state and the life of a run, from reading the environment and
 * scenario to the closing log record. ensure_run decides whether the present run goes on or a new
 * one starts; start_run loads the scenario and installs its faults, and end_run writes the summary
 * and resets the state. During a run, scripted events are moved to the instance's queue as their
 * frame or poll comes, injected_fault picks the failure for a call, and the call_record methods
 * count and log broken rules. Nearly all of this works on the one shared state object without
 * locking it here, so callers are expected to hold the runtime mutex.
 */
#include "objects.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace scripted {

runtime_state the_runtime_state;

// Kept outside the runtime state, so end_run can replace that state while the lock is held. Being
// recursive, it lets a thread that already holds it lock it again.
std::recursive_mutex& runtime_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// std::condition_variable works only with a std::mutex, so waiting under the recursive mutex needs
// the `_any` form. A wait releases just one level of a recursive lock, so a thread that waits must
// hold it exactly once.
std::condition_variable_any& frame_progress() {
    static std::condition_variable_any progress;
    return progress;
}

// A handle is not used twice within a run. The counter is part of the state, so it starts over
// when end_run resets it.
uint64_t new_handle() { return state().next_handle++; }

// The frame index is one less than the number of waits: after one wait the session is in frame 0,
// after two in frame 1. Before the first wait it also counts as frame 0, which avoids wrapping
// below zero.
uint64_t current_frame(const session_object& session) {
    return session.frames_waited == 0 ? 0 : session.frames_waited - 1;
}

// Gives the first session in the map, or null when there is none.
session_object* active_session() {
    auto& sessions = state().sessions;
    return sessions.empty() ? nullptr : sessions.begin()->second.get();
}

// Without an instance nothing is enabled, so this can be asked at any time.
bool extension_enabled(extension ext) {
    const auto& instance = state().instance;
    return instance && instance->enabled[static_cast<size_t>(ext)];
}

// For features that became part of the core: they count as enabled through their extension or
// through the core_1_1 entry.
bool promoted_enabled(extension ext) { return extension_enabled(ext) || extension_enabled(extension::core_1_1); }

// Path numbers start at 1, because 0 is XR_NULL_PATH: path 1 is strings[0]. An unknown number, or
// a missing instance, gives the empty string, which xrCreateActionSpace uses as its test for an
// invalid path. The static string keeps the returned reference valid in that case.
const std::string& path_string(XrPath path) {
    static const std::string none;
    const auto& instance = state().instance;
    if (!instance || path == XR_NULL_PATH || path > instance->paths.strings.size()) return none;
    return instance->paths.strings[path - 1];
}

// The same text gives the same path. A new text gets the current number of strings plus one, so
// the map and the list must grow together. An instance must exist, as it is used without a test.
XrPath intern_path(const std::string& text) {
    auto& paths = state().instance->paths;
    auto [it, inserted] = paths.values.try_emplace(text, paths.strings.size() + 1);
    if (inserted) paths.strings.push_back(text);
    return it->second;
}

// ---------------------------------------------------------------- events

void queue_event(const XrEventDataBuffer& event, uint32_t delay_polls) {
    auto& instance = state().instance;
    if (!instance) return;
    // With polls at 4, a delay of 0 makes the event due at poll 5 and a delay of 2 at poll 7.
    // Without an instance the event is dropped.
    instance->events.push_back({event, instance->polls + 1 + delay_polls});
}

namespace {

// The session an event is about, or 0 for an event of the instance.
uint64_t event_session(const XrEventDataBuffer& event) {
    // The buffer can be read as the specific event because the OpenXR event structures begin with
    // the same type and next fields, and the type tells which one is stored.
    switch (static_cast<int64_t>(event.type)) {
        case XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED:
            return handle_value(reinterpret_cast<const XrEventDataSessionStateChanged&>(event).session);
        case XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING:
            return handle_value(reinterpret_cast<const XrEventDataReferenceSpaceChangePending&>(event).session);
        case XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED:
            return handle_value(reinterpret_cast<const XrEventDataInteractionProfileChanged&>(event).session);
        case XR_TYPE_EVENT_DATA_VISIBILITY_MASK_CHANGED_KHR:
            return handle_value(reinterpret_cast<const XrEventDataVisibilityMaskChangedKHR&>(event).session);
        default:
            if (event.type == XR_TYPE_EVENT_DATA_USER_PRESENCE_CHANGED_EXT) {
                return handle_value(reinterpret_cast<const XrEventDataUserPresenceChangedEXT&>(event).session);
            }
            return 0;
    }
}

}  // namespace

// Removes the queued events of one session, so that none of them is delivered with a handle that
// is gone. Passing 0 would remove the events of the instance, since event_session reports those as
// 0.
void drop_session_events(uint64_t session) {
    auto& instance = state().instance;
    if (!instance) return;
    std::erase_if(instance->events, [session](const queued_event& queued) { return event_session(queued.data) == session; });
}

void queue_session_state(session_object& session, XrSessionState new_state, uint32_t delay_polls) {
    XrEventDataBuffer buffer{};
    auto* event = reinterpret_cast<XrEventDataSessionStateChanged*>(&buffer);
    event->type = XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED;
    event->session = as_handle<XrSession>(session.handle);
    event->state = new_state;
    // Before the first predicted display time there is no frame to date the event by, so the
    // scenario's start time is used.
    event->time = session.predicted_display_time ? session.predicted_display_time : state().sc.timing.start_ns;
    // Recorded when the event is queued, not when the application reads it, so the flag is set
    // even while the event is delayed.
    if (new_state == XR_SESSION_STATE_STOPPING) session.stop_queued = true;
    queue_event(buffer, delay_polls);
}

namespace {

// The session is looked up when the event becomes due. A scenario is written before any handle
// exists and so cannot name one; without a session, the event carries a null handle.
XrSession session_for_event() {
    session_object* session = active_session();
    return as_handle<XrSession>(session ? session->handle : 0);
}

// Translates a scenario entry into the OpenXR structure for its type. The buffer is zeroed first,
// so fields that a case does not set are zero, and a type without a case is delivered with nothing
// but its type.
XrEventDataBuffer build_scripted_event(const scripted_event& script) {
    XrEventDataBuffer buffer{};
    buffer.type = script.type;
    switch (static_cast<int64_t>(script.type)) {
        case XR_TYPE_EVENT_DATA_EVENTS_LOST: {
            auto* event = reinterpret_cast<XrEventDataEventsLost*>(&buffer);
            event->lostEventCount = script.lost_event_count;
            break;
        }
        case XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING: {
            auto* event = reinterpret_cast<XrEventDataInstanceLossPending*>(&buffer);
            event->lossTime = script.time;
            break;
        }
        case XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED: {
            auto* event = reinterpret_cast<XrEventDataSessionStateChanged*>(&buffer);
            event->session = session_for_event();
            event->state = script.state;
            event->time = script.time;
            break;
        }
        case XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING: {
            auto* event = reinterpret_cast<XrEventDataReferenceSpaceChangePending*>(&buffer);
            event->session = session_for_event();
            event->referenceSpaceType = script.reference_space_type;
            event->changeTime = script.time;
            event->poseValid = script.pose_valid;
            event->poseInPreviousSpace = script.pose;
            break;
        }
        case XR_TYPE_EVENT_DATA_INTERACTION_PROFILE_CHANGED: {
            auto* event = reinterpret_cast<XrEventDataInteractionProfileChanged*>(&buffer);
            event->session = session_for_event();
            break;
        }
        case XR_TYPE_EVENT_DATA_PERF_SETTINGS_EXT: {
            auto* event = reinterpret_cast<XrEventDataPerfSettingsEXT*>(&buffer);
            event->domain = static_cast<XrPerfSettingsDomainEXT>(script.perf_domain);
            event->subDomain = static_cast<XrPerfSettingsSubDomainEXT>(script.perf_sub_domain);
            event->fromLevel = static_cast<XrPerfSettingsNotificationLevelEXT>(script.perf_from_level);
            event->toLevel = static_cast<XrPerfSettingsNotificationLevelEXT>(script.perf_to_level);
            break;
        }
        case XR_TYPE_EVENT_DATA_VISIBILITY_MASK_CHANGED_KHR: {
            auto* event = reinterpret_cast<XrEventDataVisibilityMaskChangedKHR*>(&buffer);
            event->session = session_for_event();
            event->viewConfigurationType = script.view_configuration_type;
            event->viewIndex = script.view_index;
            break;
        }
        case XR_TYPE_EVENT_DATA_DISPLAY_REFRESH_RATE_CHANGED_FB: {
            auto* event = reinterpret_cast<XrEventDataDisplayRefreshRateChangedFB*>(&buffer);
            event->fromDisplayRefreshRate = script.from_rate;
            event->toDisplayRefreshRate = script.to_rate;
            break;
        }
        default:
            if (script.type == XR_TYPE_EVENT_DATA_USER_PRESENCE_CHANGED_EXT) {
                auto* event = reinterpret_cast<XrEventDataUserPresenceChangedEXT*>(&buffer);
                event->session = session_for_event();
                event->isUserPresent = script.is_user_present;
            }
            break;
    }
    return buffer;
}

// Moves the events for which `due` holds into the queue, each at most once in a run. An instance
// must exist, since its queue is used directly.
template <typename Due>
void queue_due_scripted_events(Due&& due) {
    auto& st = state();
    for (size_t i = 0; i < st.sc.events.size(); ++i) {
        // The queued marks run parallel to the scenario's events by index. They let the conditions
        // use "at or after" without sending an event again on each later frame or poll.
        if (st.scripted_event_queued[i] || !due(st.sc.events[i])) continue;
        st.scripted_event_queued[i] = true;
        // queue_session_state sets this flag for the runtime's own transitions. A scripted
        // STOPPING event does not pass through there, so the flag is set here.
        if (st.sc.events[i].type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED &&
            st.sc.events[i].state == XR_SESSION_STATE_STOPPING) {
            if (session_object* session = active_session()) session->stop_queued = true;
        }
        const size_t queued_before = st.instance->events.size();
        const XrEventDataBuffer event = build_scripted_event(st.sc.events[i]);
        // A reference space change takes its own route instead of going straight to the queue. The
        // loop below therefore starts from the old queue length and handles however many events
        // were added.
        if (event.type == XR_TYPE_EVENT_DATA_REFERENCE_SPACE_CHANGE_PENDING) {
            queue_reference_space_change(reinterpret_cast<const XrEventDataReferenceSpaceChangePending&>(event));
        } else {
            queue_event(event);
        }
        // Visible at once: the trigger has come, so this very poll may return it.
        for (size_t e = queued_before; e < st.instance->events.size(); ++e) {
            st.instance->events[e].visible_at_poll = st.instance->polls;
        }
    }
}

}  // namespace

void queue_scripted_events_for_frame(uint64_t frame) {
    // An event for frame 3 that was not seen at frame 3 is still queued at frame 4 or later.
    queue_due_scripted_events([frame](const scripted_event& e) { return e.at_frame && frame >= *e.at_frame; });
}

// An event with neither a poll nor a frame is due at the first poll. One with both is queued by
// whichever comes first, and the other is then ignored.
void queue_scripted_events_for_poll(uint64_t poll) {
    queue_due_scripted_events([poll](const scripted_event& e) {
        return (e.at_poll && poll >= *e.at_poll) || (!e.at_poll && !e.at_frame);
    });
}

// ---------------------------------------------------------------- runs

namespace {

std::string environment_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A file that cannot be opened gives an empty text and no error, so a bad path still yields a
// usable run key.
std::string file_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A run is identified by the environment and the scenario text it read.
std::string current_run_key() {
    std::string key;
    for (const char* name : {"SCRIPTED_RUNTIME_SCENARIO", "SCRIPTED_RUNTIME_LOG", "SCRIPTED_RUNTIME_FAULT",
                             "SCRIPTED_RUNTIME_CAPTURE_DIR", "SCRIPTED_RUNTIME_HOSTILE_SEED",
                             "SCRIPTED_RUNTIME_HOSTILE_KINDS", "SCRIPTED_RUNTIME_SUMMARY"}) {
        // The line break after each value keeps neighbours apart: "a" followed by nothing gives
        // another key than nothing followed by "a".
        key += environment_text(name);
        key += '\n';
    }
    std::string scenario_path = environment_text("SCRIPTED_RUNTIME_SCENARIO");
    // The contents are part of the key, so editing the scenario under the same path also starts a
    // new run.
    if (!scenario_path.empty()) key += file_text(scenario_path);
    return key;
}

// A hostile run ends at its last frame, whatever its state changes did.
fault_rule hostile_end(const hostile_plan& plan) {
    return {.function = "xrWaitFrame", .frame = plan.last_frame, .from_frame_on = true, .result = XR_ERROR_INSTANCE_LOST};
}

// Fills the table from the scenario, where a name must belong to a known function. An unknown name
// stops the loop and sets scenario_error, which makes ensure_run report failure.
bool install_count_answers(runtime_state& st) {
    st.count_answers = {};
    for (const auto& [function, count] : st.sc.count_answers) {
        fn id = function_by_name(function);
        if (id == fn::count) {
            st.scenario_error = "count answer for unknown function " + function;
            return false;
        }
        st.count_answers[static_cast<size_t>(id)] = count;
    }
    return true;
}

// Appends to the lists without clearing them, so sets of rules installed earlier are matched
// earlier.
bool install_faults(runtime_state& st, const std::vector<fault_rule>& rules) {
    for (const auto& rule : rules) {
        fn id = function_by_name(rule.function);
        if (id == fn::count) {
            st.scenario_error = "fault for unknown function " + rule.function;
            return false;
        }
        st.faults[static_cast<size_t>(id)].push_back(rule);
    }
    return true;
}

const char* check_kind_name(check_kind kind) { return kind == check_kind::violation ? "violation" : "refusal"; }

// The tallies are indexed by the numeric value of the kind, as in add_check.
const check_tally& tally(check_kind kind) { return state().checks[static_cast<size_t>(kind)]; }

// "violations 0, refusals 1 (first: interaction_profile_unsupported in xrSuggestInteractionProfileBindings)"
std::string check_summary() {
    std::string text;
    for (check_kind kind : {check_kind::violation, check_kind::refusal}) {
        if (!text.empty()) text += ", ";
        text += std::string(check_kind_name(kind)) + "s " + std::to_string(tally(kind).count);
        if (tally(kind).count) text += " (first: " + tally(kind).first + ")";
    }
    return text;
}

// The run's closing record and summary line.
void close_run() {
    if (call_log_enabled()) {
        call_log_write({{"run", "end"},
                        {"violations", tally(check_kind::violation).count},
                        {"refusals", tally(check_kind::refusal).count}});
    }
    if (state().summary) std::fprintf(stderr, "scripted runtime: %s\n", check_summary().c_str());
    call_log_close();
}

// A process that ends without destroying its instance still closes its run
// (its objects are left to the process's end). Registered after the state
// and the lock were made, so that it runs before they are destroyed; a call
// still running on another thread keeps the run open, and a forked child
// leaves its parent's run alone.
void close_run_at_exit() {
    // Trying the lock instead of waiting for it keeps process exit from hanging on a thread that
    // is still inside a call.
    std::unique_lock lock(runtime_mutex(), std::try_to_lock);
    if (lock.owns_lock() && state().run_active && state().run_process == getpid()) close_run();
}

// Expects a freshly reset state, because the fault lists are only appended to; ensure_run calls
// end_run first when a run is active.
void start_run(const std::string& key) {
    [[maybe_unused]] static const bool closes_at_exit = std::atexit(close_run_at_exit) == 0;  // once per process
    auto& st = state();
    st.run_active = true;
    st.run_process = getpid();
    st.run_key = key;
    call_log_open(std::getenv("SCRIPTED_RUNTIME_LOG"));
    st.capture_dir = environment_text("SCRIPTED_RUNTIME_CAPTURE_DIR");
    std::string summary = environment_text("SCRIPTED_RUNTIME_SUMMARY");
    // Unset, empty and "0" turn the summary off; any other value turns it on.
    st.summary = !summary.empty() && summary != "0";

    std::vector<fault_rule> environment_faults;
    // The chain stops at the first failure, so scenario_error describes that one. Scenario faults
    // go in before those of the environment, and the hostile end comes last; since the first match
    // wins, a scenario fault takes precedence over the other two.
    if (load_scenario(st.sc, st.scenario_error) &&
        parse_fault_list(environment_text("SCRIPTED_RUNTIME_FAULT"), environment_faults, st.scenario_error) &&
        make_hostile_plan(environment_text("SCRIPTED_RUNTIME_HOSTILE_SEED"),
                          environment_text("SCRIPTED_RUNTIME_HOSTILE_KINDS"), st.hostile, st.scenario_error) &&
        install_faults(st, st.sc.faults) && install_count_answers(st)) {
        install_faults(st, environment_faults);
        if (st.hostile.active) install_faults(st, {hostile_end(st.hostile)});
    }
    // The counts are copied so that they can be used up while the scenario keeps its original
    // values.
    st.wait_timeouts_left.clear();
    for (const auto& rule : st.sc.image_wait_timeouts) st.wait_timeouts_left.push_back(rule.count);
    // Must follow load_scenario: there has to be exactly one mark per scripted event.
    st.scripted_event_queued.assign(st.sc.events.size(), false);

    if (call_log_enabled()) {
        log_entry start{{"run", "start"}};
        std::string scenario_path = environment_text("SCRIPTED_RUNTIME_SCENARIO");
        start["scenario"] = scenario_path.empty() ? nullptr : log_entry(scenario_path);
        if (!st.scenario_error.empty()) start["scenario_error"] = st.scenario_error;
        if (st.hostile.active) start["hostile"] = {{"seed", st.hostile.seed}, {"kinds", hostile_kind_list(st.hostile)}};
        call_log_write(start);
    }
    if (!st.scenario_error.empty()) std::fprintf(stderr, "scripted runtime: %s\n", st.scenario_error.c_str());
    if (st.hostile.active) {
        std::string kinds;
        for (const std::string& kind : hostile_kind_list(st.hostile)) kinds += " " + kind;
        std::fprintf(stderr, "scripted runtime: hostile seed %llu:%s\n", static_cast<unsigned long long>(st.hostile.seed),
                     kinds.c_str());
    }
}

}  // namespace

// Returns whether the run's scenario loaded without error. While an instance exists the run is
// kept and the environment is not read again. Without one, an unchanged key continues the run with
// its counters, and a changed key ends it and starts another. A failed scenario stays active under
// its key, so repeated calls report the failure without loading it again.
bool ensure_run() {
    auto& st = state();
    if (st.run_active && st.instance) return st.scenario_error.empty();
    std::string key = current_run_key();
    if (st.run_active && key == st.run_key) return st.scenario_error.empty();
    if (st.run_active) end_run();
    start_run(key);
    return st.scenario_error.empty();
}

void end_run() {
    close_run();
    // Destroys the instance, sessions, spaces and counters in one step, so pointers into them are
    // invalid afterwards. Threads waiting for frame progress are woken only after that, and find
    // the new state when they look again.
    state() = runtime_state{};
    frame_progress().notify_all();
}

namespace {

// A read that blocks for the rule's time, as a call of a runtime's client
// blocks reading its service's answer: here a timer descriptor of its own.
// False when a signal interrupted it (EINTR).
bool read_service(fn id, uint32_t ms) {
    std::string_view name = function_name(id);
    std::fprintf(stderr, "scripted runtime: %.*s reads its service (%u ms)\n", static_cast<int>(name.size()), name.data(), ms);
    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    // If no timer can be had, the read counts as finished at once and the call goes on normally.
    if (timer < 0) return true;
    // The time is split because tv_nsec must stay below one second: 1500 ms becomes 1 s and
    // 500,000,000 ns.
    const itimerspec expiry{.it_interval = {}, .it_value = {.tv_sec = ms / 1000, .tv_nsec = (ms % 1000) * 1'000'000L}};
    timerfd_settime(timer, 0, &expiry, nullptr);
    uint64_t expirations = 0;
    // errno is looked at before close, which could overwrite it.
    bool interrupted = read(timer, &expirations, sizeof expirations) < 0 && errno == EINTR;
    close(timer);
    return !interrupted;
}

// Returns the first rule that matches, in the order of installation, or null. A rule with a frame
// is matched by frame alone and its call number is ignored.
const fault_rule* matching_fault(fn id, uint32_t call_number) {
    const auto& rules = state().faults[static_cast<size_t>(id)];
    for (const auto& rule : rules) {
        bool match;
        if (rule.frame) {
            session_object* session = active_session();
            uint64_t frame = 0;
            // xrWaitFrame is judged by the frame it is about to begin, the others by the frame
            // they are in. After three waits, xrWaitFrame counts as frame 3 and any other function
            // as frame 2. Without a session the frame is 0.
            if (session) frame = id == fn::xrWaitFrame ? session->frames_waited : current_frame(*session);
            match = rule.from_frame_on ? frame >= *rule.frame : frame == *rule.frame;
        } else if (rule.from_on) {
            // The upper end is included: call 3 with until 5 matches calls 3, 4 and 5, and without
            // an until every call from the third on.
            match = call_number >= rule.call && (!rule.until || call_number <= *rule.until);
        } else {
            match = call_number == rule.call;
        }
        if (match) return &rule;
    }
    return nullptr;
}

}  // namespace

const fault_rule* injected_fault(fn id, uint32_t call_number) {
    const fault_rule* rule = matching_fault(id, call_number);
    // A service read that runs to its end is no fault, so the call proceeds and no later rule is
    // tried. Only an interrupted read lets the rule's result take effect.
    if (rule && rule->service_read_ms && read_service(id, *rule->service_read_ms)) return nullptr;
    return rule;
}

// Writes the call first and then its checks, each with the call's final result, which can differ
// from the code given by the check. A record with an entry must also have its list of checks.
void write_call_log(call_record& record, XrResult result) {
    if (!record.entry) return;
    std::string name = result_name(result);
    (*record.entry)["result"] = name;
    call_log_write(*record.entry);
    for (auto& check : *record.checks) {
        check["result"] = name;
        call_log_write(check);
    }
}

void call_record::add_check(check_kind kind, XrResult code, const char* rule, const char* format, va_list args) {
    check_tally& counted = state().checks[static_cast<size_t>(kind)];
    // Counted even when the call is not logged, because the closing summary relies on it. Only the
    // first check of each kind is kept by name.
    if (counted.count++ == 0) counted.first = std::string(rule) + " in " + std::string(function_name(id));
    if (!checks) return;
    char detail[1024];
    // A text longer than 1023 characters is cut off, not overrun. The argument list is used up
    // here and cannot be read a second time.
    std::vsnprintf(detail, sizeof detail, format, args);
    log_entry line{{check_kind_name(kind), rule}, {"call", function_name(id)}, {"detail", detail}};
    // A note passes XR_SUCCESS, so its line has no code; this tells it apart from a violation that
    // produced an error.
    if (code != XR_SUCCESS) line["code"] = result_name(code);
    checks->push_back(std::move(line));
}

// Returns the given code, so that a check can count, log and leave the function in one return
// statement.
XrResult call_record::violation(XrResult code, const char* rule, const char* format, ...) {
    va_list args;
    va_start(args, format);
    add_check(check_kind::violation, code, rule, format, args);
    va_end(args);
    return code;
}

// Works like violation but is tallied apart, so the summary separates application mistakes from
// legal requests that were turned down.
XrResult call_record::refusal(XrResult code, const char* rule, const char* format, ...) {
    va_list args;
    va_start(args, format);
    add_check(check_kind::refusal, code, rule, format, args);
    va_end(args);
    return code;
}

// Counts as a violation but returns nothing, for mistakes that do not make the call fail.
void call_record::note(const char* rule, const char* format, ...) {
    va_list args;
    va_start(args, format);
    add_check(check_kind::violation, XR_SUCCESS, rule, format, args);
    va_end(args);
}

}  // namespace scripted
