#pragma once

// Programs run with the probe preloaded, and what their shared record says.

#include "child_process.h"
#include "probe_record.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A record file mapped into this process; the probed child maps it too.
struct shared_record {
    probe::record* data = nullptr;
    std::string path;
};

struct probed_launch {
    std::vector<std::string> argv;
    std::vector<std::string> environment;  // NAME=value, added to this process's
    std::string probe_library;             // preloaded into the child; empty: none
    std::string output_path;               // the child's standard output and error
    bool stdin_pipe = false;
};

struct probed_process {
    child_process child;
    shared_record record;
    uint64_t started_ns = 0;  // CLOCK_MONOTONIC just before the child was started
};

uint64_t monotonic_ns();

bool start_probed(const probed_launch& launch, probed_process& process, std::string& error);

// Waits for the child to end within the limit, else stops it; true when it
// ended by itself with status 0.
bool finish_probed(probed_process& process, std::chrono::seconds limit, std::string& error);

// Waits until the probe has taken the snapshot, or the limit passes, or the
// child ends.
bool wait_for_snapshot(probed_process& process, probe::snapshot_slot slot, std::chrono::milliseconds limit);

void release_probed(probed_process& process);

// What a window between two snapshots cost, per frame.
struct window_cost {
    uint64_t frames = 0;
    double seconds = 0;       // wall time
    double cpu_seconds = 0;   // user and system time of the whole process
    double user_seconds = 0;
    double system_seconds = 0;
    double main_thread_seconds = 0;
    double llvmpipe_seconds = 0;  // Mesa's rasteriser threads
    double other_thread_seconds = 0;
    std::string other_threads;  // their names
};

window_cost cost_between(const probe::record& record, const probe::snapshot& start, const probe::snapshot& end);

// Milliseconds per frame of a number of seconds.
double per_frame_ms(double seconds, uint64_t frames);

// The run whose key is the median of the runs' (the upper one of an even
// count): it stands for runs on a machine that may be busy with other work.
template <typename Run, typename Key>
Run median_by(std::vector<Run> runs, Key key)
{
    std::sort(runs.begin(), runs.end(), [&key](const Run& a, const Run& b) { return key(a) < key(b); });
    return runs[runs.size() / 2];
}
