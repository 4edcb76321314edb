#pragma once
// Consumer of decoded pictures (the media writer).
#include <cstdint>

class CFFImage;

class CAbstractVideoSink {
public:
    virtual ~CAbstractVideoSink() = default;

    // Encodes the image repeat times. The image must already be in the sink's
    // pixel format and size.
    virtual bool WriteImage(const CFFImage& image, int32_t repeat) = 0;
    // Stored pixel format the sink expects; -1 when it has no video.
    virtual int32_t GetPixelFormat() = 0;
    virtual int32_t GetWidth() = 0;
    virtual int32_t GetHeight() = 0;
    virtual double GetFrameRate() = 0;
};
