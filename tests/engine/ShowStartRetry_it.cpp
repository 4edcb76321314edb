// The capture conversion on the real office when the office dies as the slide
// show starts: a fresh office is started and the show tried once more, and the
// conversion ends as if nothing had happened. The office is really killed, by
// a wrapper of the real office that kills it when the first show is asked for.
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

// A presentation of the real office whose first slide show finds its office
// killed: the office process is ended (and gone) before the show is asked for.
class KillingPresentation : public officewrap::ForwardingPresentation {
public:
    KillingPresentation(std::unique_ptr<office::CAbstractPresentation> real, std::shared_ptr<ShowStarts> starts)
        : ForwardingPresentation(std::move(real)), m_starts(std::move(starts))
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
        if (first && office > 0) {
            ::kill(office, SIGKILL);
            const auto until = std::chrono::steady_clock::now() + 20s;
            while (CTaskManager().FindPowerPointModule() != 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(20ms);
        }
        return m_real->RunSlideShow();
    }

private:
    std::shared_ptr<ShowStarts> m_starts;
};

TEST(ShowStartRetryIt, AnOfficeThatDiesAsTheShowStartsIsReplacedAndTheShowCaptured)
{
    runtest::TempDir root;
    auto starts = std::make_shared<ShowStarts>();
    const officewrap::CaptureEnd end = officewrap::CaptureOnWrappedOffice(
        kDeck, "retry", 3, root.Path(), [starts](std::unique_ptr<office::CAbstractPresentation> opened) {
            return std::make_unique<KillingPresentation>(std::move(opened), starts);
        });
    ASSERT_TRUE(end.started);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.result, S_OK);
    EXPECT_TRUE(fs::exists(root.Path() / "out" / "retry.mp4"));
    // Two shows asked for, each of its own office: the killed one, then a fresh one.
    std::lock_guard guard(starts->lock);
    ASSERT_EQ(starts->offices.size(), 2u);
    EXPECT_GT(starts->offices[0], 0);
    EXPECT_GT(starts->offices[1], 0);
    EXPECT_NE(starts->offices[0], starts->offices[1]);
}

} // namespace
