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
constexpr int repetitions = 3;

struct measured_program {
    const char* label;
    bool is_floor;
    std::vector<std::string> options;
    const char* scenario_keys;
};

// The variants of Velmora split its cost: depth images, and the mirror to
// the window with the full scene, which the pose test leaves out.
const measured_program programs[] = {
    {"floor: minimal_client --quad, SRGB8_ALPHA8 images", true, {}, ""},
    {"velmora, default options (depth images in use)", false, {}, ""},
    {"velmora, the runtime offering no depth extension", false, {}, no_depth_extension},
    {"velmora --posetest (one cube per view, no mirror to the window)", false, {"--posetest"}, ""},
    {"velmora --posetest, no depth extension", false, {"--posetest"}, no_depth_extension},
};

// One run's cost, and the CPU time of the whole run up to xrDestroyInstance.
struct measured_run {
    window_cost cost;
    probe::snapshot whole_run;
};

double cpu_ms_per_frame(const measured_run& run)
{
    return per_frame_ms(run.cost.cpu_seconds, run.cost.frames);
}

void print_cost(const char* label, const std::vector<measured_run>& runs)
{
    const measured_run median = median_by(runs, cpu_ms_per_frame);
    const window_cost& cost = median.cost;
    const probe::snapshot& whole_run = median.whole_run;
    printf("  %s:\n", label);
    printf("    %.2f ms CPU per frame (user %.2f + system %.2f) over %llu frames, %.2f ms wall per frame; "
           "median of runs of",
           per_frame_ms(cost.cpu_seconds, cost.frames), per_frame_ms(cost.user_seconds, cost.frames),
           per_frame_ms(cost.system_seconds, cost.frames), static_cast<unsigned long long>(cost.frames),
           per_frame_ms(cost.seconds, cost.frames));
    for (const measured_run& run : runs)
        printf(" %.2f", cpu_ms_per_frame(run));
    printf("\n    by thread: main %.2f ms, Mesa's llvmpipe threads %.2f ms",
           per_frame_ms(cost.main_thread_seconds, cost.frames), per_frame_ms(cost.llvmpipe_seconds, cost.frames));
    if (cost.other_thread_seconds > 0)
        printf(", other threads (%s) %.2f ms", cost.other_threads.c_str(),
               per_frame_ms(cost.other_thread_seconds, cost.frames));
    printf("\n    whole run from exec to xrDestroyInstance: %.2f s CPU (user %.2f + system %.2f)\n",
           static_cast<double>(whole_run.user_us + whole_run.system_us) / 1e6,
           static_cast<double>(whole_run.user_us) / 1e6, static_cast<double>(whole_run.system_us) / 1e6);
}

bool measure(const bench_setup& setup, const measured_program& program, int index, std::vector<measured_run>& runs)
{
    std::vector<std::string> argv{setup.velmora};
    argv.insert(argv.end(), program.options.begin(), program.options.end());
    if (program.is_floor)
        argv = floor_argv(setup);
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        const scripted_program run{
            .name = "frame-cost-" + std::to_string(index) + "-" + std::to_string(repetition),
            .argv = argv,
            .scenario = stereo_scenario(view_width, view_height, measured_frames + 1, program.scenario_keys),
        };
        const auto keep = [&runs](const probed_process& process) {
            const probe::record& record = *process.record.data;
            runs.push_back({
                .cost = cost_between(record, record.snapshots[probe::first_frame_end],
                                     record.snapshots[probe::instance_destroyed]),
                .whole_run = record.snapshots[probe::instance_destroyed],
            });
        };
        if (!run_on_scripted(setup, run, setup.frame_probe, keep))
            return false;
    }
    return true;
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
        std::vector<measured_run> runs;
        if (!measure(setup, program, index++, runs)) {
            ok = false;
            continue;
        }
        print_cost(program.label, runs);
        const double cpu_ms = cpu_ms_per_frame(median_by(runs, cpu_ms_per_frame));
        if (program.is_floor)
            floor_ms = cpu_ms;
        else if (floor_ms > 0)
            printf("    ratio to the floor: %.2f\n", cpu_ms / floor_ms);
    }
    return ok;
}
