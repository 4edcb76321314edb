#pragma once
// Converts pictures to a fixed target size and pixel format (bicubic).
#include <cstdint>

#include "media/FFHandles.h"
#include "media/FFImage.h"


class ImageTransformer {
public:
    // Target size and stored pixel format.
    ImageTransformer(int32_t targetWidth, int32_t targetHeight, int32_t targetPixelFormat);
    ~ImageTransformer();
    ImageTransformer(const ImageTransformer&) = delete;
    ImageTransformer& operator=(const ImageTransformer&) = delete;

    // A new image of the target size and format holding the converted picture;
    // an empty image when the transformer has no valid target or the converter
    // cannot be made ("Image transformer not initialized", "Failed to
    // initialize transformer").
    CFFImagePtr Transform(const CFFImage& picture);
    // The same into an image the caller keeps (allocated on first use).
    bool TransformInto(const CFFImage& picture, CFFImage& target);

    int32_t GetTargetWidth() const { return m_targetWidth; }
    int32_t GetTargetHeight() const { return m_targetHeight; }
    int32_t GetTargetPixelFormat() const { return m_targetPixelFormat; }

private:
    bool Prepare(const CFFImage& picture);

    ff::ScalerPtr m_converter;
    int32_t m_sourceWidth = 0;
    int32_t m_sourceHeight = 0;
    int32_t m_sourcePixelFormat = -1;
    int32_t m_targetWidth;
    int32_t m_targetHeight;
    int32_t m_targetPixelFormat;
};
