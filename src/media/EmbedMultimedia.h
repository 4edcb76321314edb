#pragma once
// Pastes the movies that the slide show played into the finished slide video,
// frame by frame, at the places where they were shown.
#include <cstdint>

#include "media/AVFileParams.h"
#include "platform/HResult.h"

class CProgressHandler;
class CFFMediaInfoArray;
struct AVFrame;

// Re-encodes the finished video at videoPath with every movie item of media
// pasted in during its slot. outputParams (may be null) gives the video bit rate.
// Returns S_OK when done, S_FALSE when there is nothing to embed, E_FAIL on a
// failure and E_INVALIDARG for a file name without an extension. While it works
// the finished video lies under a temporary name beside it; on every failure it
// gets its name back, so the picture is never lost.
HRESULT EmbedMultimedia(const std::string& videoPath, CProgressHandler* progress, const CFFMediaInfoArray& media,
                        const AVFileParams* outputParams);

// Copies a width x height picture of a stored pixel format (0 planar YUV 4:2:0,
// 3 packed 24-bit) into target at (x, y). Parts that would fall outside either
// picture are left out; other pixel formats are not pasted.
void PastePicture(int32_t pixelFormat, const AVFrame& source, int32_t sourceWidth, int32_t sourceHeight,
                  AVFrame& target, int32_t targetWidth, int32_t targetHeight, int32_t width, int32_t height,
                  int32_t x, int32_t y);
