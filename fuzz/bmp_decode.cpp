// Slide pictures come back from the office as BMP files; the reader must refuse
// anything malformed without reading out of bounds.
#include <cstddef>
#include <cstdint>

#include "office/BmpFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::Bitmap picture;
    if (office::DecodeBmp(data, size, picture)) {
        // Touch every pixel row so that a wrong size shows.
        volatile uint8_t sink = 0;
        for (int32_t y = 0; y < picture.height; ++y)
            sink = sink ^ picture.Row(y)[static_cast<size_t>(picture.width) * 3 - 1];
    }
    return 0;
}
