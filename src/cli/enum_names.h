#pragma once

#include "xr/openxr_compat.h"

// Name tables of the enumerations that options accept. Unknown names yield
// the enumeration's _MAX_ENUM value.
XrEnvironmentBlendMode blend_mode_from_name(const char* name);
XrFormFactor form_factor_from_name(const char* name);
XrReferenceSpaceType reference_space_type_from_name(const char* name);

void print_blend_mode_names();
void print_form_factor_names();
void print_reference_space_type_names();

// "Unknown" for any value not in the table. An integer, since runtimes may
// return values that no enumerant has.
const char* blend_mode_name(int32_t mode);
