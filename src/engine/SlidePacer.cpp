// The capture's clock for slide changes.
#include "engine/SlidePacer.h"

#include <chrono>

#include "platform/Ticks.h"

CSlidePacer::CSlidePacer(std::function<void(int slide)> onDue)
    : m_onDue(std::move(onDue)), m_thread([this] { Run(); })
{
}

CSlidePacer::~CSlidePacer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void CSlidePacer::Schedule(int slide, uint32_t dueTick)
{
    {
        std::lock_guard lock(m_mutex);
        m_slide = slide;
        m_dueTick = dueTick;
    }
    m_changed.notify_all();
}

void CSlidePacer::Cancel()
{
    Schedule(0, 0);
}

void CSlidePacer::Run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (m_slide == 0) {
            m_changed.wait(lock);
            continue;
        }
        const int32_t left = static_cast<int32_t>(m_dueTick - platform::GetTickCount());
        if (left > 0) {
            // Woken early by a change, or by the clock: look again.
            m_changed.wait_for(lock, std::chrono::milliseconds(left));
            continue;
        }
        const int slide = m_slide;
        m_slide = 0;
        lock.unlock();
        m_onDue(slide);
        lock.lock();
    }
}
