/*
 * Loads the scripted runtime with dlopen and negotiates with it in the loader's place, which
 * yields the one entry point through which the OpenXR functions here are looked up. The calls
 * build on each other through the public members: create_instance fills the instance,
 * create_session the system and the session, and begin_session uses both, so they must run in that
 * order. A failed load or negotiation surfaces later, as XR_ERROR_RUNTIME_UNAVAILABLE from lookup
 * and create_instance.
 */
#include "direct_runtime.h"

#include "build_paths.h"
#include "loader_interface.h"

#include <dlfcn.h>

namespace runtime_test {

direct_runtime::direct_runtime() : library(dlopen(build_paths::scripted_runtime_library, RTLD_NOW | RTLD_LOCAL)) {
    if (!library) return;
    auto negotiate = reinterpret_cast<PFN_xrNegotiateLoaderRuntimeInterface>(
        dlsym(library, "xrNegotiateLoaderRuntimeInterface"));
    // Offers loader interface version 1 alone, but API versions from 1.0.0 up to 1.1023.4095, a
    // range that includes 1.1.
    XrNegotiateLoaderInfo info{XR_LOADER_INTERFACE_STRUCT_LOADER_INFO, XR_LOADER_INFO_STRUCT_VERSION,
                               sizeof(XrNegotiateLoaderInfo), 1, 1, XR_MAKE_VERSION(1, 0, 0),
                               XR_MAKE_VERSION(1, 0x3ff, 0xfff)};
    XrNegotiateRuntimeRequest request{XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST, XR_RUNTIME_INFO_STRUCT_VERSION,
                                      sizeof(XrNegotiateRuntimeRequest), 0, 0, nullptr};
    if (negotiate && negotiate(&info, &request) == XR_SUCCESS) get_instance_proc_addr = request.getInstanceProcAddr;
}

direct_runtime::~direct_runtime() {
    // The instance goes first: the code of xrDestroyInstance lies in the library that dlclose may
    // unmap. Its session is destroyed with it.
    if (instance != XR_NULL_HANDLE) function<PFN_xrDestroyInstance>("xrDestroyInstance")(instance);
    if (library) dlclose(library);
}

XrResult direct_runtime::lookup(const char* name, PFN_xrVoidFunction* function) const {
    *function = nullptr;
    if (!get_instance_proc_addr) return XR_ERROR_RUNTIME_UNAVAILABLE;
    return get_instance_proc_addr(instance, name, function);
}

XrResult direct_runtime::create_instance(XrVersion api_version, const std::vector<const char*>& extensions) {
    XrInstanceCreateInfo info{.type = XR_TYPE_INSTANCE_CREATE_INFO,
                              .applicationInfo = {.applicationName = "runtime_tests", .apiVersion = api_version},
                              .enabledExtensionCount = static_cast<uint32_t>(extensions.size()),
                              .enabledExtensionNames = extensions.data()};
    auto create = function<PFN_xrCreateInstance>("xrCreateInstance");
    return create ? create(&info, &instance) : XR_ERROR_RUNTIME_UNAVAILABLE;
}

XrResult direct_runtime::create_session(const XrGraphicsBindingOpenGLXlibKHR& binding) {
    XrSystemGetInfo get{.type = XR_TYPE_SYSTEM_GET_INFO, .formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY};
    if (XrResult r = function<PFN_xrGetSystem>("xrGetSystem")(instance, &get, &system); XR_FAILED(r)) return r;
    XrGraphicsRequirementsOpenGLKHR requirements{.type = XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR};
    auto get_requirements = function<PFN_xrGetOpenGLGraphicsRequirementsKHR>("xrGetOpenGLGraphicsRequirementsKHR");
    // OpenXR demands this query before xrCreateSession; the values it returns are not used.
    if (XrResult r = get_requirements(instance, system, &requirements); XR_FAILED(r)) return r;
    XrSessionCreateInfo info{.type = XR_TYPE_SESSION_CREATE_INFO, .next = &binding, .systemId = system};
    return function<PFN_xrCreateSession>("xrCreateSession")(instance, &info, &session);
}

XrResult direct_runtime::begin_session() {
    auto poll = function<PFN_xrPollEvent>("xrPollEvent");
    // Drains the queue until the poll returns anything but XR_SUCCESS, discarding the events
    // unread. The buffer is set anew each time because a delivered event overwrites its type.
    XrEventDataBuffer event{.type = XR_TYPE_EVENT_DATA_BUFFER};
    while (poll(instance, &event) == XR_SUCCESS) event = {.type = XR_TYPE_EVENT_DATA_BUFFER};
    XrSessionBeginInfo begin{.type = XR_TYPE_SESSION_BEGIN_INFO,
                             .primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO};
    return function<PFN_xrBeginSession>("xrBeginSession")(session, &begin);
}

}  // namespace runtime_test
