/*
 * Creates one temporary folder when the first picture is saved; once the tests have run, a
 * googletest environment deletes it or, after a failure or on request, prints its path.
 */
#include "picture_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

std::string folder;  // empty until the first picture

class picture_folder_environment : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (folder.empty())
            return;
        const char* keep = std::getenv("VELMORA_KEEP_PICTURES");
        if (::testing::UnitTest::GetInstance()->Failed() || (keep != nullptr && std::string_view(keep) == "1")) {
            std::printf("The tests' pictures are kept in the root at %s\n", folder.c_str());
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// Googletest takes ownership of the object; the static initialiser registers it before main runs
// the tests.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new picture_folder_environment);

}  // namespace

std::string save_test_picture(const window_picture& picture, const std::string& name)
{
    if (folder.empty()) {
        // mkdtemp overwrites the six X's in place. On failure folder stays empty, so the next
        // picture tries again.
        std::string path = "/tmp/velmora-pictures-XXXXXX";
        if (mkdtemp(path.data()) == nullptr)
            return "";
        folder = path;
    }
    const std::string path = folder + "/" + name + ".ppm";
    if (!save_picture(picture, path))
        return "";
    return " (picture in the root at " + path + ")";
}
