#include "engine/MMTimer.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class CountingTimer : public CAbstractMMTimer {
public:
    ~CountingTimer() override { Stop(); }

    std::atomic<int> ticks{0};
    int stopAt = 0; // OnTimer stops the timer itself on this tick
    std::atomic<bool> runningSeenInside{false};

    uint32_t TimerId() const { return m_nTimerId; }
    uint32_t Period() const { return m_nPeriod; }

    void OnTimer() override
    {
        runningSeenInside = m_nTimerId != 0;
        if (++ticks == stopAt)
            Stop();
    }
};

void WaitForTicks(const CountingTimer& timer, int count)
{
    auto until = std::chrono::steady_clock::now() + 5s;
    while (timer.ticks < count && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(2ms);
}

} // namespace

TEST(MMTimerTest, StartOnARunningTimerFailsAndLeavesItRunning)
{
    CountingTimer timer;
    ASSERT_TRUE(timer.Start(5, 2));
    const uint32_t id = timer.TimerId();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(timer.Period(), 5u);

    EXPECT_FALSE(timer.Start(50, 10));
    EXPECT_EQ(timer.TimerId(), id);
    EXPECT_EQ(timer.Period(), 5u);
    const int before = timer.ticks;
    WaitForTicks(timer, before + 3);
    EXPECT_GE(timer.ticks, before + 3);
    EXPECT_TRUE(timer.runningSeenInside);

    timer.Stop();
    EXPECT_EQ(timer.TimerId(), 0u);
    const int stopped = timer.ticks;
    std::this_thread::sleep_for(25ms);
    EXPECT_EQ(timer.ticks, stopped);

    timer.Stop(); // on a stopped timer: nothing
    EXPECT_EQ(timer.TimerId(), 0u);

    // A new start gets a new id.
    ASSERT_TRUE(timer.Start(5, 0));
    EXPECT_NE(timer.TimerId(), 0u);
    EXPECT_NE(timer.TimerId(), id);
}

TEST(MMTimerTest, ZeroDelayIsRefused)
{
    CountingTimer timer;
    EXPECT_FALSE(timer.Start(0, 0));
    EXPECT_EQ(timer.TimerId(), 0u);
}

TEST(MMTimerTest, OnTimerMayStopItsOwnTimer)
{
    CountingTimer timer;
    timer.stopAt = 2;
    ASSERT_TRUE(timer.Start(5, 2));
    WaitForTicks(timer, 2);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(timer.ticks, 2);
    EXPECT_EQ(timer.TimerId(), 0u);
    ASSERT_TRUE(timer.Start(5, 2)); // and it can be started again
    WaitForTicks(timer, 3);
    EXPECT_GE(timer.ticks, 3);
}
