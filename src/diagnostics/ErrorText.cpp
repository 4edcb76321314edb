#include <cerrno>
#include <cstring>

#include "diagnostics/Log.h"

std::string GetErrorText(int code)
{
    // glibc invents "Unknown error N" for codes it has no name for; the name
    // table tells the two cases apart.
    if (code != 0 && strerrorname_np(code) == nullptr)
        return StrFormat("Unknown error: %08x (%d)", static_cast<unsigned>(code), code & 0xFFFF);
    char buffer[256];
    const char* text = strerror_r(code, buffer, sizeof buffer);
    std::string result = text != nullptr ? text : "";
    // Cut trailing line ends, should a text ever carry one.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
        result.pop_back();
    return result;
}

void LogLastError()
{
    int code = errno;
    LogTrace("Last Error: %s", GetErrorText(code));
    errno = code;
}
