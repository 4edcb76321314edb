// Reading the BMP pictures of slide exports.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "office/BmpFile.h"

namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 2 x 2 picture: top row red, green; bottom row blue, white.
std::vector<uint8_t> Make(int bpp, bool topDown, uint32_t compression = 0)
{
    const uint32_t colours[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};
    size_t header = 54 + (compression == 3 ? 12 : 0) + (bpp == 8 ? 1024 : 0);
    size_t row = ((2 * bpp + 31) / 32) * 4;
    std::vector<uint8_t> b(header + row * 2, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, static_cast<uint32_t>(header));
    Put32(b, 14, 40);
    Put32(b, 18, 2);
    Put32(b, 22, topDown ? static_cast<uint32_t>(-2) : 2u);
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bpp);
    Put32(b, 30, compression);
    if (compression == 3) {
        Put32(b, 54, 0x0000FF00);  // red in the second byte
        Put32(b, 58, 0x00FF0000);
        Put32(b, 62, 0xFF000000);
    }
    if (bpp == 8) {
        Put32(b, 46, 4);
        for (int i = 0; i < 4; ++i)
            Put32(b, 54 + i * 4, colours[i / 2][i % 2]);
    }
    for (int y = 0; y < 2; ++y) {
        size_t at = header + row * static_cast<size_t>(topDown ? y : 1 - y);
        for (int x = 0; x < 2; ++x) {
            uint32_t c = colours[y][x];
            if (bpp == 24) {
                b[at + x * 3] = c & 0xFF;
                b[at + x * 3 + 1] = (c >> 8) & 0xFF;
                b[at + x * 3 + 2] = (c >> 16) & 0xFF;
            } else if (bpp == 32) {
                uint32_t v = compression == 3 ? ((c >> 16) << 8) | (((c >> 8) & 0xFF) << 16) | ((c & 0xFF) << 24)
                                              : c;
                Put32(b, at + x * 4, v);
            } else {
                b[at + x] = static_cast<uint8_t>(y * 2 + x);
            }
        }
    }
    return b;
}

uint32_t Rgb(const platform::Bitmap& p, int x, int y)
{
    const uint8_t* px = p.Row(y) + x * 3;
    return (static_cast<uint32_t>(px[2]) << 16) | (static_cast<uint32_t>(px[1]) << 8) | px[0];
}

} // namespace

TEST(BmpFile, DecodesTheLayoutsOfficeExportsProduce)
{
    struct Case {
        const char* name;
        int bpp;
        bool topDown;
        uint32_t compression;
    } cases[] = {
        {"24 bits bottom-up", 24, false, 0}, {"24 bits top-down", 24, true, 0},
        {"32 bits", 32, false, 0},           {"32 bits with masks", 32, false, 3},
        {"8-bit palette", 8, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = Make(c.bpp, c.topDown, c.compression);
        platform::Bitmap p;
        ASSERT_TRUE(office::DecodeBmp(bytes.data(), bytes.size(), p));
        ASSERT_EQ(p.width, 2);
        ASSERT_EQ(p.height, 2);
        EXPECT_EQ(Rgb(p, 0, 0), 0xFF0000u);
        EXPECT_EQ(Rgb(p, 1, 0), 0x00FF00u);
        EXPECT_EQ(Rgb(p, 0, 1), 0x0000FFu);
        EXPECT_EQ(Rgb(p, 1, 1), 0xFFFFFFu);
    }
}

TEST(BmpFile, RefusesDamagedPictures)
{
    auto good = Make(24, false);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"truncated pixels", [](auto& b) { b.resize(b.size() - 1); }},
        {"truncated header", [](auto& b) { b.resize(20); }},
        {"not a BMP", [](auto& b) { b[0] = 'X'; }},
        {"pixels past the end", [](auto& b) { Put32(b, 10, 0xFFFFFFF0u); }},
        {"huge width", [](auto& b) { Put32(b, 18, 0x7FFFFFFF); }},
        {"zero height", [](auto& b) { Put32(b, 22, 0); }},
        {"run-length compressed", [](auto& b) { Put32(b, 30, 1); }},
        {"unknown depth", [](auto& b) { b[28] = 7; }},
        {"header larger than the file", [](auto& b) { Put32(b, 14, 0xFFFFFF); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = good;
        c.damage(bytes);
        platform::Bitmap p;
        EXPECT_FALSE(office::DecodeBmp(bytes.data(), bytes.size(), p));
    }
    platform::Bitmap p;
    EXPECT_FALSE(office::LoadBmpFile("/nonexistent/picture.bmp", p));
}
