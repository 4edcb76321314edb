#pragma once
// A window handle of the message-target layer for a Qt object: messages posted
// to the handle from any thread run the object's handler later on the object's
// own (user-interface) thread, through a queued call. The handle dies with this
// target, so posts made after the window is gone fail instead of reaching it.
#include <QObject>

#include <functional>
#include <memory>

#include "platform/MessageTarget.h"
#include "platform/Thread.h"

namespace ui {

class CQtWindowTarget {
public:
    using Handler = std::function<void(const platform::Message&)>;

    // receiver must outlive this target (make the target a member of it).
    CQtWindowTarget(QObject* receiver, Handler handler);
    ~CQtWindowTarget();
    CQtWindowTarget(const CQtWindowTarget&) = delete;
    CQtWindowTarget& operator=(const CQtWindowTarget&) = delete;

    platform::HWND Handle() const { return m_hwnd; }

private:
    std::shared_ptr<Handler> m_handler;
    platform::HWND m_hwnd = 0;
};

} // namespace ui
