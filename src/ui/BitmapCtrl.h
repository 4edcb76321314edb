#pragma once
// A picture control that holds one picture and draws it scaled into its area,
// keeping the picture's aspect ratio (the live preview of a manual conversion).
#include <QImage>
#include <QWidget>

#include "platform/Bitmap.h"

namespace ui {

// A copy of a B,G,R top-down picture as a Qt image.
QImage ToQImage(const platform::Bitmap& bitmap);

class CBitmapCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CBitmapCtrl(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    const QImage& GetPicture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};

} // namespace ui
