/*
 * Exercises the table of OpenXR extensions that an app_state carries: its initial contents,
 * matching entries against a runtime's list, finding them by name, and the depth query. The
 * Registry fixture builds a new table for each test and frees it afterwards, so a supported flag
 * set in one test does not reach another. Lists of offered extensions are made up with offered(),
 * so no runtime is asked.
 */
#include "app/app_state.h"
#include "xr/extensions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Makes one item of a runtime's extension list. The copy stops one short of the array size and the
// initializer zeroes the fields it does not name, so the name always ends in a null character.
XrExtensionProperties offered(const char* name, uint32_t version)
{
    XrExtensionProperties properties{.type = XR_TYPE_EXTENSION_PROPERTIES, .extensionVersion = version};
    strncpy(properties.extensionName, name, XR_MAX_EXTENSION_NAME_SIZE - 1);
    return properties;
}

class Registry : public testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the entries are created, since assigning the whole record afterwards
        // would overwrite app.extensions.
        app = default_app_state();
        ASSERT_TRUE(create_extension_entries(&app));
    }
    void TearDown() override { free_extension_entries(&app); }

    app_state app;
};

TEST_F(Registry, EntriesStandInRegistryOrderUnsupported)
{
    const std::vector<std::string> names = {
        "XR_KHR_opengl_enable",   "XR_EXT_hand_tracking",    "XR_KHR_composition_layer_depth",
        "XR_FB_display_refresh_rate", "XR_EXT_plane_detection", "XR_EXT_hand_interaction",
        "XR_EXT_user_presence",   "XR_MNDX_xdev_space",      "INVALID_EXTENSION"};
    // Only the extensions with functions to fetch have a loader.
    const std::vector<bool> loaders = {true, true, false, true, true, false, false, true, false};
    // Both lists above are indexed up to extension_count, so a new registry entry needs a name and
    // a loader flag at the same position.
    for (int i = 0; i < extension_count; i++) {
        EXPECT_EQ(app.extensions[i]->name, names[i]);
        EXPECT_FALSE(app.extensions[i]->supported);
        EXPECT_EQ(app.extensions[i]->version, 0u);
        EXPECT_EQ(app.extensions[i]->load_functions != nullptr, loaders[i]) << names[i];
    }
    EXPECT_EQ(find_xdev_space(app.extensions)->devices, nullptr);
    EXPECT_EQ(find_xdev_space(app.extensions)->generation, 0u);
    EXPECT_FALSE(find_hand_tracking(app.extensions)->system_supported);
}

TEST_F(Registry, MatchTakesTheFirstListingOfAName)
{
    extension_entry* entry = find_extension(app.extensions, "XR_EXT_hand_tracking");
    // The name is listed twice, as version 4 and then 2. A search that went on after the first
    // match would leave version 2.
    std::vector<XrExtensionProperties> list = {offered("XR_KHR_opengl_enable", 10), offered("XR_EXT_hand_tracking", 4),
                                               offered("XR_EXT_hand_tracking", 2)};
    EXPECT_TRUE(match_extension(entry, list.data(), static_cast<uint32_t>(list.size())));
    EXPECT_TRUE(entry->supported);
    EXPECT_EQ(entry->version, 4u);
}

TEST_F(Registry, MatchNeedsTheWholeNameInItsCase)
{
    extension_entry* entry = find_extension(app.extensions, "XR_EXT_hand_tracking");
    // Wrong case, one character short and one character long: comparing only a prefix, or ignoring
    // case, would accept one of them.
    std::vector<XrExtensionProperties> list = {offered("xr_ext_hand_tracking", 4), offered("XR_EXT_hand_trackin", 4),
                                               offered("XR_EXT_hand_tracking2", 4)};
    EXPECT_FALSE(match_extension(entry, list.data(), static_cast<uint32_t>(list.size())));
    // An empty list with a null pointer is simply no match, and the entry stays as it was created.
    EXPECT_FALSE(match_extension(entry, nullptr, 0));
    EXPECT_FALSE(entry->supported);
    EXPECT_EQ(entry->version, 0u);
}

TEST_F(Registry, FindComparesWholeNames)
{
    // A separate copy of the text has its own address, so the search must compare characters, not
    // pointers. Index 7 is the entry's place in the registry order checked above.
    std::string copy = "XR_MNDX_xdev_space";
    EXPECT_EQ(find_extension(app.extensions, copy.c_str()), app.extensions[7]);
    EXPECT_EQ(find_extension(app.extensions, "XR_KHR_vulkan_enable"), nullptr);
    EXPECT_EQ(find_extension(app.extensions, "XR_MNDX_XDEV_SPACE"), nullptr);
}

TEST_F(Registry, DepthIsInUseExactlyWhileItsEntryIsSupported)
{
    EXPECT_FALSE(depth_in_use(app.extensions));
    // Sets the flag directly instead of matching a list, so the query is shown to depend on this
    // entry alone.
    find_composition_layer_depth(app.extensions)->supported = true;
    EXPECT_TRUE(depth_in_use(app.extensions));
}

}  // namespace
