#pragma once
// printf-style formatting that takes the program's format literals as they stand
// ("%s", "%d", "%u", "%x", "%08x", "%4x", "%.2f", "%I64d", "%c", "%%", widths and
// flags) and is type-safe: the arguments go through libfmt's printf support.
// Texts are UTF-8 std::string / const char*.
#include <string>
#include <string_view>

#include <fmt/printf.h>

namespace platform {

// Rewrites the Windows-only length prefixes ("%I64d", "%I64u", "%I64x", "%I32d",
// "%ld" is kept) into their portable spelling. Returns the input unchanged when
// there is nothing to rewrite.
std::string NormalizeFormat(std::string_view format);

bool NeedsNormalizing(std::string_view format);

} // namespace platform

// A literal whose conversions do not match its arguments is a programming error;
// it must never take a thread down, so the text comes back with a marker instead.
template <typename... Args>
std::string StrFormat(std::string_view format, const Args&... args)
{
    try {
        if (platform::NeedsNormalizing(format))
            return fmt::sprintf(platform::NormalizeFormat(format), args...);
        return fmt::sprintf(format, args...);
    } catch (const fmt::format_error&) {
        return std::string(format) + " <format error>";
    }
}
