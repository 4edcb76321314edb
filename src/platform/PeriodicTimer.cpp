/*
 * Runs a callback on its own thread at fixed multiples of the period after the start, through a
 * State that the thread and the PeriodicTimer share. Start creates the State and the thread. Stop
 * sets the stop flag, wakes the wait and joins the thread. When Stop is called from inside the
 * callback, the thread is detached instead, and its State waits in m_leaving until a Stop from
 * another thread waits on its finished flag. SkippedTicks reads the counter of the latest run,
 * which is kept after that run stops.
 */
#include "platform/PeriodicTimer.h"

#include <atomic>
#include <condition_variable>
#include <system_error>

#include "platform/Thread.h"

namespace platform {

// Shared through shared_ptr with TimerLoop's argument, so a detached loop still holds it after the
// timer lets go.
struct PeriodicTimer::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::chrono::nanoseconds period{};
    std::function<void()> callback;
    std::atomic<uint64_t> skipped{0};
    std::thread::id threadId;
    bool finished = false; // the loop has returned
};

namespace {

void RunTicks(PeriodicTimer::State& state);

// finished is set under the mutex before the notify, so Stop's wait on it cannot miss the change.
void TimerLoop(std::shared_ptr<PeriodicTimer::State> state)
{
    RunTicks(*state);
    {
        std::lock_guard lock(state->mutex);
        state->finished = true;
    }
    state->wake.notify_all();
}

void RunTicks(PeriodicTimer::State& state)
{
    using Clock = std::chrono::steady_clock;
    SetThreadName("periodic_timer");
    const auto period = state.period;
    const Clock::time_point start = Clock::now();
    int64_t k = 1;
    for (;;) {
        Clock::time_point now = Clock::now();
        // Deadlines are computed from start rather than from the previous tick, so lateness does
        // not build up.
        Clock::time_point deadline = start + k * period;
        // Example: period 10 ms and k = 1 give a deadline of start+10. If now is start+35, the lag
        // is 25, last is 3, skipped grows by 2, and the deadline start+30 has already passed, so
        // the callback fires at once.
        if (now - deadline >= period) {
            // More than a period behind: go on from the last deadline that has
            // passed instead of firing every missed tick in a row.
            const int64_t last = (now - start) / period;
            state.skipped.fetch_add(static_cast<uint64_t>(last - k), std::memory_order_relaxed);
            k = last;
            deadline = start + k * period;
        }
        {
            std::unique_lock lock(state.mutex);
            // Returns true only when stop is set; a deadline that has already passed returns false
            // at once.
            if (state.wake.wait_until(lock, deadline, [&] { return state.stop; }))
                return;
        }
        // Called with no lock held, so the callback may call Stop.
        state.callback();
        ++k;
    }
}

} // namespace

PeriodicTimer::~PeriodicTimer()
{
    Stop();
}

// Returns false for a period that is not positive, an empty callback, a timer already running or a
// thread that cannot be created. Each run has a fresh State, so the skipped count starts again at
// 0.
bool PeriodicTimer::Start(std::chrono::nanoseconds period, std::function<void()> callback)
{
    if (period <= std::chrono::nanoseconds::zero() || !callback)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_state)
        return false;
    auto state = std::make_shared<State>();
    state->period = period;
    state->callback = std::move(callback);
    try {
        m_thread = std::thread(TimerLoop, state);
    } catch (const std::system_error&) {
        return false;
    }
    state->threadId = m_thread.get_id();
    m_lastState = state;
    m_state = std::move(state);
    return true;
}

void PeriodicTimer::Stop()
{
    const std::thread::id self = std::this_thread::get_id();
    std::thread thread;
    std::vector<std::shared_ptr<State>> toWait;
    {
        std::lock_guard lock(m_mutex);
        std::shared_ptr<State> state = std::move(m_state);
        thread = std::move(m_thread);
        if (state) {
            {
                std::lock_guard stateLock(state->mutex);
                state->stop = true;
            }
            state->wake.notify_all();
            // Called from the callback: a thread cannot join itself, so the thread is detached and
            // its State is kept to be waited on by a later Stop.
            if (thread.get_id() == self) {
                // Inside the callback: the loop ends when the callback returns.
                thread.detach();
                m_leaving.push_back(std::move(state));
            }
        }
        // A State whose thread is the calling one stays listed, because waiting on it here would
        // wait on the caller itself.
        for (auto it = m_leaving.begin(); it != m_leaving.end();) {
            if ((*it)->threadId != self) {
                toWait.push_back(std::move(*it));
                it = m_leaving.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joining and waiting happen after m_mutex is released, so a callback that calls IsRunning,
    // SkippedTicks or Stop while it ends does not block against this call.
    if (thread.joinable())
        thread.join();
    for (const auto& state : toWait) {
        std::unique_lock stateLock(state->mutex);
        state->wake.wait(stateLock, [&] { return state->finished; });
    }
}

bool PeriodicTimer::IsRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_state != nullptr;
}

uint64_t PeriodicTimer::SkippedTicks() const
{
    std::lock_guard lock(m_mutex);
    return m_lastState ? m_lastState->skipped.load(std::memory_order_relaxed) : 0;
}

} // namespace platform
