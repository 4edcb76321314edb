// Decoding the office's BMP exports into bitmaps.
#include "office/BmpFile.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FileUtils.h"

namespace office {

namespace {

// Little-endian, the byte order of every BMP field.
uint32_t U16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

uint32_t U32(const uint8_t* p)
{
    return U16(p) | (U16(p + 2) << 16);
}

// Position of the lowest set bit and the number of bits of a channel mask.
void MaskShape(uint32_t mask, int& shift, int& bits)
{
    // For 0x7C00 this gives shift 10 and bits 5; a zero mask gives 0 and 0, and only the lowest
    // run of set bits is counted.
    shift = 0;
    bits = 0;
    if (mask == 0)
        return;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1u) {
        mask >>= 1;
        ++bits;
    }
}

uint8_t Channel(uint32_t pixel, uint32_t mask, int shift, int bits)
{
    // Channels wider than 8 bits keep their top 8; narrower ones are stretched so their maximum
    // maps to 255: a 5-bit value of 16 gives 16·255/31 = 131.
    if (bits == 0)
        return 0;
    uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8)
        return static_cast<uint8_t>(v >> (bits - 8));
    return static_cast<uint8_t>((v * 255u) / ((1u << bits) - 1u));
}

} // namespace

bool DecodeBmp(const uint8_t* data, size_t size, platform::Bitmap& out)
{
    constexpr size_t kFileHeader = 14;
    // At least the 14-byte file header and the smallest (12-byte) info header must be present.
    if (!data || size < kFileHeader + 12 || data[0] != 'B' || data[1] != 'M')
        return false;
    uint32_t pixelOffset = U32(data + 10);
    const uint8_t* info = data + kFileHeader;
    uint32_t infoSize = U32(info);
    if (infoSize < 12 || infoSize > size - kFileHeader)
        return false;

    int64_t width = 0, height = 0;
    uint32_t planes = 0, bpp = 0, compression = 0, colorsUsed = 0;
    if (infoSize == 12) {  // OS/2 core header
        width = U16(info + 4);
        height = static_cast<int16_t>(U16(info + 6));
        planes = U16(info + 8);
        bpp = U16(info + 10);
    } else {
        if (infoSize < 40)
            return false;
        width = static_cast<int32_t>(U32(info + 4));
        height = static_cast<int32_t>(U32(info + 8));
        planes = U16(info + 12);
        bpp = U16(info + 14);
        compression = U32(info + 16);
        colorsUsed = U32(info + 32);
    }
    // A negative height marks rows stored top to bottom; otherwise the first stored row is the
    // bottom one.
    bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (planes != 1 || width <= 0 || height <= 0 || width > platform::Bitmap::kMaxSide ||
        height > platform::Bitmap::kMaxSide)
        return false;

    // Channel masks: the usual layout unless bit fields say otherwise.
    uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    // Bit-field masks come as red, green, blue and only with 16 or 32 bits per pixel; uncompressed
    // 16-bit pixels are 5-5-5.
    if (compression == 3 || compression == 6) {  // BI_BITFIELDS / BI_ALPHABITFIELDS
        if (bpp != 16 && bpp != 32)
            return false;
        // The masks follow a 40-byte header, and sit at the same place inside
        // the larger ones.
        size_t at = kFileHeader + 40;
        if (size < at + 12)
            return false;
        masks[0] = U32(data + at);
        masks[1] = U32(data + at + 4);
        masks[2] = U32(data + at + 8);
    } else if (compression != 0) {
        return false;  // run-length and embedded formats are not produced by the export
    } else if (bpp == 16) {
        masks[0] = 0x7C00u;
        masks[1] = 0x03E0u;
        masks[2] = 0x001Fu;
    }
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;

    std::vector<uint8_t> palette;  // B,G,R triples
    if (bpp <= 8) {
        // Without a colour count the palette is full (2^bpp entries); a larger count is refused.
        uint32_t entries = colorsUsed ? colorsUsed : (1u << bpp);
        if (entries > (1u << bpp))
            return false;
        // OS/2 core palettes hold B,G,R triples, the others B,G,R plus a reserved byte.
        size_t entrySize = infoSize == 12 ? 3 : 4;
        size_t at = kFileHeader + infoSize;
        if (size < at || (size - at) / entrySize < entries)
            return false;
        // Always 2^bpp entries so any index read later is in range; entries past the stored count
        // stay black.
        palette.resize(static_cast<size_t>(1u << bpp) * 3, 0);
        for (uint32_t i = 0; i < entries; ++i) {
            const uint8_t* e = data + at + i * entrySize;
            palette[i * 3] = e[0];
            palette[i * 3 + 1] = e[1];
            palette[i * 3 + 2] = e[2];
        }
    }

    // Rows are padded to whole 32-bit words: 3 pixels at 24 bits are 72 bits, rounded to 96, so 12
    // bytes; the check divides so a large height cannot overflow.
    uint64_t rowBytes = ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4;
    if (pixelOffset > size || (size - pixelOffset) / rowBytes < static_cast<uint64_t>(height))
        return false;

    int shift[3], bits[3];
    for (int c = 0; c < 3; ++c)
        MaskShape(masks[c], shift[c], bits[c]);

    platform::Bitmap picture(static_cast<int32_t>(width), static_cast<int32_t>(height));
    for (int64_t y = 0; y < height; ++y) {
        // Bottom-up files store the last row first, so output row y reads stored row height-1-y.
        const uint8_t* src = data + pixelOffset + static_cast<size_t>(topDown ? y : height - 1 - y) * rowBytes;
        uint8_t* dst = picture.Row(static_cast<int32_t>(y));
        for (int64_t x = 0; x < width; ++x, dst += 3) {
            switch (bpp) {
            case 24:
                dst[0] = src[x * 3];
                dst[1] = src[x * 3 + 1];
                dst[2] = src[x * 3 + 2];
                break;
            case 32:
            case 16: {
                uint32_t pixel = bpp == 32 ? U32(src + x * 4) : U16(src + x * 2);
                // Output pixels are B,G,R: the red mask fills byte 2 and the blue mask byte 0.
                dst[2] = Channel(pixel, masks[0], shift[0], bits[0]);
                dst[1] = Channel(pixel, masks[1], shift[1], bits[1]);
                dst[0] = Channel(pixel, masks[2], shift[2], bits[2]);
                break;
            }
            default: {
                uint64_t bit = static_cast<uint64_t>(x) * bpp;
                uint32_t byte = src[bit / 8];
                // Pixels are packed from the high bits down: at 4 bits, pixel 0 is the high nibble
                // (shift 8-4-0 = 4) and pixel 1 the low one (shift 0).
                uint32_t index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1u);
                dst[0] = palette[index * 3];
                dst[1] = palette[index * 3 + 1];
                dst[2] = palette[index * 3 + 2];
                break;
            }
            }
        }
    }
    // The output is replaced only on success; every refusal above leaves it as it was.
    out = std::move(picture);
    return true;
}

bool LoadBmpFile(const std::string& path, platform::Bitmap& out)
{
    // One large read: the file is a whole picture.
    const std::string data = ReadWholeFile(path);
    // Only the decoding is guarded: an exception thrown while decoding becomes false.
    try {
        return DecodeBmp(reinterpret_cast<const uint8_t*>(data.data()), data.size(), out);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace office
