// The capture's clock for slide changes: a slide's end comes at its tick,
// once, and only for the slide last scheduled.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/SlidePacer.h"
#include "platform/Ticks.h"

namespace {

using namespace std::chrono_literals;

// What the pacer called back: slide, tick.
class Calls {
public:
    void Add(int slide)
    {
        std::lock_guard lock(m_mutex);
        m_calls.emplace_back(slide, platform::GetTickCount());
    }
    std::vector<std::pair<int, uint32_t>> Get()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<int, uint32_t>> m_calls;
};

} // namespace

TEST(SlidePacer, ASlideEndsAtItsTickOnceAndOnlyTheLastScheduled)
{
    Calls calls;
    CSlidePacer pacer([&](int slide) { calls.Add(slide); });

    // Due in 150 ms: not before, and on time on an idle pacer thread.
    uint32_t start = platform::GetTickCount();
    pacer.Schedule(1, start + 150);
    std::this_thread::sleep_for(400ms);
    auto got = calls.Get();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 1);
    EXPECT_GE(static_cast<int32_t>(got[0].second - start), 150);
    EXPECT_LT(static_cast<int32_t>(got[0].second - start), 150 + 100);

    // A later schedule replaces an earlier one, even one due sooner or later.
    start = platform::GetTickCount();
    pacer.Schedule(2, start + 2000);
    pacer.Schedule(3, start + 100);
    std::this_thread::sleep_for(400ms);
    got = calls.Get();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].first, 3);

    // Cancelled: nothing; a tick already past: at once.
    pacer.Schedule(4, platform::GetTickCount() + 100);
    pacer.Cancel();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(calls.Get().size(), 2u);
    start = platform::GetTickCount();
    pacer.Schedule(5, start - 50);
    std::this_thread::sleep_for(150ms);
    got = calls.Get();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].first, 5);
    EXPECT_LT(static_cast<int32_t>(got[2].second - start), 100);
}
