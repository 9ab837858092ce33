#include "validation.h"

#include "loader.h"

#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace e2e {

namespace {

// The tests that run without the layer even under E2E_VALIDATION=1, as
// shell patterns over "Suite.Test", each with the reason, and the property
// of the system's layer that the exclusion depends on, if any (trixie's
// 1.1.47 layer checks more than bookworm's 1.0.20). validation_test.cpp
// shows what the layer reports in these cases.
struct excluded_tests {
    const char* pattern;
    const char* reason;
    bool openxr_loader::*only_with = nullptr;
};

constexpr std::array exclusions = {
    excluded_tests{"harness.keeps_api_layers_out_unless_asked",
                   "checks that the harness keeps XR_ENABLE_API_LAYERS out of a child, which the layer needs"},
    // -x chains XrSystemXDevSpacePropertiesMNDX to the system properties.
    excluded_tests{"Xdev.*", "XR_MNDX_xdev_space is unknown to the layer, which fails xrGetSystemProperties"},
    excluded_tests{"Refresh/XdevFailure.*",
                   "XR_MNDX_xdev_space is unknown to the layer, which fails xrGetSystemProperties"},
    excluded_tests{"InputPicture.YellowCubesAtDevicesButNoneForHMDsOrSpacelessDevices",
                   "XR_MNDX_xdev_space is unknown to the layer, which fails xrGetSystemProperties"},
    excluded_tests{"InputPicture.TwoControllersTwoTrackedHandsAndThreeDevicesAreAllDrawn",
                   "XR_MNDX_xdev_space is unknown to the layer, which fails xrGetSystemProperties"},
    excluded_tests{"Pictures.WithoutDepthEveryKindOfObjectCoversTheOnesDrawnBeforeIt",
                   "XR_MNDX_xdev_space is unknown to the layer, which fails xrGetSystemProperties"},
    excluded_tests{"Startup.NoStandardBlendModeLeavesZero",
                   "reads the frames submitted with blend mode 0, which the layer refuses before the runtime"},
    excluded_tests{"Startup.UnsupportedPlaySpaceFailsWithOneLine",
                   "expects the runtime's answers to LOCAL_FLOOR (unknown to the layer) and to _MAX_ENUM, which the "
                   "layer refuses first"},
    excluded_tests{"Startup.InstanceIsCreatedWithTheApplicationInfoAndTheSupportedExtensions",
                   "checks that nothing looks up plane detection's functions, which the layer does itself",
                   &openxr_loader::layer_looks_up_unenabled_functions},
    excluded_tests{"Startup.ContextThatCannotBeMadeHasNoStringsAndFailsAtTheSession",
                   "expects the runtime's answer to a binding without a display, which the layer refuses first",
                   &openxr_loader::layer_refuses_null_xlib_display},
    excluded_tests{"InputPicture.JointsAreCubesOfTheirRadiiWithVelocityBarsUnderTheOption",
                   "-j chains joint velocities, whose zero flags the layer refuses before the runtime fills them",
                   &openxr_loader::layer_refuses_joint_velocities},
    excluded_tests{"HandTracking.JointsAreLocatedEveryFrameLeftThenRightWithVelocitiesOnlyUnderTheOption",
                   "-j chains joint velocities, whose zero flags the layer refuses before the runtime fills them",
                   &openxr_loader::layer_refuses_joint_velocities},
};

const excluded_tests* exclusion_of_current_test() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (!test) return nullptr;
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (const excluded_tests& excluded : exclusions) {
        bool applies = !excluded.only_with || system_loader().*excluded.only_with;
        if (applies && fnmatch(excluded.pattern, name.c_str(), 0) == 0) return &excluded;
    }
    return nullptr;
}

// The layer's file in the run's folder; the layer creates it with its first report.
constexpr const char* report_file = "/core_validation.txt";

// What the layer writes to stderr when it loads, without a line end.
constexpr std::array<std::string_view, 2> announcements = {
    "Core Validation output type: text, first time = true",
    "Core Validation output type: text, first time = false",
};

std::string read_text(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Newer layers (OpenXR 1.1.47) put a time stamp in front of every report,
// "[2026-12-22 06:16:29][VALID_ERROR | ...", and note their own start and end
// as reports. The reports are kept without the stamp and without those notes,
// in the form the older layer (1.0.20) writes.
constexpr const char* time_stamp_pattern =
    "\\[[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\][[]VALID_*";
constexpr std::array<std::string_view, 2> lifecycle_notes = {
    "[VALID_DEBUG | VUID-CoreValidation-Initialize | xrCreateApiLayerInstance] : Core Validation Layer is initialized",
    "[VALID_DEBUG | VUID-CoreValidation-Destroy | xrDestroyInstance] : Core Validation Layer will be destroyed",
};

std::string plain_reports(const std::string& text) {
    std::string plain;
    for (std::string_view line : split_lines(text)) {
        if (fnmatch(time_stamp_pattern, std::string(line).c_str(), 0) == 0) line.remove_prefix(line.find("][") + 1);
        if (std::find(lifecycle_notes.begin(), lifecycle_notes.end(), line) != lifecycle_notes.end()) continue;
        plain.append(line).append("\n");
    }
    return plain;
}

bool instance_created(const run_result& result) {
    for (const json& call : result.calls("xrCreateInstance")) {
        if (call.value("result", "") == "XR_SUCCESS") return true;
    }
    return false;
}

}  // namespace

bool validation_requested() {
    const char* value = std::getenv("E2E_VALIDATION");
    return value && std::string_view(value) == "1" && !exclusion_of_current_test();
}

std::vector<std::pair<std::string, std::string>> validation_environment(const std::string& run_dir) {
    return {{"XR_ENABLE_API_LAYERS", "XR_APILAYER_LUNARG_core_validation"},
            {"XR_CORE_VALIDATION_EXPORT_TYPE", "text"},
            {"XR_CORE_VALIDATION_FILE_NAME", run_dir + report_file}};
}

void collect_validation(const run_options& options, run_result& result) {
    for (std::string_view announcement : announcements) {
        for (size_t at; (at = result.err.find(announcement)) != std::string::npos;) {
            result.err.erase(at, announcement.size());
            result.validated = true;
        }
    }
    result.validation = plain_reports(read_text(result.temp_dir + report_file));

    // Without this a missing layer would pass every validated run unnoticed.
    if (!result.validated && instance_created(result)) {
        ADD_FAILURE() << "the core validation layer did not load in the run of " << options.binary << " "
                      << testing::PrintToString(options.args);
    }
    std::vector<std::string> errors = result.validation_errors();
    if (!errors.empty() && !options.validation_errors_expected) {
        ADD_FAILURE() << "the core validation layer reports " << errors.size() << " errors in the run of "
                      << options.binary << " " << testing::PrintToString(options.args) << ":\n"
                      << result.validation;
    }
}

std::vector<std::string> run_result::validation_errors() const {
    std::vector<std::string> errors;
    for (std::string& line : split_lines(validation)) {
        if (line.starts_with("[VALID_ERROR")) errors.push_back(std::move(line));
    }
    return errors;
}

}  // namespace e2e
