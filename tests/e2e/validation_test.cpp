// Velmora under the Khronos core validation layer (Debian bookworm's,
// OpenXR 1.0.20, or trixie's, 1.1.47): clean runs, an error report failing
// the test, and what the layer refuses in the cases that the validated pass
// leaves out.
#include "expected_output.h"
#include "harness.h"
#include "session_support.h"
#include "loader.h"

#include <gtest/gtest-spi.h>

#include <string>
#include <vector>

namespace {

using e2e::json;

TEST(Validation, DefaultRunIsCleanAndPrintsWhatItPrintsWithoutTheLayer)
{
    e2e::run_result result = e2e::run({.validation = true});
    EXPECT_TRUE(result.validated) << result.describe();
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_TRUE(e2e::lines_match(result.out, e2e::default_run()));
    EXPECT_EQ(result.err.find("Core Validation"), std::string::npos) << result.err;
    EXPECT_EQ(result.validation, "");
}

TEST(Validation, EveryOptionalFeatureRunsClean)
{
    std::vector<std::string> args = {"--velocities", "--floor", "-c", "diagonal", "-l", "10", "-b",
                                     "XR_ENVIRONMENT_BLEND_MODE_OPAQUE", "-s", "XR_REFERENCE_SPACE_TYPE_LOCAL"};
    // A layer that refuses joint velocities shows that in the refused cases below.
    if (!e2e::system_loader().layer_refuses_joint_velocities) args.insert(args.begin(), "-j");
    e2e::run_result result = e2e::run({.args = args, .validation = true});
    EXPECT_TRUE(result.validated) << result.describe();
    EXPECT_EQ(result.exit_status, 0) << result.describe();
    EXPECT_EQ(result.out_lines().back(), "Cleaned up!");
    EXPECT_TRUE(result.validation_errors().empty());
}

TEST(Validation, ErrorReportFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(e2e::run({.args = {"-s", "NOT_A_SPACE_TYPE"}, .validation = true}),
                            "VUID-XrReferenceSpaceCreateInfo-referenceSpaceType-parameter | xrCreateReferenceSpace");
}

// The layer stops the call itself with XR_ERROR_VALIDATION_FAILURE, so the
// runtime never sees it and Velmora prints that result. A layer that does
// not refuse a case passes the call on to the runtime without a report.
struct refused_case {
    const char* name;
    bool refused;  // by this system's layer
    std::vector<std::string> args;
    json scenario;
    const char* command;
    const char* vuid;
    const char* last_line;
    int exit_status;
    const char* refusal_line = nullptr;  // where the refusal only ends the loop or the frame's work
    std::vector<std::pair<std::string, std::string>> env = {};
};

TEST(Validation, ExcludedCasesAreCallsTheLayerRefuses)
{
    const e2e::openxr_loader& sdk = e2e::system_loader();
    const refused_case cases[] = {
        // Neither layer can walk the XR_MNDX_xdev_space record in the chain.
        {"device spaces", true, {"-x"}, json::object(), "xrGetSystemProperties", "VUID-XrSystemProperties-next-next",
         "Failed to get System properties [XR_ERROR_VALIDATION_FAILURE]", 1},
        // LOCAL_FLOOR came with XR_EXT_local_floor after 1.0.20.
        {"local floor", !sdk.layer_knows_local_floor, {"-s", "XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR"}, json::object(),
         "xrCreateReferenceSpace", "VUID-XrReferenceSpaceCreateInfo-referenceSpaceType-parameter",
         "Failed to create play space! [XR_ERROR_VALIDATION_FAILURE]", 1},
        {"unknown space name", true, {"-s", "NOT_A_SPACE_TYPE"}, json::object(), "xrCreateReferenceSpace",
         "VUID-XrReferenceSpaceCreateInfo-referenceSpaceType-parameter",
         "Failed to create play space! [XR_ERROR_VALIDATION_FAILURE]", 1},
        // A failed xrEndFrame only ends the loop.
        {"no standard blend mode", true, {}, {{"blend_modes", {1000119000}}, {"extensions", e2e::opengl_only_extensions()}},
         "xrEndFrame", "VUID-XrFrameEndInfo-environmentBlendMode-parameter", "Cleaned up!", 0,
         "failed to end frame! [XR_ERROR_VALIDATION_FAILURE]"},
        // A failed joint location only leaves that hand out of the frame.
        {"joint velocities", sdk.layer_refuses_joint_velocities, {"-j"}, json::object(),
         "xrLocateHandJointsEXT", "VUID-XrHandJointVelocityEXT-velocityFlags-requiredbitmask", "Cleaned up!", 0,
         "failed to locate hand joints! [XR_ERROR_VALIDATION_FAILURE]"},
        // Mesa limited to OpenGL 2.1 makes no context, so the binding has no display.
        {"binding without a display", sdk.layer_refuses_null_xlib_display, {}, json::object(), "xrCreateSession",
         "VUID-XrGraphicsBindingOpenGLXlibKHR-xDisplay-parameter",
         "Failed to create session [XR_ERROR_VALIDATION_FAILURE]", 1, nullptr, {{"MESA_GL_VERSION_OVERRIDE", "2.1"}}},
    };
    for (const refused_case& c : cases) {
        e2e::run_result result = e2e::run({.args = c.args,
                                           .scenario = c.scenario,
                                           .env = c.env,
                                           .validation = true,
                                           .validation_errors_expected = true});
        if (!c.refused) {
            EXPECT_TRUE(result.validated) << c.name << "\n" << result.describe();
            EXPECT_FALSE(result.calls(c.command).empty()) << c.name;
            EXPECT_TRUE(result.validation_errors().empty()) << c.name << ":\n" << result.validation;
            continue;
        }
        EXPECT_EQ(result.exit_status, c.exit_status) << c.name << "\n" << result.describe();
        ASSERT_FALSE(result.out_lines().empty()) << c.name;
        EXPECT_EQ(result.out_lines().back(), c.last_line) << c.name;
        if (c.refusal_line) {
            EXPECT_TRUE(e2e::contains_lines(result.out, {c.refusal_line})) << c.name;
        }
        EXPECT_TRUE(result.calls(c.command).empty()) << c.name;

        std::vector<std::string> errors = result.validation_errors();
        ASSERT_FALSE(errors.empty()) << c.name;
        EXPECT_NE(errors[0].find(std::string("[VALID_ERROR | ") + c.vuid + " | " + c.command + "]"), std::string::npos)
            << c.name << ": " << errors[0];
        for (const std::string& error : errors)
            EXPECT_NE(error.find(std::string(" | ") + c.command + "]"), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace
