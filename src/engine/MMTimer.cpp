#include "engine/MMTimer.h"

#include <atomic>
#include <chrono>

namespace {

uint32_t NewTimerId()
{
    static std::atomic<uint32_t> next{1};
    uint32_t id = next.fetch_add(1, std::memory_order_relaxed);
    if (id == 0) // after a wrap
        id = next.fetch_add(1, std::memory_order_relaxed);
    return id;
}

} // namespace

CAbstractMMTimer::~CAbstractMMTimer()
{
    Stop();
}

bool CAbstractMMTimer::Start(uint32_t delayMs, uint32_t /*resolutionMs*/)
{
    if (m_nTimerId != 0)
        return false;
    // A zero period is refused, as the system's timer-period request refuses it.
    if (delayMs == 0)
        return false;
    // Set before the timer thread exists, so that OnTimer sees the timer running.
    m_nTimerId = NewTimerId();
    m_nPeriod = delayMs;
    if (!m_timer.Start(std::chrono::milliseconds(delayMs), [this] { OnTimer(); })) {
        m_nTimerId = 0;
        return false;
    }
    return true;
}

void CAbstractMMTimer::Stop()
{
    m_nTimerId = 0;
    // Also when already stopped: a callback that stopped its own timer may still
    // be running, and this Stop must not return before it has.
    m_timer.Stop();
}
