// Finds the places in Velmora's sources where an OpenXR function is used:
// called directly, called through a registry pointer, or named as a value
// (handed to a helper that calls it, or fetched by name).
#pragma once

#include <compare>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace call_sites {

struct call_site {
    std::string function;  // "xrWaitFrame"
    std::string file;      // below the source root: "app/frame.cpp"
    std::string caller;    // the function whose body holds it; "#define NAME" in a macro; "" at file scope
    int nth = 1;           // which use of `function` within `caller`, from 1: the calls of a two-call pair

    auto operator<=>(const call_site&) const = default;
};

// "xrWaitFrame in wait_frame (app/frame.cpp)", with "#2" for a second use.
std::string describe(const call_site& site);

// The uses in one file's text, in the order they appear. Comments, string
// and character literals are skipped; a member that is only read (not
// called) is not a use. A function named in the arguments of
// read_runtime_array, which calls it for the count and again to fill, is two
// uses, a registry pointer read there too.
std::vector<call_site> scan_source(std::string_view text, const std::string& file);

// The uses in every *.cpp file below `root`, ordered by file.
std::vector<call_site> scan_tree(const std::filesystem::path& root);

}  // namespace call_sites
