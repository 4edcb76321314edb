// Navigation and drawing of the slide preview.
#include "ui/SlidePreviewCtrl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/BitmapCtrl.h"

namespace ui {

namespace {

QImage Placeholder(QSize size)
{
    QImage image(size.expandedTo(QSize(160, 120)), QImage::Format_RGB32);
    image.fill(QColor(0x3a, 0x40, 0x4a));
    QPainter p(&image);
    p.setPen(QColor(0xc8, 0xcf, 0xd8));
    const QRect r = image.rect().adjusted(image.width() / 5, image.height() / 5, -image.width() / 5,
                                          -image.height() / 5);
    p.drawRect(r);
    p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, "No presentation selected");
    return image;
}

} // namespace

CSlidePreviewCtrl::CSlidePreviewCtrl(QWidget* parent) : QWidget(parent)
{
    setObjectName("slidePreview");
    m_picture = new CBitmapCtrl(this);
    m_picture->setMinimumSize(200, 150);
    m_previous = new QToolButton(this);
    m_previous->setObjectName("previousSlide");
    m_previous->setArrowType(Qt::LeftArrow);
    m_next = new QToolButton(this);
    m_next->setObjectName("nextSlide");
    m_next->setArrowType(Qt::RightArrow);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName("slideSlider");
    m_position = new QLabel(this);
    m_position->setObjectName("slidePosition");
    m_position->setMinimumWidth(50);
    m_position->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_picture, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(m_previous);
    row->addWidget(m_slider, 1);
    row->addWidget(m_next);
    row->addWidget(m_position);
    layout->addLayout(row);

    connect(m_previous, &QToolButton::clicked, this, [this] { ShowSlide(m_current - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { ShowSlide(m_current + 1); });
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) { ShowSlide(v); });
    Update();
}

void CSlidePreviewCtrl::SetSlides(const std::vector<platform::Bitmap>& slides)
{
    m_slides.clear();
    for (const platform::Bitmap& b : slides)
        m_slides.push_back(ToQImage(b));
    m_current = 0;
    Update();
}

void CSlidePreviewCtrl::ShowSlide(int index)
{
    if (m_slides.empty())
        return;
    index = std::clamp(index, 0, static_cast<int>(m_slides.size()) - 1);
    if (index == m_current && m_slider->value() == index)
        return;
    m_current = index;
    Update();
}

QSize CSlidePreviewCtrl::GetPictureSize() const
{
    return m_picture->size();
}

void CSlidePreviewCtrl::Update()
{
    const bool any = !m_slides.empty();
    m_picture->SetPicture(any ? m_slides[static_cast<size_t>(m_current)] : Placeholder(m_picture->size()));
    m_previous->setEnabled(any && m_current > 0);
    m_next->setEnabled(any && m_current + 1 < static_cast<int>(m_slides.size()));
    m_slider->setEnabled(m_slides.size() > 1);
    m_slider->blockSignals(true);
    m_slider->setRange(0, any ? static_cast<int>(m_slides.size()) - 1 : 0);
    m_slider->setValue(m_current);
    m_slider->blockSignals(false);
    m_position->setText(any ? QStringLiteral("%1 / %2").arg(m_current + 1).arg(m_slides.size()) : QString());
}

} // namespace ui
