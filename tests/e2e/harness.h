// End-to-end test harness: runs a program (velmora by default) through the
// real OpenXR loader against the scripted runtime, under an X display, with
// a scenario and a time limit, and gives back its output, exit status, call
// log and captures.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

using json = nlohmann::json;

// Paths the build gives the harness.
std::string velmora_binary();
std::string minimal_client_binary();
std::string runtime_manifest();

// The X display for the programs under test: $DISPLAY when it answers,
// otherwise a private Xvfb started on first use and stopped when the test
// binary exits. Also sets DISPLAY in this process.
std::string ensure_display();

// Starts an Xvfb that picks a free display itself, with one screen of
// `screen` ("WIDTHxHEIGHTxDEPTH"), not resetting when its clients leave.
// `pid` is the server's once it is started (also when it then names no
// display), `name` its display (":N") on success.
bool start_xvfb(const char* screen, pid_t& pid, std::string& name);

// Whether the current test's runs go under the core validation layer:
// E2E_VALIDATION=1, and the test is not one that validation.cpp excludes.
bool validation_requested();

// A signal for the program itself (not its process group), sent once its
// standard error holds a text: a line that shows it at the moment to
// interrupt, as a user's Ctrl-C or a service manager's stop comes.
struct signal_plan {
    std::string after_err;
    int signal = 0;
};

struct run_options {
    std::string binary = velmora_binary();
    std::vector<std::string> args;
    // The scenario handed to the runtime; none means the runtime's defaults.
    std::optional<json> scenario;
    std::optional<std::string> scenario_text;  // raw text instead, e.g. to test malformed scenarios
    std::vector<std::pair<std::string, std::string>> env;  // set in the child after the harness's own
    std::string fault;                                      // SCRIPTED_RUNTIME_FAULT
    bool capture = false;                                   // gives the runtime a capture directory
    bool api_layers = false;  // keep XR_ENABLE_API_LAYERS from this environment
    // Under the Khronos core validation layer, whose every error report fails
    // the test, unless the test expects them.
    bool validation = validation_requested();
    bool validation_errors_expected = false;
    std::chrono::milliseconds time_limit{20000};
    std::optional<signal_plan> send_signal;
};

struct run_result {
    int exit_status = -1;  // the exit code; -1 when ended by a signal
    int signal = 0;
    bool timed_out = false;
    bool signal_sent = false;  // the run_options' signal was sent
    std::string out;  // standard output
    std::string err;  // standard error
    std::vector<json> log;  // the runtime's call log, one object per line
    std::string temp_dir;
    std::string capture_dir;
    bool validated = false;  // the core validation layer was loaded
    std::string validation;  // the layer's reports

    run_result() = default;
    run_result(const run_result&) = delete;
    run_result& operator=(const run_result&) = delete;
    run_result(run_result&&) noexcept;
    run_result& operator=(run_result&&) noexcept;
    ~run_result();  // removes temp_dir unless E2E_KEEP_TEMP is set

    std::vector<std::string> out_lines() const;
    // Log entries of one API function ("xrEndFrame"), in call order.
    std::vector<json> calls(std::string_view function) const;
    // The violation records: rules of valid usage the program broke.
    std::vector<json> violations() const;
    // The refusal records: well-formed requests for what the runtime does not
    // offer, which a program may make to find out (probing profiles, formats).
    std::vector<json> refusals() const;
    // The layer's error reports ("[VALID_ERROR | <VUID> | <command>]: <message>").
    std::vector<std::string> validation_errors() const;
    // A summary for failure messages: status, time-out, the end of stderr.
    std::string describe() const;
};

// Whether a call-log entry is the record of a call: not one of the records
// of its checks (a violation or a refusal), nor the run's start or end.
bool is_call_record(const json& entry);
// The records of one kind of check ("violation" or "refusal"), in log order.
std::vector<json> check_records(const std::vector<json>& log, std::string_view kind);

// Runs the program and waits for it under its time limit (SIGKILL to its
// process group at the limit). Whatever it started is ended before it
// returns: processes that left the group too, by the mark in their
// environment, given a moment to end by themselves unless the run timed out.
run_result run(const run_options& options);

// What a file holds when the read begins, so that a file that a program
// keeps writing is still read to an end.
std::string read_as_far_as_written(const std::string& path);

// Splits text at line ends; a final line end does not add an empty line.
std::vector<std::string> split_lines(std::string_view text);

// Compares lines one by one. An expected line that begins with "~" is a
// POSIX extended regular expression that must match the whole actual line. On a
// difference the message shows the first differing line and its context.
::testing::AssertionResult lines_match(const std::vector<std::string>& actual, const std::vector<std::string>& expected);
// An output text fails too when its last line has no line end.
::testing::AssertionResult lines_match(std::string_view actual, const std::vector<std::string>& expected);
// The same for a run of consecutive lines somewhere in the output.
::testing::AssertionResult contains_lines(std::string_view actual, const std::vector<std::string>& expected);

struct image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // top row first
    std::array<uint8_t, 4> pixel(uint32_t x, uint32_t y) const;
};
bool read_png(const std::string& path, image& out);

}  // namespace e2e
