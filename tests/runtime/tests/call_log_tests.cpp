// The call log's records of the runtime's checks through the loader: each
// check is logged as a violation (a rule of valid usage broken) or a refusal
// (a well-formed request for what the runtime does not offer), and the run's
// closing record counts both kinds.
#include "runtime_fixture.h"

#include <cstdlib>

namespace runtime_test {
namespace {

using call_log_tests = runtime_fixture;

// How far a case gets before its one checked call.
enum class stage { instance, system, running_session };

// One row per check. The test sets the scenario, brings the fixture as far as before, makes the
// one call, and then expects a single record in the log. The lambdas capture nothing, so they
// convert to plain function pointers and reach handles only through the fixture passed in.
struct check_case {
    const char* name;
    json scenario;
    stage before;
    XrResult (*call)(runtime_fixture&);
    XrResult result;  // the call's
    // Used twice: as the key looked up in the record, and to choose which of the closing record's
    // two counts must be 1.
    const char* kind;
    const char* rule;
};

// A row's index names its log file. The result does not settle the kind: the tolerated rule
// returns XR_SUCCESS and is still logged as a violation.
const check_case check_cases[] = {
    {"a dead handle", json::object(), stage::instance,
     [](runtime_fixture&) {
         XrSessionBeginInfo begin{.type = XR_TYPE_SESSION_BEGIN_INFO,
                                  .primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO};
         // The begin info is well formed, so the made-up handle is the one thing wrong with the
         // call.
         return xrBeginSession(reinterpret_cast<XrSession>(uint64_t{777}), &begin);
     },
     XR_ERROR_HANDLE_INVALID, "violation", "handle_invalid"},
    {"a wrong structure type", json::object(), stage::instance,
     [](runtime_fixture& f) {
         // The type is a real OpenXR value that belongs to another structure, while the form
         // factor is a good one, so only the type can fail the check.
         XrSystemGetInfo get{.type = XR_TYPE_SESSION_CREATE_INFO, .formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY};
         return xrGetSystem(f.instance, &get, &f.system);
     },
     XR_ERROR_VALIDATION_FAILURE, "violation", "structure_type"},
    {"a call out of order", json::object(), stage::running_session,
     [](runtime_fixture& f) { return xrBeginFrame(f.session, nullptr); }, XR_ERROR_CALL_ORDER_INVALID, "violation",
     "frame_order"},
    {"a rule the runtime tolerates", json::object(), stage::running_session,
     [](runtime_fixture& f) {
         XrFrameState frame = f.wait_and_begin();
         // The frame is waited for and begun in order; a display time 1 ns off the predicted one
         // is all that breaks a rule.
         return f.end_frame(frame.predictedDisplayTime + 1, {});
     },
     XR_SUCCESS, "violation", "display_time_not_predicted"},
    {"an unavailable form factor", {{"system", {{"form_factors", {1, 2}}, {"unavailable_form_factors", {2}}}}},
     stage::instance,
     [](runtime_fixture& f) {
         // XR_FORM_FACTOR_HANDHELD_DISPLAY is 2, which the scenario lists both as a form factor
         // and as an unavailable one. That makes the answer "unavailable" and not "unsupported".
         XrSystemGetInfo get{.type = XR_TYPE_SYSTEM_GET_INFO, .formFactor = XR_FORM_FACTOR_HANDHELD_DISPLAY};
         return xrGetSystem(f.instance, &get, &f.system);
     },
     XR_ERROR_FORM_FACTOR_UNAVAILABLE, "refusal", "form_factor_unavailable"},
    {"a view configuration not offered", json::object(), stage::system,
     [](runtime_fixture& f) {
         uint32_t count = 0;
         // Capacity 0 with a null array is the ordinary way to ask for a count, so the call is
         // valid in form and fails on the view configuration alone.
         return xrEnumerateViewConfigurationViews(f.instance, f.system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, 0,
                                                  &count, nullptr);
     },
     XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED, "refusal", "view_configuration_unsupported"},
    {"a swapchain format not offered", json::object(), stage::running_session,
     [](runtime_fixture& f) {
         XrSwapchainCreateInfo info = runtime_fixture::swapchain_info(0x1234, 16, 16);
         XrSwapchain swapchain = XR_NULL_HANDLE;
         return xrCreateSwapchain(f.session, &info, &swapchain);
     },
     XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED, "refusal", "swapchain_format_unsupported"},
    {"a capacity below the count", json::object(), stage::running_session,
     [](runtime_fixture& f) {
         uint32_t count = 0;
         XrReferenceSpaceType first = XR_REFERENCE_SPACE_TYPE_VIEW;
         // A capacity of 0 would only ask for the count. A capacity of 1 asks for the elements,
         // and fails because the runtime offers more than one reference space.
         return xrEnumerateReferenceSpaces(f.session, 1, &count, &first);
     },
     XR_ERROR_SIZE_INSUFFICIENT, "refusal", "capacity_insufficient"},
};

TEST_F(call_log_tests, logs_each_check_as_its_kind_and_counts_the_kinds_at_the_run_end) {
    for (const auto& c : check_cases) {
        SCOPED_TRACE(c.name);
        // A log of its own starts a run of its own.
        log_path = temp_dir + "/" + std::to_string(&c - check_cases) + ".jsonl";
        // Set before the instance is created, so that the run it starts writes here; the final 1
        // replaces the previous case's path.
        setenv("SCRIPTED_RUNTIME_LOG", log_path.c_str(), 1);
        set_scenario(c.scenario);
        switch (c.before) {
            case stage::instance:
                ASSERT_EQ(create_instance(), XR_SUCCESS);
                break;
            case stage::system:
                // A fatal failure inside a helper returns only from the helper. The wrapper ends
                // the test too, so the checked call is not made on a half-built fixture.
                ASSERT_NO_FATAL_FAILURE(create_system());
                break;
            case stage::running_session:
                ASSERT_NO_FATAL_FAILURE(start_session());
                break;
        }
        EXPECT_EQ(c.call(*this), c.result);
        // Destroying the instance closes the run, so this must come before the log is read for its
        // closing record.
        ASSERT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
        instance = XR_NULL_HANDLE;

        // Both kinds go into one list, so a stray record of the other kind fails the size check as
        // well.
        std::vector<json> checks = violations();
        for (json& refusal : refusals()) checks.push_back(std::move(refusal));
        ASSERT_EQ(checks.size(), 1u) << json(checks).dump();
        // A record of the wrong kind lacks this key; value() then gives "" and the comparison
        // fails without throwing.
        EXPECT_EQ(checks[0].value(c.kind, ""), c.rule) << checks[0].dump();
        EXPECT_EQ(checks[0]["result"], result_name(c.result));
        bool violation = std::string(c.kind) == "violation";
        // The whole object is compared, so an extra key fails too. A violation row expects
        // violations 1 and refusals 0, a refusal row the reverse.
        EXPECT_EQ(log().back(), json({{"run", "end"}, {"violations", violation ? 1 : 0}, {"refusals", violation ? 0 : 1}}));
    }
}

}  // namespace
}  // namespace runtime_test
