#include "xr/check_result.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Room for the built line: at most 1086 characters and the terminating zero.
constexpr size_t line_capacity = 1088;
constexpr size_t line_limit = 1087;

} // namespace

bool check_xr_result(XrInstance instance, XrResult result, const char* format, ...)
{
    if (XR_SUCCEEDED(result))
        return true;

    char result_name[XR_MAX_RESULT_STRING_SIZE] = {};
    bool have_name = instance != XR_NULL_HANDLE && XR_SUCCEEDED(xrResultToString(instance, result, result_name));
    // The runtime's name is not guaranteed to be terminated within the buffer.
    result_name[XR_MAX_RESULT_STRING_SIZE - 1] = '\0';

    // The caller's message is formatted first and the name appended as data,
    // so a name holding '%' is never read as a conversion.
    char line[line_capacity];
    va_list args;
    va_start(args, format);
    int message_length = vsnprintf(line, line_limit, format, args);
    va_end(args);
    if (message_length < 0)
        line[0] = '\0';
    size_t used = message_length < 0 ? 0 : static_cast<size_t>(message_length);
    if (used < line_limit - 1) {
        if (have_name)
            snprintf(line + used, line_limit - used, " [%s]\n", result_name);
        else
            snprintf(line + used, line_limit - used, "\n");
    }
    fputs(line, stdout);
    return false;
}
