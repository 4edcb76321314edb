// Row conversions in child processes, with shell scripts standing in for
// "korvane convert": what counts as the video, the reason of a failure, and
// stopping children that run.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "batch/ChildRowConverter.h"
#include "support/TempDir.h"

extern char** environ;

using namespace batch;

namespace {

CChildRowConverter ShellConverter(const std::string& script, int graceMs = 30000)
{
    return CChildRowConverter(
        [script](const RowWork&, const std::string& staging) {
            ChildCommand c;
            c.program = "/bin/sh";
            c.args = {"sh", "-c", script, "sh", staging};
            for (char** e = environ; *e; ++e)
                c.env.emplace_back(*e);
            return c;
        },
        graceMs);
}

TEST(ChildRowConverterTest, TheVideoIsTheFileInStagingTheChildNamed)
{
    test_support::TempDir dir;
    const std::string staging = dir.Path().string();
    CChildRowConverter converter =
        ShellConverter("echo 'Reading 1 file(s)...' >&2; printf 'x' > \"$1/talk.mp4\"; echo /elsewhere/a.mp4; "
                       "echo \"$1/talk.mp4\"");
    const ConversionOutcome outcome = converter.Convert(RowWork{}, staging);
    EXPECT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_EQ(outcome.video, staging + "/talk.mp4");
    EXPECT_NE(outcome.outputText.find("Reading 1 file(s)"), std::string::npos);

    // Success without naming a made file is no success.
    const ConversionOutcome none = ShellConverter("echo \"$1/nothing.mp4\"").Convert(RowWork{}, staging);
    EXPECT_FALSE(none.ok);
}

TEST(ChildRowConverterTest, AFailuresReasonIsWhatTheChildSaidLastElseHowItEnded)
{
    test_support::TempDir dir;
    struct Case {
        std::string script;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"echo 'korvane: a.odp: warning: fonts'; printf '\\r[###] 40%%\\rkorvane: the conversion failed "
         "(0x80004005); the log has the details\\n' >&2; exit 1",
         "the conversion failed (0x80004005); the log has the details"},
        {"exit 3", "the conversion ended with exit code 3"},
        {"kill -SEGV $$", "the conversion was killed (Segmentation fault)"},
    };
    for (const Case& c : cases) {
        const ConversionOutcome outcome = ShellConverter(c.script).Convert(RowWork{}, dir.Path().string());
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.reason, c.reason) << c.script;
    }
}

TEST(ChildRowConverterTest, CancelAsksEveryChildToStopAndKillsOneThatWillNot)
{
    test_support::TempDir dir;
    using Clock = std::chrono::steady_clock;
    struct Case {
        std::string script;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"trap 'echo \"korvane: cancelled\"; exit 1' TERM; sleep 30 & wait", "cancelled"},
        {"trap '' TERM; sleep 30", "the conversion was killed (Killed)"},
    };
    for (const Case& c : cases) {
        CChildRowConverter converter = ShellConverter(c.script, 300);
        const Clock::time_point start = Clock::now();
        std::thread stopper([&converter] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            converter.Cancel();
        });
        const ConversionOutcome outcome = converter.Convert(RowWork{}, dir.Path().string());
        stopper.join();
        EXPECT_EQ(outcome.reason, c.reason);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
        // After a cancel no child is started any more.
        EXPECT_EQ(converter.Convert(RowWork{}, dir.Path().string()).reason, "stopped");
    }
}

} // namespace
