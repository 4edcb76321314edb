#pragma once
// Base class of objects that receive periodic callbacks: the capturer's frame
// timer, the capture watchdog and the manual-conversion preview.
#include <atomic>
#include <cstdint>

#include "platform/PeriodicTimer.h"

class CAbstractMMTimer {
public:
    CAbstractMMTimer() = default;
    // Stops a timer still running. Derived classes stop it in their own destructor
    // already: OnTimer must not run once the derived part is gone.
    virtual ~CAbstractMMTimer();

    CAbstractMMTimer(const CAbstractMMTimer&) = delete;
    CAbstractMMTimer& operator=(const CAbstractMMTimer&) = delete;

    // Calls OnTimer every delay ms, on the timer's own thread. False when the
    // timer already runs (it stays as it is), for a delay of 0, or when no timer
    // could be created. The resolution is accepted for callers' sake; ticks keep
    // to the millisecond anyway.
    bool Start(uint32_t delayMs, uint32_t resolutionMs);

    // Returns after a callback in progress has finished; does nothing when the
    // timer is stopped. May be called from OnTimer itself.
    void Stop();

    // Called on the timer thread.
    virtual void OnTimer() = 0;

protected:
    // 0 when stopped. Atomic: OnTimer may stop the timer while its owner does.
    std::atomic<uint32_t> m_nTimerId{0};
    uint32_t m_nPeriod = 0; // ms, the delay the timer was started with

private:
    platform::PeriodicTimer m_timer;
};
