// Message boxes for error reports, safe to call from any thread.
#include "ui/QtErrorPresenter.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include "diagnostics/Log.h"
#include "ui/VelmoraMsgBox.h"

namespace ui {

namespace {

bool OnUiThread()
{
    return qApp && QThread::currentThread() == qApp->thread();
}

} // namespace

int CQtErrorPresenter::ShowMessage(const std::string& text, MessageKind kind)
{
    const uint32_t flags = kind == MessageKind::YesNoError ? (MB_YESNO | MB_ICONERROR) : MB_OK;
    if (OnUiThread())
        return VelmoraMessageBox(m_owner, text, flags);
    QPointer<QWidget> owner(m_owner);
    QMetaObject::invokeMethod(qApp, [owner, text] { VelmoraMessageBox(owner, text, MB_OK | MB_ICONERROR); },
                              Qt::QueuedConnection);
    return kind == MessageKind::YesNoError ? IDNO : IDOK;
}

void CQtErrorPresenter::ShowOk(const std::string& text)
{
    if (OnUiThread()) {
        VelmoraMessageBox(m_owner, text, MB_OK | MB_ICONERROR);
        return;
    }
    LogTrace("Message: %s", text);
    QPointer<QWidget> owner(m_owner);
    QMetaObject::invokeMethod(qApp, [owner, text] { VelmoraMessageBox(owner, text, MB_OK | MB_ICONERROR); },
                              Qt::QueuedConnection);
}

} // namespace ui
