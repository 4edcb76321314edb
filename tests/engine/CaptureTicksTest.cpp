// Length of a capture and the start of its recorded sound on the wrapping
// 32-bit tick clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/CaptureTicks.h"
#include "support/TempDir.h"

TEST(CaptureTicks, DurationAcrossTheWrapOfTheTickCounter)
{
    EXPECT_EQ(CaptureDuration(1000, 61000), 60000);
    EXPECT_EQ(CaptureDuration(UINT32_MAX - 999, 1000), 2000);
}

TEST(CaptureTicks, SoundStartsAtARecordingInTheFirstHalfSecondNamedByItsLeadingDigits)
{
    constexpr uint32_t kNearWrap = UINT32_MAX - 99; // 100 ms before the wrap
    struct Case {
        std::vector<std::string> files;
        uint32_t start, end, expected;
    };
    const Case cases[] = {
        {{"3000loop.wav"}, 2800, 9000, 3000},
        {{"3299.WAV"}, 2800, 9000, 3299},
        {{"3300.wav"}, 2800, 9000, 2800},        // 500 ms late
                {{"2700.wav"}, 2800, 9000, 2800},        // before the start
        {{"3000.wav"}, 2800, 2900, 2800},        // after the end
        {{"2900.mp3", "2900"}, 2800, 9000, 2800}, // not recordings
        {{"99999999999.wav"}, 2800, 9000, 2800}, // no tick of this clock
        {{"199.wav"}, kNearWrap, 5000, 199},     // 300 ms after, past the wrap
    };
    for (const Case& c : cases) {
        test_support::TempDir dir;
        for (const auto& name : c.files)
            dir.Touch(name);
        EXPECT_EQ(FindSoundStartTick(dir.Str(), c.start, c.end), c.expected) << c.files.front();
    }
}
