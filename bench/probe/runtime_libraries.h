#pragma once

// The C and C++ runtime libraries. Their code works on behalf of its caller
// (strdup and fopen allocate for it, memcpy copies for it), so the figures
// count it to whoever called it.

#include <cstring>

namespace probe {

inline constexpr const char* runtime_libraries[] = {"/libc.so", "/libstdc++.so", "/libm.so", "/libgcc_s.so",
                                                    "/ld-linux"};

inline bool is_runtime_library(const char* path)
{
    for (const char* library : runtime_libraries) {
        if (std::strstr(path, library) != nullptr)
            return true;
    }
    return false;
}

}  // namespace probe
