// Velmora under the Khronos core validation layer (Debian bookworm's,
// OpenXR 1.0.20): clean runs, an error report failing the test, and what
// the layer refuses in the cases that the validated pass leaves out.
#include "expected_output.h"
#include "harness.h"

#include <gtest/gtest-spi.h>

#include <string>
#include <vector>

namespace {

using e2e::json;

const json opengl_only = json::array({json{{"name", "XR_KHR_opengl_enable"}, {"version", 10}}});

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
    e2e::run_result result = e2e::run({.args = {"--velocities", "-j", "--floor", "-c", "diagonal", "-l", "10", "-b",
                                                "XR_ENVIRONMENT_BLEND_MODE_OPAQUE", "-s", "XR_REFERENCE_SPACE_TYPE_LOCAL"},
                                       .validation = true});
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
// runtime never sees it and Velmora prints that result.
struct refused_case {
    const char* name;
    std::vector<std::string> args;
    json scenario;
    const char* command;
    const char* vuid;
    const char* last_line;
    int exit_status;
};

TEST(Validation, ExcludedCasesAreCallsTheLayerRefuses)
{
    const refused_case cases[] = {
        // The layer predates XR_MNDX_xdev_space and cannot walk its record in the chain.
        {"device spaces", {"-x"}, json::object(), "xrGetSystemProperties", "VUID-XrSystemProperties-next-next",
         "Failed to get System properties [XR_ERROR_VALIDATION_FAILURE]", 1},
        // LOCAL_FLOOR came with XR_EXT_local_floor after 1.0.20.
        {"local floor", {"-s", "XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR"}, json::object(), "xrCreateReferenceSpace",
         "VUID-XrReferenceSpaceCreateInfo-referenceSpaceType-parameter",
         "Failed to create play space! [XR_ERROR_VALIDATION_FAILURE]", 1},
        {"unknown space name", {"-s", "NOT_A_SPACE_TYPE"}, json::object(), "xrCreateReferenceSpace",
         "VUID-XrReferenceSpaceCreateInfo-referenceSpaceType-parameter",
         "Failed to create play space! [XR_ERROR_VALIDATION_FAILURE]", 1},
        // A failed xrEndFrame only ends the loop.
        {"no standard blend mode", {}, {{"blend_modes", {1000119000}}, {"extensions", opengl_only}}, "xrEndFrame",
         "VUID-XrFrameEndInfo-environmentBlendMode-parameter", "Cleaned up!", 0},
    };
    for (const refused_case& c : cases) {
        e2e::run_result result = e2e::run(
            {.args = c.args, .scenario = c.scenario, .validation = true, .validation_errors_expected = true});
        EXPECT_EQ(result.exit_status, c.exit_status) << c.name << "\n" << result.describe();
        ASSERT_FALSE(result.out_lines().empty()) << c.name;
        EXPECT_EQ(result.out_lines().back(), c.last_line) << c.name;
        if (c.exit_status == 0) {
            EXPECT_TRUE(e2e::contains_lines(result.out, {"failed to end frame! [XR_ERROR_VALIDATION_FAILURE]"})) << c.name;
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
