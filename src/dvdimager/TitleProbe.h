#pragma once
// Reads the picture size and frame rate of a title's first video stream, which
// decide the TV standard (NTSC or PAL) of the image, and what its streams need
// to become DVD streams.
#include <optional>
#include <string>

namespace dvdimager {

struct TitleVideo {
    int width = 0;
    int height = 0;
    double frameRate = 0.0;
    bool mpeg2 = false;          // the video is MPEG-2
    bool squarePixels = true;    // no display aspect is recorded (or 1:1 pixels)
    std::string audioCodec;      // "mp2", "ac3", ...; empty without sound
    int sampleRate = 0;
    bool IsPal() const { return height == 576 || height == 288; }
};

std::optional<TitleVideo> ProbeTitle(const std::string& path);

} // namespace dvdimager
