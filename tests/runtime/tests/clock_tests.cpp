// XR_KHR_convert_timespec_time through the loader: the runtime's clock
// against CLOCK_MONOTONIC. It starts at 1 ns with the instance and each
// xrWaitFrame sets it one period before the frame's display time; the times
// are bracketed by clock readings around the call, so nothing here depends
// on how fast the machine is.
#include "runtime_fixture.h"

#include <climits>

namespace runtime_test {
namespace {

// An extension's functions can be looked up only if the instance was created with it enabled. The
// OpenGL one is listed too because the tests that start a session use the same list.
const std::vector<const char*> with_conversions = {XR_KHR_OPENGL_ENABLE_EXTENSION_NAME,
                                                   XR_KHR_CONVERT_TIMESPEC_TIME_EXTENSION_NAME};

// The cast comes before the multiplication so that the product is 64 bits wide whatever the size
// of time_t. For example, 2 s and 5 ns give 2'000'000'005.
int64_t nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

timespec monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// Holds the extension's two functions for the current instance. load() must run after each
// instance is created and before converted() or either pointer is used.
class clock_tests : public runtime_fixture {
   protected:
    // Returns void because the ASSERT macros need it; callers wrap it so that a failed lookup
    // stops the test before a null pointer is called.
    void load() {
        to_time = proc<PFN_xrConvertTimespecTimeToTimeKHR>("xrConvertTimespecTimeToTimeKHR");
        to_timespec = proc<PFN_xrConvertTimeToTimespecTimeKHR>("xrConvertTimeToTimespecTimeKHR");
        ASSERT_NE(to_time, nullptr);
        ASSERT_NE(to_timespec, nullptr);
    }

    // Returns a value, so it can only use EXPECT: a failed conversion is reported and the test
    // goes on with whatever time holds, which starts at 0.
    XrTime converted(const timespec& t) {
        XrTime time = 0;
        EXPECT_EQ(to_time(instance, &t, &time), XR_SUCCESS);
        return time;
    }

