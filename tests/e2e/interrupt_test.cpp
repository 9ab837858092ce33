// SIGINT and SIGTERM on a runtime whose calls block reading their service,
// as Monado's client library does in Velmora's process and takes an
// interrupted read for the loss of its service: an interrupt while the
// session runs ends it as Escape does; one before the session has begun
// ends start-up, by the signal, after the instance is destroyed.
#include "harness.h"
#include "loop_support.h"

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

namespace {

using e2e::json;
using namespace loop_e2e;

constexpr const char* service_read_line = "scripted runtime: xrWaitFrame reads its service";

// Every call of `function` (or only its first) blocks `ms` on its service.
json service_read(const char* function, int ms, bool first_only = false)
{
    json rule = {{"function", function}, {"service_read_ms", ms}};
    if (first_only)
        rule["call"] = 1;
    return rule;
}

// The program's calls in order, without the loader's look-ups.
std::vector<json> program_calls(const e2e::run_result& result)
{
    std::vector<json> calls;
    for (const json& entry : result.log) {
        if (e2e::is_call_record(entry) && entry["call"] != "xrGetInstanceProcAddr")
            calls.push_back(entry);
    }
    return calls;
}

TEST(Interrupt, DuringABlockingFrameWaitEndsTheSessionAsEscapeDoes)
{
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        e2e::run_result result =
            e2e::run({.scenario = short_session(0, {{"end_after_frames", nullptr},
                                                    {"faults", {service_read("xrWaitFrame", 300)}}}),
                      .send_signal = e2e::signal_plan{.after_err = service_read_line, .signal = signal}});
        ASSERT_TRUE(result.signal_sent) << result.describe();
        EXPECT_EQ(result.exit_status, 0) << result.describe();
        // The wait the signal came in went on to its end: no frame wait lost the instance.
        for (const json& wait : result.calls("xrWaitFrame"))
            EXPECT_EQ(wait["result"], "XR_SUCCESS") << wait.dump();
        std::vector<std::string> lines = loop_lines(result);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Requesting exit..."), 1) << result.out;
        // The request, then the session's own end, last.
        std::vector<std::string> ending = session_end_lines();
        ending.insert(ending.begin(), "Requesting exit...");
        ASSERT_GE(lines.size(), ending.size()) << result.describe();
        EXPECT_TRUE(e2e::lines_match(std::vector<std::string>(lines.end() - std::ssize(ending), lines.end()), ending))
            << result.out;
        ASSERT_EQ(result.calls("xrRequestExitSession").size(), 1u) << result.describe();
        EXPECT_EQ(result.calls("xrRequestExitSession")[0]["result"], "XR_SUCCESS");
    }
}

// Long enough for the signal to come during the read however late the
// harness sees its line on a busy machine.
constexpr int start_up_read_ms = 1000;

struct start_up_case {
    const char* name;
    json scenario;           // over a short session that never ends by itself
    const char* last_call;   // the call the interrupted step ended with, before the instance goes
    std::string last_line;   // the line that step printed last
    int signal;
};

const std::vector<start_up_case> start_up_cases = {
    // Before the window and SDL exist.
    {.name = "system",
     .scenario = {{"faults", {service_read("xrGetSystem", start_up_read_ms)}}},
     .last_call = "xrGetSystem",
     .last_line = "Successfully got XrSystem with id 1 for HMD form factor",
     .signal = SIGINT},
    // With the window, when the session is made.
    {.name = "session",
     .scenario = {{"faults", {service_read("xrCreateSession", start_up_read_ms)}}},
     .last_call = "xrEnumerateReferenceSpaces",
     .last_line = "\tXR_REFERENCE_SPACE_TYPE_STAGE",
     .signal = SIGTERM},
    // The last step.
    {.name = "attach",
     .scenario = {{"faults", {service_read("xrAttachSessionActionSets", start_up_read_ms)}}},
     .last_call = "xrAttachSessionActionSets",
     .last_line = "Successfully linked shader program!",
     .signal = SIGINT},
    // In the main loop, while the session waits in IDLE for a READY that has not come.
    {.name = "idle_session",
     .scenario = {{"session", {{"states_after_create", {"IDLE"}}}},
                  {"faults", {service_read("xrPollEvent", start_up_read_ms, true)}}},
     .last_call = "xrPollEvent",
     .last_line = state_line(0, 1),
     .signal = SIGTERM},
};

TEST(Interrupt, BeforeTheSessionBeganEndsByTheSignalAfterTheInstance)
{
    for (const start_up_case& c : start_up_cases) {
        SCOPED_TRACE(c.name);
        json scenario = short_session(0, {{"end_after_frames", nullptr}});
        scenario.update(c.scenario);
        e2e::run_result result =
            e2e::run({.scenario = scenario,
                      .send_signal = e2e::signal_plan{.after_err = " reads its service", .signal = c.signal}});
        ASSERT_TRUE(result.signal_sent) << result.describe();
        EXPECT_EQ(result.signal, c.signal) << result.describe();
        const std::string name = c.signal == SIGINT ? "SIGINT" : "SIGTERM";
        std::vector<std::string> lines = result.out_lines();
        ASSERT_GE(lines.size(), 2u) << result.describe();
        EXPECT_EQ(lines.end()[-1], "Interrupted by " + name + " during start-up, exiting...") << result.describe();
        EXPECT_EQ(lines.end()[-2], c.last_line) << result.describe();
        // The blocked call went on to its end, and so did its step; the
        // instance went next.
        std::vector<json> calls = program_calls(result);
        for (const json& call : calls)
            EXPECT_NE(call["result"], "XR_ERROR_INSTANCE_LOST") << call.dump();
        ASSERT_GE(calls.size(), 2u) << result.describe();
        EXPECT_EQ(calls.end()[-2]["call"], c.last_call) << calls.end()[-2].dump();
        EXPECT_EQ(calls.end()[-1]["call"], "xrDestroyInstance") << calls.end()[-1].dump();
        EXPECT_EQ(calls.end()[-1]["result"], "XR_SUCCESS") << calls.end()[-1].dump();
        EXPECT_TRUE(result.calls("xrBeginSession").empty());
    }
}

}  // namespace
