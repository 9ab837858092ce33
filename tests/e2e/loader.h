// The system's OpenXR loader, which every program under test loads, and
// what it offers of its own on top of a runtime; also what the core
// validation layer of the same SDK release (Debian builds both from one
// source) checks. Both differ between releases (runtime/README.md,
// "Things the loader adds").
#pragma once

#include <cstdint>
#include <string>

namespace e2e {

struct openxr_loader {
    std::string version;           // "1.0.20", from the file name of the library
    uint32_t debug_utils_version;  // of the XR_EXT_debug_utils it appends; 0 for a loader not in the table
    // The layer knows XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR (core in OpenXR 1.1) and passes it on.
    bool layer_knows_local_floor;
    // The layer refuses xrLocateHandJointsEXT with XrHandJointVelocitiesEXT chained: it checks the
    // velocity flags of that output array, which are zero until the runtime fills them.
    bool layer_refuses_joint_velocities;
    // The layer refuses an XrGraphicsBindingOpenGLXlibKHR whose xDisplay is NULL, before the runtime.
    bool layer_refuses_null_xlib_display;
    // The layer looks up the functions of every extension it knows when the instance is made,
    // enabled or not (plane detection's among them), so the runtime sees those lookups.
    bool layer_looks_up_unenabled_functions;
    // The loader hands an application's request for OpenXR 1.1 to the runtime; 1.0.20 refuses it
    // itself with XR_ERROR_API_VERSION_UNSUPPORTED, before it loads the runtime.
    bool takes_api_1_1;
};

const openxr_loader& system_loader();

// The extension list line for the loader's XR_EXT_debug_utils ("XR_EXT_debug_utils v4"); for a loader
// not in the table a line that names it, so that the comparison that expects the line fails and says why.
std::string loader_debug_utils_line();

}  // namespace e2e
