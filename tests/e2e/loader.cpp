/*
 * Opens the system's OpenXR loader by its soname, reads the version from the real file name behind
 * that link, and looks it up in a table of known behaviour. The answer is worked out on the first
 * call of system_loader and kept for the rest of the process. A version missing from the table
 * keeps its name with zero and false for the rest, and that zero makes loader_debug_utils_line
 * name the loader instead.
 */
#include "loader.h"

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <filesystem>
#include <string_view>

namespace e2e {

namespace {

struct known_loader {
    std::string_view version;
    uint32_t debug_utils_version;
    bool layer_knows_local_floor;
    bool layer_refuses_joint_velocities;
    bool layer_refuses_null_xlib_display;
    bool layer_looks_up_unenabled_functions;
    bool takes_api_1_1;
};

// The loaders the tests know, by the version in the library's file name.
constexpr std::array known_loaders = {
    known_loader{"1.0.20", 4, false, false, false, false, false},  // Debian bookworm
    known_loader{"1.1.47", 5, true, true, true, true, true},       // Debian trixie
};

// The version in the file name of the library that "libopenxr_loader.so.1"
// resolves to, as the programs under test load it: "libopenxr_loader.so.1.0.20".
std::string loaded_loader_version() {
    void* handle = dlopen("libopenxr_loader.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return "(not found: " + std::string(dlerror()) + ")";
    link_map* map = nullptr;
    std::string version = "(unknown)";
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) {
        // canonical follows the links, so a path that ends in .so.1 becomes the real file and
        // "1.0.20" is left after the prefix. On an error it returns an empty path instead of
        // throwing, the prefix test fails, and the version stays "(unknown)".
        std::error_code ignored;
        std::string file = std::filesystem::canonical(map->l_name, ignored).filename().string();
        constexpr std::string_view soname = "libopenxr_loader.so.";
        if (file.starts_with(soname)) version = file.substr(soname.size());
    }
    dlclose(handle);
    return version;
}

}  // namespace

const openxr_loader& system_loader() {
    static const openxr_loader loader = [] {
        openxr_loader found{loaded_loader_version(), 0, false, false, false, false, false};
        for (const known_loader& known : known_loaders) {
            if (found.version == known.version)
                found = {found.version,
                         known.debug_utils_version,
                         known.layer_knows_local_floor,
                         known.layer_refuses_joint_velocities,
                         known.layer_refuses_null_xlib_display,
                         known.layer_looks_up_unenabled_functions,
                         known.takes_api_1_1};
        }
        return found;
    }();
    return loader;
}

std::string loader_debug_utils_line() {
    const openxr_loader& loader = system_loader();
    if (loader.debug_utils_version == 0)
        return "XR_EXT_debug_utils of OpenXR loader " + loader.version + ", which the test harness does not know";
    return "XR_EXT_debug_utils v" + std::to_string(loader.debug_utils_version);
}

}  // namespace e2e
