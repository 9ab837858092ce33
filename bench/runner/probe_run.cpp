/*
 * Runs a program with a probe library preloaded and reads back what the probe recorded, through a
 * temporary file that is mapped here and named to the child in its environment. A caller starts
 * the child, waits for a snapshot or for its end, turns two snapshots into a cost, and releases
 * the process last, because releasing unmaps the record those snapshots live in.
 */
#include "probe_run.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

bool create_shared_record(shared_record& shared, std::string& error)
{
    char path[] = "/tmp/velmora-probe-XXXXXX";
    const int file = mkstemp(path);
    if (file < 0) {
        error = std::string("cannot make a probe record: ") + std::strerror(errno);
        return false;
    }
    shared.path = path;
    void* memory = MAP_FAILED;
    // The new file is empty, so it must grow to the record's size before it is mapped; the added
    // bytes read as zero, which leaves each snapshot's taken flag at 0 until it is set.
    if (ftruncate(file, sizeof(probe::record)) == 0)
        memory = mmap(nullptr, sizeof(probe::record), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    // The mapping outlives the descriptor, and the child gets the path instead.
    close(file);
    if (memory == MAP_FAILED) {
        error = std::string("cannot map the probe record: ") + std::strerror(errno);
        unlink(path);
        return false;
    }
    shared.data = static_cast<probe::record*>(memory);
    return true;
}

double seconds_of_us(uint64_t microseconds)
{
    return static_cast<double>(microseconds) / 1e6;
}

const probe::thread_time* find_thread(const probe::snapshot& shot, int32_t tid)
{
    for (uint32_t i = 0; i < shot.thread_count; ++i) {
        if (shot.threads[i].tid == tid)
            return &shot.threads[i];
    }
    return nullptr;
}

}  // namespace

uint64_t monotonic_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

bool start_probed(const probed_launch& launch, probed_process& process, std::string& error)
{
    if (!create_shared_record(process.record, error))
        return false;
    child_launch child{
        .argv = launch.argv,
        .environment = launch.environment,
        .stdout_path = launch.output_path,
        .stderr_path = launch.output_path,
        .stdin_pipe = launch.stdin_pipe,
    };
    // The library may be a colon-separated list, as when a second library is preloaded after the
    // probe. Without one, the record stays zero.
    if (!launch.probe_library.empty()) {
        child.environment.push_back("LD_PRELOAD=" + launch.probe_library);
        child.environment.push_back(std::string(probe::record_variable) + "=" + process.record.path);
    }
    // Read before the launch, so that start-up times include creating the process.
    process.started_ns = monotonic_ns();
    return start_child(child, process.child, error);
}

// Succeeds only on exit status 0 within the limit; a child that had to be stopped counts as failed
// however it then ended. The record stays mapped for the caller to read.
bool finish_probed(probed_process& process, std::chrono::seconds limit, std::string& error)
{
    child_exit how;
    if (!wait_for_child(process.child, limit, how)) {
        how = stop_child(process.child, std::chrono::seconds(5));
        error = "did not end within " + std::to_string(limit.count()) + " s (" + describe(how) + ")";
        return false;
    }
    if (!how.exited || how.status != 0) {
        error = "ended with " + describe(how);
        return false;
    }
    return true;
}

bool wait_for_snapshot(probed_process& process, probe::snapshot_slot slot, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    child_exit how;
    while (process.record.data->taken[slot].load() == 0) {
        // The flag is read once more because the child may take the snapshot and end between the
        // loop's test and this one.
        if (std::chrono::steady_clock::now() >= deadline ||
            wait_for_child(process.child, std::chrono::milliseconds(0), how))
            return process.record.data->taken[slot].load() != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void release_probed(probed_process& process)
{
    if (process.child.pid > 0)
        stop_child(process.child, std::chrono::seconds(5));
    if (process.record.data != nullptr)
        munmap(process.record.data, sizeof(probe::record));
    if (!process.record.path.empty())
        unlink(process.record.path.c_str());
    process.record = {};
}

// The counters are running totals, so start must be the earlier snapshot: the unsigned differences
// would wrap otherwise.
window_cost cost_between(const probe::record& record, const probe::snapshot& start, const probe::snapshot& end)
{
    window_cost cost;
    cost.frames = end.frames - start.frames;
    cost.seconds = static_cast<double>(end.monotonic_ns - start.monotonic_ns) / 1e9;
    cost.user_seconds = seconds_of_us(end.user_us - start.user_us);
    cost.system_seconds = seconds_of_us(end.system_us - start.system_us);
    cost.cpu_seconds = cost.user_seconds + cost.system_seconds;
    for (uint32_t i = 0; i < end.thread_count; ++i) {
        const probe::thread_time& thread = end.threads[i];
        const probe::thread_time* before = find_thread(start, thread.tid);
        // A thread absent from the start snapshot counts from zero, with all its time.
        const double seconds = static_cast<double>(thread.cpu_ns - (before ? before->cpu_ns : 0)) / 1e9;
        if (thread.tid == record.main_tid) {
            cost.main_thread_seconds += seconds;
        } else if (std::strncmp(thread.name, "llvmpipe", 8) == 0) {
            cost.llvmpipe_seconds += seconds;
        } else {
            cost.other_thread_seconds += seconds;
            if (cost.other_threads.find(thread.name) == std::string::npos)
                cost.other_threads += (cost.other_threads.empty() ? "" : ", ") + std::string(thread.name);
        }
    }
    return cost;
}

// For example, 0.6 s over 300 frames is 2 ms; no frames give 0 instead of a division by zero.
double per_frame_ms(double seconds, uint64_t frames)
{
    return frames == 0 ? 0.0 : seconds * 1000.0 / static_cast<double>(frames);
}
