#include "platform/Ticks.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace platform;

TEST(TicksTest, CountersShareOneMonotonicClock)
{
    EXPECT_EQ(QueryPerformanceFrequency(), 1'000'000'000);

    const int64_t qpc0 = QueryPerformanceCounter();
    const uint64_t tick64 = GetTickCount64();
    const uint32_t tick = GetTickCount();
    // The 32-bit count is the low half of the 64-bit one, both read from the
    // performance counter's clock.
    EXPECT_LE(static_cast<uint32_t>(tick - static_cast<uint32_t>(tick64)), 2u);
    EXPECT_LE(static_cast<uint64_t>(qpc0 / 1'000'000), tick64);
    EXPECT_LE(tick64 - static_cast<uint64_t>(qpc0 / 1'000'000), 2u);

    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int64_t qpc1 = QueryPerformanceCounter();
    const uint32_t elapsedTicks = GetTickCount() - tick; // unsigned difference survives the wrap
    EXPECT_GE(qpc1 - qpc0, 50'000'000);
    EXPECT_LT(qpc1 - qpc0, 5'000'000'000);
    EXPECT_GE(elapsedTicks, 49u);
    EXPECT_LT(elapsedTicks, 5000u);
}
