/*
 * Tests ReportError and SendCrashReport with a recording presenter in place of a message box.
 * ReportError formats the message, logs it with a "MessageBox: " prefix and shows it. When a
 * sender is set, it asks whether to send a report and, on yes, tries to start the sender.
 * SendCrashReport hands the open log to the sender and closes it. The presenter and the sender are
 * process-wide settings, so TearDown resets them before the log fixture cleans up.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "diagnostics/ErrorReport.h"
#include "support/LogTestSupport.h"

using namespace logtest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The presenter records each message and its kind, and returns the same fixed answer every time.
class RecordingPresenter : public ErrorPresenter {
public:
    explicit RecordingPresenter(int answer) : m_answer(answer) {}
    int ShowMessage(const std::string& text, MessageKind kind) override
    {
        shown.push_back({text, kind});
        return m_answer;
    }
    struct Shown {
        std::string text;
        MessageKind kind;
    };
    std::vector<Shown> shown;

private:
    int m_answer;
};

class ErrorReportTest : public LogFixture {
protected:
    void TearDown() override
    {
        // Resetting both settings gives later tests the default presenter and no sender.
        SetErrorPresenter(nullptr);
        SetErrorReportSender("");
        LogFixture::TearDown();
    }
};

TEST_F(ErrorReportTest, WithoutSenderShowsPlainMessageAndLogsIt)
{
    ASSERT_TRUE(OpenLog(logPath));
    RecordingPresenter presenter(IDOK);
    SetErrorPresenter(&presenter);
    EXPECT_EQ(ReportError("Could not convert '%s': %d%%", "Vortrag ä.pptx", 50), IDOK);
    CloseLog();

    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].text, "Could not convert 'Vortrag ä.pptx': 50%");
    EXPECT_EQ(presenter.shown[0].kind, MessageKind::Ok);
    EXPECT_EQ(ReadLog(logPath).lines.at(1), "MessageBox: Could not convert 'Vortrag ä.pptx': 50%");
}

TEST_F(ErrorReportTest, WithSenderAsksAndNoKeepsTheLog)
{
    ASSERT_TRUE(OpenLog(logPath));
    RecordingPresenter presenter(IDNO);
    SetErrorPresenter(&presenter);
    // The sender path is never run because the answer is IDNO, and the log stays open for more
    // writes.
    SetErrorReportSender((dir / "never-started").string());
    EXPECT_EQ(ReportError("Conversion failed"), IDNO);
    EXPECT_TRUE(IsLogOpen());
    LogTrace("still logging");
    CloseLog();

    ASSERT_EQ(presenter.shown.size(), 1u);
    // With a sender set, the question is added on its own line and the kind changes to YesNoError.
    EXPECT_EQ(presenter.shown[0].text, "Conversion failed\nDo you want to send an error report?");
    EXPECT_EQ(presenter.shown[0].kind, MessageKind::YesNoError);
    auto lines = ReadLog(logPath).lines;
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "MessageBox: Conversion failed");
    EXPECT_EQ(lines[2], "still logging");
}

TEST_F(ErrorReportTest, DefaultPresenterNeverAgreesToSend)
{
    ASSERT_TRUE(OpenLog(logPath));
    // The default presenter answers IDOK to a plain message and IDNO to a question, so it never
    // sends.
    EXPECT_EQ(ReportError("plain"), IDOK);
    SetErrorReportSender((dir / "never-started").string());
    EXPECT_EQ(ReportError("question"), IDNO);
    EXPECT_TRUE(IsLogOpen());
}

TEST_F(ErrorReportTest, SenderThatCannotStartLeavesTheLogAppending)
{
    ASSERT_TRUE(OpenLog(logPath));
    LogTrace("before");
    RecordingPresenter presenter(IDYES);
    SetErrorPresenter(&presenter);
    // With IDYES and a sender that does not exist, a memory summary and the error text are logged,
    // and the log keeps appending.
    SetErrorReportSender((dir / "no such sender").string());
    EXPECT_EQ(ReportError("Broken"), IDYES);
    EXPECT_TRUE(IsLogOpen());
    LogTrace("after");
    CloseLog();

    LogContent log = ReadLog(logPath);
    EXPECT_EQ(log.boms, 1);
    EXPECT_TRUE(log.onlyCrLf);
    EXPECT_EQ(log.lines.at(1), "before");
    EXPECT_EQ(log.lines.at(2), "MessageBox: Broken");
    EXPECT_EQ(log.lines.at(3), "--- Memory info ---");
    EXPECT_THAT(log.lines, Contains(HasSubstr("\tMemory Load: ")));
    EXPECT_THAT(log.lines, Contains("\tNo such file or directory"));
    EXPECT_EQ(log.lines.at(log.lines.size() - 2), "after");
}

TEST_F(ErrorReportTest, NothingToSendWithoutSenderOrOpenLog)
{
    // "true" would be a startable sender, but with no log open there is nothing to send, so the
    // call returns false.
    SetErrorReportSender("true");
    EXPECT_FALSE(SendCrashReport()); // no log
    ASSERT_TRUE(OpenLog(logPath));
    SetErrorReportSender("");
    EXPECT_FALSE(SendCrashReport()); // no sender
    EXPECT_TRUE(IsLogOpen());
}

TEST_F(ErrorReportTest, SenderGetsApplicationAndLogPathAsSeparateArguments)
{
    // Spaces and quotes in both paths must reach the sender unchanged.
    std::filesystem::path odd = dir / "it's a \"test\" $HOME";
    std::filesystem::create_directories(odd);
    std::filesystem::path sender = odd / "send report";
    std::filesystem::path record = dir / "sender-args.txt";
    WriteArgvRecorder(sender, record);
    std::string oddLog = (odd / "Korvane log.txt").string();

    ASSERT_TRUE(OpenLog(oddLog));
    LogTrace("last words");
    SetErrorReportSender(sender.string());
    EXPECT_TRUE(SendCrashReport());
    // A successful send closes the log. Later LogTrace calls change nothing, so the file's bytes
    // stay the same.
    EXPECT_FALSE(IsLogOpen());
    std::string handedOver = ReadBytes(oddLog);
    LogTrace("dropped");
    EXPECT_EQ(ReadBytes(oddLog), handedOver);

    // The recorder writes its file on its own, after SendCrashReport returns, so the test polls
    // for it.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(record); }));
    EXPECT_THAT(ReadLines(record), ElementsAre(sender.string(), "test_diagnostics", "/s", oddLog));
    LogContent log = ReadLog(oddLog);
    EXPECT_EQ(log.lines.at(1), "last words");
    EXPECT_EQ(log.lines.at(2), "--- Memory info ---");
    // The handed-over log has no "Log Stopped" line at its end.
    EXPECT_THAT(log.lines.back(), ::testing::Not(HasSubstr("Log Stopped")));
}

} // namespace
