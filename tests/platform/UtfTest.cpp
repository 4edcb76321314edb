#include <gtest/gtest.h>

#include "platform/Utf.h"

using namespace platform;

TEST(Utf, RoundTripsEveryPlane)
{
    const std::string texts[] = {"", "plain", "Präsentation", "日本語のスライド", "emoji 🎬 and 𝄞", "\x7f\xc2\x80"};
    for (const auto& t : texts) {
        auto wide = Utf8ToUtf16(t);
        EXPECT_EQ(Utf16ToUtf8(wide), t);
        ASSERT_TRUE(Utf8ToUtf16Strict(t).has_value());
        EXPECT_EQ(*Utf8ToUtf16Strict(t), wide);
    }
    EXPECT_EQ(Utf8ToUtf16("🎬").size(), 2u); // surrogate pair
}

TEST(Utf, MalformedInputIsRejectedStrictlyAndReplacedLeniently)
{
    struct Case { const char* name; std::string bytes; };
    const Case bad8[] = {
        {"lone continuation", "a\x80"},
        {"truncated", "\xe6\x97"},
        {"overlong", "\xc0\xaf"},
        {"encoded surrogate", "\xed\xa0\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80"},
    };
    for (const auto& c : bad8) {
        EXPECT_FALSE(Utf8ToUtf16Strict(c.bytes).has_value()) << c.name;
        EXPECT_NE(Utf8ToUtf16(c.bytes).find(u'\xFFFD'), std::u16string::npos) << c.name;
    }
    const std::u16string bad16[] = {u"\xD800", std::u16string(1, u'\xDC00') + u"x", std::u16string{u'a', u'\xD800', u'b'}};
    for (const auto& w : bad16) {
        EXPECT_FALSE(Utf16ToUtf8Strict(w).has_value());
        EXPECT_NE(Utf16ToUtf8(w).find("\xEF\xBF\xBD"), std::string::npos);
    }
}
