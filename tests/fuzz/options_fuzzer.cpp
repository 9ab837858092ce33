// libFuzzer target over the command line: the input's bytes become the
// words of a command line for parse_args (split at NUL bytes and line ends,
// after a fixed program name), and every word also goes through the enum
// name tables. Besides the sanitizers' findings it stops on a parse that
// leaves the record in a state no command line can give.
#include "app/app_state.h"
#include "cli/enum_names.h"
#include "cli/options.h"

#include <getopt.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// parse_args ends the process after the help text. The target is linked
// with --wrap=exit: an exit inside the parser jumps back to the caller,
// every other exit (libFuzzer's own) is the real one.
extern "C" [[noreturn]] void __real_exit(int status);

namespace {

std::jmp_buf parser_exit;
bool inside_parser = false;
int parser_exit_status = 0;

// The records of the two parses of one input. Globals, so that they keep
// their values across the jump out of the parser.
app_state first_parse;
app_state second_parse;

}  // namespace

extern "C" [[noreturn]] void __wrap_exit(int status)
{
    if (!inside_parser)
        __real_exit(status);
    inside_parser = false;
    parser_exit_status = status;
    std::longjmp(parser_exit, 1);
}

namespace {

[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "options_fuzzer: %s\n", what);
    abort();
}

// Words end at NUL bytes and line ends; empty words are kept, since a
// program can be given them.
std::vector<std::string> words_of(const uint8_t* data, size_t size)
{
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\0' || data[i] == '\n') {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// Runs parse_args on a fresh argv (getopt_long reorders the one it is given);
// true when the parser ended the process.
bool parse(std::vector<std::string>& words, app_state* app)
{
    static char program[] = "velmora";
    std::vector<char*> argv{program};
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    *app = default_app_state();
    parser_exit_status = 0;
    inside_parser = true;
    if (setjmp(parser_exit) != 0)
        return true;
    parse_args(static_cast<int>(argv.size() - 1), argv.data(), app);
    inside_parser = false;
    return false;
}

bool same_vector(const XrVector3f& a, const XrVector3f& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Every field the parser writes.
bool same_options(const app_state& a, const app_state& b)
{
    return a.oxr.form_factor == b.oxr.form_factor && a.oxr.play_space_type == b.oxr.play_space_type &&
           a.oxr.blend_mode == b.oxr.blend_mode && a.oxr.blend_mode_set == b.oxr.blend_mode_set &&
           a.joint_velocities == b.joint_velocities && a.hand_velocities == b.hand_velocities &&
           a.floor == b.floor && a.pose_test == b.pose_test && a.busy_loops == b.busy_loops &&
           a.xdev_space == b.xdev_space && a.moving_cube.enabled == b.moving_cube.enabled &&
           same_vector(a.moving_cube.center, b.moving_cube.center) &&
           same_vector(a.moving_cube.position, b.moving_cube.position) &&
           same_vector(a.moving_cube.velocity, b.moving_cube.velocity) &&
           same_vector(a.moving_cube.extent, b.moving_cube.extent);
}

void check_parsed(const app_state& app)
{
    const XrEnvironmentBlendMode mode = app.oxr.blend_mode;
    if (!app.oxr.blend_mode_set && mode != 0)
        fail("a blend mode was stored without -b");
    if (app.oxr.blend_mode_set && blend_mode_from_name(blend_mode_name(mode)) != mode)
        fail("-b stored a value that is not in the blend mode table");

    const moving_cube_state& cube = app.moving_cube;
    if (!cube.enabled) {
        if (!same_vector(cube.center, {}) || !same_vector(cube.position, {}) || !same_vector(cube.velocity, {}) ||
            !same_vector(cube.extent, {}))
            fail("the moving cube was set up without -c");
        return;
    }
    if (!same_vector(cube.center, {0, 0, -1}) || !same_vector(cube.position, {0, 0, -1}) ||
        !same_vector(cube.extent, {0.75f, 0.75f, 0.75f}))
        fail("the moving cube's box is not the one -c sets up");
    // At rest, at half speed along one axis, or at unit speed along the diagonal.
    const float speed = std::sqrt(cube.velocity.x * cube.velocity.x + cube.velocity.y * cube.velocity.y +
                                  cube.velocity.z * cube.velocity.z);
    if (speed != 0.0f && std::fabs(speed - 0.5f) > 1e-6f && std::fabs(speed - 1.0f) > 1e-6f)
        fail("the moving cube has a speed that no direction gives");
}

// A name that the blend mode table knows comes back from its value.
void check_blend_mode_names(const std::string& word, int32_t value)
{
    const XrEnvironmentBlendMode mode = blend_mode_from_name(word.c_str());
    if (mode != XR_ENVIRONMENT_BLEND_MODE_MAX_ENUM && word != blend_mode_name(mode))
        fail("blend_mode_name does not give back the name that blend_mode_from_name took");

    const char* name = blend_mode_name(static_cast<XrEnvironmentBlendMode>(value));
    if (name == nullptr)
        fail("blend_mode_name gave no string");
    if (strcmp(name, "Unknown") != 0 && blend_mode_from_name(name) != value)
        fail("blend_mode_from_name does not give back the value that blend_mode_name named");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The parser's echo lines and help text, and getopt's diagnostics, only
    // slow the run down.
    if (!freopen("/dev/null", "w", stdout))
        fail("cannot silence standard output");
    opterr = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> words = words_of(data, size);

    // Any value the enumeration can hold: its range ends at _MAX_ENUM, and a
    // negative value is outside it (undefined for C++, and the enum sanitizer stops).
    int32_t value = 0;
    if (size > 0)
        memcpy(&value, data, size < sizeof value ? size : sizeof value);
    value &= XR_ENVIRONMENT_BLEND_MODE_MAX_ENUM;
    for (const std::string& word : words) {
        check_blend_mode_names(word, value);
        form_factor_from_name(word.c_str());
        reference_space_type_from_name(word.c_str());
    }

    std::vector<std::string> first_words = words;
    const bool first_exited = parse(first_words, &first_parse);
    const int first_status = parser_exit_status;
    std::vector<std::string> second_words = words;
    const bool second_exited = parse(second_words, &second_parse);

    if (first_exited && first_status != 0)
        fail("the parser ended the process with a status other than 0");
    if (first_exited != second_exited || !same_options(first_parse, second_parse))
        fail("a second parse of the same command line gives another result");
    if (!first_exited)
        check_parsed(first_parse);
    return 0;
}
