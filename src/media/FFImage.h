#pragma once
// A decoded picture: pixel planes with their row strides in one pixel format,
// handed out through a reference-counted shared pointer.
#include <cstdint>
#include <memory>

#include "media/FFHandles.h"


class CFFImage {
public:
    CFFImage() = default;
    // Allocates at once; an image that cannot be allocated stays empty.
    CFFImage(int32_t pixelFormat, int32_t width, int32_t height);
    ~CFFImage();

    // Copies the planes, reallocating first when format or size differ; copying
    // an empty image empties the target.
    CFFImage(const CFFImage& other);
    CFFImage& operator=(const CFFImage& other);

    // Allocates planes for the stored pixel format (codec-library numbering) and
    // size; the planes cover the width rounded up to 4 and the height rounded up
    // to 2. Logs "Failed to allocate frame" / "Failed to allocate image" and
    // leaves the image empty on failure.
    bool Allocate(int32_t pixelFormat, int32_t width, int32_t height);
    void Free();

    bool IsEmpty() const { return m_pixelFormat < 0 || !m_picture; }
    int32_t GetPixelFormat() const { return m_pixelFormat; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetBitsPerPixel() const { return m_bitsPerPixel; }

    // The picture record (planes in data[], strides in linesize[]); null when empty.
    AVFrame* GetPicture() { return m_picture.get(); }
    const AVFrame* GetPicture() const { return m_picture.get(); }

    // Copies the planes of a picture of the same format and size into this image.
    void CopyPlanesFrom(const AVFrame& source);

private:
    int32_t m_pixelFormat = -1;
    int32_t m_width = 0;
    int32_t m_height = 0;
    ff::FramePtr m_picture;
    int32_t m_bitsPerPixel = 0;
};

using CFFImagePtr = std::shared_ptr<CFFImage>;
