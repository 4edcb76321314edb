#pragma once
// The button pictures of a DVD menu: transparent frames with the outline of each
// selection area drawn in one colour, saved as PNG for spumux.
#include <cstdint>
#include <string>
#include <vector>

namespace dvdimager {

struct MenuArea {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // upper left and lower right corner, pixels of the frame
    int lineWidth = 2;
};

// RGBA pixels (top-down rows) of a width x height frame with every area's
// outline in colour (0xRRGGBB, opaque); the rest is fully transparent.
std::vector<uint8_t> DrawOutlines(int width, int height, const std::vector<MenuArea>& areas, uint32_t colour);

// Encodes RGBA pixels as a PNG file. False on any failure (no file is left).
bool SavePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

} // namespace dvdimager
