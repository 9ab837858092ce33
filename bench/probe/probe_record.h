#pragma once

// The record that a probed program shares with the benchmark that started
// it: a file that both map, named by VELMORA_PROBE_RECORD. The probe writes
// it at the program's frame ends; the benchmark reads it, also while the
// program runs, and asks for the two snapshots of a measuring window.

#include <atomic>
#include <cstdint>

namespace probe {

inline constexpr const char* record_variable = "VELMORA_PROBE_RECORD";
inline constexpr uint32_t max_threads = 64;
inline constexpr uint32_t max_frames = 4096;
inline constexpr uint32_t max_sites = 32;
inline constexpr uint32_t site_depth = 8;

struct thread_time {
    int32_t tid;
    char name[16];
    uint64_t cpu_ns;  // user and system time of the thread
};

// The process at one moment.
struct snapshot {
    uint64_t frames;        // xrEndFrame calls returned so far
    // Of those, the frames whose xrEndFrame was called after the display
    // time it was given, and the sum over all of display time minus the
    // time of the call, in the runtime's time (counted only when the
    // record's converts_times is set).
    uint64_t late_frames;
    int64_t end_margin_ns;
    uint64_t monotonic_ns;  // CLOCK_MONOTONIC
    uint64_t user_us;       // the whole process, all threads
    uint64_t system_us;
    uint64_t max_rss_kb;    // peak resident memory so far
    uint32_t thread_count;
    thread_time threads[max_threads];
};

enum snapshot_slot : uint32_t {
    first_frame_end,     // right after the first xrEndFrame returned
    window_start,        // at the first frame end after the benchmark asked for it
    window_end,
    instance_destroyed,  // as xrDestroyInstance is called
    slot_count,
};

// One allocation made by the program's own code after its first frame: the
// return addresses of its call stack inside the executable, as offsets from
// the executable's load address, innermost first.
struct allocation_site {
    uint32_t frame_index;
    uint32_t size;
    uint64_t offsets[site_depth];
};

struct record {
    int32_t main_tid;
    std::atomic<uint64_t> frames;
    std::atomic<uint64_t> late_frames;
    std::atomic<int64_t> end_margin_ns;
    // Set once the probe can convert CLOCK_MONOTONIC to the runtime's time
    // (XR_KHR_convert_timespec_time).
    std::atomic<uint32_t> converts_times;
    // The predicted display periods that xrWaitFrame gave: the last, the
    // shortest and the longest (0 before the first).
    std::atomic<uint64_t> display_period_ns;
    std::atomic<uint64_t> shortest_display_period_ns;
    std::atomic<uint64_t> longest_display_period_ns;
    // Raised by the benchmark: 1 asks for window_start, 2 also for window_end.
    std::atomic<uint32_t> window_requests;
    std::atomic<uint32_t> taken[slot_count];  // set once the snapshot is written
    snapshot snapshots[slot_count];
    // Heap allocations by frame index: index k holds those made after the k-th
    // xrEndFrame returned and before the next one did (index 0: start-up and
    // the first frame; the last index gathers everything beyond). Only the
    // allocation probe counts them, and it sorts them by the code that asked:
    // the program's own, or any (libraries included).
    std::atomic<uint32_t> program_allocations[max_frames + 1];
    std::atomic<uint32_t> all_allocations[max_frames + 1];
    std::atomic<uint32_t> site_count;
    allocation_site sites[max_sites];
};

}  // namespace probe
