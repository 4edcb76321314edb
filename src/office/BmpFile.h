#pragma once
// Reading the BMP pictures the office exports (uncompressed 24 and 32 bits per
// pixel, bottom-up or top-down, and 1/4/8-bit palettes). Anything else, and
// anything truncated or inconsistent, is refused rather than guessed at.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Bitmap.h"

namespace office {

bool DecodeBmp(const uint8_t* data, size_t size, platform::Bitmap& out);
bool LoadBmpFile(const std::string& path, platform::Bitmap& out);

} // namespace office
