// 4. Start-up: the time from exec to the return of the first xrEndFrame, and
// the peak resident memory, on the scripted runtime with two 1832 x 1920
// views; Velmora beside the floor.

#include "figures.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int view_width = 1832;
constexpr int view_height = 1920;
// The count is odd, so median_by returns a true middle run: with 5 results it takes index 5 / 2 =
// 2, the third smallest.
constexpr int runs = 5;

struct start_up {
    double first_frame_ms;
    double peak_rss_mb;
};

// The identity key lets median_by, which sorts by a key of each run, work on plain numbers.
double value_of(double value)
{
    return value;
}

// Appends one result per run that succeeds. The first failure ends the loop and leaves the results
// of earlier runs in the vector, so a caller has to drop them on false.
bool measure(const bench_setup& setup, const std::string& name, const std::vector<std::string>& argv,
             const char* scenario_keys, std::vector<start_up>& results)
{
    for (int run = 0; run < runs; ++run) {
        const scripted_program program{
            .name = name + "-" + std::to_string(run),
            .argv = argv,
            .scenario = stereo_scenario(view_width, view_height, 5, scenario_keys),
        };
        // The nanosecond counts are subtracted as integers and only then converted, so no
        // precision is lost on large clock values. Dividing by 1e6 gives milliseconds; 204800 KiB
        // divided by 1024 gives 200.0 MiB.
        const auto keep = [&results](const probed_process& process) {
            const probe::snapshot* snapshots = process.record.data->snapshots;
            results.push_back({
                .first_frame_ms =
                    static_cast<double>(snapshots[probe::first_frame_end].monotonic_ns - process.started_ns) / 1e6,
                .peak_rss_mb = static_cast<double>(snapshots[probe::instance_destroyed].max_rss_kb) / 1024.0,
            });
        };
        if (!run_on_scripted(setup, program, setup.frame_probe, keep))
            return false;
    }
    return true;
}

// The results must not be empty, because the minimum, the maximum and the median are all read
// without a check. Time and memory are sorted separately, so the two medians may come from
// different runs.
void print_start_up(const char* label, const std::vector<start_up>& results)
{
    std::vector<double> times;
    std::vector<double> memory;
    for (const start_up& result : results) {
        times.push_back(result.first_frame_ms);
        memory.push_back(result.peak_rss_mb);
    }
    printf("  %s: exec to first xrEndFrame %.0f ms (median of %d; %.0f to %.0f), peak resident memory %.1f MiB\n",
           label, median_by(times, value_of), runs, *std::min_element(times.begin(), times.end()),
           *std::max_element(times.begin(), times.end()), median_by(memory, value_of));
}

}  // namespace

bool start_up_figure(const bench_setup& setup)
{
    printf("\n4. Start-up on the scripted runtime (two %dx%d views)\n", view_width, view_height);
    std::vector<start_up> velmora;
    std::vector<start_up> without_depth;
    std::vector<start_up> floor;
    // The || chain stops at the first program that fails, and nothing but the heading is printed
    // unless all three were measured.
    if (!measure(setup, "start-up-velmora", {setup.velmora}, "", velmora) ||
        !measure(setup, "start-up-velmora-no-depth", {setup.velmora}, no_depth_extension, without_depth) ||
        !measure(setup, "start-up-floor", floor_argv(setup), "", floor))
        return false;
    print_start_up("velmora", velmora);
    print_start_up("velmora, the runtime offering no depth extension", without_depth);
    print_start_up("floor (minimal_client --quad)", floor);
    return true;
}
