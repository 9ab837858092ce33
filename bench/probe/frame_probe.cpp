// Preloaded into a program under measurement (LD_PRELOAD): it follows the
// program's xrEndFrame and xrDestroyInstance calls and writes snapshots of
// the process's time and memory into the record shared with the benchmark.
// A frame costs it one counter and two flag reads; the snapshots are taken
// at frame ends, so that a window holds whole frames.

#include "probe_state.h"

#include "xr/openxr_compat.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace probe {

namespace {

record* mapped_record = nullptr;

uint64_t nanoseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// The CPU-time clock of any thread of this process, by its id: the kernel's
// encoding of a per-thread scheduler clock.
clockid_t thread_clock(pid_t tid)
{
    return static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
}

void read_thread_name(pid_t tid, char (&name)[16])
{
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/task/%d/comm", tid);
    name[0] = '\0';
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return;
    const ssize_t length = read(file, name, sizeof(name) - 1);
    close(file);
    name[length > 0 ? length : 0] = '\0';
    if (char* newline = strchr(name, '\n'))
        *newline = '\0';
}

void read_threads(snapshot& shot)
{
    shot.thread_count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return;
    while (const dirent* entry = readdir(tasks)) {
        const pid_t tid = atoi(entry->d_name);
        if (tid <= 0 || shot.thread_count == max_threads)
            continue;
        thread_time& thread = shot.threads[shot.thread_count++];
        thread.tid = tid;
        read_thread_name(tid, thread.name);
        thread.cpu_ns = nanoseconds(thread_clock(tid));
    }
    closedir(tasks);
}

void take_snapshot(snapshot_slot slot)
{
    if (mapped_record == nullptr || mapped_record->taken[slot].load() != 0)
        return;
    inside_probe() = true;
    snapshot& shot = mapped_record->snapshots[slot];
    shot.frames = mapped_record->frames.load();
    shot.monotonic_ns = nanoseconds(CLOCK_MONOTONIC);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    shot.user_us = static_cast<uint64_t>(usage.ru_utime.tv_sec) * 1000000u + usage.ru_utime.tv_usec;
    shot.system_us = static_cast<uint64_t>(usage.ru_stime.tv_sec) * 1000000u + usage.ru_stime.tv_usec;
    shot.max_rss_kb = static_cast<uint64_t>(usage.ru_maxrss);
    read_threads(shot);
    mapped_record->taken[slot].store(1);
    inside_probe() = false;
}

void after_frame_end()
{
    if (mapped_record == nullptr)
        return;
    if (mapped_record->frames.fetch_add(1) == 0) {
        take_snapshot(first_frame_end);
        if (note_loaded_code != nullptr)
            note_loaded_code();
    }
    const uint32_t requests = mapped_record->window_requests.load(std::memory_order_relaxed);
    if (requests >= 1)
        take_snapshot(window_start);
    if (requests >= 2)
        take_snapshot(window_end);
}

template <typename Function>
Function next_definition(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void map_shared_record()
{
    const char* path = getenv(record_variable);
    if (path == nullptr)
        return;
    const int file = open(path, O_RDWR | O_CLOEXEC);
    if (file < 0)
        return;
    void* memory = mmap(nullptr, sizeof(record), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    close(file);
    if (memory == MAP_FAILED)
        return;
    mapped_record = static_cast<record*>(memory);
    mapped_record->main_tid = getpid();
}

}  // namespace

record* shared_record()
{
    return mapped_record;
}

bool& inside_probe()
{
    static thread_local bool inside __attribute__((tls_model("initial-exec"))) = false;
    return inside;
}

}  // namespace probe

extern "C" {

PROBE_EXPORT XRAPI_ATTR XrResult XRAPI_CALL xrEndFrame(XrSession session, const XrFrameEndInfo* info)
{
    static const auto next = probe::next_definition<PFN_xrEndFrame>("xrEndFrame");
    const XrResult result = next(session, info);
    probe::after_frame_end();
    return result;
}

PROBE_EXPORT XRAPI_ATTR XrResult XRAPI_CALL xrDestroyInstance(XrInstance instance)
{
    static const auto next = probe::next_definition<PFN_xrDestroyInstance>("xrDestroyInstance");
    probe::take_snapshot(probe::instance_destroyed);
    return next(instance);
}

}  // extern "C"
