// VP9 frame headers: which slots an encoded frame refreshes, what is not read
// (superframes, hidden or intra-only frames), and show_existing_frame frames.
#include <gtest/gtest.h>

#include <vector>

#include "media/Vp9Frames.h"

using namespace media::vp9;
using Bytes = std::vector<uint8_t>;

TEST(Vp9Frames, HeadersTellShownFramesAndTheirSlots)
{
    struct Case {
        Bytes frame;
        bool read;
        bool key, shown;
        uint8_t slots;
    };
    const Case cases[] = {
        // 10 0 0 0 | key(0) shown(1) error_res(0): every slot.
        {{0x82, 0x49, 0x83, 0x42, 0x00}, true, true, true, 0xFF},
        // inter, shown, reset_frame_context 00, refresh 00000001
        {{0x86, 0x00, 0x40}, true, false, true, 0x01},
        // inter, shown, error resilient (no reset_frame_context), refresh 00100100
        {{0x87, 0x24, 0x00}, true, false, true, 0x24},
        // profile 1 (low bit first), inter, shown, refresh 10000000
        {{0xA6, 0x20, 0x00}, true, false, true, 0x80},
        // hidden inter frame: intra_only 0, reset 00, refresh 00000100
        {{0x84, 0x00, 0x80}, true, false, false, 0x04},
        // hidden intra-only frame: not read
        {{0x84, 0x80, 0x00}, false, false, false, 0},
        // show_existing_frame: not read
        {{0x8B}, false, false, false, 0},
        // no frame marker
        {{0x46, 0x00, 0x40}, false, false, false, 0},
        // a superframe: two frames of one and two bytes, index c1 01 02 c1
        {{0x86, 0x00, 0x40, 0xC1, 0x01, 0x02, 0xC1}, false, false, false, 0},
        // too short for the refresh flags
        {{0x86}, false, false, false, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        const auto header = ReadFrameHeader(c.frame.data(), c.frame.size());
        ASSERT_EQ(header.has_value(), c.read);
        if (!header)
            continue;
        EXPECT_EQ(header->key, c.key);
        EXPECT_EQ(header->shown, c.shown);
        EXPECT_EQ(header->refreshSlots, c.slots);
    }
    EXPECT_EQ(FirstSlot(0x24), 2);
    EXPECT_EQ(FirstSlot(0), -1);
}

TEST(Vp9Frames, ShowExistingFramesNameTheirSlot)
{
    EXPECT_EQ(MakeShowExistingFrame(0, 0), Bytes{0x88});
    EXPECT_EQ(MakeShowExistingFrame(0, 5), Bytes{0x8D});
    EXPECT_EQ(MakeShowExistingFrame(1, 7), Bytes{0xAF});
    EXPECT_EQ(MakeShowExistingFrame(2, 1), Bytes{0x99});
    // Profile 3 has a reserved bit more: nine bits.
    EXPECT_EQ(MakeShowExistingFrame(3, 3), (Bytes{0xB5, 0x80}));
}
