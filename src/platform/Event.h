#pragma once
// Events in the manner of the system's wait objects: set, reset, waited for
// with a time-out, alone or several at once. An auto-reset event lets one
// waiter through per Set and clears itself; a manual-reset event stays set
// until Reset.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace platform {

class CEvent {
public:
    explicit CEvent(bool manualReset = false, bool initiallySet = false);
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;

    // True when the event was set within timeoutMs (INFINITE from Thread.h, or
    // 0xFFFFFFFF, waits for ever). An auto-reset event is cleared by the wait
    // that took it.
    bool Wait(uint32_t timeoutMs);

    struct Waiter;

private:
    friend int WaitForAnyEvent(std::initializer_list<CEvent*> events, uint32_t timeoutMs);
    bool TakeLocked();

    const bool m_manual;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set;
    std::vector<Waiter*> m_waiters;  // WaitForAnyEvent callers waiting on this event
};

// Waits until one of the events is set; returns its index (taking it, when it
// is an auto-reset event), or -1 on time-out.
int WaitForAnyEvent(std::initializer_list<CEvent*> events, uint32_t timeoutMs);

} // namespace platform
