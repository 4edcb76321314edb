#pragma once
// Time texts of the log: the elapsed-time prefix of every line and of the scope
// timers, and the local date and time of the start and stop lines.
#include <cstddef>
#include <cstdint>
#include <string>

namespace diagnostics {

// The log's performance counter: the monotonic clock in nanoseconds.
constexpr int64_t kCounterFrequency = 1'000'000'000;
int64_t ReadCounter();

} // namespace diagnostics

// Writes "%02d:%02d:%02d.%03d'%03d" (hours, minutes, seconds, milliseconds,
// microseconds; hours may have more than two digits) for a counter interval at
// the given frequency into buffer (always terminated when capacity > 0) and
// returns the number of characters written. A frequency of 0 or a negative
// interval reads as no time at all. The computation does not overflow for any
// interval (a nanosecond counter runs past 2^64 / 10^6 after five hours).
size_t FormatElapsedTime(int64_t interval, char* buffer, size_t capacity,
                         int64_t frequency = diagnostics::kCounterFrequency);
std::string FormatElapsedTime(int64_t interval, int64_t frequency = diagnostics::kCounterFrequency);

// "%d.%m.%Y %H:%M:%S" in local time; empty when the time cannot be converted.
std::string FormatDateTime(int64_t secondsSinceEpoch);
