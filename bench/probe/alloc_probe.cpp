// The allocation half of the probe: it takes the place of the C allocator's
// entry points, forwards each call to glibc's own, and counts the call in
// the frame it falls into. A call counts as the program's own when the
// first caller outside the C and C++ runtime libraries (which allocate on
// behalf of their callers: strdup, fopen, operator new) is the executable.

#include "probe_state.h"
#include "runtime_libraries.h"

#include <execinfo.h>
#include <link.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace probe {

namespace {

struct address_range {
    uintptr_t begin;
    uintptr_t end;
};

constexpr int max_ranges = 32;

// Where code lies, found once every library is loaded.
struct code_map {
    bool ready;
    uintptr_t program_base;
    int program_count;
    address_range program[max_ranges];
    int helper_count;
    address_range helpers[max_ranges];  // the C and C++ runtime libraries
    int self_count;
    address_range self[max_ranges];  // this probe
};

code_map code{};

bool inside(const address_range* ranges, int count, uintptr_t address)
{
    for (int i = 0; i < count; ++i) {
        if (address >= ranges[i].begin && address < ranges[i].end)
            return true;
    }
    return false;
}

void add_segments(const dl_phdr_info* info, address_range* ranges, int* count)
{
    for (int i = 0; i < info->dlpi_phnum && *count < max_ranges; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0)
            continue;
        const uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        ranges[(*count)++] = {begin, begin + header.p_memsz};
    }
}

int note_object(dl_phdr_info* info, size_t, void* first)
{
    bool& is_program = *static_cast<bool*>(first);
    const auto own_address = reinterpret_cast<uintptr_t>(&note_object);
    if (is_program) {
        code.program_base = info->dlpi_addr;
        add_segments(info, code.program, &code.program_count);
        is_program = false;
        return 0;
    }
    address_range segments[max_ranges];
    int segment_count = 0;
    add_segments(info, segments, &segment_count);
    if (inside(segments, segment_count, own_address)) {
        add_segments(info, code.self, &code.self_count);
    } else if (info->dlpi_name != nullptr && is_runtime_library(info->dlpi_name)) {
        add_segments(info, code.helpers, &code.helper_count);
    }
    return 0;
}

// The stack of an allocation, innermost first, without this probe's frames.
int call_stack(void** frames, int capacity)
{
    void* raw[site_depth * 4];
    const int count = backtrace(raw, static_cast<int>(sizeof(raw) / sizeof(raw[0])));
    int kept = 0;
    for (int i = 0; i < count && kept < capacity; ++i) {
        if (inside(code.self, code.self_count, reinterpret_cast<uintptr_t>(raw[i])))
            continue;
        frames[kept++] = raw[i];
    }
    return kept;
}

bool asked_by_program(void* caller, void** stack, int* depth)
{
    const auto address = reinterpret_cast<uintptr_t>(caller);
    if (inside(code.program, code.program_count, address)) {
        *depth = call_stack(stack, static_cast<int>(site_depth));
        return true;
    }
    if (!inside(code.helpers, code.helper_count, address))
        return false;
    // Asked for by a runtime library: whoever called that decides.
    *depth = call_stack(stack, static_cast<int>(site_depth));
    for (int i = 0; i < *depth; ++i) {
        const auto frame = reinterpret_cast<uintptr_t>(stack[i]);
        if (inside(code.helpers, code.helper_count, frame))
            continue;
        return inside(code.program, code.program_count, frame);
    }
    return false;
}

void note_site(record* shared, uint32_t frame_index, size_t size, void* const* stack, int depth)
{
    const uint32_t slot = shared->site_count.fetch_add(1);
    if (slot >= max_sites)
        return;
    allocation_site& site = shared->sites[slot];
    site.frame_index = frame_index;
    site.size = static_cast<uint32_t>(size);
    int written = 0;
    for (int i = 0; i < depth && written < static_cast<int>(site_depth); ++i) {
        const auto frame = reinterpret_cast<uintptr_t>(stack[i]);
        if (inside(code.program, code.program_count, frame))
            site.offsets[written++] = frame - code.program_base;
    }
}

void count_allocation(void* caller, size_t size)
{
    record* shared = shared_record();
    if (shared == nullptr || inside_probe())
        return;
    inside_probe() = true;
    const uint64_t frames = shared->frames.load(std::memory_order_relaxed);
    const auto index = static_cast<uint32_t>(frames < max_frames ? frames : max_frames);
    shared->all_allocations[index].fetch_add(1, std::memory_order_relaxed);
    // Before the first frame end only the total counts: the stack walk stays
    // out of the dynamic loader's start-up work.
    void* stack[site_depth];
    int depth = 0;
    if (code.ready && index > 0 && asked_by_program(caller, stack, &depth)) {
        shared->program_allocations[index].fetch_add(1, std::memory_order_relaxed);
        note_site(shared, index, size, stack, depth);
    }
    inside_probe() = false;
}

}  // namespace

void note_loaded_code()
{
    bool first = true;
    dl_iterate_phdr(note_object, &first);
    // The stack walker loads its own library on first use; that happens here,
    // outside any allocation.
    void* warm_up[2];
    backtrace(warm_up, 2);
    code.ready = true;
}

}  // namespace probe

extern "C" {

PROBE_EXPORT void* malloc(size_t size)
{
    void* memory = __libc_malloc(size);
    probe::count_allocation(__builtin_return_address(0), size);
    return memory;
}

PROBE_EXPORT void* calloc(size_t count, size_t size)
{
    void* memory = __libc_calloc(count, size);
    probe::count_allocation(__builtin_return_address(0), count * size);
    return memory;
}

PROBE_EXPORT void* realloc(void* memory, size_t size)
{
    void* moved = __libc_realloc(memory, size);
    // A size of 0 frees.
    if (size != 0)
        probe::count_allocation(__builtin_return_address(0), size);
    return moved;
}

PROBE_EXPORT void* memalign(size_t alignment, size_t size)
{
    void* memory = __libc_memalign(alignment, size);
    probe::count_allocation(__builtin_return_address(0), size);
    return memory;
}

PROBE_EXPORT void* aligned_alloc(size_t alignment, size_t size)
{
    void* memory = __libc_memalign(alignment, size);
    probe::count_allocation(__builtin_return_address(0), size);
    return memory;
}

PROBE_EXPORT int posix_memalign(void** result, size_t alignment, size_t size)
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* memory = __libc_memalign(alignment, size);
    probe::count_allocation(__builtin_return_address(0), size);
    if (memory == nullptr)
        return ENOMEM;
    *result = memory;
    return 0;
}

}  // extern "C"