    PFN_xrConvertTimespecTimeToTimeKHR to_time = nullptr;
    PFN_xrConvertTimeToTimespecTimeKHR to_timespec = nullptr;
};

TEST_F(clock_tests, starts_at_one_nanosecond_with_the_instance) {
    const timespec before = monotonic_now();
    ASSERT_EQ(create_instance(with_conversions), XR_SUCCESS);
    const timespec after = monotonic_now();
    ASSERT_NO_FATAL_FAILURE(load());
    const XrTime now = converted(after);
    EXPECT_GE(now, 1);
    // The clock read 1 at some moment between before and after. At after it can thus have gained
    // no more than the gap: with readings 250 ns apart, now lies between 1 and 251.
    EXPECT_LE(now, 1 + nanoseconds(after) - nanoseconds(before));
    // A full second before the first reading is before the instance existed, so it has no positive
    // time on the runtime's clock.
    const timespec earlier = {before.tv_sec - 1, before.tv_nsec};
    XrTime time = 0;
    EXPECT_EQ(to_time(instance, &earlier, &time), XR_ERROR_TIME_INVALID) << "before the clock began";
}

// Whether paced or free running, and whatever display time the scenario gives the frame.
TEST_F(clock_tests, each_frame_wait_returns_one_period_before_its_display_time) {
    const json scenarios[] = {
        json::object(),
        {{"timing", {{"start_ns", 5'000'000'000}, {"period_ns", 2'000'000}, {"paced", true}}}},
        {{"frames", {{{"frame", 1}, {"display_time", 70'000'000'000}}}}},
    };
    for (const json& scenario : scenarios) {
        set_scenario(scenario);
        ASSERT_NO_FATAL_FAILURE(start_session(with_conversions));
        ASSERT_NO_FATAL_FAILURE(load());
        // Three frames cover the one whose display time the third scenario sets, frame 1, and
        // those on either side of it.
        for (int frame = 0; frame < 3; ++frame) {
            const timespec before = monotonic_now();
            XrFrameState state{.type = XR_TYPE_FRAME_STATE};
            ASSERT_EQ(xrWaitFrame(session, nullptr, &state), XR_SUCCESS);
            const timespec after = monotonic_now();
            ASSERT_EQ(xrBeginFrame(session, nullptr), XR_SUCCESS);
            // The clock's reading as the wait returned. With the default period of 11'111'111 ns,
            // frame 1 of the third scenario gives 70'000'000'000 - 11'111'111 = 69'988'888'889.
            const XrTime returned = state.predictedDisplayTime - state.predictedDisplayPeriod;
            // Converts the reading taken right after the wait, not the present moment, so the time
            // spent in xrBeginFrame does not loosen the bounds.
            const XrTime now = converted(after);
            EXPECT_GE(now, returned) << scenario.dump() << " frame " << frame;
            EXPECT_LE(now, returned + nanoseconds(after) - nanoseconds(before)) << scenario.dump() << " frame " << frame;
            ASSERT_EQ(end_frame(state.predictedDisplayTime, {}), XR_SUCCESS);
        }
        // Each scenario needs an instance of its own, and load() then fetches the functions again
        // for the new one.
        xrDestroyInstance(instance);
        instance = XR_NULL_HANDLE;
    }
}

TEST_F(clock_tests, round_trips_are_exact_to_the_nanosecond) {
    ASSERT_NO_FATAL_FAILURE(start_session(with_conversions));
    ASSERT_NO_FATAL_FAILURE(load());
    const XrTime display = wait_and_begin().predictedDisplayTime;
    // Besides the display time and its neighbour, these take almost a whole second away, so that
    // the nanoseconds may have to borrow from the seconds, and reach far ahead: about 1'100 s and
    // about 34 hours.
    for (XrTime time : {display, display + 1, display - 999'999'999, XrTime{1} << 40, XrTime{123'456'789'012'345}}) {
        timespec t{};
        ASSERT_EQ(to_timespec(instance, time, &t), XR_SUCCESS) << time;
        EXPECT_GE(t.tv_nsec, 0) << time;
        EXPECT_LT(t.tv_nsec, 1'000'000'000) << time;
        EXPECT_EQ(converted(t), time);
    }
    const timespec now = monotonic_now();
    timespec back{};
    // The same trip the other way round. No frame wait comes between the two conversions, as that
    // would move the clock and change the answer.
    ASSERT_EQ(to_timespec(instance, converted(now), &back), XR_SUCCESS);
    EXPECT_EQ(back.tv_sec, now.tv_sec);
    EXPECT_EQ(back.tv_nsec, now.tv_nsec);
    json call = calls("xrConvertTimeToTimespecTimeKHR").back();
    // The log writes a timespec as an array of seconds and nanoseconds.
    EXPECT_EQ(call["timespecTime"], json({now.tv_sec, now.tv_nsec}));
}

TEST_F(clock_tests, refuses_what_is_no_time) {
    ASSERT_EQ(create_instance(with_conversions), XR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(load());
    struct time_case {
        XrTime time;
        timespec* out;
        XrResult code;
        const char* rule;
    };
    timespec out{};
    // Zero and negative values are not valid times in OpenXR, and LLONG_MAX is too large to be
    // turned into one. The last row has a good time, so the null output is its only error.
    const time_case to_timespec_cases[] = {
        {0, &out, XR_ERROR_TIME_INVALID, "time_invalid"},
        {-5, &out, XR_ERROR_TIME_INVALID, "time_invalid"},
        {LLONG_MAX, &out, XR_ERROR_TIME_INVALID, "time_invalid"},
        {1000, nullptr, XR_ERROR_VALIDATION_FAILURE, "null_pointer"},
    };
    for (const time_case& c : to_timespec_cases) {
        EXPECT_EQ(to_timespec(instance, c.time, c.out), c.code) << c.time;
        EXPECT_EQ(violations().back()["violation"], c.rule) << c.time;
    }
    struct timespec_case {
        timespec value;
        XrResult code;
        const char* rule;
    };
    const timespec now = monotonic_now();
    // A valid tv_nsec runs from 0 to 999'999'999, so the first two rows miss by one at either end.
    // LLONG_MAX seconds do not fit in 64 bits of nanoseconds, and {0, 0} is the origin of
    // CLOCK_MONOTONIC, before the instance's clock began.
    const timespec_case to_time_cases[] = {
        {{now.tv_sec, 1'000'000'000}, XR_ERROR_VALIDATION_FAILURE, "timespec_invalid"},
        {{now.tv_sec, -1}, XR_ERROR_VALIDATION_FAILURE, "timespec_invalid"},
        {{LLONG_MAX, 0}, XR_ERROR_TIME_INVALID, "time_invalid"},
        {{0, 0}, XR_ERROR_TIME_INVALID, "time_invalid"},
    };
    for (const timespec_case& c : to_time_cases) {
        XrTime time = 0;
        EXPECT_EQ(to_time(instance, &c.value, &time), c.code) << c.value.tv_sec << "." << c.value.tv_nsec;
        EXPECT_EQ(violations().back()["violation"], c.rule) << c.value.tv_sec << "." << c.value.tv_nsec;
    }
    XrTime time = 0;
    EXPECT_EQ(to_time(instance, nullptr, &time), XR_ERROR_VALIDATION_FAILURE);
    // The timespec and output are good here, so the null instance decides the result.
    EXPECT_EQ(to_time(XR_NULL_HANDLE, &now, &time), XR_ERROR_HANDLE_INVALID);
}

}  // namespace
}  // namespace runtime_test
