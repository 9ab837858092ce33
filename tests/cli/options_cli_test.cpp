/*
 * Runs the real velmora binary once per table row and compares its exit status and captured output
 * with exact text. Each run goes through expect_echo_then_help, which starts the process with
 * run_velmora and puts the row's echo in front of expected_help. The help tests expect no echo and
 * vary the way to the help text or the program name; the echo test covers what options print while
 * they are parsed. A failed check does not stop a loop, so later rows still run, and SCOPED_TRACE
 * names the failing one.
 */
#include "build_paths.h"
#include "velmora_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The run ends after the help text with status 0, and standard output holds
// exactly the echo lines followed by the help text.
process_result expect_echo_then_help(const std::string& program_name, const std::vector<std::string>& args,
                                     const std::string& expected_echo)
{
    // A binary that cannot be started, or that is killed at the time limit, comes back with exited
    // false and status -1, so the two checks below both fail for it.
    const process_result result = run_velmora(program_name, args);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
    // All of standard output is one comparison, so an extra line, a missing newline or an echo
    // after the help fails. Standard error is left to the caller, through the returned result.
    EXPECT_EQ(result.out, expected_echo + expected_help(program_name));
    return result;
}

struct help_case {
    const char* name;
    std::vector<std::string> args;
    bool rejected;  // the scanner prints its diagnostic to standard error
};

const help_case help_cases[] = {
    {"short help", {"-h"}, false},
    {"long help", {"--help"}, false},
    {"abbreviated long help", {"--he"}, false},
    {"-v exists in long form only", {"-v"}, true},
    {"-z exists in long form only", {"-z"}, true},
    {"unknown short option", {"-q"}, true},
    {"unknown long option", {"--bogus"}, true},
    {"ambiguous abbreviation of formfactor and floor", {"--f"}, true},
    {"missing argument at the end", {"-l"}, true},
    {"missing argument of a long option", {"--blendmode"}, true},
    {"argument given to a flag", {"--floor=yes"}, true},
};

TEST(HelpText, PrintedExactlyAndExitsWithStatusZero)
{
    for (const help_case& c : help_cases) {
        SCOPED_TRACE(c.name);
        const process_result result = expect_echo_then_help(build_paths::velmora_binary, c.args, "");
        // Only whether standard error is empty counts, not the wording of the diagnostic.
        if (c.rejected)
            EXPECT_NE(result.err, "");
        else
            EXPECT_EQ(result.err, "");
    }
}

// The program name is printed as data, whatever characters it holds.
TEST(HelpText, FirstLineIsTheProgramNameAsGiven)
{
    // The name becomes argv[0] only; the file started stays build_paths::velmora_binary. Used as a
    // printf format, "%s%n%d" would not come out as typed, and the empty name leaves a first line
    // of just a colon.
    for (const std::string name : {"velmora", "./some dir/velmora", "%s%n%d", ""}) {
        SCOPED_TRACE(name);
        expect_echo_then_help(name, {"--help"}, "");
    }
}

// Each command line ends in a way that prints the help text, so the program
// stops right after parsing; the echo lines come first.
struct echo_case {
    const char* name;
    std::vector<std::string> args;
    const char* expected_echo;
};

