#pragma once

#include "xr/openxr_compat.h"

// Reports of what the runtime offers, printed during start-up.
void print_system_properties(const XrSystemProperties* properties);
void print_view_configurations(XrInstance instance, XrSystemId system_id);
void print_view_configuration_views(uint32_t view_count, const XrViewConfigurationView* views);
bool check_gl_version_requirement(const XrGraphicsRequirementsOpenGLKHR* requirements);
void print_reference_spaces(XrInstance instance, XrSession session);
