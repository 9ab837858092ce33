/*
 * Checks what check_xr_result returns and prints for success and failure codes. Each test hands a
 * code and a printf-style message to a helper that captures standard output around the call and
 * gives back the returned bool with the printed text. Tests on the fixture create an instance
 * first, so a failure's message is followed by the name the runtime gives the code. The plain
 * tests pass a null instance and expect the message and a line end alone.
 */
#include "build_paths.h"
#include "xr/check_result.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct checked_output {
    bool returned;
    std::string printed;
};

// The format is a literal of the calling test, passed on unchanged as the
// real call sites pass theirs; without arguments the compiler cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename... Args>
checked_output check_and_capture_on(XrInstance instance, XrResult result, const char* format, Args... args)
{
    // GoogleTest allows one capture of stdout at a time, so it is started and ended within this
    // function. The flush moves the text from stdio's buffer into the capture before it is read.
    testing::internal::CaptureStdout();
    bool returned = check_xr_result(instance, result, format, args...);
    fflush(stdout);
    return {returned, testing::internal::GetCapturedStdout()};
}
#pragma GCC diagnostic pop

// The form without an instance, for which no name is expected in the output.
template <typename... Args>
checked_output check_and_capture(XrResult result, const char* format, Args... args)
{
    return check_and_capture_on(XR_NULL_HANDLE, result, format, args...);
}

// An instance of the scripted runtime, through the loader; `fault` is the
// runtime's quick fault injection for this instance's run.
class CheckXrResultOnInstance : public testing::Test {
protected:
    void create_instance(const char* fault = "")
    {
        // Both variables are set before xrCreateInstance, where the loader looks for its runtime.
        // The final 1 replaces a value already in the environment.
        setenv("XR_RUNTIME_JSON", build_paths::scripted_runtime_manifest, 1);
        setenv("SCRIPTED_RUNTIME_FAULT", fault, 1);
        XrInstanceCreateInfo info{.type = XR_TYPE_INSTANCE_CREATE_INFO,
                                  .applicationInfo = {.applicationName = "check_result_test",
                                                      .apiVersion = XR_MAKE_VERSION(1, 0, 0)}};
        // A failure here returns only from this helper, so tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(xrCreateInstance(&info, &instance), XR_SUCCESS);
    }
    void TearDown() override
    {
        // TearDown also runs after a fatal failure in the test body, when there may be no instance
        // to destroy.
        if (instance != XR_NULL_HANDLE)
            xrDestroyInstance(instance);
        // The environment belongs to the whole process, so a fault left set would reach instances
        // created by later tests.
        unsetenv("SCRIPTED_RUNTIME_FAULT");
    }
    XrInstance instance = XR_NULL_HANDLE;
};

TEST_F(CheckXrResultOnInstance, FailureGetsTheRuntimesNameInBrackets)
{
    ASSERT_NO_FATAL_FAILURE(create_instance());
    checked_output output = check_and_capture_on(instance, XR_ERROR_SESSION_LOST, "Failed to begin session %d", 2);
    EXPECT_FALSE(output.returned);
    EXPECT_EQ(output.printed, "Failed to begin session 2 [XR_ERROR_SESSION_LOST]\n");

    // A message ending in a line end puts the name on the next line.
    output = check_and_capture_on(instance, XR_ERROR_FUNCTION_UNSUPPORTED, "Failed to load ext %s\n", "X");
    EXPECT_EQ(output.printed, "Failed to load ext X\n [XR_ERROR_FUNCTION_UNSUPPORTED]\n");

    // The runtime's name of a code it does not know, and a name holding a
    // conversion, are both printed as they are.
    output = check_and_capture_on(instance, static_cast<XrResult>(-999999), "%s", "unknown");
    EXPECT_EQ(output.printed, "unknown [XR_UNKNOWN_FAILURE_-999999]\n");

    // XR_SESSION_LOSS_PENDING is a positive code and so counts as success: nothing is printed even
    // though an instance could name it.
    EXPECT_TRUE(check_and_capture_on(instance, XR_SESSION_LOSS_PENDING, "never printed").printed.empty());
}

