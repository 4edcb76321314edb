// Names compare without regard to the case of ASCII letters, and only of those.
#include <gtest/gtest.h>

#include "platform/NoCase.h"

TEST(NoCase, EqualsFoldsAsciiLettersOnly)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"MP4", "mp4", true},       {"Soffice.BIN", "soffice.bin", true}, {"", "", true},
        {"mp4", "mp4x", false},     {"mp4", "mp", false},                 {"dvd", "dvb", false},
        {"@", "`", false},          {"[", "{", false}, // neighbours of the letters fold to nothing
        {"\xC3\x84", "\xC3\xA4", false}, // "Ä" and "ä": not ASCII
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(platform::EqualsNoCase(c.a, c.b), c.equal);
        EXPECT_EQ(platform::EqualsNoCase(c.b, c.a), c.equal);
    }
}
