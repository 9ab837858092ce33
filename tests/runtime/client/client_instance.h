// What the tests' one-session clients share: the failure line, the
// instance with one graphics extension and its head-mounted system, and
// the names of session states they print.
#pragma once

#include "xr/openxr_compat.h"

#include <cstdio>

// Prints "FAILED <what>: <result>" when the call failed.
inline bool check(XrResult result, const char* what) {
    if (XR_SUCCEEDED(result)) return true;
    std::printf("FAILED %s: %d\n", what, static_cast<int>(result));
    return false;
}

// An instance named `name` of the API version with the one graphics extension,
// and its system; on a failure after xrCreateInstance, `instance` is left for
// the caller to destroy.
inline bool create_client_instance(const char* name, const char* extension, XrInstance& instance,
                                   XrSystemId& system, XrVersion api_version = XR_MAKE_VERSION(1, 0, 20)) {
    XrInstanceCreateInfo info{.type = XR_TYPE_INSTANCE_CREATE_INFO,
                              .applicationInfo = {.applicationVersion = 1,
                                                  .engineName = "none",
                                                  .apiVersion = api_version},
                              .enabledExtensionCount = 1,
                              .enabledExtensionNames = &extension};
    std::snprintf(info.applicationInfo.applicationName, sizeof info.applicationInfo.applicationName, "%s", name);
    const XrSystemGetInfo system_info{.type = XR_TYPE_SYSTEM_GET_INFO,
                                      .formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY};
    return check(xrCreateInstance(&info, &instance), "xrCreateInstance") &&
           check(xrGetSystem(instance, &system_info, &system), "xrGetSystem");
}

inline const char* state_name(XrSessionState state) {
    static const char* names[] = {"UNKNOWN", "IDLE", "READY", "SYNCHRONIZED", "VISIBLE",
                                  "FOCUSED", "STOPPING", "LOSS_PENDING", "EXITING"};
    return state >= 0 && state <= XR_SESSION_STATE_EXITING ? names[state] : "OTHER";
}
