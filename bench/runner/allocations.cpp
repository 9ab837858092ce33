// 1. Heap allocations per frame after the first: Velmora's own and those of
// every library in the process, over 100 and 1,000 frames, with the
// features off and on; and the one frame that may allocate, when the
// runtime's device list changes its generation.

#include "figures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

constexpr int view_size = 64;  // allocations do not depend on it
// Must equal the "from" value written inside new_device, since print_generation_change singles out
// this one index. The record's index 50 covers the time between the 50th and the 51st frame end,
// which is the runtime's frame 50 counted from 0.
constexpr int change_frame = 50;

// Hands and controllers tracked and moving, a grab above the haptic
// threshold and a throttle: every per-frame path of the input runs.
constexpr const char* tracked_hands = R"(,
 "frames": [{"actions": {
   "grabobjectfloat": {"left": {"value": 0.9}, "right": {"value": 0.3}},
   "accelerate": {"left": {"value": 0.5}},
   "handpose": {"left": {"pose": {"position": [-0.2, 1.3, -0.4]}, "linear_velocity": [0.1, 0, -0.2], "angular_velocity": [0, 1, 0]},
                "right": {"pose": {"position": [0.2, 1.3, -0.4]}, "linear_velocity": [-0.1, 0, -0.2], "angular_velocity": [0, 1, 0]}},
   "aim": {"left": {"pose": {"position": [-0.2, 1.3, -0.45]}}, "right": {"pose": {"position": [0.2, 1.3, -0.45]}}}},
  "hands": {"left": {"active": true, "pose": {"position": [-0.2, 1.3, -0.4]}, "linear_velocity": [0.1, 0, 0], "angular_velocity": [0, 0, 1]},
            "right": {"active": true, "pose": {"position": [0.2, 1.3, -0.4]}, "linear_velocity": [-0.1, 0, 0], "angular_velocity": [0, 0, 1]}}}])";

// From frame 50 on a fourth device, a tracker, joins the default three.
constexpr const char* new_device = R"(,
 "frames": [{"from": 50, "xdevs": {"generation": 2, "devices": [
   {"id": 1, "name": "Scripted HMD", "serial": "scripted-hmd-0", "pose": {"position": [0, 1.6, 0]}},
   {"id": 2, "name": "Scripted Left Controller", "serial": "scripted-left-0", "pose": {"position": [-0.2, 1.2, -0.3]}},
   {"id": 3, "name": "Scripted Right Controller", "serial": "scripted-right-0", "pose": {"position": [0.2, 1.2, -0.3]}},
   {"id": 4, "name": "Scripted Tracker", "serial": "scripted-tracker-0", "pose": {"position": [0.5, 1.0, -1.0]}}]}}])";

// The keys are pasted into the scenario behind its last member, so they are either empty or begin
// with a comma.
struct allocation_case {
    const char* name;
    std::vector<std::string> options;
    const char* scenario_keys;
};

const allocation_case steady_cases[] = {
    {"default options", {}, ""},
    {"--velocities --jointvelocities --floor --movingcube diagonal --xdev_space, hands and controllers tracked",
     {"--velocities", "--jointvelocities", "--floor", "--movingcube", "diagonal", "--xdev_space"},
     tracked_hands},
};

// The program's own allocations are counted in both sums, so subtracting program from all gives
// what the libraries asked for. The sums are 64 bits wide while the record's counters have 32.
struct counts {
    uint64_t program = 0;
    uint64_t all = 0;
};

// Frames first to last (the runtime's numbers, from 0).
counts count_frames(const probe::record& record, uint32_t first, uint32_t last)
{
    counts total;
    // Both ends are included, and last may be at most max_frames, the highest index of the two
    // arrays. Callers start at 1, because index 0 mixes start-up with the first frame.
    for (uint32_t frame = first; frame <= last; ++frame) {
        total.program += record.program_allocations[frame].load();
        total.all += record.all_allocations[frame].load();
    }
    return total;
}

std::string hex(uint64_t value)
{
    char text[24];
    snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// "function at file:line" for each offset in the executable, innermost first.
std::vector<std::string> symbolize(const std::string& binary, const probe::allocation_site& site)
{
    // With -f and -p addr2line prints the function and its place on a single line, so one output
    // line stands for one address. The quotes keep a path with spaces in one piece.
    std::string command = "addr2line -C -f -p -e '" + binary + "'";
    // Offsets of 0 mark unused slots of a short stack and are left out. An offset of 0x1240 is
    // asked for as 0x123f, which still lies within the call instruction, while the return address
    // may already belong to the next source line.
    for (uint64_t offset : site.offsets) {
        // A return address: the call lies just before it.
        if (offset != 0)
            command += " " + hex(offset - 1);
    }
    std::vector<std::string> lines;
    // If the command cannot be started, the list stays empty and the caller prints the site's size
    // and frame without a stack.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[1024];
        while (fgets(line, sizeof(line), pipe) != nullptr)
            lines.emplace_back(line, line + strcspn(line, "\n"));
        pclose(pipe);
    }
    return lines;
}

