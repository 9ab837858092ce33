// Preloaded into a program under measurement (LD_PRELOAD): it follows the
// program's xrWaitFrame, xrEndFrame and xrDestroyInstance calls and writes
// the frames' pacing and snapshots of the process's time and memory into the
// record shared with the benchmark. A frame costs it a few counters, a clock
// read and two flag reads; the snapshots are taken at frame ends, so that a
// window holds whole frames.

#include "probe_state.h"

#include <time.h>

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

// Wraps four OpenXR calls, forwarding each to the next library's definition and measuring around
// it. A constructor maps the record at load time; while this pointer is null, the wrappers just
// forward. Creating the instance obtains the time conversion, without which ending a frame yields
// no margin. Waiting for a frame updates the display periods, and ending one adds its margin,
// advances the frame count and then takes whichever snapshots are due. The window's snapshots
// follow window_requests, which is only read here, and a flag per slot marks each finished
// snapshot.
record* mapped_record = nullptr;

// Converts CLOCK_MONOTONIC to the runtime's time, when the runtime offers it:
// a runtime's times need not be CLOCK_MONOTONIC's (Monado's count from the
// service's start).
XrInstance probed_instance = XR_NULL_HANDLE;
// Stays null until load_time_conversion succeeds; runtime_now then returns 0 and no frame's margin
// is counted.
PFN_xrConvertTimespecTimeToTimeKHR convert_timespec = nullptr;
constexpr const char* convert_extension = "XR_KHR_convert_timespec_time";
// Bounds both static arrays below: the runtime's offered extensions and the extended list of
// names.
constexpr uint32_t max_extensions = 256;

// A clock that cannot be read leaves the zeroed timespec as it is, so the result is 0. Otherwise 2
// s and 5 ns give 2000000005.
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
    // The inverted id sits above three low bits that hold the clock's kind: tid 1 gives
    // 0xfffffffe, shifted 0xfffffff0, with the kind 0xfffffff6.
    return static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
}

// Leaves an empty name when the thread has ended since it was listed or its name cannot be read.
void read_thread_name(pid_t tid, char (&name)[16])
{
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/task/%d/comm", tid);
    name[0] = '\0';
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return;
    // One byte stays free for the terminator. A name of 15 characters fills the rest, so its
    // newline is not read; a shorter one brings the newline along, which is cut off below.
    const ssize_t length = read(file, name, sizeof(name) - 1);
    close(file);
    name[length > 0 ? length : 0] = '\0';
    if (char* newline = strchr(name, '\n'))
        *newline = '\0';
}

// Threads can start and end during the walk, so the list is not one instant's picture. A thread
// that ends before its clock is read keeps its entry with a time of 0.
void read_threads(snapshot& shot)
{
    shot.thread_count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return;
    while (const dirent* entry = readdir(tasks)) {
        const pid_t tid = atoi(entry->d_name);
        // The entries "." and ".." convert to 0 and drop out here. Once the array is full, further
        // threads are left out.
        if (tid <= 0 || shot.thread_count == max_threads)
            continue;
        thread_time& thread = shot.threads[shot.thread_count++];
        thread.tid = tid;
        read_thread_name(tid, thread.name);
        thread.cpu_ns = nanoseconds(thread_clock(tid));
    }
    closedir(tasks);
}

// Fills a slot once; later calls for the same slot return at once, which lets after_frame_end ask
// again at each frame end.
void take_snapshot(snapshot_slot slot)
{
    if (mapped_record == nullptr || mapped_record->taken[slot].load() != 0)
        return;
    // Listing the threads allocates memory; the flag keeps count_allocation from counting that as
    // the program's.
    inside_probe() = true;
    snapshot& shot = mapped_record->snapshots[slot];
    shot.frames = mapped_record->frames.load();
    shot.late_frames = mapped_record->late_frames.load();
    shot.end_margin_ns = mapped_record->end_margin_ns.load();
    shot.monotonic_ns = nanoseconds(CLOCK_MONOTONIC);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    shot.user_us = static_cast<uint64_t>(usage.ru_utime.tv_sec) * 1000000u + usage.ru_utime.tv_usec;
    shot.system_us = static_cast<uint64_t>(usage.ru_stime.tv_sec) * 1000000u + usage.ru_stime.tv_usec;
    shot.max_rss_kb = static_cast<uint64_t>(usage.ru_maxrss);
    read_threads(shot);
    // Set last, so that a reader who sees the flag finds the snapshot complete.
    mapped_record->taken[slot].store(1);
    inside_probe() = false;
}

