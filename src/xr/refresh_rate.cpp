/*
 * Asks the runtime for its display refresh rates, requests one of them and then reads back the
 * rate in effect. The setup function owns the list that read_runtime_array allocates, and the
 * helper only borrows it. All runtime calls go through function pointers in the entry, so these
 * must be loaded first.
 */
#include "xr/refresh_rate.h"

#include "xr/check_result.h"
#include "xr/runtime_array.h"

#include <cstdio>
#include <cstdlib>

namespace {

// No rates listed: no list at all, and nothing to request.
constexpr runtime_array_site refresh_rate_list{.count_failure = "failed to enumerate refresh rate count",
                                               .fill_failure = "failed to enumerate refresh rates",
                                               .what = "refresh rates",
                                               .fills_empty = false};

// Lists the rates and requests the last one the runtime reported.
bool request_last_refresh_rate(XrInstance instance, XrSession session, const display_refresh_rate_entry* entry,
                               const float* rates, uint32_t count)
{
    printf("Supported refresh rates:\n");
    for (uint32_t i = 0; i < count; i++)
        printf("\t%f Hz\n", rates[i]);

    // A second enumeration that reports no rates leaves nothing to request.
    if (count == 0)
        return true;
    // Chosen by position, not by value: with 72, 90 and 120 listed, count is 3 and rates[2], 120,
    // is requested.
    float rate = rates[count - 1];
    printf("Requesting refresh rate %f\n", rate);
    XrResult result = entry->xrRequestDisplayRefreshRateFB(session, rate);
    return check_xr_result(instance, result, "failed to request refresh rate %f", rate);
}

} // namespace

bool setup_display_refresh_rate(XrInstance instance, XrSession session, const display_refresh_rate_entry* entry)
{
    float* rates = nullptr;
    uint32_t count = 0;
    XrResult result = read_runtime_array(instance, refresh_rate_list, &rates, &count,
                                         entry->xrEnumerateDisplayRefreshRatesFB, session);
    if (XR_FAILED(result))
        return false;
    // A null list means the runtime reported no rates. That counts as success, and the current
    // rate is still read below.
    bool requested = rates == nullptr || request_last_refresh_rate(instance, session, entry, rates, count);
    // Freed before the outcome is tested, so both paths release the list.
    free(rates);
    if (!requested)
        return false;

    float current_rate = 0.0f;
    result = entry->xrGetDisplayRefreshRateFB(session, &current_rate);
    if (!check_xr_result(instance, result, "failed to get refresh rate"))
        return false;
    printf("Current refresh rate: %f Hz\n", current_rate);
    return true;
}
