#pragma once
// printf-style formatting that is safe inside a signal handler: no allocation,
// no locale, no locks. Used by the crash report, which is written after the
// program has failed and may hold any lock (the heap's included).
//
// Supported: %d %i %u %x %X %c %s %%, the flags '-' and '0', a field width and,
// for %s, a precision. Length modifiers (h, l, ll, I64, z) are accepted and
// ignored: the arguments carry their own type. An argument of the wrong kind
// (a text for %d, a number for %s) is written as "?".
#include <concepts>
#include <cstddef>
#include <cstdint>

namespace diagnostics {

struct SafeArg {
    enum class Kind { Text, Signed, Unsigned };

    SafeArg(const char* t) : kind(Kind::Text), text(t) {}
    template <std::signed_integral T>
    SafeArg(T v) : kind(Kind::Signed), s(v) {}
    template <std::unsigned_integral T>
    SafeArg(T v) : kind(Kind::Unsigned), u(v) {}

    Kind kind;
    const char* text = nullptr;
    int64_t s = 0;
    uint64_t u = 0;
};

// Formats into out, which is always terminated when capacity > 0; what does
// not fit is cut. Returns the number of characters written.
size_t SafeFormatArgs(char* out, size_t capacity, const char* format, const SafeArg* args, size_t count);

template <typename... Args>
size_t SafeFormat(char* out, size_t capacity, const char* format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return SafeFormatArgs(out, capacity, format, nullptr, 0);
    } else {
        const SafeArg list[] = {SafeArg(args)...};
        return SafeFormatArgs(out, capacity, format, list, sizeof...(Args));
    }
}

} // namespace diagnostics