// A failed wait is ignored, since its state need not hold a period.
void after_frame_wait(XrResult result, const XrFrameState* state)
{
    if (mapped_record == nullptr || !XR_SUCCEEDED(result) || state == nullptr)
        return;
    const auto period = static_cast<uint64_t>(state->predictedDisplayPeriod);
    mapped_record->display_period_ns.store(period);
    // 0 stands for no period yet. Periods of 11 ms and then 14 ms leave 11 as the shortest and 14
    // as the longest. The load and the store are separate steps, so this relies on one wait at a
    // time.
    const uint64_t shortest = mapped_record->shortest_display_period_ns.load();
    if (shortest == 0 || period < shortest)
        mapped_record->shortest_display_period_ns.store(period);
    if (period > mapped_record->longest_display_period_ns.load())
        mapped_record->longest_display_period_ns.store(period);
}

// The runtime's time now, or 0 when it cannot be had.
XrTime runtime_now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    XrTime converted = 0;
    if (convert_timespec == nullptr || convert_timespec(probed_instance, &now, &converted) != XR_SUCCESS)
        return 0;
    return converted;
}

// Counted before the frame itself, so that a snapshot taken at this frame
// end holds its pacing too.
void note_end_time(const XrFrameEndInfo* info, XrTime called)
{
    if (mapped_record == nullptr || info == nullptr || called == 0)
        return;
    // Positive when the frame was handed over before its display time. A display time of 1000000
    // and a call at 1200000 give -200000: the frame counts as late and lowers the sum.
    const int64_t margin = static_cast<int64_t>(info->displayTime) - static_cast<int64_t>(called);
    if (margin < 0)
        mapped_record->late_frames.fetch_add(1);
    mapped_record->end_margin_ns.fetch_add(margin);
}

void after_frame_end()
{
    if (mapped_record == nullptr)
        return;
    // fetch_add returns the count before this frame, so 0 means the first frame end. The snapshot
    // comes before note_loaded_code, which keeps the cost of walking the loaded libraries out of
    // it.
    if (mapped_record->frames.fetch_add(1) == 0) {
        take_snapshot(first_frame_end);
        if (note_loaded_code != nullptr)
            note_loaded_code();
    }
    // A running count, not a flag: 1 asks for the window's start, 2 for its end as well. If it
    // goes from 0 to 2 between two frame ends, both snapshots fall on the same frame.
    const uint32_t requests = mapped_record->window_requests.load(std::memory_order_relaxed);
    if (requests >= 1)
        take_snapshot(window_start);
    if (requests >= 2)
        take_snapshot(window_end);
}

// RTLD_NEXT searches the libraries after this one, so a wrapper finds the real function and not
// itself. The callers keep the result in a static, which makes the lookup happen once, on first
// use.
template <typename Function>
Function next_definition(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool names_extension(const XrInstanceCreateInfo* info, const char* name)
{
    for (uint32_t i = 0; i < info->enabledExtensionCount; ++i) {
        if (strcmp(info->enabledExtensionNames[i], name) == 0)
            return true;
    }
    return false;
}

// Asks twice, first for the count and then for the entries. A failure or more than max_extensions
// entries counts as not offered, and the instance is then created as the program asked.
bool runtime_offers(const char* name)
{
    static const auto enumerate =
        next_definition<PFN_xrEnumerateInstanceExtensionProperties>("xrEnumerateInstanceExtensionProperties");
    static XrExtensionProperties offered[max_extensions];
    uint32_t count = 0;
    if (enumerate(nullptr, 0, &count, nullptr) != XR_SUCCESS || count > max_extensions)
        return false;
    // OpenXR requires the type of each output structure to be set before the call.
    for (uint32_t i = 0; i < count; ++i)
        offered[i] = {.type = XR_TYPE_EXTENSION_PROPERTIES};
    if (enumerate(nullptr, count, &count, offered) != XR_SUCCESS)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (strcmp(offered[i].extensionName, name) == 0)
            return true;
    }
    return false;
}

// Needs a mapped record, which xrCreateInstance has checked. converts_times is set only on
// success, so it tells the benchmark whether late frames and margins can be counted.
void load_time_conversion(XrInstance instance)
{
    static const auto get_proc_address = next_definition<PFN_xrGetInstanceProcAddr>("xrGetInstanceProcAddr");
    PFN_xrVoidFunction function = nullptr;
    if (get_proc_address(instance, "xrConvertTimespecTimeToTimeKHR", &function) != XR_SUCCESS)
        return;
    probed_instance = instance;
    convert_timespec = reinterpret_cast<PFN_xrConvertTimespecTimeToTimeKHR>(function);
    mapped_record->converts_times.store(1);
}

