// The runtime's clock and XR_KHR_convert_timespec_time's conversions between
// it and CLOCK_MONOTONIC. The clock runs with CLOCK_MONOTONIC from 1 ns at
// xrCreateInstance; each xrWaitFrame sets it so that the wait returns one
// period before its frame's predicted display time, so that the clock follows
// the frames of `timing` whether they are paced or free running. Between two
// settings the conversions are one offset, so a round trip is exact.
#include "checks.h"
#include "objects.h"

#include <climits>

namespace scripted {
namespace {

constexpr int64_t nanoseconds_per_second = 1'000'000'000;

int64_t monotonic_now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * nanoseconds_per_second + now.tv_nsec;
}

log_entry timespec_json(const timespec& value) {
    return {static_cast<int64_t>(value.tv_sec), static_cast<int64_t>(value.tv_nsec)};
}

}  // namespace

void start_runtime_clock(instance_object& instance) { instance.clock_offset_ns = 1 - monotonic_now_ns(); }

void set_runtime_clock(XrTime now) {
    // Only the conversions show the clock, so an instance without them reads no time.
    if (!extension_enabled(extension::khr_convert_timespec_time)) return;
    state().instance->clock_offset_ns = now - monotonic_now_ns();
}

XrResult rt_xrConvertTimespecTimeToTimeKHR(XrInstance instance, const timespec* timespec_time, XrTime* time) {
    return run_call(fn::xrConvertTimespecTimeToTimeKHR, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, timespec_time, "timespecTime"); XR_FAILED(r)) return r;
        if (XrResult r = check_pointer(call, time, "time"); XR_FAILED(r)) return r;
        call.set_with("timespecTime", [&] { return timespec_json(*timespec_time); });
        if (timespec_time->tv_nsec < 0 || timespec_time->tv_nsec >= nanoseconds_per_second) {
            return call.violation(XR_ERROR_VALIDATION_FAILURE, "timespec_invalid", "tv_nsec %ld is not within a second",
                                  static_cast<long>(timespec_time->tv_nsec));
        }
        int64_t nanoseconds = 0;
        XrTime converted = 0;
        if (__builtin_mul_overflow(static_cast<int64_t>(timespec_time->tv_sec), nanoseconds_per_second, &nanoseconds) ||
            __builtin_add_overflow(nanoseconds, timespec_time->tv_nsec + state().instance->clock_offset_ns, &converted) ||
            converted <= 0) {
            return call.violation(XR_ERROR_TIME_INVALID, "time_invalid", "the timespec %lld.%09ld is no time of the runtime",
                                  static_cast<long long>(timespec_time->tv_sec), static_cast<long>(timespec_time->tv_nsec));
        }
        *time = converted;
        call.set("time", converted);
        return XR_SUCCESS;
    });
}

XrResult rt_xrConvertTimeToTimespecTimeKHR(XrInstance instance, XrTime time, timespec* timespec_time) {
    return run_call(fn::xrConvertTimeToTimespecTimeKHR, [&](call_record& call) -> XrResult {
        if (XrResult r = check_instance(call, instance); XR_FAILED(r)) return r;
        call.set("time", time);
        if (XrResult r = check_pointer(call, timespec_time, "timespecTime"); XR_FAILED(r)) return r;
        int64_t monotonic = 0;
        if (time <= 0 || __builtin_sub_overflow(time, state().instance->clock_offset_ns, &monotonic) || monotonic < 0) {
            return call.violation(XR_ERROR_TIME_INVALID, "time_invalid", "time %lld is no CLOCK_MONOTONIC time",
                                  static_cast<long long>(time));
        }
        timespec_time->tv_sec = monotonic / nanoseconds_per_second;
        timespec_time->tv_nsec = monotonic % nanoseconds_per_second;
        call.set_with("timespecTime", [&] { return timespec_json(*timespec_time); });
        return XR_SUCCESS;
    });
}

}  // namespace scripted
