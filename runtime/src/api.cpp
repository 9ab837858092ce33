/*
 * Answers the OpenXR loader's two entry questions: whether this runtime and the loader can work
 * together, and which function pointer belongs to a name. A successful negotiation hands the
 * loader the address of the name lookup, through which it then obtains the other entry points. The
 * lookup and the small accessors share one constant table indexed by the fn enumeration. Both
 * entry points run their bodies inside run_call, which supplies the call_record that takes
 * arguments and reports violations or refusals.
 */
#include "api.h"

#include "call.h"
#include "checks.h"
#include "loader_interface.h"

#include <algorithm>

namespace scripted {
namespace {

struct function_entry {
    std::string_view name;
    extension ext;
    // Type-erased pointer: a caller has to cast it back to the function's real signature before
    // calling it. Null for the negotiation entry.
    PFN_xrVoidFunction implementation;
};

// The position in this table is the numeric value of the fn enumerator, so both must keep the same
// order. The macro derives the name and the implementation from one token: xrGetInstanceProcAddr
// gives the string "xrGetInstanceProcAddr" and the address of rt_xrGetInstanceProcAddr. The
// negotiation entry is written by hand because it has no rt_ function.
const function_entry function_table[] = {
#define SCRIPTED_FN_ENTRY(name, ext) {#name, extension::ext, reinterpret_cast<PFN_xrVoidFunction>(&rt_##name)},
    SCRIPTED_RUNTIME_FUNCTIONS(SCRIPTED_FN_ENTRY)
#undef SCRIPTED_FN_ENTRY
    {"xrNegotiateLoaderRuntimeInterface", extension::core, nullptr},
};
// Catches a missing or extra entry, but not two entries in swapped order.
static_assert(std::size(function_table) == function_count);

bool resolvable_without_instance(std::string_view name) {
    return name == "xrEnumerateInstanceExtensionProperties" || name == "xrEnumerateApiLayerProperties" ||
           name == "xrCreateInstance";
}

}  // namespace

// These accessors index without a bounds check, so a failed lookup's fn::count must be filtered
// out before calling them.
std::string_view function_name(fn id) { return function_table[static_cast<size_t>(id)].name; }
extension function_extension(fn id) { return function_table[static_cast<size_t>(id)].ext; }
PFN_xrVoidFunction implementation_of(fn id) { return function_table[static_cast<size_t>(id)].implementation; }

// Linear search by exact, case-sensitive name; fn::count means not found.
fn function_by_name(std::string_view name) {
    for (size_t i = 0; i < function_count; ++i) {
        if (function_table[i].name == name) return static_cast<fn>(i);
    }
    return fn::count;
}

XrResult rt_xrGetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function) {
    return run_call(fn::xrGetInstanceProcAddr, [&](call_record& call) -> XrResult {
        // The output pointer is checked first so that it can be cleared before anything else
        // fails; every later error return therefore leaves the caller with null.
        if (XrResult r = check_pointer(call, function, "function"); XR_FAILED(r)) return r;
        *function = nullptr;
        if (XrResult r = check_pointer(call, name, "name"); XR_FAILED(r)) return r;
        call.set("name", name);
        // A null handle is accepted just for the names that can be called before an instance
        // exists. Those names also resolve with a valid instance.
        if (instance == XR_NULL_HANDLE) {
            if (!resolvable_without_instance(name)) {
                return call.violation(XR_ERROR_HANDLE_INVALID, "handle_invalid",
                                      "%s needs an instance to be resolved", name);
            }
        } else if (XrResult r = check_instance(call, instance); XR_FAILED(r)) {
            return r;
        }
        fn id = function_by_name(name);
        // Negotiation is in the table but has a null implementation; without this test the lookup
        // would return success with a null pointer.
        if (id == fn::count || id == fn::negotiate) return XR_ERROR_FUNCTION_UNSUPPORTED;
        // The scripted state can make a function the runtime does implement look unsupported.
        const auto& unresolvable = state().sc.unresolvable_functions;
        if (std::find(unresolvable.begin(), unresolvable.end(), name) != unresolvable.end()) {
            return XR_ERROR_FUNCTION_UNSUPPORTED;
        }
        extension ext = function_extension(id);
        // No violation: the loader itself asks for every function it knows.
        if (ext != extension::core && !extension_enabled(ext)) return XR_ERROR_FUNCTION_UNSUPPORTED;
        *function = implementation_of(id);
        return XR_SUCCESS;
    });
}

