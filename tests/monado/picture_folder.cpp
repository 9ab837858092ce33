#include "picture_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

bool make_picture_folder(picture_folder& folder, const std::string& prefix)
{
    std::string path = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(path.data()) == nullptr)
        return false;
    folder.path = path;
    return true;
}

std::string save_picture_in(const picture_folder& folder, const window_picture& picture, const std::string& name)
{
    const std::string path = folder.path + "/" + name + ".ppm";
    if (folder.path.empty() || !save_picture(picture, path))
        return "";
    return " (picture in the root at " + path + ")";
}

void close_picture_folder(picture_folder& folder, bool failed)
{
    if (folder.path.empty())
        return;
    const char* keep = std::getenv("VELMORA_KEEP_PICTURES");
    if (failed || (keep != nullptr && std::string_view(keep) == "1")) {
        std::printf("The pictures are kept in the root at %s\n", folder.path.c_str());
    } else {
        std::error_code ignored;
        std::filesystem::remove_all(folder.path, ignored);
    }
    folder.path.clear();
}