// Runs when the library is loaded. Without the variable, or when the file cannot be opened or
// mapped, the record stays null.
__attribute__((constructor)) void map_shared_record()
{
    const char* path = getenv(record_variable);
    if (path == nullptr)
        return;
    const int file = open(path, O_RDWR | O_CLOEXEC);
    if (file < 0)
        return;
    // MAP_SHARED carries the writes to the benchmark, and the mapping outlives the closed
    // descriptor. The file must already be as long as the record: nothing here extends it, and
    // touching pages past its end raises SIGBUS.
    void* memory = mmap(nullptr, sizeof(record), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    close(file);
    if (memory == MAP_FAILED)
        return;
    mapped_record = static_cast<record*>(memory);
    // On Linux the main thread's id equals the process id, so this finds its entry among a
    // snapshot's threads.
    mapped_record->main_tid = getpid();
}

}  // namespace

record* shared_record()
{
    return mapped_record;
}

// Per thread, so that a snapshot on one thread does not hide allocations on another. The
// initial-exec model reaches the variable without the loader's lazy TLS allocation, which could
// re-enter malloc from within count_allocation.
bool& inside_probe()
{
    static thread_local bool inside __attribute__((tls_model("initial-exec"))) = false;
    return inside;
}

}  // namespace probe

extern "C" {

// Under a benchmark, the instance also gets the time conversion when the
// runtime offers it, so that the probe can tell late frames; nothing else
// of the program's instance changes.
PROBE_EXPORT XRAPI_ATTR XrResult XRAPI_CALL xrCreateInstance(const XrInstanceCreateInfo* info, XrInstance* instance)
{
    static const auto next = probe::next_definition<PFN_xrCreateInstance>("xrCreateInstance");
    // A count below max_extensions leaves room for one more name: with 255 the added one takes
    // index 255, the last.
    if (probe::mapped_record == nullptr || info == nullptr || info->enabledExtensionCount >= probe::max_extensions)
        return next(info, instance);
    const bool enabled = probe::names_extension(info, probe::convert_extension);
    if (!enabled && !probe::runtime_offers(probe::convert_extension))
        return next(info, instance);
    static const char* names[probe::max_extensions];
    // The program's structure is const, so a copy carries the longer list. If the program named
    // the extension itself, the copy goes on unchanged.
    XrInstanceCreateInfo extended = *info;
    if (!enabled) {
        for (uint32_t i = 0; i < info->enabledExtensionCount; ++i)
            names[i] = info->enabledExtensionNames[i];
        names[info->enabledExtensionCount] = probe::convert_extension;
        extended.enabledExtensionCount = info->enabledExtensionCount + 1;
        extended.enabledExtensionNames = names;
    }
    const XrResult result = next(&extended, instance);
    if (XR_SUCCEEDED(result))
        probe::load_time_conversion(*instance);
    return result;
}

PROBE_EXPORT XRAPI_ATTR XrResult XRAPI_CALL xrWaitFrame(XrSession session, const XrFrameWaitInfo* info,
                                                        XrFrameState* state)
{
    static const auto next = probe::next_definition<PFN_xrWaitFrame>("xrWaitFrame");
    const XrResult result = next(session, info, state);
    probe::after_frame_wait(result, state);
    return result;
}

PROBE_EXPORT XRAPI_ATTR XrResult XRAPI_CALL xrEndFrame(XrSession session, const XrFrameEndInfo* info)
{
    static const auto next = probe::next_definition<PFN_xrEndFrame>("xrEndFrame");
    // Read before forwarding, so that time spent inside the runtime's xrEndFrame does not shrink
    // the margin.
    const XrTime called = probe::runtime_now();
    const XrResult result = next(session, info);
    probe::note_end_time(info, called);
    probe::after_frame_end();
    return result;
}

PROBE_EXPORT XRAPI_ATTR XrResult XRAPI_CALL xrDestroyInstance(XrInstance instance)
{
    static const auto next = probe::next_definition<PFN_xrDestroyInstance>("xrDestroyInstance");
    // Taken before forwarding, while threads that the runtime may end with the instance can still
    // be listed.
    probe::take_snapshot(probe::instance_destroyed);
    return next(instance);
}

}  // extern "C"
