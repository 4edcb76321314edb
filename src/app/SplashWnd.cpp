// Drawing of the splash window.
#include "app/SplashWnd.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

namespace app {

CSplashWnd::CSplashWnd() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName("splash");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(420, 240);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void CSplashWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QSvgRenderer(QString(":/app/splash.svg")).render(&p, rect());
    p.setPen(QColor(0x40, 0x48, 0x58));
    p.drawText(rect().adjusted(0, 0, -14, -10), Qt::AlignRight | Qt::AlignBottom, "Version " KORVANE_VERSION);
}

} // namespace app
