#include "xr/check_result.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The caller's expanded message keeps at most 1086 characters; the name and
// the line end follow it whatever its length.
constexpr size_t message_capacity = 1087;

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
    char message[message_capacity];
    va_list args;
    va_start(args, format);
    if (vsnprintf(message, message_capacity, format, args) < 0)
        message[0] = '\0';
    va_end(args);
    fputs(message, stdout);
    if (have_name)
        printf(" [%s]\n", result_name);
    else
        fputs("\n", stdout);
    return false;
}
