// The keys of "korvane convert --manual": what each posts before and after the
// start of the capture.
#include <gtest/gtest.h>

#include "cli/ManualKeys.h"

TEST(ManualKeysTest, KeysPostStartNextAndFinish)
{
    const struct {
        char key;
        bool started;
        uint32_t message;  // 0: nothing
    } cases[] = {
        {'\n', false, WM_MANUAL_START}, {'\r', false, WM_MANUAL_START}, {' ', false, WM_MANUAL_START},
        {'\n', true, WM_MANUAL_NEXT},   {' ', true, WM_MANUAL_NEXT},    {'f', true, WM_MANUAL_FINISH},
        {'F', true, WM_MANUAL_FINISH},  {'f', false, 0},                {'x', false, 0},
        {'x', true, 0},                 {'\x1b', true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.key) << (c.started ? " started" : " waiting"));
        EXPECT_EQ(ManualKeyMessage(MapManualKey(c.key, c.started)), c.message);
    }
    // Finish before the start is told apart from a key that means nothing: the
    // presenter hears that the capture has to start first.
    EXPECT_EQ(MapManualKey('f', false), ManualKey::FinishBeforeStart);
    EXPECT_EQ(MapManualKey('F', false), ManualKey::FinishBeforeStart);
    EXPECT_EQ(MapManualKey('x', false), ManualKey::None);
}