void print_sites(const bench_setup& setup, const probe::record& record, uint32_t first, uint32_t last)
{
    // Holds the shortened stacks already printed. Two sites that differ only below their third
    // entry count as the same and appear once, with the size and frame of the one recorded first.
    std::set<std::vector<std::string>> printed;
    // Only max_sites entries exist in the record, so the counter is capped before it is used as a
    // bound for reading them.
    const uint32_t count = std::min(record.site_count.load(), probe::max_sites);
    for (uint32_t i = 0; i < count; ++i) {
        const probe::allocation_site& site = record.sites[i];
        if (site.frame_index < first || site.frame_index > last)
            continue;
        std::vector<std::string> stack = symbolize(setup.velmora, site);
        if (stack.size() > 3)
            stack.resize(3);
        // insert gives false in second when an equal stack is already in the set.
        if (!printed.insert(stack).second)
            continue;
        printf("      %u bytes in frame %u, from:\n", site.size, site.frame_index);
        for (const std::string& line : stack)
            printf("        %s\n", line.c_str());
    }
}

// For 100 frames the scenario ends the session after 101. Index 100 collects what happens between
// the 100th and the 101st frame end, so that interval is closed by a real frame end and not by the
// shutdown.
scripted_program velmora_program(const bench_setup& setup, const std::string& name,
                                 const std::vector<std::string>& options, int frames, const char* keys)
{
    std::vector<std::string> argv{setup.velmora};
    argv.insert(argv.end(), options.begin(), options.end());
    // One frame more: the last frame counted is followed by another frame end.
    return {.name = name, .argv = argv, .scenario = stereo_scenario(view_size, view_size, frames + 1, keys)};
}

void print_steady(const bench_setup& setup, const probe::record& record, int frames)
{
    const auto last = static_cast<uint32_t>(frames);
    // Indices 1 to frames are exactly as many intervals as the averages below divide by.
    const counts total = count_frames(record, 1, last);
    printf("    %4d frames after the first: %llu by Velmora's code (%.2f per frame); "
           "%llu in the whole process (%.1f per frame)\n",
           frames, static_cast<unsigned long long>(total.program), static_cast<double>(total.program) / frames,
           static_cast<unsigned long long>(total.all), static_cast<double>(total.all) / frames);
    // Sites are recorded only for allocations by the program's own code, so with a count of zero
    // there is no stack to show.
    if (total.program != 0)
        print_sites(setup, record, 1, last);
}

bool steady_allocations(const bench_setup& setup, const allocation_case& which, int index)
{
    printf("  %s:\n", which.name);
    // Two lengths tell a one-time cost from a repeated one: 10 allocations made once show as 0.10
    // per frame over 100 frames and 0.01 over 1,000, while one per frame shows as 1.00 in both.
    // Each length has to stay within max_frames.
    for (int frames : {100, 1000}) {
        // The name also names the scenario and output files, so case and length are both part of
        // it, as in "allocations-1-1000". Otherwise a later run would overwrite the files of an
        // earlier one.
        const std::string name = "allocations-" + std::to_string(index) + "-" + std::to_string(frames);
        // Prints straight from the record, because run_on_scripted releases the process as soon as
        // this callback returns.
        const auto print = [&setup, frames](const probed_process& process) {
            print_steady(setup, *process.record.data, frames);
        };
        // A failed run ends this case, so a failure at 100 frames skips the run over 1,000.
        if (!run_on_scripted(setup, velmora_program(setup, name, which.options, frames, which.scenario_keys),
                             setup.alloc_probe, print))
            return false;
    }
    return true;
}

// Has to be larger than change_frame, or the change would fall outside the counted range and its
// line would not be printed.
constexpr int generation_frames = 100;

void print_generation_change(const bench_setup& setup, const probe::record& record)
{
    // Sums the program's allocations of the 99 frames without the change, so that the cost of the
    // change cannot hide a steady one.
    uint64_t elsewhere = 0;
    for (uint32_t frame = 1; frame <= generation_frames; ++frame) {
        const uint32_t program = record.program_allocations[frame].load();
        if (frame == change_frame)
            printf("    frame %u (the change): %u by Velmora's code, %u in the whole process\n", frame, program,
                   record.all_allocations[frame].load());
        else
            elsewhere += program;
    }
    printf("    the other %d frames after the first: %llu by Velmora's code\n", generation_frames - 1,
           static_cast<unsigned long long>(elsewhere));
    // The range includes the frame of the change, so its sites are listed too; the frame number
    // printed with each site tells them from the others.
    print_sites(setup, record, 1, generation_frames);
}

bool generation_change(const bench_setup& setup)
{
    printf("  --xdev_space, a fourth device and generation 2 from frame %d on:\n", change_frame);
    const auto print = [&setup](const probed_process& process) {
        print_generation_change(setup, *process.record.data);
    };
    return run_on_scripted(
        setup, velmora_program(setup, "allocations-generation", {"--xdev_space"}, generation_frames, new_device),
        setup.alloc_probe, print);
}

}  // namespace

bool allocations_figure(const bench_setup& setup)
{
    printf("\n1. Heap allocations per frame after the first (scripted runtime, two %dx%d views)\n", view_size,
           view_size);
    bool ok = true;
    int index = 0;
    // The call stands to the left of &&, so the remaining cases still run after one has failed,
    // while ok stays false. The last return keeps the same order for the generation change.
    for (const allocation_case& which : steady_cases)
        ok = steady_allocations(setup, which, index++) && ok;
    return generation_change(setup) && ok;
}
