#pragma once
// Where the thumbnails of the titles lie on the DVD menu: columns of at most
// five titles, each thumbnail centred in its cell.
#include <cstdint>
#include <vector>

struct MenuThumbnail {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// At most this many titles fit on the menu.
constexpr int kMaxMenuTitles = 30;

// The thumbnail size for a frame width: 95 % of a sixth of it, 4:3.
void GetThumbnailSize(int32_t frameWidth, int32_t& width, int32_t& height);

// Thumbnails of count titles (1 .. kMaxMenuTitles) on a frameWidth x frameHeight menu.
std::vector<MenuThumbnail> LayoutMenu(int count, int32_t frameWidth, int32_t frameHeight);
