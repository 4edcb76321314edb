/*
 * Starts a private Xvfb at 1280x720, points DISPLAY at it and writes the display info into one
 * log. It then points DISPLAY at a number with no server behind it and writes a second log.
 * DISPLAY is put back as it was before either log is checked, so a failed expectation cannot leave
 * it changed for later tests. The logs are then compared line by line.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "support/LogTestSupport.h"
#include "diagnostics/MachineInfo.h"
#include "x11/XvfbServer.h"

using namespace logtest;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

namespace {

using DisplayInfoTest = LogFixture;

TEST_F(DisplayInfoTest, DescribesTheXDisplayInDisplay)
{
    platform::x11::CXvfbServer server;
    std::string error;
    ASSERT_TRUE(server.Start(1280, 720, 10000, error)) << error;
    // getenv gives null when DISPLAY is unset, so the restore below either sets the saved value
    // again or removes the variable.
    const char* old = std::getenv("DISPLAY");
    std::string saved = old ? old : "";
    setenv("DISPLAY", server.Display().c_str(), 1);

    ASSERT_TRUE(OpenLog(logPath));
    LogDisplayInfo();
    CloseLog();
    // A display that does not answer counts as none.
    setenv("DISPLAY", ":4095", 1);
    // A separate file keeps each run's lines apart, so each expectation sees exactly one Display
    // info block.
    ASSERT_TRUE(OpenLog(logPath + ".2"));
    LogDisplayInfo();
    CloseLog();

    if (old)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");

    EXPECT_THAT(ReadLog(logPath).lines,
                ElementsAre(MatchesRegex(" --------- Log Started.*"), "--- Display info ---", "\tNumber of monitors: 1",
                            "\tScreen resolution: 1280x720", "\tVirtual resolution: 1280x720", "\tBits per pixel: 24",
                            MatchesRegex(" --------- Log Stopped.*")));
    // With no answering display the monitor count is 0 and no resolution or depth lines follow.
    EXPECT_THAT(ReadLog(logPath + ".2").lines,
                ElementsAre(MatchesRegex(" --------- Log Started.*"), "--- Display info ---", "\tNumber of monitors: 0",
                            MatchesRegex(" --------- Log Stopped.*")));
}

} // namespace
