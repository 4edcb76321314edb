// Drawing of the picture control.
#include "ui/BitmapCtrl.h"

#include <QPainter>

namespace ui {

QImage ToQImage(const platform::Bitmap& bitmap)
{
    if (bitmap.IsEmpty())
        return {};
    // The wrapping image only points at the bitmap's pixels; copy() gives it its own data, so the
    // result outlives the bitmap.
    QImage rgb(bitmap.pixels.data(), bitmap.width, bitmap.height, bitmap.stride, QImage::Format_BGR888);
    return rgb.copy();
}

CBitmapCtrl::CBitmapCtrl(QWidget* parent) : QWidget(parent) {}

void CBitmapCtrl::SetPicture(const QImage& picture)
{
    m_picture = picture;
    // repaint() draws at once instead of waiting for the event loop.
    repaint();
}

void CBitmapCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_picture.isNull())
        return;
    // For example, a 640×480 picture in a 400×400 control becomes 400×300, drawn at y = 50.
    const QSize size = m_picture.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_picture);
}

} // namespace ui
