// The frame of every API call: counting, fault injection, the call log and
// the record of its checks: the rules the caller broke (violations) and the
// well-formed requests the runtime does not grant (refusals).
#pragma once

#include "api.h"
#include "call_log.h"
#include "names.h"
#include "state.h"

#include <cstdarg>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace scripted {

struct call_record {
    fn id;
    log_entry* entry = nullptr;  // null while the log is off, so nothing is built
    std::vector<log_entry>* checks = nullptr;

    bool logging() const { return entry != nullptr; }

    template <typename T>
    void set(const char* key, T&& value) {
        if (entry) (*entry)[key] = std::forward<T>(value);
    }

    // For values that cost something to build: made only while logging.
    template <typename Make>
    void set_with(const char* key, Make&& make) {
        if (entry) (*entry)[key] = make();
    }

    // Records a rule of OpenXR's valid usage that the caller broke and
    // returns the code the runtime answers with.
    XrResult violation(XrResult code, const char* rule, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // Records a well-formed request for something the runtime does not offer
    // and returns the code OpenXR prescribes for it: what an application may
    // ask to find out.
    XrResult refusal(XrResult code, const char* rule, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // Records a broken rule that the runtime tolerates: a violation.
    void note(const char* rule, const char* format, ...) __attribute__((format(printf, 3, 4)));

   private:
    void add_check(check_kind kind, XrResult code, const char* rule, const char* format, va_list args);
};

std::recursive_mutex& runtime_mutex();
// Starts a run if none is active (or the environment changed while no
// instance existed); returns false when the scenario could not be read.
bool ensure_run();
void end_run();
// The fault rule that answers this call, or null. A service-read rule
// answers only when its read was interrupted.
const fault_rule* injected_fault(fn id, uint32_t call_number);
void write_call_log(call_record& record, XrResult result);

template <typename Body>
XrResult run_call(fn id, Body&& body) {
    std::lock_guard lock(runtime_mutex());
    runtime_state& st = state();
    bool scenario_ok = ensure_run();
    uint32_t call_number = ++st.call_counts[static_cast<size_t>(id)];

    std::optional<log_entry> entry;
    std::vector<log_entry> checks;
    call_record record{id};
    if (call_log_enabled()) {
        entry.emplace();
        (*entry)["call"] = function_name(id);
        record.entry = &*entry;
        record.checks = &checks;
    }

    XrResult result;
    // A malformed scenario fails the calls that start a session of work;
    // negotiation and function lookup still work, so that the caller sees
    // failing calls rather than a missing or broken runtime.
    if (!scenario_ok && (id == fn::xrCreateInstance || id == fn::xrEnumerateInstanceExtensionProperties)) {
        result = XR_ERROR_RUNTIME_FAILURE;
        record.set("scenario_error", st.scenario_error);
    } else if (const fault_rule* fault = injected_fault(id, call_number)) {
        if (fault->after_work) body(record);
        result = fault->result;
        record.set("fault", true);
    } else {
        result = body(record);
    }
    write_call_log(record, result);
    if (st.end_run_after_call) end_run();
    return result;
}

}  // namespace scripted
