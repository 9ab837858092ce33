// Arrays sized by counts that the runtime reports.
#pragma once

#include <cstdint>
#include <cstdlib>

// More elements than any runtime lists of anything: a larger count is
// refused like an allocation that failed, so that a faulty count cannot make
// the program allocate, fill and walk gigabytes.
inline constexpr uint32_t max_runtime_count = 65536;

// Zeroed, since a runtime may report more elements than it wrote, and never
// zero bytes: one that reports no elements still leaves a readable first
// element behind.
template <typename T>
T* allocate_array(uint32_t count)
{
    if (count > max_runtime_count)
        return nullptr;
    return static_cast<T*>(calloc(count == 0 ? 1 : count, sizeof(T)));
}
