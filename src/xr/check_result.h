#pragma once

#include "xr/openxr_compat.h"

// Tests an OpenXR result. On failure prints the caller's message (a printf
// format with its arguments) followed by the runtime's name of the result in
// square brackets and a line end, and returns false. A message longer than
// 1086 characters is cut there; the name and the line end still follow.
// Success codes, qualified ones included, return true silently. A null
// instance, or a name the runtime cannot give, leaves the name out.
bool check_xr_result(XrInstance instance, XrResult result, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
