// Drawing of the settings page header.
#include "ui/PageHeader.h"

#include <QLinearGradient>
#include <QPainter>

namespace ui {

CPageHeader::CPageHeader(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(40);
    QFont f = font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    setFont(f);
}

void CPageHeader::SetTitle(const QString& title)
{
    m_title = title;
    update();
}

void CPageHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect().adjusted(0, 2, -2, -2);
    constexpr int kShadow = 3;
    p.fillRect(r.translated(kShadow, kShadow).adjusted(0, 0, -kShadow, -kShadow), QColor(0, 0, 0, 60));
    const QRect band = r.adjusted(0, 0, -kShadow, -kShadow);
    const int middle = band.top() + band.height() / 2;
    QLinearGradient upper(0, band.top(), 0, middle);
    upper.setColorAt(0, QColor(160, 210, 220));
    upper.setColorAt(1, QColor(235, 245, 255));
    p.fillRect(QRect(band.left(), band.top(), band.width(), middle - band.top()), upper);
    QLinearGradient lower(0, middle, 0, band.bottom());
    lower.setColorAt(0, QColor(160, 205, 235));
    lower.setColorAt(1, QColor(120, 180, 200));
    p.fillRect(QRect(band.left(), middle, band.width(), band.bottom() - middle + 1), lower);
    if (!m_icon.isNull())
        m_icon.paint(&p, QRect(band.left() + 2, band.top() + 4, 32, band.height() - 8));
    p.setPen(Qt::black);
    p.drawText(band.adjusted(45, 0, -45, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_title);
}

} // namespace ui
