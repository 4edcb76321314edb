// The system's monotonic clocks (see Ticks.h).
#include "platform/Ticks.h"

#include <time.h>

#include <algorithm>
#include <climits>

namespace platform {

namespace {

int64_t MonotonicNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and nanoseconds are combined into one count; int64_t holds this for centuries of
    // uptime.
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

uint32_t GetTickCount()
{
    // Keeping the low 32 bits of the 64-bit count is what makes this value wrap.
    return static_cast<uint32_t>(GetTickCount64());
}

uint64_t GetTickCount64()
{
    return static_cast<uint64_t>(MonotonicNanoseconds() / 1'000'000);
}

int64_t QueryPerformanceCounter()
{
    return MonotonicNanoseconds();
}

int64_t QueryPerformanceFrequency()
{
    return 1'000'000'000;
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // duration_cast truncates toward zero, so 0.9 ms left gives 0; a deadline already passed gives
    // a negative count, which is clamped to 0.
    return static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
}

} // namespace platform
