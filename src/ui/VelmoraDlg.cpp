// The common dialog base: background, balloon tips, show-log on Shift+close.
#include "ui/VelmoraDlg.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "diagnostics/Log.h"
#include "ui/BalloonTip.h"
#include "ui/QtWindowTarget.h"

namespace ui {

namespace {
const char* const kControlIdProperty = "controlId";
}

CVelmoraDlg::CVelmoraDlg(QWidget* parent) : QDialog(parent)
{
    m_target = std::make_unique<CQtWindowTarget>(this, [this](const platform::Message& msg) {
        intptr_t result = 0;
        OnMessage(msg, result);
    });
}

CVelmoraDlg::~CVelmoraDlg()
{
    // The handle dies first, so nothing posted from now on reaches this object.
    m_target.reset();
    CloseBalloon();
}

void CVelmoraDlg::SetBackground(const QPixmap& picture)
{
    m_background = picture;
    update();
}

platform::HWND CVelmoraDlg::GetSafeHwnd() const
{
    return m_target ? m_target->Handle() : 0;
}

intptr_t CVelmoraDlg::SendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    intptr_t result = 0;
    OnMessage(platform::Message{message, wParam, lParam}, result);
    return result;
}

void CVelmoraDlg::SetControlId(QWidget* control, int id)
{
    control->setProperty(kControlIdProperty, id);
    if (control->objectName().isEmpty())
        control->setObjectName(QStringLiteral("control%1").arg(id));
}

int CVelmoraDlg::GetControlId(const QWidget* control)
{
    const QVariant v = control->property(kControlIdProperty);
    return v.isValid() ? v.toInt() : 0;
}

QWidget* CVelmoraDlg::GetDlgItem(int id) const
{
    for (QWidget* w : findChildren<QWidget*>())
        if (GetControlId(w) == id)
            return w;
    return nullptr;
}

uint32_t CVelmoraDlg::ShowTooltipMessage()
{
    static const uint32_t message = platform::RegisterWindowMessage("WM_SHOW_TOOLTIP");
    return message;
}

bool CVelmoraDlg::OnMessage(const platform::Message& msg, intptr_t& result)
{
    if (msg.message == ShowTooltipMessage() && msg.wParam) {
        result = OnShowTooltip(*reinterpret_cast<const TipRecord*>(msg.wParam));
        return true;
    }
    return false;
}

intptr_t CVelmoraDlg::OnShowTooltip(const TipRecord& tip)
{
    QWidget* control = GetDlgItem(tip.controlId);
    if (!control)
        return 0;
    CloseBalloon();
    const QRect r(control->mapToGlobal(QPoint(0, 0)), control->size());
    const int left = r.left();
    const int right = r.left() + r.width();
    const QPoint anchor((left + (left + right) / 2) / 2, (r.top() + r.top() + r.height()) / 2);
    m_balloon = new CBalloonTip(this, QString::fromStdString(tip.title), QString::fromStdString(tip.text), anchor,
                                tip.timeout);
    m_balloon->show();
    qApp->installEventFilter(this);
    return 0;
}

void CVelmoraDlg::CloseBalloon()
{
    if (m_balloon)
        m_balloon->close();
    m_balloon = nullptr;
    if (qApp)
        qApp->removeEventFilter(this);
}

bool CVelmoraDlg::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (m_balloon && (t == QEvent::MouseButtonPress || t == QEvent::NonClientAreaMouseButtonPress)) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            CloseBalloon();
    }
    return QDialog::eventFilter(watched, event);
}

void CVelmoraDlg::paintEvent(QPaintEvent* event)
{
    if (m_background.isNull()) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter p(this);
    const QSize pic = m_background.size();
    if (width() < pic.width() && height() < pic.height())
        p.drawPixmap(0, 0, m_background);
    else
        p.drawPixmap(rect(), m_background);
}

void CVelmoraDlg::done(int result)
{
    CloseBalloon();
    QDialog::done(result);
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)
        ShowLog();
}

} // namespace ui
