/*
 * Manages one owned AVFrame whose planes the library allocates for a stored pixel format and size.
 * Allocate and Free keep the format, size and bits-per-pixel fields in step with that frame, and
 * assignment reuses the planes when format and size already match.
 */
#include "media/FFImage.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include "diagnostics/Log.h"
#include "media/CodecIdMap.h"

CFFImage::CFFImage(int32_t pixelFormat, int32_t width, int32_t height)
{
    Allocate(pixelFormat, width, height);
}

CFFImage::~CFFImage()
{
    Free();
}

// The members start empty (format -1), so the assignment below allocates.
CFFImage::CFFImage(const CFFImage& other)
{
    *this = other;
}

CFFImage& CFFImage::operator=(const CFFImage& other)
{
    if (this == &other)
        return *this;
    if (other.IsEmpty()) {
        Free();
        return *this;
    }
    // Planes are reallocated only on a mismatch. If that fails the image stays empty, because
    // Allocate frees first.
    if (IsEmpty() || m_pixelFormat != other.m_pixelFormat || m_width != other.m_width ||
        m_height != other.m_height) {
        if (!Allocate(other.m_pixelFormat, other.m_width, other.m_height))
            return *this;
    }
    CopyPlanesFrom(*other.m_picture);
    return *this;
}

bool CFFImage::Allocate(int32_t pixelFormat, int32_t width, int32_t height)
{
    Free();
    const AVPixelFormat format = ToAVPixelFormat(pixelFormat);
    if (format == AV_PIX_FMT_NONE || width <= 0 || height <= 0 ||
        av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr) < 0) {
        LogTrace("Failed to allocate image");
        return false;
    }
    ff::FramePtr frame(av_frame_alloc());
    if (!frame) {
        LogTrace("Failed to allocate frame");
        return false;
    }
    frame->format = format;
    // Buffers are requested for a rounded size, so 101 × 479 gets planes for 104 × 480. The real
    // size is set back after allocation.
    frame->width = (width + 3) & ~3;
    frame->height = (height + 1) & ~1;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        LogTrace("Failed to allocate image");
        return false;
    }
    frame->width = width;
    frame->height = height;
    // Integer division of the first row's stride by the width: a stride of 320 at width 100 gives
    // 3 × 8 = 24.
    m_bitsPerPixel = frame->linesize[0] / width * 8;
    m_picture = std::move(frame);
    m_pixelFormat = pixelFormat;
    m_width = width;
    m_height = height;
    return true;
}

void CFFImage::Free()
{
    m_picture.reset();
    m_pixelFormat = -1;
    m_width = 0;
    m_height = 0;
    m_bitsPerPixel = 0;
}

void CFFImage::CopyPlanesFrom(const AVFrame& source)
{
    if (IsEmpty())
        return;
    av_image_copy(m_picture->data, m_picture->linesize, const_cast<const uint8_t**>(source.data),
                  source.linesize, static_cast<AVPixelFormat>(m_picture->format), m_width, m_height);
}
