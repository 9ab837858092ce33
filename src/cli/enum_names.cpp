/*
 * Translates between OpenXR enumerants and their names for the command line and the log. The three
 * tables feed shared templates that look up a value or print the choices, and the public functions
 * only pick the table. The closing entry of a table doubles as the answer for an unknown name, so
 * it has to stay last.
 */
#include "cli/enum_names.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

template <typename Enum>
struct enum_entry {
    const char* name;
    Enum value;
};

// Each table is in the headers' declaration order and ends with _MAX_ENUM.
constexpr std::array<enum_entry<XrEnvironmentBlendMode>, 4> blend_modes{{
    {"XR_ENVIRONMENT_BLEND_MODE_OPAQUE", XR_ENVIRONMENT_BLEND_MODE_OPAQUE},
    {"XR_ENVIRONMENT_BLEND_MODE_ADDITIVE", XR_ENVIRONMENT_BLEND_MODE_ADDITIVE},
    {"XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND", XR_ENVIRONMENT_BLEND_MODE_ALPHA_BLEND},
    {"XR_ENVIRONMENT_BLEND_MODE_MAX_ENUM", XR_ENVIRONMENT_BLEND_MODE_MAX_ENUM},
}};

constexpr std::array<enum_entry<XrFormFactor>, 3> form_factors{{
    {"XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY", XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY},
    {"XR_FORM_FACTOR_HANDHELD_DISPLAY", XR_FORM_FACTOR_HANDHELD_DISPLAY},
    {"XR_FORM_FACTOR_MAX_ENUM", XR_FORM_FACTOR_MAX_ENUM},
}};

constexpr std::array<enum_entry<XrReferenceSpaceType>, 8> reference_space_types{{
    {"XR_REFERENCE_SPACE_TYPE_VIEW", XR_REFERENCE_SPACE_TYPE_VIEW},
    {"XR_REFERENCE_SPACE_TYPE_LOCAL", XR_REFERENCE_SPACE_TYPE_LOCAL},
    {"XR_REFERENCE_SPACE_TYPE_STAGE", XR_REFERENCE_SPACE_TYPE_STAGE},
    {"XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR", XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR},
    {"XR_REFERENCE_SPACE_TYPE_UNBOUNDED_MSFT", XR_REFERENCE_SPACE_TYPE_UNBOUNDED_MSFT},
    {"XR_REFERENCE_SPACE_TYPE_COMBINED_EYE_VARJO", XR_REFERENCE_SPACE_TYPE_COMBINED_EYE_VARJO},
    {"XR_REFERENCE_SPACE_TYPE_LOCALIZATION_MAP_ML", XR_REFERENCE_SPACE_TYPE_LOCALIZATION_MAP_ML},
    {"XR_REFERENCE_SPACE_TYPE_MAX_ENUM", XR_REFERENCE_SPACE_TYPE_MAX_ENUM},
}};

// An unknown name is not an error here: it yields the _MAX_ENUM value, which
// the runtime refuses later.
template <typename Enum, size_t N>
Enum value_from_name(const std::array<enum_entry<Enum>, N>& table, const char* name)
{
    // The match is exact and case-sensitive, and the full name is needed: "OPAQUE" alone is
    // unknown.
    for (const auto& entry : table) {
        if (strcmp(entry.name, name) == 0)
            return entry.value;
    }
    return table.back().value;
}

// The closing _MAX_ENUM entry is no choice a user would make.
template <typename Enum, size_t N>
void print_names(const std::array<enum_entry<Enum>, N>& table)
{
    // Stops one short of the end: form_factors has three entries and prints two. Writing i + 1 < N
    // instead of i < N - 1 avoids unsigned wrap-around for an empty table.
    for (size_t i = 0; i + 1 < N; ++i)
        printf("\t\t%s\n", table[i].name);
}

}  // namespace

XrEnvironmentBlendMode blend_mode_from_name(const char* name)
{
    return value_from_name(blend_modes, name);
}

XrFormFactor form_factor_from_name(const char* name)
{
    return value_from_name(form_factors, name);
}

XrReferenceSpaceType reference_space_type_from_name(const char* name)
{
    return value_from_name(reference_space_types, name);
}

void print_blend_mode_names()
{
    print_names(blend_modes);
}

void print_form_factor_names()
{
    print_names(form_factors);
}

void print_reference_space_type_names()
{
    print_names(reference_space_types);
}

const char* blend_mode_name(int32_t mode)
{
    for (const auto& entry : blend_modes) {
        // The enumerant is converted to an integer, not the other way round, so any value can be
        // compared. The closing entry takes part too, so a mode that came from an unknown -b name
        // is printed as XR_ENVIRONMENT_BLEND_MODE_MAX_ENUM and not as "Unknown".
        if (static_cast<int32_t>(entry.value) == mode)
            return entry.name;
    }
    return "Unknown";
}
