/*
 * Converts decoded pictures to the target size and pixel format fixed at construction, using one
 * swscale context made on demand. Transform wraps TransformInto in a new shared image;
 * TransformInto calls Prepare, reallocates the target only when its size or format differs, then
 * scales the picture. Prepare checks the target and keeps the converter for as long as the source
 * width, height and format stay the same. Any change to these rebuilds the converter and records
 * the new source values.
 */
#include "media/ImageTransformer.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "diagnostics/Log.h"
#include "media/CodecIdMap.h"

ImageTransformer::ImageTransformer(int32_t targetWidth, int32_t targetHeight, int32_t targetPixelFormat)
    : m_targetWidth(targetWidth), m_targetHeight(targetHeight), m_targetPixelFormat(targetPixelFormat)
{
}

ImageTransformer::~ImageTransformer() = default;

bool ImageTransformer::Prepare(const CFFImage& picture)
{
    // A negative format, a non-positive size, or a format that ToAVPixelFormat maps to
    // AV_PIX_FMT_NONE makes every call fail before any converter is made.
    if (m_targetPixelFormat < 0 || m_targetWidth <= 0 || m_targetHeight <= 0 ||
        ToAVPixelFormat(m_targetPixelFormat) == AV_PIX_FMT_NONE) {
        LogTrace("Image transformer not initialized");
        return false;
    }
    if (picture.IsEmpty())
        return false;
    // The converter is made for the first picture and kept; a stream that
    // changes its picture size or format midway gets a new one.
    if (!m_converter || picture.GetWidth() != m_sourceWidth || picture.GetHeight() != m_sourceHeight ||
        picture.GetPixelFormat() != m_sourcePixelFormat) {
        m_converter.reset(sws_getContext(picture.GetWidth(), picture.GetHeight(),
                                         ToAVPixelFormat(picture.GetPixelFormat()), m_targetWidth, m_targetHeight,
                                         ToAVPixelFormat(m_targetPixelFormat), SWS_BICUBIC, nullptr, nullptr,
                                         nullptr));
        if (!m_converter) {
            LogTrace("Failed to initialize transformer");
            return false;
        }
        // The source values are stored only after success; a failed rebuild leaves m_converter
        // empty, so the next picture tries again.
        m_sourceWidth = picture.GetWidth();
        m_sourceHeight = picture.GetHeight();
        m_sourcePixelFormat = picture.GetPixelFormat();
    }
    return true;
}

bool ImageTransformer::TransformInto(const CFFImage& picture, CFFImage& target)
{
    if (!Prepare(picture))
        return false;
    // A target that already matches is reused as it is, so a caller that keeps one image does not
    // reallocate it for each frame.
    if (target.IsEmpty() || target.GetWidth() != m_targetWidth || target.GetHeight() != m_targetHeight ||
        target.GetPixelFormat() != m_targetPixelFormat) {
        if (!target.Allocate(m_targetPixelFormat, m_targetWidth, m_targetHeight))
            return false;
    }
    const AVFrame* in = picture.GetPicture();
    AVFrame* out = target.GetPicture();
    // Slice rows run from 0 to the source height, so the whole picture is converted in one call.
    sws_scale(m_converter.get(), in->data, in->linesize, 0, picture.GetHeight(), out->data, out->linesize);
    return true;
}

CFFImagePtr ImageTransformer::Transform(const CFFImage& picture)
{
    auto image = std::make_shared<CFFImage>();
    // A failed conversion still returns an image, emptied, so callers test IsEmpty rather than the
    // pointer.
    if (!TransformInto(picture, *image))
        image->Free();
    return image;
}
