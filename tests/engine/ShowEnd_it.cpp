// The capture conversion on the real office when the show reaches its last
// slide and never leaves it (the blank slide that ends the capture never
// comes, and a step forward does not help): once that slide's time has run
// out the whole show has been recorded, and the conversion succeeds with it.
// The office is wrapped so that the deck's last slide waits for a click and
// the engine's steps forward go nowhere. (The office's environment is the one
// the manual conversion's tests set up for this program.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "diagnostics/Log.h"
#include "engine/OfficeWrappers.h"
#include "engine/WrappedCapture.h"
#include "office/Office.h"
#include "support/LogTestSupport.h"
#include "support/Shell.h"

namespace {

namespace fs = std::filesystem;

// Red 2 s, green 3 s (with a fade and a box after it), blue 2 s.
const std::string kDeck = std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/capture.fodp";

// Steps forward asked for, that went nowhere.
struct Steps {
    std::atomic<int> asked{0};
};

class DeafView : public officewrap::ForwardingView {
public:
    DeafView(std::unique_ptr<office::CAbstractSlideShowView> real, std::shared_ptr<Steps> steps)
        : ForwardingView(std::move(real)), m_steps(std::move(steps))
    {
    }
    void Next() override { ++m_steps->asked; }

private:
    std::shared_ptr<Steps> m_steps;
};

// The deck's last slide waits for a click in the office, while the engine
// reads the slide's own time; the show's views do not step forward.
class StuckPresentation : public officewrap::ForwardingPresentation {
public:
    StuckPresentation(std::unique_ptr<office::CAbstractPresentation> real, std::shared_ptr<Steps> steps)
        : ForwardingPresentation(std::move(real)), m_steps(std::move(steps)), m_last(m_real->SlideCount())
    {
    }

    int AutomateClickSteps(int slide, double seconds, bool deckTiming) override
    {
        const int steps = m_real->AutomateClickSteps(slide, seconds, deckTiming);
        if (slide == m_last) {
            m_lastTiming = m_real->GetTiming(slide);
            office::SlideTiming waits = m_lastTiming;
            waits.advanceOnTime = false;
            m_real->SetTiming(slide, waits);
        }
        return steps;
    }
    office::SlideTiming GetTiming(int slide) override
    {
        return slide == m_last && m_lastTiming.advanceOnTime ? m_lastTiming : m_real->GetTiming(slide);
    }
    std::unique_ptr<office::CAbstractSlideShowView> RunSlideShow() override { return Deaf(m_real->RunSlideShow()); }
    std::unique_ptr<office::CAbstractSlideShowView> GetSlideShowView() override
    {
        return Deaf(m_real->GetSlideShowView());
    }

private:
    std::unique_ptr<office::CAbstractSlideShowView> Deaf(std::unique_ptr<office::CAbstractSlideShowView> view)
    {
        return view ? std::make_unique<DeafView>(std::move(view), m_steps) : nullptr;
    }

    std::shared_ptr<Steps> m_steps;
    int m_last;
    office::SlideTiming m_lastTiming;
};

TEST(ShowEndIt, AShowThatStandsStillOnItsLastSlideAfterItsTimeIsRecordedWhole)
{
    runtest::TempDir root;
    auto steps = std::make_shared<Steps>();
    const size_t logStart = logtest::ReadLog(GetLogPath()).text.size();
    const officewrap::CaptureEnd end = officewrap::CaptureOnWrappedOffice(
        kDeck, "stuck", 3, root.Path(), [steps](std::unique_ptr<office::CAbstractPresentation> opened) {
            return std::make_unique<StuckPresentation>(std::move(opened), steps);
        });
    const std::string log = logtest::ReadLog(GetLogPath()).text.substr(logStart);
    ASSERT_TRUE(end.started);
    ASSERT_TRUE(end.ended) << log;
    EXPECT_EQ(end.result, S_OK) << log;
    EXPECT_NE(log.find("The show stands still on its last slide 3 after its time: the whole show has been "
                       "recorded"),
              std::string::npos)
        << log;
    EXPECT_EQ(steps->asked.load(), 1) << "one step forward, which went nowhere";
    const fs::path video = root.Path() / "out" / "stuck.mp4";
    ASSERT_TRUE(fs::exists(video)) << log;
    // The whole show: 2 s, 3 s and the box's fade, then the last slide for its
    // 2 s, the 3 s of margin, and as long again after the step that went
    // nowhere.
    const double seconds = std::atof(
        test_support::RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                 test_support::Quote(video.string()))
            .c_str());
    EXPECT_NEAR(seconds, 6.0 + 2 * (2.0 + 3.0), 1.5) << log;
    // It ends on the last (blue) slide.
    const std::string last =
        test_support::RunCommand("ffmpeg -v error -sseof -0.3 -i " + test_support::Quote(video.string()) +
                                 " -frames:v 1 -s 1x1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    ASSERT_EQ(last.size(), 3u);
    EXPECT_LT(static_cast<unsigned char>(last[0]), 40);
    EXPECT_LT(static_cast<unsigned char>(last[1]), 40);
    EXPECT_GT(static_cast<unsigned char>(last[2]), 215);
}

} // namespace
