#include "xr/refresh_rate.h"

#include "xr/check_result.h"
#include "xr/runtime_array.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Lists the rates and requests the last one the runtime reported.
bool request_last_refresh_rate(XrInstance instance, XrSession session, const display_refresh_rate_entry* entry,
                               uint32_t capacity)
{
    auto* rates = allocate_array<float>(capacity, "refresh rates");
    if (rates == nullptr)
        return false;
    uint32_t count = 0;
    XrResult result = entry->xrEnumerateDisplayRefreshRatesFB(session, capacity, &count, rates);
    if (!check_xr_result(instance, result, "failed to enumerate refresh rates")) {
        free(rates);
        return false;
    }
    count = std::min(count, capacity);

    printf("Supported refresh rates:\n");
    for (uint32_t i = 0; i < count; i++)
        printf("\t%f Hz\n", rates[i]);

    // A second enumeration that reports no rates leaves nothing to request.
    bool requested = true;
    if (count > 0) {
        float rate = rates[count - 1];
        printf("Requesting refresh rate %f\n", rate);
        result = entry->xrRequestDisplayRefreshRateFB(session, rate);
        requested = check_xr_result(instance, result, "failed to request refresh rate %f", rate);
    }
    free(rates);
    return requested;
}

} // namespace

bool setup_display_refresh_rate(XrInstance instance, XrSession session, const display_refresh_rate_entry* entry)
{
    uint32_t count = 0;
    XrResult result = entry->xrEnumerateDisplayRefreshRatesFB(session, 0, &count, nullptr);
    if (!check_xr_result(instance, result, "failed to enumerate refresh rate count"))
        return false;
    if (count > 0 && !request_last_refresh_rate(instance, session, entry, count))
        return false;

    float current_rate = 0.0f;
    result = entry->xrGetDisplayRefreshRateFB(session, &current_rate);
    if (!check_xr_result(instance, result, "failed to get refresh rate"))
        return false;
    printf("Current refresh rate: %f Hz\n", current_rate);
    return true;
}
