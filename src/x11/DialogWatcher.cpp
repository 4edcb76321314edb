// Polls the top-level windows of a display for dialogs while armed (see
// DialogWatcher.h).
#include "x11/DialogWatcher.h"

#include <chrono>
#include <vector>

namespace platform::x11 {

CDialogWatcher::CDialogWatcher(std::string displayName, Handler onDialog, int intervalMs)
    : m_display(std::move(displayName)), m_onDialog(std::move(onDialog)), m_intervalMs(intervalMs)
{
    // m_thread is declared last, so every member Loop touches is already constructed when the
    // thread starts.
    m_thread = std::thread([this] { Loop(); });
}

CDialogWatcher::~CDialogWatcher()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so Loop cannot miss it between testing its predicate and sleeping;
        // the notify ends either of Loop's two waits.
        m_stop = true;
        m_cv.notify_all();
    }
    m_thread.join();
}

void CDialogWatcher::SetArmed(bool armed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_armed = armed;
    m_cv.notify_all();
}

std::vector<TopLevelWindow> CDialogWatcher::ListDialogs(CXDisplay& display)
{
    std::vector<TopLevelWindow> dialogs;
    constexpr long kAll = 1, kMaximize = 16;
    for (auto& w : display.ListTopLevelWindows()) {
        // A negative motifFunctions means no hint: functions 4 gives 4 & 17 = 0, fixed, while 17
        // or -1 is not.
        bool fixed = w.motifFunctions >= 0 && !(w.motifFunctions & (kAll | kMaximize));
        if (w.mapped && !w.overrideRedirect && (w.transientFor != 0 || fixed))
            dialogs.push_back(std::move(w));
    }
    return dialogs;
}

void CDialogWatcher::Loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [&] { return m_stop || m_armed; });
        if (m_stop)
            return;
        // The listing runs unlocked, so SetArmed and the destructor never wait on X round trips.
        lock.unlock();
        std::vector<TopLevelWindow> dialogs = ListDialogs(m_display);
        std::vector<TopLevelWindow> fresh;
        lock.lock();
        // A window that has gone may come back under the same id as a new one.
        std::set<XWindowId> present;
        for (const auto& d : dialogs) {
            present.insert(d.id);
            if (!m_reported.count(d.id))
                fresh.push_back(d);
        }
        // Keeping only the ids present now forgets closed windows, so an id that reappears is
        // reported again.
        m_reported = present;
        lock.unlock();
        // Handlers run without the lock, so one may call SetArmed.
        for (const auto& d : fresh)
            m_onDialog(d);
        lock.lock();
        m_cv.wait_for(lock, std::chrono::milliseconds(m_intervalMs), [&] { return m_stop; });
    }
}

} // namespace platform::x11
