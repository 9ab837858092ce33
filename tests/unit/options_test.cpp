/*
 * Runs parse_args on prepared command lines and checks both what it prints and which option fields
 * it changes. Each row of the main table is parsed into a fresh default record, then compared with
 * a second default record to which the row's own changes are applied, so a side effect on another
 * compared field also fails. Command lines that end the process run in a child process instead,
 * where the exit status and the error output are checked.
 */
#include "cli/options.h"

#include "app/app_state.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// The largest 32-bit int, which OpenXR enums reserve as their MAX_ENUM value. The parser stores it
// for a name it does not know.
constexpr int max_enum = 2147483647;
// One over the square root of two: two such components give speed 1, while the horizontal and
// vertical cubes move at 0.5.
constexpr float diagonal_speed = 0.70710677f;

// argv as the entry point receives it: program name first, null at the end.
class command_line {
public:
    // Fills all words before taking a pointer to any of them. A vector that grows moves its
    // strings, and a short string keeps its characters inside the object, so pointers taken
    // earlier would dangle.
    explicit command_line(std::initializer_list<const char*> args)
    {
        // Option scanning begins after this word, so without it the first real argument would be
        // skipped.
        words_.emplace_back("velmora");
        words_.insert(words_.end(), args.begin(), args.end());
        for (std::string& word : words_)
            pointers_.push_back(word.data());
        // C guarantees that argv[argc] is null, and code that walks argv may rely on it.
        pointers_.push_back(nullptr);
    }
    // Counts the words without the closing null: for "-t" it is 2, while pointers_ holds 3
    // entries.
    int argc() const { return static_cast<int>(words_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    // Points into words_, so the object has to outlive the parse and should be used in place: a
    // copy's pointers would still refer to the strings of the source.
    std::vector<char*> pointers_;
};

// Parses into a fresh default record and returns what the parser printed.
std::string parse(std::initializer_list<const char*> args, app_state* app)
{
    *app = default_app_state();
    command_line line(args);
    // Capturing has to be ended by GetCapturedStdout, so this helper suits only command lines
    // after which the parser returns. Those that exit go through parse_for_exit.
    testing::internal::CaptureStdout();
    parse_args(line.argc(), line.argv(), app);
    return testing::internal::GetCapturedStdout();
}

void expect_vector_eq(XrVector3f actual, XrVector3f expected)
{
    // Compared by component because XrVector3f is a plain C struct without an equality operator.
    // The match is exact, with no tolerance.
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

// Only the option fields: everything else the parser must leave alone.
void expect_option_fields_eq(const app_state& actual, const app_state& expected)
{
    // A field missing from this list can change unnoticed, so a new option needs its field added
    // here as well as a row in the table.
    EXPECT_EQ(actual.oxr.form_factor, expected.oxr.form_factor);
    EXPECT_EQ(actual.oxr.view_config_type, expected.oxr.view_config_type);
    EXPECT_EQ(actual.oxr.play_space_type, expected.oxr.play_space_type);
    EXPECT_EQ(actual.oxr.blend_mode, expected.oxr.blend_mode);
    EXPECT_EQ(actual.oxr.blend_mode_set, expected.oxr.blend_mode_set);
    // No row of the table changes the quad size, nor the clip distances or the cube's last_time
    // further down; these checks show that parsing leaves the defaults in place.
    EXPECT_EQ(actual.oxr.quad_width, expected.oxr.quad_width);
    EXPECT_EQ(actual.oxr.quad_height, expected.oxr.quad_height);
    EXPECT_EQ(actual.joint_velocities, expected.joint_velocities);
    EXPECT_EQ(actual.hand_velocities, expected.hand_velocities);
    EXPECT_EQ(actual.floor, expected.floor);
    EXPECT_EQ(actual.pose_test, expected.pose_test);
    EXPECT_EQ(actual.busy_loops, expected.busy_loops);
    EXPECT_EQ(actual.xdev_space, expected.xdev_space);
    EXPECT_EQ(actual.moving_cube.enabled, expected.moving_cube.enabled);
    expect_vector_eq(actual.moving_cube.center, expected.moving_cube.center);
    expect_vector_eq(actual.moving_cube.position, expected.moving_cube.position);
    EXPECT_EQ(actual.moving_cube.last_time, expected.moving_cube.last_time);
    expect_vector_eq(actual.moving_cube.velocity, expected.moving_cube.velocity);
    expect_vector_eq(actual.moving_cube.extent, expected.moving_cube.extent);
    EXPECT_EQ(actual.gl.near_z, expected.gl.near_z);
    EXPECT_EQ(actual.gl.far_z, expected.gl.far_z);
}

// Applies what "-c" is expected to set for any direction word, known or not: only the velocity
// depends on the word. An unknown word leaves the velocity as it was, zero on a fresh record but
// 0.5 upward after an earlier "vertical".
void enable_cube(app_state* app, XrVector3f velocity)
{
    app->moving_cube.enabled = true;
    app->moving_cube.center = {0.0f, 0.0f, -1.0f};
    app->moving_cube.position = {0.0f, 0.0f, -1.0f};
    app->moving_cube.extent = {0.75f, 0.75f, 0.75f};
    app->moving_cube.velocity = velocity;
}

// One command line with its exact output and its effect on a default record. The initializer_list
// does not own its words, so rows are written in place and read by reference. The lambdas capture
// nothing, which lets them convert to a plain function pointer.
struct parse_case {
    const char* name;
    std::initializer_list<const char*> args;
    const char* expected_output;
    void (*expected_changes)(app_state* app);
};

// The output is matched to the last character, with one line per option in the order given. Long
// options may be shortened as far as they stay unique, as "--sp" and "--pose" show, and a value
// may be joined to its option.
const parse_case parse_cases[] = {
    {"no arguments", {}, "", [](app_state*) {}},
    {"blend mode by name",
     {"-b", "XR_ENVIRONMENT_BLEND_MODE_ADDITIVE"},
     "ARG: Blend Mode XR_ENVIRONMENT_BLEND_MODE_ADDITIVE -> 2\n",
     [](app_state* app) {
         app->oxr.blend_mode = XR_ENVIRONMENT_BLEND_MODE_ADDITIVE;
         // Records that a mode was asked for, which the mode's value alone could not tell from a
         // default.
         app->oxr.blend_mode_set = true;
     }},
    {"unknown blend mode still counts as set",
     {"--blendmode", "xr_environment_blend_mode_opaque"},
     "ARG: Blend Mode xr_environment_blend_mode_opaque -> 2147483647\n",
     [](app_state* app) {
         // Names are matched with their case, so the lower-case spelling counts as unknown
         // although the mode itself exists.
         app->oxr.blend_mode = static_cast<XrEnvironmentBlendMode>(max_enum);
         app->oxr.blend_mode_set = true;
     }},
    {"blend mode max enum name",
     {"-bXR_ENVIRONMENT_BLEND_MODE_MAX_ENUM"},
     "ARG: Blend Mode XR_ENVIRONMENT_BLEND_MODE_MAX_ENUM -> 2147483647\n",
     [](app_state* app) {
         // A known name this time, yet the stored number is the same as for an unknown one; only
         // the echoed text differs.
         app->oxr.blend_mode = XR_ENVIRONMENT_BLEND_MODE_MAX_ENUM;
         app->oxr.blend_mode_set = true;
     }},
    {"form factor joined with equals",
     {"--formfactor=XR_FORM_FACTOR_HANDHELD_DISPLAY"},
     "ARG: Form Factor XR_FORM_FACTOR_HANDHELD_DISPLAY -> 2\n",
     [](app_state* app) { app->oxr.form_factor = XR_FORM_FACTOR_HANDHELD_DISPLAY; }},
    {"unknown form factor",
     {"-f", "HMD"},
     "ARG: Form Factor HMD -> 2147483647\n",
     [](app_state* app) { app->oxr.form_factor = static_cast<XrFormFactor>(max_enum); }},
    {"local floor space",
     {"-s", "XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR"},
     "ARG: Reference Space XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR -> 1000426000\n",
     [](app_state* app) { app->oxr.play_space_type = static_cast<XrReferenceSpaceType>(1000426000); }},
    {"space by abbreviated long option",
     {"--sp", "XR_REFERENCE_SPACE_TYPE_VIEW"},
     "ARG: Reference Space XR_REFERENCE_SPACE_TYPE_VIEW -> 1\n",
     [](app_state* app) { app->oxr.play_space_type = XR_REFERENCE_SPACE_TYPE_VIEW; }},
    {"horizontal cube",
     {"-c", "horizontal"},
     "ARG: Enable moving cube horizontal -> 0.500000, 0.000000, 0.000000\n",
     [](app_state* app) { enable_cube(app, {0.5f, 0.0f, 0.0f}); }},
    {"diagonal cube has unit speed",
     {"--movingcube", "diagonal"},
     "ARG: Enable moving cube diagonal -> 0.707107, 0.707107, 0.000000\n",
     [](app_state* app) { enable_cube(app, {diagonal_speed, diagonal_speed, 0.0f}); }},
    {"vertical cube",
     {"-cvertical"},
     "ARG: Enable moving cube vertical -> 0.000000, 0.500000, 0.000000\n",
     [](app_state* app) { enable_cube(app, {0.0f, 0.5f, 0.0f}); }},
    {"unknown direction enables a still cube",
     {"-c", "Horizontal"},
     "ARG: Enable moving cube Horizontal -> 0.000000, 0.000000, 0.000000\n",
     [](app_state* app) { enable_cube(app, {0.0f, 0.0f, 0.0f}); }},
    {"last direction wins",
     {"-c", "diagonal", "-c", "horizontal"},
     "ARG: Enable moving cube diagonal -> 0.707107, 0.707107, 0.000000\n"
     "ARG: Enable moving cube horizontal -> 0.500000, 0.000000, 0.000000\n",
     [](app_state* app) { enable_cube(app, {0.5f, 0.0f, 0.0f}); }},
    {"unknown direction keeps the earlier velocity",
     {"-c", "vertical", "-c", "sideways"},
     "ARG: Enable moving cube vertical -> 0.000000, 0.500000, 0.000000\n"
     "ARG: Enable moving cube sideways -> 0.000000, 0.500000, 0.000000\n",
     [](app_state* app) { enable_cube(app, {0.0f, 0.5f, 0.0f}); }},
    {"flags",
     {"-j", "--velocities", "--floor", "-t", "-x"},
     "ARG: Enabling joint velocities\n"
     "ARG: Enabling hand velocities\n"
     "ARG: Enabling floor\n"
     "ARG: Enabling pose test\n"
     "ARG: Enabling xdev_space\n",
     [](app_state* app) {
         // "-j" and "--velocities" are separate options, for joints and for hands, and each sets
         // its own field.
         app->joint_velocities = true;
         app->hand_velocities = true;
         app->floor = true;
         app->pose_test = true;
         app->xdev_space = true;
     }},
    {"grouped short flags",
     {"-tjx"},
     "ARG: Enabling pose test\n"
     "ARG: Enabling joint velocities\n"
     "ARG: Enabling xdev_space\n",
     [](app_state* app) {
         // Letters behind one dash act like separate options and are handled from left to right,
         // which the order of the printed lines shows.
         app->pose_test = true;
         app->joint_velocities = true;
         app->xdev_space = true;
     }},
    {"long forms of the short flags",
     {"--jointvelocities", "--posetest", "--xdev_space"},
     "ARG: Enabling joint velocities\n"
     "ARG: Enabling pose test\n"
     "ARG: Enabling xdev_space\n",
     [](app_state* app) {
         // Must have the same effect and print the same lines as "-j", "-t" and "-x".
         app->joint_velocities = true;
         app->pose_test = true;
         app->xdev_space = true;
     }},
    {"abbreviated pose test",
     {"--pose"},
     "ARG: Enabling pose test\n",
     [](app_state* app) { app->pose_test = true; }},
    {"busy loops",
     {"-l", "500"},
     "ARG: Enabling busy loop test with 500 iterations\n",
     [](app_state* app) { app->busy_loops = 500; }},
    {"busy loops at the int limit",
     {"--busyloops=2147483647"},
     "ARG: Enabling busy loop test with 2147483647 iterations\n",
     [](app_state* app) { app->busy_loops = 2147483647; }},
    {"non-numeric busy loops turn them off",
     {"-l", "many"},
     "ARG: Enabling busy loop test with 0 iterations\n",
     [](app_state* app) { app->busy_loops = 0; }},
    {"negative busy loops are printed signed",
     {"-l", "-5"},
     "ARG: Enabling busy loop test with -5 iterations\n",
     [](app_state* app) { app->busy_loops = -5; }},
    {"-p is accepted and ignored", {"-p"}, "", [](app_state*) {}},
    {"non-option words are skipped",
     {"stray", "-t", "words"},
     "ARG: Enabling pose test\n",
     [](app_state* app) { app->pose_test = true; }},
    {"double dash ends the options", {"--", "-t"}, "", [](app_state*) {}},
};

TEST(ParseArgs, EchoLinesAndFields)
{
    for (const parse_case& c : parse_cases) {
        SCOPED_TRACE(c.name);
        // Left without values here because parse overwrites the whole record with the defaults
        // before the parser sees it.
        app_state parsed;
        const std::string output = parse(c.args, &parsed);
        EXPECT_EQ(output, c.expected_output);

        // Built from the defaults and not from the parsed record, so an unwanted change cannot
        // slip into the expectation.
        app_state expected = default_app_state();
        c.expected_changes(&expected);
        expect_option_fields_eq(parsed, expected);
    }
}

// The scanner keeps its position between calls; a later parse of a shorter
// command line must still start at its first word.
TEST(ParseArgs, LaterParseStartsAtTheFirstWord)
{
    app_state app;
    // Leaves the scanner at the end of five words. The next command line has only two, so a
    // position carried over would lie beyond its end and "-j" would print nothing.
    parse({"-t", "-c", "diagonal", "--floor"}, &app);
    EXPECT_EQ(parse({"-j"}, &app), "ARG: Enabling joint velocities\n");
    EXPECT_TRUE(app.joint_velocities);
    // False because parse resets the record between the calls; the parser itself only ever turns
    // this flag on in these cases.
    EXPECT_FALSE(app.pose_test);
}

// Runs inside the child process of a death test and is expected not to return. If the parser does
// come back, EXPECT_EXIT reports a failure.
void parse_for_exit(std::initializer_list<const char*> args)
{
    app_state app = default_app_state();
    command_line line(args);
    parse_args(line.argc(), line.argv(), &app);
}

// The pattern is a regular expression searched for in the child's error output: "^$" demands that
// nothing was written, "." that there is at least one character.
struct exit_case {
    const char* name;
    std::initializer_list<const char*> args;
    const char* stderr_pattern;
};

// The help text itself is checked on the real program; here only how the
// parser ends and that the scanner's diagnostic appears.
TEST(ParseArgsDeathTest, HelpAndRejectedCommandLinesExitWithStatusZero)
{
    // In this style the child starts the test program afresh and runs just this test up to the
    // death statement, rather than continuing from a bare fork of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // "--f" is refused because both "--formfactor" and "--floor" begin with it, while "--he" fits
    // only "--help". In the last row the help request ends the program although a valid option
    // follows it.
    const exit_case cases[] = {
        {"-h", {"-h"}, "^$"},
        {"--help", {"--help"}, "^$"},
        {"--he", {"--he"}, "^$"},
        {"-v has no short form", {"-v"}, "."},
        {"-z has no short form", {"-z"}, "."},
        {"unknown long option", {"--bogus"}, "."},
        {"ambiguous abbreviation", {"--f"}, "."},
        {"missing argument", {"-l"}, "."},
        {"missing long argument", {"--space"}, "."},
        {"argument to a flag", {"--floor=yes"}, "."},
        {"help after valid options", {"-t", "-h", "-j"}, "^$"},
    };
    for (const exit_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rejected command lines also end with status 0, so the status cannot tell an error from a
        // help request; only the error output separates them.
        EXPECT_EXIT(parse_for_exit(c.args), testing::ExitedWithCode(0), c.stderr_pattern);
    }
}

}  // namespace
