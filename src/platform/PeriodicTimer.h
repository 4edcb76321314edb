#pragma once
// A periodic timer with its own thread.
//
// Ticks fall on absolute deadlines start + k * period of the monotonic clock, so
// the timer does not drift: a late callback does not shift the ticks after it.
// When the timer falls more than a period behind (a slow callback, a stalled
// machine) it skips the ticks it missed, at most one tick comes late, and it
// never fires a burst to catch up.
//
// Stop is synchronous: when it returns, no callback is running and none will
// start. Called from inside the callback it ends the timer without waiting for
// itself; a later Stop (or the destructor) on another thread still waits for
// that callback to return.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class PeriodicTimer {
public:
    PeriodicTimer() = default;
    ~PeriodicTimer(); // stops the timer

    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // False when the timer already runs, the period is not positive, the callback
    // is empty or no thread could be started. The first tick comes one period
    // after the start.
    bool Start(std::chrono::nanoseconds period, std::function<void()> callback);
    void Stop();
    bool IsRunning() const;

    // Ticks skipped because the timer had fallen behind, counted since the last
    // Start (kept after Stop).
    uint64_t SkippedTicks() const;

    struct State;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<State> m_state;
    std::shared_ptr<State> m_lastState;
    // Timers stopped from their own callback whose thread may still be in it.
    std::vector<std::shared_ptr<State>> m_leaving;
    std::thread m_thread;
};

} // namespace platform
