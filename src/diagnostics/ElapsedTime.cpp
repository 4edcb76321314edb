/*
 * Turns steady-clock readings into the log's time texts. ReadCounter gives nanoseconds, and
 * FormatElapsedTime splits the difference of two readings at a given frequency into hours,
 * minutes, seconds, milliseconds and microseconds. The string overload wraps the buffer version
 * with a 64-byte buffer, and FormatDateTime prints seconds since the epoch in local time.
 */
#include "diagnostics/ElapsedTime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace diagnostics {

// The steady clock's epoch is unspecified, so only the difference of two readings has a meaning.
int64_t ReadCounter()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace diagnostics

size_t FormatElapsedTime(int64_t interval, char* buffer, size_t capacity, int64_t frequency)
{
    if (buffer == nullptr || capacity == 0)
        return 0;
    uint64_t micro = 0;
    if (frequency > 0 && interval > 0) {
        // The 128-bit product keeps interval * 10^6 from overflowing. 3723004005000 ns at 10^9
        // gives 3723004005 µs, which prints as "01:02:03.004'005".
        auto wide = static_cast<unsigned __int128>(interval) * 1'000'000u / static_cast<uint64_t>(frequency);
        micro = static_cast<uint64_t>(wide);
    }
    uint64_t hours = micro / 3'600'000'000u;
    uint64_t r1 = micro % 3'600'000'000u;
    uint64_t minutes = r1 / 60'000'000u;
    uint64_t r2 = r1 % 60'000'000u;
    uint64_t seconds = r2 / 1'000'000u;
    uint64_t r3 = r2 % 1'000'000u;
    int n = std::snprintf(buffer, capacity, "%02llu:%02llu:%02llu.%03llu'%03llu",
                          static_cast<unsigned long long>(hours), static_cast<unsigned long long>(minutes),
                          static_cast<unsigned long long>(seconds), static_cast<unsigned long long>(r3 / 1000),
                          static_cast<unsigned long long>(r3 % 1000));
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // snprintf returns the length it would have written. When the text was cut, the count is
    // capped at capacity - 1, the characters actually in buffer.
    return static_cast<size_t>(n) < capacity ? static_cast<size_t>(n) : capacity - 1;
}

std::string FormatElapsedTime(int64_t interval, int64_t frequency)
{
    char buffer[64];
    size_t n = FormatElapsedTime(interval, buffer, sizeof buffer, frequency);
    return std::string(buffer, n);
}

std::string FormatDateTime(int64_t secondsSinceEpoch)
{
    auto t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local {};
    // localtime_r fails when the time cannot be represented, for instance a year out of range, and
    // the result is then empty.
    if (localtime_r(&t, &local) == nullptr)
        return {};
    char buffer[64];
    // strftime returns 0 when the text does not fit, which also yields an empty string.
    size_t n = std::strftime(buffer, sizeof buffer, "%d.%m.%Y %H:%M:%S", &local);
    return std::string(buffer, n);
}
