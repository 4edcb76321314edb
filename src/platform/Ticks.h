#pragma once
// The system's clocks as the engine reads them: a 32-bit millisecond tick count
// and a high-resolution counter. Both are monotonic (never go back when the wall
// clock is set).
#include <chrono>
#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary point (boot); wraps after about 49.7 days, so
// compare tick counts only by unsigned difference.
uint32_t GetTickCount();

// The same clock without the wrap.
uint64_t GetTickCount64();

// Nanoseconds since an arbitrary point.
int64_t QueryPerformanceCounter();

// Counts per second of QueryPerformanceCounter: 1 000 000 000.
int64_t QueryPerformanceFrequency();

// Whole milliseconds left until deadline: 0 once it has passed.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline);

} // namespace platform
