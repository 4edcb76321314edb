#include "platform/Event.h"

#include <algorithm>

namespace platform {

// One caller of WaitForAnyEvent: every event it waits on notifies it when set.
struct CEvent::Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
};

namespace {

constexpr uint32_t kForever = 0xFFFFFFFF;

} // namespace

CEvent::CEvent(bool manualReset, bool initiallySet) : m_manual(manualReset), m_set(initiallySet) {}

CEvent::~CEvent() = default;

void CEvent::Set()
{
    std::vector<Waiter*> waiters;
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
        waiters = m_waiters;
        // Notified under the event's lock: a waiter unregisters under the same
        // lock before it goes away, so none of these is gone yet.
        for (Waiter* w : waiters) {
            std::lock_guard wl(w->mutex);
            w->woken = true;
            w->cv.notify_all();
        }
    }
    if (m_manual)
        m_cv.notify_all();
    else
        m_cv.notify_one();
}

void CEvent::Reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool CEvent::IsSet() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

bool CEvent::TakeLocked()
{
    if (!m_set)
        return false;
    if (!m_manual)
        m_set = false;
    return true;
}

bool CEvent::Wait(uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    if (timeoutMs == kForever) {
        m_cv.wait(lock, [this] { return m_set; });
    } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; })) {
        return false;
    }
    return TakeLocked();
}

int WaitForAnyEvent(std::initializer_list<CEvent*> events, uint32_t timeoutMs)
{
    CEvent::Waiter waiter;
    auto tryTake = [&]() -> int {
        int index = 0;
        for (CEvent* e : events) {
            std::lock_guard lock(e->m_mutex);
            if (e->TakeLocked())
                return index;
            ++index;
        }
        return -1;
    };
    for (CEvent* e : events) {
        std::lock_guard lock(e->m_mutex);
        e->m_waiters.push_back(&waiter);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int result = -1;
    for (;;) {
        {
            std::lock_guard wl(waiter.mutex);
            waiter.woken = false;
        }
        result = tryTake();
        if (result >= 0)
            break;
        std::unique_lock wl(waiter.mutex);
        if (timeoutMs == kForever) {
            waiter.cv.wait(wl, [&] { return waiter.woken; });
        } else if (!waiter.cv.wait_until(wl, deadline, [&] { return waiter.woken; })) {
            wl.unlock();
            result = tryTake();
            break;
        }
    }
    for (CEvent* e : events) {
        std::lock_guard lock(e->m_mutex);
        auto& list = e->m_waiters;
        list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
    }
    return result;
}

} // namespace platform
