// Menu layout arithmetic (integer divisions throughout).
#include "dvd/MenuLayout.h"

void GetThumbnailSize(int32_t frameWidth, int32_t& width, int32_t& height)
{
    // The sixth is an integer division taken before the 0.95 scale, and the product is truncated:
    // a 720-wide frame gives 120, then 114 wide and 114 * 3 / 4 = 85 high.
    width = static_cast<int32_t>((frameWidth / 6) * 0.95);
    height = width * 3 / 4;
}

std::vector<MenuThumbnail> LayoutMenu(int count, int32_t frameWidth, int32_t frameHeight)
{
    std::vector<MenuThumbnail> result;
    if (count <= 0)
        return result;
    int32_t tw = 0, th = 0;
    GetThumbnailSize(frameWidth, tw, th);
    const int columns = (count - 1) / 5 + 1;
    const int rows = columns > 1 ? 5 : count;
    const int32_t cw = frameWidth / columns;
    const int32_t rh = frameHeight / rows;
    for (int i = 0; i < count; ++i) {
        const int column = i / 5;
        // With more than one column rows is 5, so this is i % 5; with one column i / 5 is 0 and
        // the row is i. For 7 titles on 720 x 480, title 6 lands in column 1, row 1, at (483,
        // 102).
        const int row = i - (i / 5) * rows;
        MenuThumbnail t;
        t.x = column * cw + cw / 2 - tw / 2;
        t.y = row * rh + rh / 2 - th / 2;
        t.width = tw;
        t.height = th;
        result.push_back(t);
    }
    return result;
}
