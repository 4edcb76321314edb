#include "platform/PeriodicTimer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace platform;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Times of the callbacks, for tests that look at the schedule.
struct TickLog {
    std::mutex mutex;
    std::vector<Clock::time_point> times;

    void Add()
    {
        std::lock_guard lock(mutex);
        times.push_back(Clock::now());
    }
    std::vector<Clock::time_point> Get()
    {
        std::lock_guard lock(mutex);
        return times;
    }
};

} // namespace

TEST(PeriodicTimerTest, SlowCallbacksDoNotShiftTheSchedule)
{
    // Each callback takes most of the period. Deadlines taken from the end of
    // the previous callback would give one tick per 35 ms; fixed deadlines keep
    // one per 20 ms, every deadline either fired or (on a loaded machine) skipped.
    PeriodicTimer timer;
    std::atomic<int> ticks{0};
    const auto start = Clock::now();
    ASSERT_TRUE(timer.Start(20ms, [&] {
        ++ticks;
        std::this_thread::sleep_for(15ms);
    }));
    std::this_thread::sleep_for(1010ms);
    timer.Stop();
    const auto elapsed = Clock::now() - start;
    const int64_t deadlines = elapsed / 20ms;
    const int64_t accounted = ticks + static_cast<int64_t>(timer.SkippedTicks());
    EXPECT_GE(accounted, deadlines - 2) << "drifting schedule";
    EXPECT_LE(accounted, deadlines + 1);
    EXPECT_GT(ticks, deadlines / 2);
}

TEST(PeriodicTimerTest, FallingBehindSkipsMissedTicksInsteadOfBursting)
{
    PeriodicTimer timer;
    TickLog log;
    std::atomic<int> calls{0};
    Clock::time_point stallEnd;
    ASSERT_TRUE(timer.Start(10ms, [&] {
        log.Add();
        if (++calls == 2) {
            std::this_thread::sleep_for(75ms); // misses about seven ticks
            stallEnd = Clock::now();
        }
    }));
    while (calls < 6)
        std::this_thread::sleep_for(5ms);
    timer.Stop();
    EXPECT_GE(timer.SkippedTicks(), 5u);

    // Right after the stall at most one late tick comes, not the missed ones.
    auto times = log.Get();
    const auto burst = std::count_if(times.begin(), times.end(), [&](Clock::time_point t) {
        return t >= stallEnd && t < stallEnd + 8ms;
    });
    EXPECT_LE(burst, 2) << "burst of missed ticks";
}

TEST(PeriodicTimerTest, StopWaitsForTheCallbackInProgress)
{
    PeriodicTimer timer;
    std::promise<void> entered;
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};
    ASSERT_TRUE(timer.Start(5ms, [&] {
        if (++calls == 1) {
            entered.set_value();
            std::this_thread::sleep_for(60ms);
            finished = true;
        }
    }));
    entered.get_future().wait();
    timer.Stop();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(timer.IsRunning());
    const int after = calls;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls, after);
}

TEST(PeriodicTimerTest, StopFromInsideTheCallbackEndsTheTimerWithoutDeadlock)
{
    PeriodicTimer timer;
    std::atomic<int> calls{0};
    std::promise<void> stopped;
    std::atomic<bool> callbackReturned{false};
    ASSERT_TRUE(timer.Start(5ms, [&] {
        if (++calls == 3) {
            timer.Stop();
            stopped.set_value();
            std::this_thread::sleep_for(50ms);
            callbackReturned = true;
        }
    }));
    ASSERT_EQ(stopped.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(timer.IsRunning());
    // A Stop from another thread still waits for that last callback.
    timer.Stop();
    EXPECT_TRUE(callbackReturned);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls, 3);

    // And the timer starts again.
    std::promise<void> again;
    std::atomic<bool> once{false};
    ASSERT_TRUE(timer.Start(5ms, [&] {
        if (!once.exchange(true))
            again.set_value();
    }));
    EXPECT_EQ(again.get_future().wait_for(5s), std::future_status::ready);
}

TEST(PeriodicTimerTest, TimerDeletedFromItsOwnCallback)
{
    auto* timer = new PeriodicTimer;
    std::promise<void> deleted;
    ASSERT_TRUE(timer->Start(5ms, [&] {
        delete timer;
        deleted.set_value();
    }));
    EXPECT_EQ(deleted.get_future().wait_for(5s), std::future_status::ready);
    std::this_thread::sleep_for(20ms); // the timer thread leaves without touching the object
}

TEST(PeriodicTimerTest, StartIsRefusedWhileRunningAndForUnusableArguments)
{
    PeriodicTimer timer;
    EXPECT_FALSE(timer.Start(0ms, [] {}));
    EXPECT_FALSE(timer.Start(-1ms, [] {}));
    EXPECT_FALSE(timer.Start(10ms, nullptr));
    EXPECT_FALSE(timer.IsRunning());
    timer.Stop(); // stopping a stopped timer does nothing

    std::atomic<int> first{0};
    std::atomic<int> second{0};
    ASSERT_TRUE(timer.Start(5ms, [&] { ++first; }));
    EXPECT_FALSE(timer.Start(5ms, [&] { ++second; }));
    std::this_thread::sleep_for(40ms);
    timer.Stop();
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, 0);
}
