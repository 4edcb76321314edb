// Polling of the active modal window for the desktop tests.
#include "app/ModalDriver.h"

#include <QDialog>
#include <QPointer>
#include <QTest>

#include "ui/VelmoraMsgBox.h"

namespace desktop_test {

CModalDriver::CModalDriver()
{
    m_timer.setInterval(50);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start();
    m_deadline.setSingleShot(true);
    QObject::connect(&m_deadline, &QTimer::timeout, [this] { m_expired = true; });
    m_deadline.start(300000);
}

void CModalDriver::Poll()
{
    if (m_expired) {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->done(0);
        return;
    }
    if (m_tick)
        m_tick();
    if (m_next >= m_steps.size())
        return;
    QWidget* modal = QApplication::activeModalWidget();
    if (!m_steps[m_next].match(modal))
        return;
    // The step runs from a timer of its own: a modal window it opens runs its
    // loop there, and this poll (which Qt never re-enters) goes on meanwhile.
    const size_t index = m_next++;
    QPointer<QWidget> target(modal);
    QTimer::singleShot(0, [act = m_steps[index].act, target] { act(target.data()); });
}

QString BoxText(QWidget* modal)
{
    auto* box = qobject_cast<ui::CVelmoraMsgBox*>(modal);
    if (!box)
        return {};
    auto* label = box->findChild<QLabel*>("text");
    return label ? label->text() : QString();
}

CModalDriver::Match IsBox(const QString& text)
{
    return [text](QWidget* modal) { return modal && modal->isVisible() && BoxText(modal).contains(text); };
}

void ClickButton(QWidget* box, int result)
{
    auto* button = box->findChild<QPushButton*>(QStringLiteral("button%1").arg(result));
    if (button)
        QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace desktop_test
