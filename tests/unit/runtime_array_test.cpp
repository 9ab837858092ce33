// Arrays sized by the runtime's counts: zeroed, never empty, and refused
// beyond any count a runtime has.
#include "xr/runtime_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

TEST(RuntimeArray, IsZeroedAndHasAnElementEvenForNone)
{
    for (uint32_t count : {0u, 1u, 5u, max_runtime_count}) {
        auto* values = allocate_array<uint64_t>(count, "values");
        ASSERT_NE(values, nullptr) << count;
        for (uint32_t i = 0; i < (count == 0 ? 1 : count); i++)
            ASSERT_EQ(values[i], 0u) << count << " at " << i;
        free(values);
    }
}

TEST(RuntimeArray, RefusesACountNoRuntimeHasWithOneLine)
{
    for (uint32_t count : {max_runtime_count + 1, 0x10000000u, 0xFFFFFFFFu}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(allocate_array<uint64_t>(count, "swapchain images"), nullptr) << count;
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Failed to allocate swapchain images: count " + std::to_string(count) + "\n");
    }
}

} // namespace
