#include "engine/SlideExporter.h"

#include <utility>

CSlideExporter::CSlideExporter(CPresentation& session, int count, int width, int height, size_t ahead)
    : m_ahead(ahead < 1 ? 1 : ahead)
{
    m_thread = std::thread([this, &session, count, width, height] { Run(session, count, width, height); });
}

CSlideExporter::~CSlideExporter()
{
    Stop();
}

void CSlideExporter::Run(CPresentation& session, int count, int width, int height)
{
    try {
        for (int k = 1; k <= count; ++k) {
            {
                std::unique_lock lock(m_lock);
                m_changed.wait(lock, [&] { return m_stop || m_ready.size() < m_ahead; });
                if (m_stop)
                    break;
            }
            platform::Bitmap picture;
            const bool exported = session.ExportSlide(k, width, height, picture);
            std::lock_guard lock(m_lock);
            m_ready.push_back(Slide{exported, std::move(picture)});
            m_changed.notify_all();
            if (!exported)
                break;
        }
    } catch (...) {
        std::lock_guard lock(m_lock);
        m_error = std::current_exception();
    }
    std::lock_guard lock(m_lock);
    m_done = true;
    m_changed.notify_all();
}

bool CSlideExporter::Next(platform::Bitmap& picture)
{
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return !m_ready.empty() || m_done; });
    if (m_ready.empty())
        return false;
    Slide next = std::move(m_ready.front());
    m_ready.pop_front();
    m_changed.notify_all();
    if (!next.exported)
        return false;
    picture = std::move(next.picture);
    return true;
}

void CSlideExporter::Stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void CSlideExporter::Finish()
{
    Stop();
    std::lock_guard lock(m_lock);
    if (m_error)
        std::rethrow_exception(std::exchange(m_error, nullptr));
}
