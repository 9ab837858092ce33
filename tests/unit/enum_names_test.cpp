/*
 * Checks the conversions between OpenXR enum names and values, in both directions, and the printed
 * lists of names. Lookups by name are run over tables of name_case, where valid names sit beside
 * near misses that must give the MAX_ENUM value. The print functions write to standard output, so
 * each one is captured and compared as a whole text. The last test goes from value to name, where
 * values without a name give "Unknown".
 */
#include "cli/enum_names.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// The largest 32-bit int, which OpenXR gives to its _MAX_ENUM enumerators. The lookups return it
// for an unknown name, so looking up a _MAX_ENUM name gives the same answer as a failure.
constexpr int max_enum = 2147483647;

struct name_case {
    const char* name;
    int expected;
};

TEST(EnumNames, BlendModeFromName)
{
    // The near misses each break one shortcut: ignoring case, trimming a trailing space, accepting
    // a prefix, reading a number, or accepting a name from another enum.
    const name_case cases[] = {
        {"XR_ENVIRONMENT_BLEND_MODE_OPAQUE", 1},
        {"XR_ENVIRONMENT_BLEND_MODE_ADDITIVE", 2},
        {"XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND", 3},
        {"XR_ENVIRONMENT_BLEND_MODE_MAX_ENUM", max_enum},
        {"", max_enum},
        {"xr_environment_blend_mode_opaque", max_enum},
        {"XR_ENVIRONMENT_BLEND_MODE_OPAQUE ", max_enum},
        {"XR_ENVIRONMENT_BLEND_MODE_OPAQU", max_enum},
        {"1", max_enum},
        {"XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY", max_enum},
    };
    for (const auto& c : cases)
        EXPECT_EQ(blend_mode_from_name(c.name), c.expected) << '"' << c.name << '"';
}

TEST(EnumNames, FormFactorFromName)
{
    // XR_FORM_FACTOR_HANDHELD is the start of a valid name and must still fail, as must a valid
    // blend mode name.
    const name_case cases[] = {
        {"XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY", 1},
        {"XR_FORM_FACTOR_HANDHELD_DISPLAY", 2},
        {"XR_FORM_FACTOR_MAX_ENUM", max_enum},
        {"XR_FORM_FACTOR_HANDHELD", max_enum},
        {"XR_ENVIRONMENT_BLEND_MODE_OPAQUE", max_enum},
        {"2", max_enum},
    };
    for (const auto& c : cases)
        EXPECT_EQ(form_factor_from_name(c.name), c.expected) << '"' << c.name << '"';
}

TEST(EnumNames, ReferenceSpaceTypeFromName)
{
    // The values jump from 3 to above 1000000000, so a name's place in the list does not give its
    // value. The _EXT spelling of LOCAL_FLOOR is an alias in the OpenXR header, but the lookup
    // does not accept it.
    const name_case cases[] = {
        {"XR_REFERENCE_SPACE_TYPE_VIEW", 1},
        {"XR_REFERENCE_SPACE_TYPE_LOCAL", 2},
        {"XR_REFERENCE_SPACE_TYPE_STAGE", 3},
        {"XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR", 1000426000},
        {"XR_REFERENCE_SPACE_TYPE_UNBOUNDED_MSFT", 1000038000},
        {"XR_REFERENCE_SPACE_TYPE_COMBINED_EYE_VARJO", 1000121000},
        {"XR_REFERENCE_SPACE_TYPE_LOCALIZATION_MAP_ML", 1000139000},
        {"XR_REFERENCE_SPACE_TYPE_MAX_ENUM", max_enum},
        {"XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR_EXT", max_enum},
        {"XR_REFERENCE_SPACE_TYPE_UNBOUNDED", max_enum},
        {"XR_REFERENCE_SPACE_TYPE_stage", max_enum},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reference_space_type_from_name(c.name), c.expected) << '"' << c.name << '"';
}

// The print functions take no arguments and return nothing, so one plain function pointer type
// serves all three. The name only labels a failure.
struct print_case {
    const char* name;
    void (*print)();
    const char* expected;
};

// Header order, not numeric order, and no _MAX_ENUM line.
TEST(EnumNames, PrintNames)
{
    // Every name follows two tabs and ends its own line. The order shows in the last list, where
    // LOCAL_FLOOR (1000426000) comes before UNBOUNDED_MSFT (1000038000), so sorting by value would
    // fail.
    const print_case cases[] = {
        {"form factors", print_form_factor_names,
         "\t\tXR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY\n"
         "\t\tXR_FORM_FACTOR_HANDHELD_DISPLAY\n"},
        {"blend modes", print_blend_mode_names,
         "\t\tXR_ENVIRONMENT_BLEND_MODE_OPAQUE\n"
         "\t\tXR_ENVIRONMENT_BLEND_MODE_ADDITIVE\n"
         "\t\tXR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND\n"},
        {"reference space types", print_reference_space_type_names,
         "\t\tXR_REFERENCE_SPACE_TYPE_VIEW\n"
         "\t\tXR_REFERENCE_SPACE_TYPE_LOCAL\n"
         "\t\tXR_REFERENCE_SPACE_TYPE_STAGE\n"
         "\t\tXR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR\n"
         "\t\tXR_REFERENCE_SPACE_TYPE_UNBOUNDED_MSFT\n"
         "\t\tXR_REFERENCE_SPACE_TYPE_COMBINED_EYE_VARJO\n"
         "\t\tXR_REFERENCE_SPACE_TYPE_LOCALIZATION_MAP_ML\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Capture starts and ends within each case, so one list's output cannot run into the next
        // comparison.
        testing::internal::CaptureStdout();
        c.print();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    }
}

TEST(EnumNames, BlendModeName)
{
    // Unlike the printed list, this direction does name the MAX_ENUM value. The unknown values lie
    // just below and above the valid range, below zero, and far up between 3 and MAX_ENUM.
    const std::pair<int, std::string> cases[] = {
        {1, "XR_ENVIRONMENT_BLEND_MODE_OPAQUE"},
        {2, "XR_ENVIRONMENT_BLEND_MODE_ADDITIVE"},
        {3, "XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND"},
        {max_enum, "XR_ENVIRONMENT_BLEND_MODE_MAX_ENUM"},
        {0, "Unknown"},
        {4, "Unknown"},
        {-1, "Unknown"},
        {1000000000, "Unknown"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(blend_mode_name(static_cast<XrEnvironmentBlendMode>(value)), expected) << value;
}

}  // namespace
