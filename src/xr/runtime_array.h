// Arrays sized by counts that the runtime reports.
#pragma once

#include "xr/check_result.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>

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

// One site's list whose length the runtime decides: its two messages, what
// the list holds (for the allocation-failure line), and how it is read.
struct runtime_array_site {
    const char* count_failure;  // the count call failed
    const char* fill_failure;   // the filling call failed
    const char* what;           // "swapchain formats"
    XrStructureType element_type = XR_TYPE_UNKNOWN;  // set in every element of a list of records
    bool prints_count = false;  // "Runtime supports %d <what>" between the two calls
    bool fills_empty = true;    // false: a count of 0 makes no filling call and no array
};

// The type of the last parameter of an enumeration function: its array.
template <typename Function>
struct enumerated_array;
template <typename... Parameters>
struct enumerated_array<XrResult (*)(Parameters...)> {
    using type = std::tuple_element_t<sizeof...(Parameters) - 1, std::tuple<Parameters...>>;
};

// Reads the list with the two-call idiom of `enumerate(leading..., capacity,
// count_output, items)`: the count, an array of at least one and at most
// max_runtime_count elements of T (a plain integer where the runtime's
// values need not be enumerants), each given the site's structure type, the
// filling call, and the count cut to the capacity. Failures are reported
// with `instance` (may be null). Returns XR_SUCCESS with the array, which the
// caller frees, or the failure (XR_ERROR_OUT_OF_MEMORY for the allocation),
// with nothing left allocated.
template <typename T, typename Function, typename... Leading>
XrResult read_runtime_array(XrInstance instance, const runtime_array_site& site, T** items, uint32_t* count,
                            Function enumerate, Leading... leading)
{
    using array_pointer = typename enumerated_array<Function>::type;
    *items = nullptr;
    *count = 0;
    XrResult result = enumerate(leading..., 0, count, nullptr);
    if (!check_xr_result(instance, result, "%s", site.count_failure))
        return result;
    if (site.prints_count)
        printf("Runtime supports %d %s\n", static_cast<int>(*count), site.what);
    if (*count == 0 && !site.fills_empty)
        return XR_SUCCESS;

    const uint32_t capacity = *count;
    T* array = allocate_array<T>(capacity, site.what);
    if (array == nullptr)
        return XR_ERROR_OUT_OF_MEMORY;
    if constexpr (requires(T element) { element.type; }) {
        for (uint32_t i = 0; i < capacity; i++)
            array[i].type = site.element_type;
    }
    result = enumerate(leading..., capacity, count, reinterpret_cast<array_pointer>(array));
    if (!check_xr_result(instance, result, "%s", site.fill_failure)) {
        free(array);
        return result;
    }
    *count = std::min(*count, capacity);
    *items = array;
    return XR_SUCCESS;
}
