// Names of OpenXR enumerants, both ways: for xrResultToString and
// xrStructureTypeToString, for the call log, and for reading scenarios.
#pragma once

#include "xr/openxr_compat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scripted {

enum class enum_kind { result, structure_type, form_factor, view_configuration_type, blend_mode,
                       reference_space_type, session_state, action_type, eye_visibility };

// The enumerant's name, or empty when the value has none in this table.
std::string_view enum_name(enum_kind kind, int64_t value);
std::optional<int64_t> enum_value(enum_kind kind, std::string_view name);

// Always a name: XR_UNKNOWN_SUCCESS_n / XR_UNKNOWN_FAILURE_n for results the
// runtime does not know, XR_UNKNOWN_STRUCTURE_TYPE_n for structure types.
std::string result_name(XrResult result);
std::string structure_type_name(XrStructureType type);

}  // namespace scripted

namespace scripted {
// Whether a value may be an enumerant: one this runtime knows by name, or
// one from the range reserved for extensions it may not know.
bool enum_valid(enum_kind kind, int64_t value);
}  // namespace scripted
