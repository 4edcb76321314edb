#include "platform/Bitmap.h"

#include <stdexcept>

namespace platform {

int32_t Bitmap::StrideFor(int32_t width)
{
    return ((width * 3) + 3) & ~3;
}

Bitmap::Bitmap(int32_t w, int32_t h)
{
    if (w < 0 || h < 0 || w > kMaxSide || h > kMaxSide)
        throw std::invalid_argument("bitmap size out of range");
    if (w == 0 || h == 0)
        return;
    width = w;
    height = h;
    stride = StrideFor(w);
    pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(h), 0);
}

void Bitmap::Release()
{
    std::vector<uint8_t>().swap(pixels);
    width = height = stride = 0;
}

} // namespace platform
