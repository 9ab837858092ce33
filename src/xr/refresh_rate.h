#pragma once

#include "xr/extensions.h"

// Lists the session's display refresh rates, requests the last one listed and
// reports the current rate. Returns false after reporting a failure.
bool setup_display_refresh_rate(XrInstance instance, XrSession session, const display_refresh_rate_entry* entry);
