// The runtime library called as the loader calls it, without a loader in
// between: bookworm's 1.0.20 loader refuses an application that asks for
// OpenXR 1.1 before the runtime sees it, so the runtime's own answers to an
// instance of API 1.1 are asked of it here. The calls go to the library that
// the loader loads too, with the test's environment (scenario and call log).
#pragma once

#include "xr/openxr_compat.h"

#include <vector>

namespace runtime_test {

class direct_runtime {
   public:
    direct_runtime();
    ~direct_runtime();
    direct_runtime(const direct_runtime&) = delete;
    direct_runtime& operator=(const direct_runtime&) = delete;

    // The function as the runtime hands it out for the instance (or before one).
    template <typename F>
    F function(const char* name) {
        PFN_xrVoidFunction function = nullptr;
        lookup(name, &function);
        return reinterpret_cast<F>(function);
    }
    XrResult lookup(const char* name, PFN_xrVoidFunction* function) const;

    XrResult create_instance(XrVersion api_version, const std::vector<const char*>& extensions);
    // The system, its GL requirements and a session with this binding.
    XrResult create_session(const XrGraphicsBindingOpenGLXlibKHR& binding);
    // Polls the session to READY and begins it.
    XrResult begin_session();

    XrInstance instance = XR_NULL_HANDLE;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    XrSession session = XR_NULL_HANDLE;

   private:
    void* library = nullptr;
    PFN_xrGetInstanceProcAddr get_instance_proc_addr = nullptr;
};

}  // namespace runtime_test
