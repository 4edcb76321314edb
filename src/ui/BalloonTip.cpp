// Drawing and placement of the balloon-tip window.
#include "ui/BalloonTip.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace ui {

namespace {
// The widget is made kPointer pixels taller than the box so the pointer triangle fits in that
// strip, and the above-or-below choice adds it to the box height.
constexpr int kPointer = 14;   // height of the pointer
constexpr int kMargin = 10;    // inside the box
constexpr int kMaxTextWidth = 320;
} // namespace

// Sizes the box from the wrapped title (bold) and text (normal font), each at most kMaxTextWidth
// wide. For example, a title of 120×16 and a text of 300×48 give w = 300 + 20 = 320 and h = 16 +
// 48 + 20 + 4 = 88.
CBalloonTip::CBalloonTip(QWidget* owner, const QString& title, const QString& text, QPoint anchor, int timeoutMs)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint), m_title(title), m_text(text), m_anchor(anchor)
{
    // Leaves the corners outside the rounded box, and the pointer strip, unpainted.
    setAttribute(Qt::WA_TranslucentBackground);
    // The timer, a click or an explicit close all delete the widget.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("balloonTip");

    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics titleMetrics(bold);
    const QFontMetrics textMetrics(font());
    const QRect titleRect = titleMetrics.boundingRect(QRect(0, 0, kMaxTextWidth, 1000), Qt::TextWordWrap, m_title);
    const QRect textRect = textMetrics.boundingRect(QRect(0, 0, kMaxTextWidth, 1000), Qt::TextWordWrap, m_text);
    const int w = std::max(titleRect.width(), textRect.width()) + 2 * kMargin;
    // The extra 4 is the gap that paintEvent leaves between the title and the text.
    const int h = titleRect.height() + textRect.height() + 2 * kMargin + 4;

    // Below the anchor unless that leaves the screen.
    const QScreen* screen = QGuiApplication::screenAt(anchor);
    // With no screen at the anchor, placement uses a 4096×4096 area from the origin.
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 4096, 4096);
    // For an anchor at y = 1000, h = 88 and an available bottom of 1079: 1000 + 14 + 88 = 1102 >
    // 1079, so the box goes above and the pointer hangs down.
    m_pointDown = anchor.y() + kPointer + h > avail.bottom();
    // The box starts 24 px left of the anchor, kept on screen. The inner max keeps the clamp's
    // upper bound from falling below its lower one when the box is wider than the screen.
    const int boxLeft = std::clamp(anchor.x() - 24, avail.left(), std::max(avail.left(), avail.right() - w));
    // Above the anchor, the widget's bottom edge (top + h + kPointer) lands on the anchor. Below
    // it, the pointer's tip sits at the widget's top row, which is at the anchor.
    const int top = m_pointDown ? anchor.y() - kPointer - h : anchor.y();
    // The extra pixel in each direction leaves room for the 1-px outline on the right and bottom
    // edges.
    setGeometry(boxLeft, top, w + 1, h + kPointer + 1);
    m_box = m_pointDown ? QRect(0, 0, w, h) : QRect(0, kPointer, w, h);

    // A negative timeout starts no timer. A timeout of 0 closes the tip on the next pass of the
    // event loop.
    if (timeoutMs >= 0) {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &QWidget::close);
        m_timer.start(timeoutMs);
    }
}

// Joins the rounded box and the pointer triangle into one path, so a single outline surrounds both
// with no line between them.
void CBalloonTip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(m_box, 8, 8);
    // The anchor's x in widget coordinates is 24 unless the box was clamped. The triangle's base
    // runs from ax+6 to ax+20, and its tip is at ax.
    const int ax = m_anchor.x() - x();
    QPolygonF pointer;
    // The base points sit 1 px inside the box edge so the triangle overlaps the box and the union
    // leaves no seam.
    if (m_pointDown)
        pointer << QPointF(ax + 6, m_box.bottom() - 1) << QPointF(ax, m_box.bottom() + kPointer)
                << QPointF(ax + 20, m_box.bottom() - 1);
    else
        pointer << QPointF(ax + 6, m_box.top() + 1) << QPointF(ax, 0) << QPointF(ax + 20, m_box.top() + 1);
    QPainterPath tip;
    tip.addPolygon(pointer);
    path = path.united(tip);
    p.setPen(QPen(QColor(0x55, 0x55, 0x44), 1));
    p.setBrush(QColor(0xff, 0xfb, 0xd8));
    p.drawPath(path);

    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(Qt::black);
    const QRect inner = m_box.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    QRect titleRect;
    // titleRect receives the area the wrapped title took, so the text starts below it.
    p.drawText(inner, Qt::TextWordWrap, m_title, &titleRect);
    p.setFont(font());
    p.drawText(inner.adjusted(0, titleRect.height() + 4, 0, 0), Qt::TextWordWrap, m_text);
}

void CBalloonTip::mousePressEvent(QMouseEvent*)
{
    close();
}

} // namespace ui
