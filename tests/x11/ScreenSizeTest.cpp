// The screen of the private display for the pictures it has to show.
#include <gtest/gtest.h>

#include "x11/XvfbServer.h"

// Expected screens never go below 2560x1600 and grow in steps of 16 above it (1921x1081 gives
// 2576x1616). The height 1 << 30 is held at 16384, and width -5 counts as nothing.
TEST(ScreenSize, NeverBelowTheFullHdScreenAndGrowingWithThePicture)
{
    struct Case {
        int width, height;
        int screenWidth, screenHeight;
    } cases[] = {
        {0, 0, 2560, 1600},       {800, 600, 2560, 1600},      {1920, 1080, 2560, 1600},
        {1921, 1081, 2576, 1616}, {3840, 2160, 4480, 2688},    {2000, 100, 2640, 1600},
        {-5, 1 << 30, 2560, 16384},
    };
    // Each failure message names the picture size that produced it.
    for (const Case& c : cases) {
        const platform::x11::ScreenSize size = platform::x11::ScreenSizeFor(c.width, c.height);
        EXPECT_EQ(size.width, c.screenWidth) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.screenHeight) << c.width << "x" << c.height;
    }
}