TEST_F(CheckXrResultOnInstance, OverlongMessageIsCutButKeepsTheNameAndLineEnd)
{
    ASSERT_NO_FATAL_FAILURE(create_instance());
    std::string message(1200, 'x');
    checked_output output = check_and_capture_on(instance, XR_ERROR_RUNTIME_FAILURE, "%s", message.c_str());
    // The limit applies to the message alone: 1086 of the 1200 characters remain, and the 28
    // characters of bracketed name and line end follow in full.
    EXPECT_EQ(output.printed, std::string(1086, 'x') + " [XR_ERROR_RUNTIME_FAILURE]\n");
}

TEST_F(CheckXrResultOnInstance, NameThatCannotBeHadIsLeftOut)
{
    // The fault makes the name lookup itself fail. The message must still appear, without empty
    // brackets, and the result must still be false for the original code.
    ASSERT_NO_FATAL_FAILURE(create_instance("xrResultToString=XR_ERROR_RUNTIME_FAILURE"));
    checked_output output = check_and_capture_on(instance, XR_ERROR_SESSION_LOST, "Failed to begin session");
    EXPECT_FALSE(output.returned);
    EXPECT_EQ(output.printed, "Failed to begin session\n");
}

TEST(CheckXrResult, SuccessCodesReturnTrueSilently)
{
    // The last three are positive codes that OpenXR counts as successes, so a comparison with
    // XR_SUCCESS alone would wrongly reject them.
    for (XrResult result : {XR_SUCCESS, XR_TIMEOUT_EXPIRED, XR_EVENT_UNAVAILABLE, XR_SESSION_LOSS_PENDING}) {
        checked_output output = check_and_capture(result, "never printed");
        EXPECT_TRUE(output.returned) << result;
        EXPECT_EQ(output.printed, "") << result;
    }
}

TEST(CheckXrResult, NullInstancePrintsOnlyTheMessageAndALineEnd)
{
    checked_output output = check_and_capture(XR_ERROR_RUNTIME_FAILURE, "Failed to create XR instance.");
    EXPECT_FALSE(output.returned);
    EXPECT_EQ(output.printed, "Failed to create XR instance.\n");
}

TEST(CheckXrResult, ConversionsTakeTheFurtherArguments)
{
    checked_output output =
        check_and_capture(XR_ERROR_PATH_INVALID, "Failed to get interaction profile for %d", 1);
    EXPECT_EQ(output.printed, "Failed to get interaction profile for 1\n");

    output = check_and_capture(XR_ERROR_HANDLE_INVALID, "Failed to get %s function!", "xrCreateHandTrackerEXT");
    EXPECT_EQ(output.printed, "Failed to get xrCreateHandTrackerEXT function!\n");
}

TEST(CheckXrResult, MessageEndingInALineEndKeepsIt)
{
    checked_output output = check_and_capture(XR_ERROR_FUNCTION_UNSUPPORTED,
                                              "Failed to load function pointers for ext %s\n", "XR_EXT_hand_tracking");
    // Two line ends: the message's own and the one added after it.
    EXPECT_EQ(output.printed, "Failed to load function pointers for ext XR_EXT_hand_tracking\n\n");
}

TEST(CheckXrResult, ArgumentsAreNeverReadAsFormats)
{
    // The argument's percent signs must come out as plain text. If the finished message were used
    // as a format again, %n would write through an argument that was never passed.
    checked_output output = check_and_capture(XR_ERROR_VALIDATION_FAILURE, "Failed to get binding path %s", "%s%n%d");
    EXPECT_EQ(output.printed, "Failed to get binding path %s%n%d\n");
}

TEST(CheckXrResult, OverlongMessageIsCutAt1086CharactersAndKeepsItsLineEnd)
{
    std::string message(1200, 'x');
    checked_output output = check_and_capture(XR_ERROR_RUNTIME_FAILURE, "%s", message.c_str());
    EXPECT_EQ(output.printed, std::string(1086, 'x') + "\n");

    // 1085 characters come out whole, with only the line end added.
    std::string just_fits(1085, 'y');
    output = check_and_capture(XR_ERROR_RUNTIME_FAILURE, "%s", just_fits.c_str());
    EXPECT_EQ(output.printed, just_fits + "\n");
}

} // namespace
