#pragma once
// Watches an X display for dialog windows while someone waits on the program
// that shows them: a mapped top-level window, not a pop-up (menus and tooltips
// are override-redirect), that belongs to another window (WM_TRANSIENT_FOR) or
// asks a window manager not to maximize it (a message box without a parent;
// documents' frames may be maximized). Without a window manager and without
// anybody at the screen, such a window is a question nobody answers.
//
// Watching runs on a thread of its own while the watcher is armed; each dialog
// window is reported once, on that thread.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "x11/XWindows.h"

namespace platform::x11 {

class CDialogWatcher {
public:
    using Handler = std::function<void(const TopLevelWindow& dialog)>;

    CDialogWatcher(std::string displayName, Handler onDialog, int intervalMs = 150);
    ~CDialogWatcher();  // stops watching and joins the thread
    CDialogWatcher(const CDialogWatcher&) = delete;
    CDialogWatcher& operator=(const CDialogWatcher&) = delete;

    void SetArmed(bool armed);

    // The dialog windows on the display now.
    static std::vector<TopLevelWindow> ListDialogs(CXDisplay& display);

private:
    void Loop();

    CXDisplay m_display;
    Handler m_onDialog;
    const int m_intervalMs;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_armed = false;
    bool m_stop = false;
    std::set<XWindowId> m_reported;
    std::thread m_thread;
};

} // namespace platform::x11
