/*
 * Reads the command line with getopt_long and writes the choices straight into app_state, which
 * must already hold its defaults because options that are absent leave their fields alone. Options
 * are handled in the order given, so a repeated one overrides the earlier. Names of OpenXR values
 * go through the tables in enum_names and are not rejected here.
 */
#include "cli/options.h"

#include "app/app_state.h"
#include "cli/enum_names.h"

#include <getopt.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// -v and -z exist in long form only; -p is accepted and ignored.
constexpr const char* short_options = "tjhxf:b:s:c:l:p";

// A null flag makes getopt_long return the letter in the last column, so long and short forms
// share one case in parse_args. A new option needs a row here, a case there and a usage line; the
// all-zero row must stay last, as it ends the search.
constexpr option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"velocities", no_argument, nullptr, 'v'},
    {"jointvelocities", no_argument, nullptr, 'j'},
    {"formfactor", required_argument, nullptr, 'f'},
    {"blendmode", required_argument, nullptr, 'b'},
    {"space", required_argument, nullptr, 's'},
    {"movingcube", required_argument, nullptr, 'c'},
    {"floor", no_argument, nullptr, 'z'},
    {"posetest", no_argument, nullptr, 't'},
    {"busyloops", required_argument, nullptr, 'l'},
    {"xdev_space", no_argument, nullptr, 'x'},
    {nullptr, 0, nullptr, 0},
};

// Does not return, so the callers need no break after it. The status is 0 both for a request for
// help and for an option that was not understood.
[[noreturn]] void print_usage_and_exit(const char* program)
{
    printf("%s:\n", program);
    printf("\t-v|--velocities             (visualizes linear velocity of controller)\n");
    printf("\t-j|--jointvelocities        (visualizes linear velocity of hand joints)\n");
    printf("\t-f|--formfactor <XrFormFactor>\n");
    print_form_factor_names();
    printf("\t-b|--blendmode <XrEnvironmentBlendMode>\n");
    print_blend_mode_names();
    printf("\t-s|--space <XrReferenceSpaceType>\n");
    print_reference_space_type_names();
    printf("\t-c|--movingcube <direction> (adds a cube with a movement pattern)\n");
    printf("\t\thorizontal\n");
    printf("\t\tdiagonal\n");
    printf("\t\tvertical\n");
    printf("\t-z|--floor                  (renders a 1m x 1m square at floor level)\n");
    printf("\t-t|--posetest               (renders only a headlocked cube in world space for pose testing)\n");
    printf("\t-l|--busyloops <iterations> (Loop iterations to keep the GPU busy. Only useful for testing.)\n");
    printf("\t-x|--xdev_space.               (Renders yellow cubes at each supported xdev via XR_MNDX_xdev_space)\n");
    exit(0);
}

// An unknown direction still enables the cube but keeps the velocity that an
// earlier -c set (or zero).
void setup_moving_cube(moving_cube_state* cube, const char* direction)
{
    // Center and position start at the same point, one metre ahead along -z.
    cube->enabled = true;
    cube->center = {0.0f, 0.0f, -1.0f};
    cube->position = {0.0f, 0.0f, -1.0f};
    cube->extent = {0.75f, 0.75f, 0.75f};

    // Unit length along the diagonal, the two axes at half speed.
    const auto diagonal_speed = static_cast<float>(sqrt(2.0) * 0.5);
    // There is no final else: with "-c diagonal -c other" the cube keeps about 0.707 on x and y, a
    // speed of 1, while "-c other" alone leaves it with the velocity from the defaults.
    if (strcmp(direction, "horizontal") == 0)
        cube->velocity = {0.5f, 0.0f, 0.0f};
    else if (strcmp(direction, "diagonal") == 0)
        cube->velocity = {diagonal_speed, diagonal_speed, 0.0f};
    else if (strcmp(direction, "vertical") == 0)
        cube->velocity = {0.0f, 0.5f, 0.0f};
}

}  // namespace

void parse_args(int argc, char** argv, app_state* app)
{
    // glibc rescans from the start (and resets its internal state) at 0, so
    // the parser gives the same result however often it runs.
    optind = 0;

    int option_value;
    // The loop ends at -1, when no options are left. Arguments that are not options are ignored.
    while ((option_value = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1) {
        switch (option_value) {
        case 'b':
            app->oxr.blend_mode = blend_mode_from_name(optarg);
            // Makes choose_blend_mode keep this value instead of taking one from the runtime's
            // list, even if the name was unknown.
            app->oxr.blend_mode_set = true;
            printf("ARG: Blend Mode %s -> %d\n", optarg, app->oxr.blend_mode);
            break;
        case 'f':
            app->oxr.form_factor = form_factor_from_name(optarg);
            printf("ARG: Form Factor %s -> %d\n", optarg, app->oxr.form_factor);
            break;
        case 's':
            app->oxr.play_space_type = reference_space_type_from_name(optarg);
            printf("ARG: Reference Space %s -> %d\n", optarg, app->oxr.play_space_type);
            break;
        case 'c': {
            setup_moving_cube(&app->moving_cube, optarg);
            // Read back after the set-up, so the line shows the velocity in effect even when the
            // direction was not recognised.
            const XrVector3f& velocity = app->moving_cube.velocity;
            printf("ARG: Enable moving cube %s -> %f, %f, %f\n", optarg, velocity.x, velocity.y, velocity.z);
            break;
        }
        case 'j':
            printf("ARG: Enabling joint velocities\n");
            app->joint_velocities = true;
            break;
        case 'v':
            printf("ARG: Enabling hand velocities\n");
            app->hand_velocities = true;
            break;
        case 'z':
            printf("ARG: Enabling floor\n");
            app->floor = true;
            break;
        case 't':
            printf("ARG: Enabling pose test\n");
            app->pose_test = true;
            break;
        case 'l':
            // atoi takes the leading number and gives 0 if there is none: "12x" becomes 12 and
            // "abc" becomes 0. A negative count is stored as it is.
            app->busy_loops = static_cast<int64_t>(atoi(optarg));
            printf("ARG: Enabling busy loop test with %" PRId64 " iterations\n", app->busy_loops);
            break;
        case 'x':
            app->xdev_space = true;
            printf("ARG: Enabling xdev_space\n");
            break;
        case 'p':
            break;
        case 'h':
        // getopt_long returns '?' for an unknown option or a missing argument, after printing its
        // own message, so either one ends the program before start-up begins.
        case '?':
            print_usage_and_exit(argv[0]);
        }
    }
}
