#pragma once
// An owned 24-bit picture: rows top-down, pixels as B,G,R byte triples, each row
// padded to a multiple of 4 bytes. Slide pictures, captured frames and decoded
// movie frames all travel in this form. "Deleting a bitmap" is Release() or
// simply letting the object go.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct Bitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;           // bytes per row: width * 3 rounded up to 4
    std::vector<uint8_t> pixels;  // stride * height bytes

    // Largest width or height accepted; keeps every size computation far from
    // overflow (65535 * 65535 * 3 fits in 64 bits with room to spare).
    static constexpr int32_t kMaxSide = 65535;

    Bitmap() = default;
    // A black picture of the given size. 0 x anything gives an empty picture;
    // a negative side or one above kMaxSide throws std::invalid_argument.
    Bitmap(int32_t width, int32_t height);

    static int32_t StrideFor(int32_t width);

    bool IsEmpty() const { return pixels.empty(); }
    size_t SizeBytes() const { return pixels.size(); }

    uint8_t* Row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride); }
    const uint8_t* Row(int32_t y) const
    {
        return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
    }

    // Frees the pixel memory and leaves an empty picture.
    void Release();
};

} // namespace platform