// 2147483647 is 0x7FFFFFFF, the value of OpenXR's MAX_ENUM names, and the rows expect it for
// unknown names too, so both echo the same number. Grouped letters act one by one: -thj echoes for
// t, then h prints the help and ends the run before j. A direction carries over between options:
// circle after diagonal repeats 0.707107, 0.707107, while circle alone gives zeros.
const echo_case echo_cases[] = {
    {"no options before help", {"-h"}, ""},
    {"hand velocities in long form", {"--velocities", "-h"}, "ARG: Enabling hand velocities\n"},
    {"floor in long form", {"--floor", "-h"}, "ARG: Enabling floor\n"},
    {"joint velocities", {"-j", "-h"}, "ARG: Enabling joint velocities\n"},
    {"pose test", {"--posetest", "-h"}, "ARG: Enabling pose test\n"},
    {"abbreviated pose test", {"--pose", "-h"}, "ARG: Enabling pose test\n"},
    {"device spaces", {"--xdev_space", "-h"}, "ARG: Enabling xdev_space\n"},
    {"additive blend mode",
     {"-b", "XR_ENVIRONMENT_BLEND_MODE_ADDITIVE", "-h"},
     "ARG: Blend Mode XR_ENVIRONMENT_BLEND_MODE_ADDITIVE -> 2\n"},
    {"blend mode max enum",
     {"--blendmode=XR_ENVIRONMENT_BLEND_MODE_MAX_ENUM", "-h"},
     "ARG: Blend Mode XR_ENVIRONMENT_BLEND_MODE_MAX_ENUM -> 2147483647\n"},
    {"blend mode in lower case",
     {"-bxr_environment_blend_mode_additive", "-h"},
     "ARG: Blend Mode xr_environment_blend_mode_additive -> 2147483647\n"},
    {"handheld form factor",
     {"--formfactor", "XR_FORM_FACTOR_HANDHELD_DISPLAY", "-h"},
     "ARG: Form Factor XR_FORM_FACTOR_HANDHELD_DISPLAY -> 2\n"},
    {"unknown form factor", {"-f", "", "-h"}, "ARG: Form Factor  -> 2147483647\n"},
    {"local floor space",
     {"-s", "XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR", "-h"},
     "ARG: Reference Space XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR -> 1000426000\n"},
    {"suffixed local floor is unknown",
     {"--space=XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR_EXT", "-h"},
     "ARG: Reference Space XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR_EXT -> 2147483647\n"},
    {"format characters in an argument are printed as typed",
     {"-s", "%s%n%x", "-h"},
     "ARG: Reference Space %s%n%x -> 2147483647\n"},
    {"each moving cube direction",
     {"-c", "horizontal", "-c", "diagonal", "--movingcube=vertical", "-h"},
     "ARG: Enable moving cube horizontal -> 0.500000, 0.000000, 0.000000\n"
     "ARG: Enable moving cube diagonal -> 0.707107, 0.707107, 0.000000\n"
     "ARG: Enable moving cube vertical -> 0.000000, 0.500000, 0.000000\n"},
    {"unknown direction without an earlier one",
     {"-c", "circle", "-h"},
     "ARG: Enable moving cube circle -> 0.000000, 0.000000, 0.000000\n"},
    {"unknown direction keeps the earlier velocity",
     {"-c", "diagonal", "-c", "circle", "-h"},
     "ARG: Enable moving cube diagonal -> 0.707107, 0.707107, 0.000000\n"
     "ARG: Enable moving cube circle -> 0.707107, 0.707107, 0.000000\n"},
    {"busy loops", {"-l", "500", "-h"}, "ARG: Enabling busy loop test with 500 iterations\n"},
    {"busy loops attached", {"-l500", "-h"}, "ARG: Enabling busy loop test with 500 iterations\n"},
    {"non-numeric busy loops", {"--busyloops", "lots", "-h"}, "ARG: Enabling busy loop test with 0 iterations\n"},
    {"grouped short flags", {"-tjx", "-h"},
     "ARG: Enabling pose test\n"
     "ARG: Enabling joint velocities\n"
     "ARG: Enabling xdev_space\n"},
    {"help inside a group stops the group", {"-thj"}, "ARG: Enabling pose test\n"},
    {"options given twice act twice", {"--floor", "--floor", "-h"}, "ARG: Enabling floor\nARG: Enabling floor\n"},
    {"non-option word before an option", {"stray", "-t", "-h"}, "ARG: Enabling pose test\n"},
    {"-p is accepted silently", {"-p", "-t", "-h"}, "ARG: Enabling pose test\n"},
    {"options after help are not read", {"-h", "--floor"}, ""},
    {"echo lines stay before the help of a rejected option", {"--floor", "--bogus", "-t"}, "ARG: Enabling floor\n"},
    {"-z in a group is rejected after the earlier letters", {"-tz"}, "ARG: Enabling pose test\n"},
};

TEST(EchoLines, PrecedeTheHelpText)
{
    for (const echo_case& c : echo_cases) {
        SCOPED_TRACE(c.name);
        // The result is dropped, so a diagnostic on standard error, as in the --bogus row, does
        // not fail this test.
        expect_echo_then_help(build_paths::velmora_binary, c.args, c.expected_echo);
    }
}

}  // namespace
