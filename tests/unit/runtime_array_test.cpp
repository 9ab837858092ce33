// Arrays sized by the runtime's counts: zeroed, never empty, and refused
// beyond any count a runtime has.
#include "xr/runtime_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// A count of zero is given one element, which is why the loop below still reads values[0] in that
// case. The largest accepted count is covered as well.
TEST(RuntimeArray, IsZeroedAndHasAnElementEvenForNone)
{
    for (uint32_t count : {0u, 1u, 5u, max_runtime_count}) {
        auto* values = allocate_array<uint64_t>(count, "values");
        ASSERT_NE(values, nullptr) << count;
        for (uint32_t i = 0; i < (count == 0 ? 1 : count); i++)
            ASSERT_EQ(values[i], 0u) << count << " at " << i;
        // The caller owns the array and releases it with free.
        free(values);
    }
}

TEST(RuntimeArray, RefusesACountNoRuntimeHasWithOneLine)
{
    // The first count past the limit, one that would need 2^31 bytes of uint64_t, and the largest
    // 32-bit value.
    for (uint32_t count : {max_runtime_count + 1, 0x10000000u, 0xFFFFFFFFu}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(allocate_array<uint64_t>(count, "swapchain images"), nullptr) << count;
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Failed to allocate swapchain images: count " + std::to_string(count) + "\n");
    }
}

} // namespace

namespace {

// A runtime's enumeration function, scripted: the count each call reports,
// its result, and what the program handed it.
struct scripted_enumeration {
    // Two separate counts, because a runtime's list can change between the call that asks for the
    // size and the call that fills the array.
    uint32_t query_count = 3;
    uint32_t fill_count = 3;
    XrResult fill_result = XR_SUCCESS;
    int calls = 0;
    // Stays 0 when no call with a capacity is made, which tells a counting call from a filling
    // one.
    uint32_t fill_capacity = 0;
    XrStructureType type_seen = XR_TYPE_UNKNOWN;
};
// enumerate_views has no parameter through which a test could pass state, so the script is global
// and the fixture resets it before each test.
scripted_enumeration script;

XrResult enumerate_views(uint32_t capacity, uint32_t* count_output, XrViewConfigurationView* views)
{
    script.calls++;
    // Capacity 0 is OpenXR's way of asking for the count alone; views is not touched on this path.
    if (capacity == 0) {
        *count_output = script.query_count;
        return XR_SUCCESS;
    }
    script.fill_capacity = capacity;
    // Looks at the last element, so setting the type of just the first one would not be enough.
    script.type_seen = views[capacity - 1].type;
    *count_output = script.fill_count;
    return script.fill_result;
}

// fills_empty is left at its default, which makes the filling call even for an empty list; one
// test below turns it off.
constexpr runtime_array_site view_list{.count_failure = "count failed",
                                       .fill_failure = "fill failed",
                                       .what = "views",
                                       .element_type = XR_TYPE_VIEW_CONFIGURATION_VIEW,
                                       .prints_count = true};

struct read_outcome {
    XrResult result;
    // After a successful fill the test owns this array and frees it. It is null after a failure or
    // a skipped fill.
    XrViewConfigurationView* views;
    uint32_t count;
    std::string printed;
};

read_outcome read_views(const runtime_array_site& site = view_list)
{
    // Value-initialised, so views is null and count is 0 unless the reader sets them.
    read_outcome outcome{};
    testing::internal::CaptureStdout();
    outcome.result = read_runtime_array(XR_NULL_HANDLE, site, &outcome.views, &outcome.count, enumerate_views);
    fflush(stdout);
    outcome.printed = testing::internal::GetCapturedStdout();
    return outcome;
}

class ReadRuntimeArray : public testing::Test {
protected:
    void SetUp() override { script = {}; }
};

TEST_F(ReadRuntimeArray, FillsTypedElementsAndCutsTheCountToTheCapacity)
{
    script.fill_count = 9;  // more than there is room for
    read_outcome outcome = read_views();
    ASSERT_EQ(outcome.result, XR_SUCCESS);
    // The filling call claims 9 elements but the array was sized for 3, so passing 9 on would make
    // the caller read past its end.
    EXPECT_EQ(outcome.count, 3u);
    EXPECT_EQ(script.calls, 2);
    EXPECT_EQ(script.fill_capacity, 3u);
    EXPECT_EQ(script.type_seen, XR_TYPE_VIEW_CONFIGURATION_VIEW);
    EXPECT_EQ(outcome.views[0].next, nullptr);
    EXPECT_EQ(outcome.printed, "Runtime supports 3 views\n");
    free(outcome.views);
}

TEST_F(ReadRuntimeArray, FailedFillIsReportedAndLeavesNothing)
{
    script.fill_result = XR_ERROR_SIZE_INSUFFICIENT;
    read_outcome outcome = read_views();
    EXPECT_EQ(outcome.result, XR_ERROR_SIZE_INSUFFICIENT);
    EXPECT_EQ(outcome.views, nullptr);
    // The counting call succeeded, so its report comes first and the failure message follows. No
    // array is handed out, so there is nothing to free.
    EXPECT_EQ(outcome.printed, "Runtime supports 3 views\nfill failed\n");
}

TEST_F(ReadRuntimeArray, RefusedCountMakesNoFillingCall)
{
    // The limit is 65536, so 65537 is the first count refused. The refusal comes back as an
    // out-of-memory result, and the count is still printed before it.
    script.query_count = max_runtime_count + 1;
    read_outcome outcome = read_views();
    EXPECT_EQ(outcome.result, XR_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(outcome.views, nullptr);
    EXPECT_EQ(script.calls, 1);
    EXPECT_EQ(outcome.printed, "Runtime supports 65537 views\nFailed to allocate views: count 65537\n");
}

TEST_F(ReadRuntimeArray, EmptyListIsFilledUnlessTheSiteSaysNot)
{
    script.query_count = 0;
    script.fill_count = 0;
    read_outcome filled = read_views();
    EXPECT_EQ(filled.result, XR_SUCCESS);
    // Both calls are made with capacity 0, so the scripted function takes its counting branch
    // twice and fill_capacity stays 0.
    EXPECT_EQ(script.calls, 2);
    EXPECT_EQ(script.fill_capacity, 0u);
    EXPECT_NE(filled.views, nullptr) << "one readable element even for none";
    free(filled.views);

    // Only the call counter is reset; the two scripted counts stay 0 for the second read.
    script.calls = 0;
    runtime_array_site no_empty_fill = view_list;
    no_empty_fill.fills_empty = false;
    read_outcome skipped = read_views(no_empty_fill);
    EXPECT_EQ(skipped.result, XR_SUCCESS);
    EXPECT_EQ(script.calls, 1);
    // With the filling call turned off nothing is allocated, so here, unlike above, the caller
    // gets null and has nothing to free.
    EXPECT_EQ(skipped.views, nullptr);
    EXPECT_EQ(skipped.count, 0u);
}

} // namespace
