// Arrays sized by counts that the runtime reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// More elements than any runtime lists of anything: a larger count is
// refused like an allocation that failed, so that a faulty count cannot make
// the program allocate, fill and walk gigabytes.
inline constexpr uint32_t max_runtime_count = 65536;

// The one line that says what could not be allocated, and for how many.
inline void report_allocation_failure(const char* what, size_t count)
{
    printf("Failed to allocate %s: count %zu\n", what, count);
}

// Zeroed, since a runtime may report more elements than it wrote, and never
// zero bytes: one that reports no elements still leaves a readable first
// element behind. A refusal or a failure is reported, naming `what`.
template <typename T>
T* allocate_array(uint32_t count, const char* what)
{
    T* array = count > max_runtime_count ? nullptr : static_cast<T*>(calloc(count == 0 ? 1 : count, sizeof(T)));
    if (array == nullptr)
        report_allocation_failure(what, count);
    return array;
}
