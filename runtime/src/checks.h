// The checks that the OpenXR specification makes a runtime do on every call:
// handles, structure types, pointers and the two-call idiom.
#pragma once

#include "call.h"
#include "hostile.h"

namespace scripted {

template <typename T>
XrResult check_struct(call_record& call, const T* value, XrStructureType expected, const char* what) {
    if (!value) return call.violation(XR_ERROR_VALIDATION_FAILURE, "null_pointer", "%s is null", what);
    if (value->type != expected) {
        return call.violation(XR_ERROR_VALIDATION_FAILURE, "structure_type", "%s has type %d, expected %s", what,
                              static_cast<int>(value->type), structure_type_name(expected).c_str());
    }
    return XR_SUCCESS;
}

inline XrResult check_pointer(call_record& call, const void* pointer, const char* what) {
    if (pointer) return XR_SUCCESS;
    return call.violation(XR_ERROR_VALIDATION_FAILURE, "null_pointer", "%s is null", what);
}

XrResult check_instance(call_record& call, XrInstance instance);
XrResult check_system(call_record& call, XrSystemId system_id);

template <typename T, typename Handle>
XrResult lookup(call_record& call, object_map<T>& objects, Handle handle, const char* what, T*& out) {
    out = find_object(objects, handle_value(handle));
    if (out) return XR_SUCCESS;
    return call.violation(XR_ERROR_HANDLE_INVALID, "handle_invalid", "%s %llu is not a live handle", what,
                          static_cast<unsigned long long>(handle_value(handle)));
}

// Destroys an object that owns nothing beyond its entry: records the handle
// under `what`, checks that it is live and forgets it.
template <typename T, typename Handle>
XrResult destroy_entry(call_record& call, object_map<T>& objects, Handle handle, const char* what) {
    call.set(what, handle_value(handle));
    T* found = nullptr;
    if (XrResult r = lookup(call, objects, handle, what, found); XR_FAILED(r)) return r;
    objects.erase(found->handle);
    return XR_SUCCESS;
}

// The two-call idiom: capacity 0 asks for the count; a smaller capacity than
// the count is XR_ERROR_SIZE_INSUFFICIENT; fill writes element i and may
// refuse it (for example for a wrong structure type).
template <typename T, typename Fill>
XrResult two_call(call_record& call, uint32_t capacity, uint32_t* count_output, T* items, uint32_t count,
                  Fill&& fill) {
    if (XrResult r = check_pointer(call, count_output, "count output"); XR_FAILED(r)) return r;
    call.set("capacity", capacity);
    if (std::optional<uint32_t> answer = state().count_answers[static_cast<size_t>(call.id)]; answer && capacity == 0) {
        *count_output = *answer;
        return XR_SUCCESS;
    }
    if (state().hostile.active) {
        if (count_answer lie = hostile_count(call, capacity, count); lie.lie) {
            *count_output = lie.reported;
            if (capacity == 0) return XR_SUCCESS;
            if (XrResult r = check_pointer(call, items, "output array"); XR_FAILED(r)) return r;
            for (uint32_t i = 0; i < lie.written; ++i) {
                if (XrResult r = fill(items[i], i); XR_FAILED(r)) return r;
            }
            return XR_SUCCESS;
        }
    }
    *count_output = count;
    if (capacity == 0) return XR_SUCCESS;
    if (capacity < count) {
        return call.refusal(XR_ERROR_SIZE_INSUFFICIENT, "capacity_insufficient", "capacity %u is less than %u",
                            capacity, count);
    }
    if (XrResult r = check_pointer(call, items, "output array"); XR_FAILED(r)) return r;
    for (uint32_t i = 0; i < count; ++i) {
        if (XrResult r = fill(items[i], i); XR_FAILED(r)) return r;
    }
    return XR_SUCCESS;
}

// Copies a string into a fixed field, always terminated.
template <size_t N>
void copy_string(char (&field)[N], const std::string& text) {
    size_t length = text.size() < N - 1 ? text.size() : N - 1;
    text.copy(field, length);
    field[length] = '\0';
}

// A fixed-size string field of the caller that must be terminated within it.
template <size_t N>
bool terminated(const char (&field)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (field[i] == '\0') return true;
    }
    return false;
}

// Finds a structure of the given type in a next chain.
template <typename T>
T* find_in_chain(const void* next, XrStructureType type) {
    for (auto* base = static_cast<const XrBaseInStructure*>(next); base; base = base->next) {
        if (base->type == type) return const_cast<T*>(reinterpret_cast<const T*>(base));
    }
    return nullptr;
}

bool path_syntax_valid(const char* text);
bool name_syntax_valid(const char* text);

log_entry pose_json(const XrPosef& pose);
log_entry fov_json(const XrFovf& fov);

}  // namespace scripted
