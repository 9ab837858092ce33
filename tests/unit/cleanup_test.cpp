// The cleanup at the end of the main loop frees the record itself, so the
// process-wide pointer to it must not be left dangling.
#include "app/app_state.h"
#include "app/frame.h"
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(Cleanup, FreesTheRecordAndForgetsIt)
{
    process_app = static_cast<app_state*>(malloc(sizeof(app_state)));
    ASSERT_NE(process_app, nullptr);
    *process_app = default_app_state();
    ASSERT_TRUE(create_extension_entries(process_app));

    testing::internal::CaptureStdout();
    // No instance was created; the loader refuses the null handle and the
    // cleanup goes on as it does after any end of the loop.
    const int status = clean_up(process_app, malloc(sizeof(XrEventDataBuffer)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cleaned up!\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(process_app, nullptr);
}

} // namespace
