// Queued delivery of posted window messages to a Qt object.
#include "ui/QtWindowTarget.h"

#include <QMetaObject>
#include <QPointer>

namespace ui {

CQtWindowTarget::CQtWindowTarget(QObject* receiver, Handler handler)
    : m_handler(std::make_shared<Handler>(std::move(handler)))
{
    // The receiver pointer is only used while the handle is alive, and the handle
    // dies (waiting for a post in progress) before the receiver does.
    QPointer<QObject> guard(receiver);
    std::weak_ptr<Handler> weak = m_handler;
    m_hwnd = platform::RegisterWindow([receiver, guard, weak](const platform::Message& msg) {
        QMetaObject::invokeMethod(
            receiver,
            [guard, weak, msg] {
                if (!guard)
                    return;
                if (auto handler = weak.lock())
                    (*handler)(msg);
            },
            Qt::QueuedConnection);
    });
}

CQtWindowTarget::~CQtWindowTarget()
{
    platform::DestroyWindow(m_hwnd);
    m_handler.reset();
}

} // namespace ui
