/*
 * Translates OpenXR enumerants between number and name by linear search through constant tables.
 * For each kind, tables() pairs a list expanded from the reflection header with a hand-written
 * one, which may be empty; enum_name and enum_value walk that pair in the same order, and the
 * first match wins. result_name, structure_type_name and enum_valid build on enum_name and treat
 * its empty answer as "unknown". Nothing here changes after compilation, so the functions can be
 * called in any order.
 */
#include "names.h"

#include <openxr/openxr_reflection.h>

#include <array>
#include <span>

namespace scripted {
namespace {

struct named_value {
    std::string_view name;
    int64_t value;
};

// The reflection lists call this once per enumerant. The # turns the identifier into its string
// and the trailing comma separates the array elements: (XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY, 1)
// becomes named_value{"XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY", 1}, in form_factors.
#define SCRIPTED_NAMED_VALUE(name, value) named_value{#name, value},

// Values that arrived after the 1.0.20 headers; the rest come from the
// headers' reflection lists.
constexpr named_value later_structure_types[] = {
    {"XR_TYPE_EVENT_DATA_USER_PRESENCE_CHANGED_EXT", 1000470000},
    {"XR_TYPE_SYSTEM_USER_PRESENCE_PROPERTIES_EXT", 1000470001},
    {"XR_TYPE_SYSTEM_XDEV_SPACE_PROPERTIES_MNDX", 1000444001},
    {"XR_TYPE_CREATE_XDEV_LIST_INFO_MNDX", 1000444002},
    {"XR_TYPE_GET_XDEV_INFO_MNDX", 1000444003},
    {"XR_TYPE_XDEV_PROPERTIES_MNDX", 1000444004},
    {"XR_TYPE_CREATE_XDEV_SPACE_INFO_MNDX", 1000444005},
    {"XR_TYPE_SPACES_LOCATE_INFO", 1000471000},
    {"XR_TYPE_SPACE_LOCATIONS", 1000471001},
    {"XR_TYPE_SPACE_VELOCITIES", 1000471002},
    {"XR_TYPE_PLANE_DETECTOR_CREATE_INFO_EXT", 1000429001},
    {"XR_TYPE_PLANE_DETECTOR_BEGIN_INFO_EXT", 1000429002},
    {"XR_TYPE_PLANE_DETECTOR_GET_INFO_EXT", 1000429003},
    {"XR_TYPE_PLANE_DETECTOR_LOCATIONS_EXT", 1000429004},
    {"XR_TYPE_PLANE_DETECTOR_LOCATION_EXT", 1000429005},
    {"XR_TYPE_PLANE_DETECTOR_POLYGON_BUFFER_EXT", 1000429006},
    {"XR_TYPE_SYSTEM_PLANE_DETECTION_PROPERTIES_EXT", 1000429007},
};
constexpr named_value later_reference_space_types[] = {
    {"XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR", 1000426000},
    {"XR_REFERENCE_SPACE_TYPE_LOCALIZATION_MAP_ML", 1000139000},
};
constexpr named_value later_results[] = {
    {"XR_ERROR_EXTENSION_DEPENDENCY_NOT_ENABLED", -1000710001},
    {"XR_ERROR_PERMISSION_INSUFFICIENT", -1000710000},
    {"XR_ERROR_SPACE_NOT_LOCATABLE_EXT", -1000429000},
    {"XR_ERROR_PLANE_DETECTION_PERMISSION_DENIED_EXT", -1000429001},
};

// A further enum_kind needs an array here and a case in tables().
constexpr named_value results[] = {XR_LIST_ENUM_XrResult(SCRIPTED_NAMED_VALUE)};
constexpr named_value structure_types[] = {XR_LIST_ENUM_XrStructureType(SCRIPTED_NAMED_VALUE)};
constexpr named_value form_factors[] = {XR_LIST_ENUM_XrFormFactor(SCRIPTED_NAMED_VALUE)};
constexpr named_value view_configuration_types[] = {XR_LIST_ENUM_XrViewConfigurationType(SCRIPTED_NAMED_VALUE)};
constexpr named_value blend_modes[] = {XR_LIST_ENUM_XrEnvironmentBlendMode(SCRIPTED_NAMED_VALUE)};
constexpr named_value reference_space_types[] = {XR_LIST_ENUM_XrReferenceSpaceType(SCRIPTED_NAMED_VALUE)};
constexpr named_value session_states[] = {XR_LIST_ENUM_XrSessionState(SCRIPTED_NAMED_VALUE)};
constexpr named_value action_types[] = {XR_LIST_ENUM_XrActionType(SCRIPTED_NAMED_VALUE)};
constexpr named_value eye_visibilities[] = {XR_LIST_ENUM_XrEyeVisibility(SCRIPTED_NAMED_VALUE)};

// Both spans view arrays of static lifetime, so a pair can be returned and copied freely without
// dangling.
struct table_pair {
    std::span<const named_value> main;
    std::span<const named_value> later;
};

// The switch has no default, which lets a compiler warn about a kind without a case. Such a kind
// falls through to two empty spans, so lookups find nothing instead of failing.
table_pair tables(enum_kind kind) {
    switch (kind) {
        case enum_kind::result: return {results, later_results};
        case enum_kind::structure_type: return {structure_types, later_structure_types};
        case enum_kind::form_factor: return {form_factors, {}};
        case enum_kind::view_configuration_type: return {view_configuration_types, {}};
        case enum_kind::blend_mode: return {blend_modes, {}};
        case enum_kind::reference_space_type: return {reference_space_types, later_reference_space_types};
        case enum_kind::session_state: return {session_states, {}};
        case enum_kind::action_type: return {action_types, {}};
        case enum_kind::eye_visibility: return {eye_visibilities, {}};
    }
    return {};
}

// The headers' lists end in a placeholder of value 0x7FFFFFFF that only fixes the enum's size and
// is no real enumerant.
bool is_max_enum(std::string_view name) { return name.ends_with("_MAX_ENUM"); }

}  // namespace

std::string_view enum_name(enum_kind kind, int64_t value) {
    auto [main, later] = tables(kind);
    for (auto list : {main, later}) {
        for (const auto& entry : list) {
            // Skipping the placeholder keeps 0x7FFFFFFF nameless, and so invalid for enum_valid.
            // Where several names share a value, the one listed first is returned.
            if (entry.value == value && !is_max_enum(entry.name)) return entry.name;
        }
    }
    return {};
}

// Needs the full name in its exact case. An optional is returned because 0 is a real value, such
// as XR_SUCCESS, and could not also mean "not found". Unlike enum_name, this does not skip the
// _MAX_ENUM names.
std::optional<int64_t> enum_value(enum_kind kind, std::string_view name) {
    auto [main, later] = tables(kind);
    for (auto list : {main, later}) {
        for (const auto& entry : list) {
            if (entry.name == name) return entry.value;
        }
    }
    return std::nullopt;
}

// The number keeps its sign: an unknown -5000 gives "XR_UNKNOWN_FAILURE_-5000", an unknown 5000
// gives "XR_UNKNOWN_SUCCESS_5000".
std::string result_name(XrResult result) {
    if (auto name = enum_name(enum_kind::result, result); !name.empty()) return std::string(name);
    return (result < 0 ? "XR_UNKNOWN_FAILURE_" : "XR_UNKNOWN_SUCCESS_") + std::to_string(result);
}

std::string structure_type_name(XrStructureType type) {
    if (auto name = enum_name(enum_kind::structure_type, type); !name.empty()) return std::string(name);
    return "XR_UNKNOWN_STRUCTURE_TYPE_" + std::to_string(type);
}

}  // namespace scripted

namespace scripted {
// The upper bound leaves out the 0x7FFFFFFF placeholder. A form factor of 12 is refused, having no
// name and lying below the range, while an unnamed 1000999999 passes. Negative values pass only by
// name.
bool enum_valid(enum_kind kind, int64_t value) {
    return !enum_name(kind, value).empty() || (value >= 1000000000 && value < 0x7FFFFFFF);
}
}  // namespace scripted
