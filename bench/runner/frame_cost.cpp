// 2. CPU time per frame on the scripted runtime, free-running, two views of
// 1832 x 1920: Velmora beside the floor, a minimal client that waits, begins
// and ends frames with the same two layers and clears its images, drawing
// nothing. On llvmpipe the drawing is done on the CPU, by Mesa's threads.

#include "figures.h"

#include <cstdio>

namespace {

constexpr int view_width = 1832;
constexpr int view_height = 1920;
constexpr int measured_frames = 300;

// The default extensions without XR_KHR_composition_layer_depth: the same
// images as the floor's, colour only.
constexpr const char* without_depth = R"(,
 "extensions": [{"name": "XR_KHR_opengl_enable", "version": 10}, {"name": "XR_EXT_hand_tracking", "version": 4},
                {"name": "XR_FB_display_refresh_rate", "version": 1}, {"name": "XR_EXT_plane_detection", "version": 2},
                {"name": "XR_EXT_hand_interaction", "version": 1}, {"name": "XR_EXT_user_presence", "version": 1},
                {"name": "XR_MNDX_xdev_space", "version": 1}])";

struct measured_program {
    const char* label;
    bool is_floor;
    const char* scenario_keys;
};

const measured_program programs[] = {
    {"floor: minimal_client --quad, SRGB8_ALPHA8 images", true, ""},
    {"velmora, default options (depth images in use)", false, ""},
    {"velmora, the runtime offering no depth extension", false, without_depth},
};

void print_cost(const char* label, const window_cost& cost, const probe::snapshot& whole_run)
{
    printf("  %s:\n", label);
    printf("    %.2f ms CPU per frame (user %.2f + system %.2f) over %llu frames, %.2f ms wall per frame\n",
           per_frame_ms(cost.cpu_seconds, cost.frames), per_frame_ms(cost.user_seconds, cost.frames),
           per_frame_ms(cost.system_seconds, cost.frames), static_cast<unsigned long long>(cost.frames),
           per_frame_ms(cost.seconds, cost.frames));
    printf("    by thread: main %.2f ms, Mesa's llvmpipe threads %.2f ms", per_frame_ms(cost.main_thread_seconds, cost.frames),
           per_frame_ms(cost.llvmpipe_seconds, cost.frames));
    if (cost.other_thread_seconds > 0)
        printf(", other threads (%s) %.2f ms", cost.other_threads.c_str(),
               per_frame_ms(cost.other_thread_seconds, cost.frames));
    printf("\n    whole run from exec to xrDestroyInstance: %.2f s CPU (user %.2f + system %.2f)\n",
           static_cast<double>(whole_run.user_us + whole_run.system_us) / 1e6,
           static_cast<double>(whole_run.user_us) / 1e6, static_cast<double>(whole_run.system_us) / 1e6);
}

}  // namespace

bool frame_cost_figure(const bench_setup& setup)
{
    printf("\n2. CPU per frame on the scripted runtime (free-running, two %dx%d views, from the end of the first "
           "frame to xrDestroyInstance)\n",
           view_width, view_height);
    double floor_ms = 0;
    bool ok = true;
    int index = 0;
    for (const measured_program& program : programs) {
        std::vector<std::string> argv{setup.velmora};
        if (program.is_floor)
            argv = floor_argv(setup);
        const scripted_program run{
            .name = "frame-cost-" + std::to_string(index++),
            .argv = argv,
            .scenario = stereo_scenario(view_width, view_height, measured_frames + 1, program.scenario_keys),
        };
        probed_process process;
        std::string error;
        if (!run_on_scripted(setup, run, setup.frame_probe, process, error)) {
            printf("  FAILED: %s\n", error.c_str());
            release_probed(process);
            ok = false;
            continue;
        }
        const probe::record& record = *process.record.data;
        const window_cost cost =
            cost_between(record, record.snapshots[probe::first_frame_end], record.snapshots[probe::instance_destroyed]);
        print_cost(program.label, cost, record.snapshots[probe::instance_destroyed]);
        const double cpu_ms = per_frame_ms(cost.cpu_seconds, cost.frames);
        if (program.is_floor)
            floor_ms = cpu_ms;
        else if (floor_ms > 0)
            printf("    ratio to the floor: %.2f\n", cpu_ms / floor_ms);
        release_probed(process);
    }
    return ok;
}