namespace {

// Only the major and minor parts of an API version take part in negotiation.
constexpr uint64_t major_minor(XrVersion version) { return version >> 32; }

// The request is written only after all checks pass, so a failed negotiation leaves it untouched.
// Malformed structures are reported as violations, while well-formed ones with incompatible
// version ranges are refusals.
XrResult negotiate(call_record& call, const XrNegotiateLoaderInfo* loader_info, XrNegotiateRuntimeRequest* request) {
    if (!loader_info || !request) {
        return call.violation(XR_ERROR_INITIALIZATION_FAILED, "null_pointer", "negotiation structure is null");
    }
    call.set("minInterfaceVersion", loader_info->minInterfaceVersion);
    call.set("maxInterfaceVersion", loader_info->maxInterfaceVersion);
    call.set("minApiVersion", loader_info->minApiVersion);
    call.set("maxApiVersion", loader_info->maxApiVersion);
    if (loader_info->structType != XR_LOADER_INTERFACE_STRUCT_LOADER_INFO ||
        loader_info->structVersion != XR_LOADER_INFO_STRUCT_VERSION ||
        loader_info->structSize != sizeof(XrNegotiateLoaderInfo)) {
        return call.violation(XR_ERROR_INITIALIZATION_FAILED, "structure_type",
                              "loader info has type %d, version %u, size %zu", loader_info->structType,
                              loader_info->structVersion, loader_info->structSize);
    }
    if (request->structType != XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST ||
        request->structVersion != XR_RUNTIME_INFO_STRUCT_VERSION ||
        request->structSize != sizeof(XrNegotiateRuntimeRequest)) {
        return call.violation(XR_ERROR_INITIALIZATION_FAILED, "structure_type",
                              "runtime request has type %d, version %u, size %zu", request->structType,
                              request->structVersion, request->structSize);
    }
    // Both ends of the range are inclusive: a loader whose minimum and maximum both equal the
    // current version is accepted.
    if (loader_info->minInterfaceVersion > XR_CURRENT_LOADER_RUNTIME_VERSION ||
        loader_info->maxInterfaceVersion < XR_CURRENT_LOADER_RUNTIME_VERSION) {
        return call.refusal(XR_ERROR_INITIALIZATION_FAILED, "interface_version",
                            "loader interface versions %u..%u exclude %u", loader_info->minInterfaceVersion,
                            loader_info->maxInterfaceVersion, XR_CURRENT_LOADER_RUNTIME_VERSION);
    }
    // OpenXR 1.0 at the headers' patch level: newer headers' current version is 1.1, which this runtime
    // does not offer.
    constexpr XrVersion runtime_api = XR_MAKE_VERSION(1, 0, XR_VERSION_PATCH(XR_CURRENT_API_VERSION));
    // With the patch level shifted out, 1.0 becomes 0x10000 and 1.1 becomes 0x10001. A minimum of
    // 1.0 with any patch passes, whereas a minimum of 1.1 is refused.
    if (major_minor(loader_info->minApiVersion) > major_minor(runtime_api) ||
        major_minor(loader_info->maxApiVersion) < major_minor(runtime_api)) {
        return call.refusal(XR_ERROR_INITIALIZATION_FAILED, "api_version",
                            "loader API versions exclude OpenXR 1.0");
    }
    request->runtimeInterfaceVersion = XR_CURRENT_LOADER_RUNTIME_VERSION;
    request->runtimeApiVersion = runtime_api;
    request->getInstanceProcAddr = &rt_xrGetInstanceProcAddr;
    return XR_SUCCESS;
}

}  // namespace
}  // namespace scripted

// C linkage and default visibility keep the plain symbol name exported, so the loader can find it
// in the shared library.
extern "C" __attribute__((visibility("default"))) XrResult
xrNegotiateLoaderRuntimeInterface(const XrNegotiateLoaderInfo* loader_info, XrNegotiateRuntimeRequest* request) {
    return scripted::run_call(scripted::fn::negotiate, [&](scripted::call_record& call) {
        return scripted::negotiate(call, loader_info, request);
    });
}
