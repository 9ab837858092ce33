// The frame's two image index arrays, made on the first frame: a failure
// says which of them could not be made.
#include "app/app_state.h"
#include "app/frame.h"
#include "xr/runtime_array.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(ImageIndices, EachArrayIsMadeForEveryViewOrNamedWhenItCannotBe)
{
    struct capacity_case {
        uint32_t views;
        bool made;
        std::string output;
    };
    const capacity_case cases[] = {
        {2, true, ""},
        {max_runtime_count + 1, false,
         "Failed to allocate colour image indices: count 65537\n"
         "Failed to allocate depth image indices: count 65537\n"},
    };
    for (const capacity_case& c : cases) {
        app_state app{};
        app.oxr.view_capacity = c.views;
        testing::internal::CaptureStdout();
        EXPECT_EQ(allocate_image_indices(&app), c.made) << c.views;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.views;
        EXPECT_EQ(app.color_image_indices != nullptr, c.made) << c.views;
        EXPECT_EQ(app.depth_image_indices != nullptr, c.made) << c.views;
        free(app.color_image_indices);
        free(app.depth_image_indices);
    }
}

}  // namespace
