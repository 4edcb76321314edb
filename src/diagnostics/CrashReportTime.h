#pragma once
// Times in the crash report: "%d/%d/%d %02d:%02d:%02d" (month/day/year) in
// local time with the seconds rounded down to an even number. Local time needs
// the time zone, which a signal handler cannot ask for; the offset from UTC is
// therefore taken once at start-up and applied by hand.
#include <cstddef>
#include <cstdint>

namespace diagnostics {

// The current offset of local time from UTC in seconds (east positive).
// Normal context only.
long LocalUtcOffset();

// Signal-safe. Returns the number of characters written.
size_t FormatReportTime(int64_t unixSeconds, long utcOffset, char* out, size_t capacity);

} // namespace diagnostics
