// The capture conversion on the real office when the office dies as the slide
// show starts, or a call that restarts the show runs out of time (which ends
// the office): a fresh office is started and the show tried once more, the
// conversion ends as if nothing had happened, and the user is told why. The
// office is really killed, by a wrapper of the real office.
// (The office's environment — its cache, display and the log — is the one the
// manual conversion's tests set up for this program.)
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VelmoraLib/include/Presentation.h"
#include "VelmoraLib/include/TaskManager.h"
#include "engine/OfficeWrappers.h"
#include "engine/WrappedCapture.h"
#include "office/Office.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kDeck = std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/capture.fodp";

// What the wrapper saw: the office process of every show asked for.
struct ShowStarts {
    std::mutex lock;
    std::vector<pid_t> offices;
};

// Kills the office process and waits until it is gone.
void KillOffice(pid_t office)
{
    if (office <= 0)
        return;
    ::kill(office, SIGKILL);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (CTaskManager().FindPowerPointModule() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
}

// Where the first show's office fails.
enum class Failure {
    DiesAsTheShowStarts,  // killed before the show is asked for
    RestartTimesOut,      // the show's restart (as the capture begins) runs out of time, which ends the office
};

// The restart of a show whose office hangs: the call runs out of its time,
// and its office is ended, as a guarded call does.
class TimingOutView : public officewrap::ForwardingView {
public:
    using ForwardingView::ForwardingView;
    void GotoSlide(int index, bool reset) override
    {
        if (!m_failed) {
            m_failed = true;
            KillOffice(office::GetOfficeProcessId());
            throw office::COfficeError("SlideShowView.GotoSlide timed out after 30000 ms");
        }
        m_real->GotoSlide(index, reset);
    }

private:
    bool m_failed = false;
};

// A presentation of the real office whose first slide show finds its office
// failing.
class FailingPresentation : public officewrap::ForwardingPresentation {
public:
    FailingPresentation(std::unique_ptr<office::CAbstractPresentation> real, std::shared_ptr<ShowStarts> starts,
                        Failure failure)
        : ForwardingPresentation(std::move(real)), m_starts(std::move(starts)), m_failure(failure)
    {
    }

    std::unique_ptr<office::CAbstractSlideShowView> RunSlideShow() override
    {
        const pid_t office = office::GetOfficeProcessId();
        bool first = false;
        {
            std::lock_guard guard(m_starts->lock);
            first = m_starts->offices.empty();
            m_starts->offices.push_back(office);
        }
        if (first && m_failure == Failure::DiesAsTheShowStarts)
            KillOffice(office);
        std::unique_ptr<office::CAbstractSlideShowView> view = m_real->RunSlideShow();
        if (first && m_failure == Failure::RestartTimesOut && view)
            return std::make_unique<TimingOutView>(std::move(view));
        return view;
    }

private:
    std::shared_ptr<ShowStarts> m_starts;
    Failure m_failure;
};

struct RetryCase {
    const char* name;
    Failure failure;
    const char* told;  // what the user is told of the first try
};

void PrintTo(const RetryCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShowStartRetryIt : public ::testing::TestWithParam<RetryCase> {};

// The show is started once more on a fresh office, the video made as if
// nothing had happened, and the user told why.
TEST_P(ShowStartRetryIt, AnOfficeThatFailsAsTheShowStartsIsReplacedAndTheShowCaptured)
{
    runtest::TempDir root;
    auto starts = std::make_shared<ShowStarts>();
    const Failure failure = GetParam().failure;
    const officewrap::CaptureEnd end = officewrap::CaptureOnWrappedOffice(
        kDeck, "retry", 3, root.Path(), [starts, failure](std::unique_ptr<office::CAbstractPresentation> opened) {
            return std::make_unique<FailingPresentation>(std::move(opened), starts, failure);
        });
    ASSERT_TRUE(end.started);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.result, S_OK);
    EXPECT_TRUE(fs::exists(root.Path() / "out" / "retry.mp4"));
    std::string warnings;
    for (const std::string& w : end.warnings)
        warnings += w + "\n";
    EXPECT_NE(warnings.find(GetParam().told), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("once more on a fresh office"), std::string::npos) << warnings;
    // Two shows asked for, each of its own office: the failed one, then a fresh one.
    std::lock_guard guard(starts->lock);
    ASSERT_EQ(starts->offices.size(), 2u);
    EXPECT_GT(starts->offices[0], 0);
    EXPECT_GT(starts->offices[1], 0);
    EXPECT_NE(starts->offices[0], starts->offices[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ShowStartRetryIt,
    ::testing::Values(RetryCase{"DiesAsTheShowStarts", Failure::DiesAsTheShowStarts, "the office ended as the slide show started"},
                      RetryCase{"RestartTimesOut", Failure::RestartTimesOut, "GotoSlide timed out after 30000 ms"}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

} // namespace
