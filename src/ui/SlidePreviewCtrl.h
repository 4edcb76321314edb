#pragma once
// The slide preview of the main window: one slide picture at a time with
// previous / next buttons and a slider over the slides, and a placeholder
// picture while there is nothing to show.
#include <QImage>
#include <QWidget>

#include <vector>

#include "platform/Bitmap.h"

class QLabel;
class QSlider;
class QToolButton;

namespace ui {

class CBitmapCtrl;

class CSlidePreviewCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CSlidePreviewCtrl(QWidget* parent = nullptr);

    // Copies the pictures and shows the first; an empty list shows the
    // placeholder.
    void SetSlides(const std::vector<platform::Bitmap>& slides);
    void Clear() { SetSlides({}); }
    int GetSlideCount() const { return static_cast<int>(m_slides.size()); }
    int GetCurrentSlide() const { return m_current; }
    void ShowSlide(int index);
    // The size of the picture area, which is the size slides are exported at.
    QSize GetPictureSize() const;

private:
    void Update();

    std::vector<QImage> m_slides;
    int m_current = 0;
    CBitmapCtrl* m_picture = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_position = nullptr;
};

} // namespace ui
