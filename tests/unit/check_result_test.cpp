/*
 * Runs check_xr_result with standard output captured and compares both the returned flag and the
 * exact text printed. The calls pass through check_and_capture, which returns the two as one
 * checked_output. Success codes must print nothing, while failures must print the formatted
 * message with a line end added. The later tests fix the edges of that formatting: arguments, a
 * message with its own line end, and the length limit. All of them pass a null instance.
 */
#include "xr/check_result.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct checked_output {
    bool returned;
    std::string printed;
};

// Runs one check with standard output captured. Each test writes its call
// out, so that the compiler checks the format against its arguments.
template <typename Check>
checked_output check_and_capture(Check check)
{
    testing::internal::CaptureStdout();
    bool returned = check();
    // Pushes out what the C library still buffers, so the text lands in the capture before it is
    // read.
    fflush(stdout);
    return {returned, testing::internal::GetCapturedStdout()};
}

TEST(CheckXrResult, SuccessCodesReturnTrueSilently)
{
    // Besides XR_SUCCESS these are positive codes, which OpenXR counts as success, so comparing
    // with XR_SUCCESS alone would fail here.
    for (XrResult result : {XR_SUCCESS, XR_TIMEOUT_EXPIRED, XR_EVENT_UNAVAILABLE, XR_SESSION_LOSS_PENDING}) {
        checked_output output =
            check_and_capture([&] { return check_xr_result(XR_NULL_HANDLE, result, "never printed"); });
        EXPECT_TRUE(output.returned) << result;
        EXPECT_EQ(output.printed, "") << result;
    }
}

TEST(CheckXrResult, NullInstancePrintsOnlyTheMessageAndALineEnd)
{
    checked_output output = check_and_capture(
        [&] { return check_xr_result(XR_NULL_HANDLE, XR_ERROR_RUNTIME_FAILURE, "Failed to create XR instance."); });
    EXPECT_FALSE(output.returned);
    EXPECT_EQ(output.printed, "Failed to create XR instance.\n");
}

TEST(CheckXrResult, ConversionsTakeTheFurtherArguments)
{
    checked_output output = check_and_capture([&] {
        return check_xr_result(XR_NULL_HANDLE, XR_ERROR_PATH_INVALID, "Failed to get interaction profile for %d", 1);
    });
    EXPECT_EQ(output.printed, "Failed to get interaction profile for 1\n");

    output = check_and_capture([&] {
        return check_xr_result(XR_NULL_HANDLE, XR_ERROR_HANDLE_INVALID, "Failed to get %s function!",
                               "xrCreateHandTrackerEXT");
    });
    EXPECT_EQ(output.printed, "Failed to get xrCreateHandTrackerEXT function!\n");
}

TEST(CheckXrResult, MessageEndingInALineEndKeepsIt)
{
    checked_output output = check_and_capture([&] {
        return check_xr_result(XR_NULL_HANDLE, XR_ERROR_FUNCTION_UNSUPPORTED,
                               "Failed to load function pointers for ext %s\n", "XR_EXT_hand_tracking");
    });
    // The line end is added without looking at the message, so one from the caller and one from
    // the check make two.
    EXPECT_EQ(output.printed, "Failed to load function pointers for ext XR_EXT_hand_tracking\n\n");
}

TEST(CheckXrResult, ArgumentsAreNeverReadAsFormats)
{
    // The argument itself contains conversions. They must come out as plain text, which would
    // break if the finished message were used as a format again.
    checked_output output = check_and_capture([&] {
        return check_xr_result(XR_NULL_HANDLE, XR_ERROR_VALIDATION_FAILURE, "Failed to get binding path %s", "%s%n%d");
    });
    EXPECT_EQ(output.printed, "Failed to get binding path %s%n%d\n");
}

TEST(CheckXrResult, OverlongLineIsCutAt1086Characters)
{
    std::string message(1200, 'x');
    checked_output output = check_and_capture(
        [&] { return check_xr_result(XR_NULL_HANDLE, XR_ERROR_RUNTIME_FAILURE, "%s", message.c_str()); });
    // The limit of 1086 characters includes the added line end. Of 1200 characters the first 1086
    // are kept and the line end is lost, while 1085 below leave room for exactly one more.
    EXPECT_EQ(output.printed, std::string(1086, 'x'));

    std::string just_fits(1085, 'y');
    output = check_and_capture(
        [&] { return check_xr_result(XR_NULL_HANDLE, XR_ERROR_RUNTIME_FAILURE, "%s", just_fits.c_str()); });
    EXPECT_EQ(output.printed, just_fits + "\n");
}

} // namespace
