// The session's own logic over a scripted office: timings, the appended slide,
// picture fitting, failures and the show's events.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/LogTestSupport.h"
#include "OfficeDoubles.h"
#include "support/EnvVar.h"
#include "VelmoraLib/include/AddInSaver.h"
#include "VelmoraLib/include/PPTInfo.h"
#include "VelmoraLib/include/Presentation.h"
#include "diagnostics/Log.h"
#include "platform/Registry.h"
#include "platform/Thread.h"
#include "platform/Utf.h"

namespace fs = std::filesystem;
using namespace officetest;

namespace {

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Before TMPDIR points into a folder of this test.
        static const fs::path base = fs::temp_directory_path();
        m_folder = base / ("korvane-session-" + std::to_string(getpid()));
        fs::create_directories(m_folder / "tmp");
        m_tmp.emplace("TMPDIR", (m_folder / "tmp").string());
        platform::SetRegistryFolder((m_folder / "registry").string());
        OpenLog((m_folder / "log.txt").string());
        ResetPowerPointProbe();
        SetPowerPointMessageBox([this](const std::string& text) { m_boxes.push_back(text); });
        m_factory = [this](std::string& error) -> PowerPointApplication {
            if (!m_application) {
                error = "no office here";
                return nullptr;
            }
            return m_application;
        };
        m_application = std::make_shared<FakeApplication>();
    }

    void TearDown() override
    {
        SetPowerPointMessageBox(nullptr);
        ResetPowerPointProbe();
        CloseLog();
        m_tmp.reset();
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }

    // A presentation of the given slides that the next Open hands out.
    FakePresentation& Prepare(std::vector<FakeSlide> slides)
    {
        auto p = std::make_unique<FakePresentation>();
        p->slides = std::move(slides);
        p->show.endingSlide = static_cast<int>(p->slides.size());
        FakePresentation& ref = *p;
        m_application->next = std::move(p);
        return ref;
    }

    std::string Log() { return logtest::ReadLog(m_folder / "log.txt").text; }

    bool Logged(const std::string& line) { return Log().find(line) != std::string::npos; }

    CPPTInfo m_info;
    std::shared_ptr<FakeApplication> m_application;
    PowerPointFactory m_factory;
    std::vector<std::string> m_boxes;
    fs::path m_folder;
    std::optional<testsupport::EnvVar> m_tmp;
};

FakeSlide Auto(double seconds, int effects = 0)
{
    return FakeSlide{{true, seconds}, effects, ""};
}

FakeSlide Click(int effects = 0)
{
    return FakeSlide{{false, 0}, effects, ""};
}

} // namespace

TEST_F(SessionTest, TimingsFollowModeOverrideAndTriggeredEffects)
{
    struct Case {
        const char* name;
        int mode;
        int overrideTimings;
        double transition;
        // slide 1: advances after 3 s; slide 2: on click with 4 triggered
        // effects; slide 3: on click without effects.
        office::SlideTiming expected[3];
    } cases[] = {
        {"automatic keeps own timing", 0, 0, 6.0, {{true, 3.0}, {true, 30.0}, {true, 6.0}}},
        {"automatic, override", 0, 1, 6.0, {{true, 6.0}, {true, 30.0}, {true, 6.0}}},
        {"single precision", 0, 1, 0.1, {{true, 0.1f}, {true, 5 * 0.1f}, {true, 0.1f}}},
        {"manual", 1, 0, 6.0, {{false, 3.0}, {false, 0}, {false, 0}}},
        {"manual ignores override", 1, 1, 6.0, {{false, 3.0}, {false, 0}, {false, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePresentation& deck = Prepare({Auto(3.0), Click(4), Click()});
        m_info.Path = "/decks/Deck.pptx";
        m_info.Settings.TimingMode = c.mode;
        m_info.Settings.OverrideTimings = c.overrideTimings;
        m_info.Settings.TransitionTime = c.transition;
        CPresentation session(m_factory);
        ASSERT_TRUE(session.LoadPresentation(m_info));
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(deck.slides[k].timing.advanceOnTime, c.expected[k].advanceOnTime) << "slide " << k + 1;
            if (c.expected[k].advanceOnTime) {
                EXPECT_EQ(static_cast<float>(deck.slides[k].timing.advanceTime),
                          static_cast<float>(c.expected[k].advanceTime))
                    << "slide " << k + 1;
                EXPECT_EQ(session.GetSlideTime(k + 1), static_cast<float>(c.expected[k].advanceTime));
            } else {
                EXPECT_EQ(session.GetSlideTime(k + 1), 0.0f);
            }
        }
        EXPECT_TRUE(Logged("Powerpoint connection OK"));
    }
}

TEST_F(SessionTest, LoadingPreparesTheShowAndReportsWhatFailed)
{
    // A named show and looping are turned into a plain run of all slides.
    FakePresentation& deck = Prepare({Click(), Click()});
    deck.show.rangeType = office::RangeType::NamedShow;
    deck.show.loopUntilStopped = true;
    m_info.Path = "/decks/Deck.pptx";
    {
        CPresentation session(m_factory);
        ASSERT_TRUE(session.LoadPresentation(m_info));
        EXPECT_EQ(deck.show.rangeType, office::RangeType::All);
        EXPECT_FALSE(deck.show.loopUntilStopped);
        EXPECT_EQ(session.GetSlideCount(), 2);
        EXPECT_EQ(session.GetLastSlide(), 2);
        EXPECT_EQ(session.GetName(), "Deck.pptx");
    }

    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* line;
    } cases[] = {
        {"no office", [&] { m_application.reset(); }, "\tCreateDispatch() failed w/err 0x80004005"},
        {"unreadable file", [&] { m_application->next.reset(); }, "\tError opening '/decks/Deck.pptx'"},
        {"error while opening", [&] { m_application->openThrows = true; },
         "\tException! Error opening '/decks/Deck.pptx'"},
        {"no events", [&] { Prepare({Click()}).connectResult = 1; }, "Unable to query IConnectionPointContainer"},
        {"no event source", [&] { Prepare({Click()}).connectResult = 2; }, "Unable to find connection point"},
        {"subscription refused", [&] { Prepare({Click()}).connectResult = 3; },
         "Unable to setup advisory connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_application = std::make_shared<FakeApplication>();
        ResetPowerPointProbe();
        c.arrange();
        CPresentation session(m_factory);
        EXPECT_FALSE(session.LoadPresentation(m_info));
        EXPECT_TRUE(Logged(c.line));
    }
    EXPECT_EQ(m_boxes, std::vector<std::string>{"\tError opening LibreOffice Impress"});
}

TEST_F(SessionTest, AppendedBlankSlideBecomesTheShowsLastSlide)
{
    struct Case {
        const char* name;
        office::RangeType range;
        int start, end;
        int lastSlide, endingAfter;
    } cases[] = {
        {"all slides", office::RangeType::All, 1, 10, 11, 10},
        {"range ending at slide 3 of 10", office::RangeType::Range, 1, 3, 4, 4},
        {"range ending at the last slide", office::RangeType::Range, 2, 10, 11, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePresentation& deck = Prepare(std::vector<FakeSlide>(10, Click()));
        deck.show.rangeType = c.range;
        deck.show.startingSlide = c.start;
        deck.show.endingSlide = c.end;
        m_info.Path = "/decks/Deck.pptx";
        CPresentation session(m_factory);
        ASSERT_TRUE(session.LoadPresentation(m_info));
        session.AppendBlankSlide();
        EXPECT_EQ(deck.calls.back(), "AddBlankSlide 11");
        EXPECT_EQ(session.GetSlideCount(), 10);
        EXPECT_EQ(session.GetLastSlide(), c.lastSlide);
        if (c.range == office::RangeType::Range) {
            EXPECT_EQ(deck.show.endingSlide, c.endingAfter);
        }
    }
}

TEST_F(SessionTest, ExportedPicturesAreFittedAndCentredOnBlack)
{
    struct Case {
        const char* name;
        double slideWidth, slideHeight;
        int width, height;
        int fw, fh;  // exported size
    } cases[] = {
        {"4:3 slide, 4:3 picture", 720, 540, 800, 600, 800, 600},
        {"4:3 slide, 16:9 picture", 720, 540, 640, 360, 480, 360},
        {"16:9 slide, 4:3 picture", 960, 540, 640, 480, 640, 360},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePresentation& deck = Prepare({Click(), Click()});
        deck.pageSize = {c.slideWidth, c.slideHeight};
        m_info.Path = "/decks/Deck.pptx";
        CPresentation session(m_factory);
        ASSERT_TRUE(session.LoadPresentation(m_info));
        std::vector<platform::Bitmap> pictures(5);
        ASSERT_EQ(session.ExportSlides(pictures, c.width, c.height), 2);
        ASSERT_EQ(deck.exportSizes.size(), 2u);
        EXPECT_EQ(deck.exportSizes[0], std::make_pair(c.fw, c.fh));
        const platform::Bitmap& p = pictures[1];
        ASSERT_EQ(p.width, c.width);
        ASSERT_EQ(p.height, c.height);
        int left = (c.width - c.fw) / 2, top = (c.height - c.fh) / 2;
        auto white = [&](int x, int y) { return p.Row(y)[x * 3] == 255; };
        EXPECT_TRUE(white(left, top));
        EXPECT_TRUE(white(left + c.fw - 1, top + c.fh - 1));
        if (left > 0) {
            EXPECT_FALSE(white(left - 1, top));
            EXPECT_FALSE(white(left + c.fw, top));
        }
        if (top > 0) {
            EXPECT_FALSE(white(left, top - 1));
            EXPECT_FALSE(white(left, top + c.fh));
        }
        // The working files are gone.
        for (const auto& entry : fs::recursive_directory_iterator(m_folder / "tmp"))
            EXPECT_FALSE(entry.path().filename().string().starts_with("Slide")) << entry.path();
    }

    // A picture that cannot be read leaves a gap and a log line.
    FakePresentation& deck = Prepare({Click(), Click(), Click()});
    deck.exporter = [](int slide, const std::string& path, int w, int h) {
        if (slide == 2)
            std::ofstream(path) << "not a picture";
        else
            WriteBmp(path, w, h, 0, 0, 255);
    };
    CPresentation session(m_factory);
    ASSERT_TRUE(session.LoadPresentation(m_info));
    std::vector<platform::Bitmap> pictures;
    EXPECT_EQ(session.ExportSlides(pictures, 320, 240), 2);
    EXPECT_TRUE(Logged("Error loading "));
    EXPECT_TRUE(Logged("Slide2.BMP"));

    CPresentation empty(m_factory);
    EXPECT_EQ(empty.ExportSlides(pictures, 320, 240), 0);
    EXPECT_EQ(empty.GetSlideSize(), std::make_pair(100, 100));
}

TEST_F(SessionTest, SlideAspectChangesOnlyTheHeight)
{
    FakePresentation& deck = Prepare({Click()});
    m_info.Path = "/decks/Deck.pptx";
    CPresentation session(m_factory);
    ASSERT_TRUE(session.LoadPresentation(m_info));
    session.SetSlideAspect(16, 9);
    EXPECT_EQ(deck.pageSize.width, 720);
    EXPECT_EQ(deck.pageSize.height, 405);
    EXPECT_EQ(session.GetSlideSize(), std::make_pair(720, 405));
    session.SetSlideAspect(0, 9);  // no aspect: left as it is
    EXPECT_EQ(deck.pageSize.height, 405);
}

TEST_F(SessionTest, ShowEventsArriveAsMessagesOfTheOwningThread)
{
    FakePresentation& deck = Prepare({Click(), Click(), Click()});
    m_info.Path = "/decks/Deck.pptx";
    CPresentation session(m_factory);
    ASSERT_TRUE(session.LoadPresentation(m_info));
    EXPECT_FALSE(session.StopSlideShow());
    EXPECT_TRUE(Logged("Stopping slideshow PptWnd=0"));
    ASSERT_TRUE(session.StartSlideShow());
    EXPECT_TRUE(session.IsRunning());
    ASSERT_NE(deck.events, nullptr);

    // The office reports from threads of its connection.
    std::thread office([&] {
        deck.events->OnSlideShowBegin();
        deck.events->OnSlideShowNextSlide(1);
        deck.events->OnSlideShowNextBuild();
        deck.events->OnSlideShowNextSlide(2);
        deck.events->OnSlideShowEnd();
    });
    office.join();
    std::vector<uint32_t> messages;
    platform::Message msg;
    while (platform::PeekMessage(msg, true))
        messages.push_back(msg.message);
    EXPECT_EQ(messages, (std::vector<uint32_t>{WM_SLIDESHOW_BEGIN, WM_SLIDESHOW_NEXT_SLIDE, WM_SLIDESHOW_NEXT_BUILD,
                                               WM_SLIDESHOW_NEXT_SLIDE, WM_SLIDESHOW_END}));
    EXPECT_EQ(session.GetCurrentShowPosition(), 2);
    EXPECT_FALSE(session.IsRunning());
    EXPECT_TRUE(Logged("SlideShowBegin: "));
    EXPECT_TRUE(Logged("SlideShowNextSlide: "));
    EXPECT_TRUE(Logged("SlideShowEnd"));
    // Once ended, stopping only logs.
    EXPECT_FALSE(session.StopSlideShow());

    auto unsubscriptions = deck.unsubscriptions;
    session.ClosePresentation();
    EXPECT_EQ(*unsubscriptions, 1);
    EXPECT_EQ(m_application->quits, 1);
}

TEST_F(SessionTest, ClosingSurvivesAnOfficeThatWentAway)
{
    FakePresentation& deck = Prepare({Click()});
    deck.closeThrows = true;
    m_info.Path = "/decks/Deck.pptx";
    CPresentation session(m_factory);
    ASSERT_TRUE(session.LoadPresentation(m_info));
    ASSERT_TRUE(session.StartSlideShow());
    EXPECT_EQ(deck.calls[0], "Run");
    session.ClosePresentation();
    EXPECT_TRUE(Logged("Closing presentation"));
    EXPECT_TRUE(Logged("Exception thrown while closing"));
    EXPECT_TRUE(session.GetName().empty());
    EXPECT_FALSE(session.IsRunning());
}

TEST_F(SessionTest, ProbeLogsTheOfficeAndBuildsTheFilterList)
{
    ASSERT_EQ(InitializePowerPoint(m_factory), S_OK);
    EXPECT_EQ(GetPowerPointVersion(m_factory), 7u);
    EXPECT_EQ(GetPowerPointFilterList(), "All Files (*.*)|*.*|PowerPoint Presentation (*.pptx)|*.pptx||");
    EXPECT_TRUE(Logged("\tPowerpoint Version: 7.4.7.2"));
    EXPECT_TRUE(Logged("AddIn 0: Solver"));
    EXPECT_TRUE(Logged("1 addins found"));

    ResetPowerPointProbe();
    m_application->addInsThrow = true;
    EXPECT_EQ(InitializePowerPoint(m_factory), E_UNEXPECTED);
    EXPECT_TRUE(Logged("Fatal error initializing PowerPoint: the extension manager is gone"));
    EXPECT_EQ(GetPowerPointFilterList(), "");

    m_application.reset();
    ResetPowerPointProbe();
    EXPECT_EQ(InitializePowerPoint(m_factory), E_FAIL);
    EXPECT_EQ(GetPowerPointVersion(m_factory), 0u);
    EXPECT_EQ(QuitPowerPoint(m_factory), E_FAIL);
}

TEST_F(SessionTest, AddInsAreSwitchedOffOnlyWhileTheOfficeStarts)
{
    const std::string base = CAddInSaver::kAddInsKey;
    {
        CVORegistry loaded(HKEY_LOCAL_MACHINE, base + "Loaded");
        loaded.WriteDword("LoadBehavior", 3);
        CVORegistry bare(HKEY_LOCAL_MACHINE, base + "Bare");
    }
    uint32_t during[2] = {99, 99};
    const PowerPointFactory factory = [&](std::string&) -> PowerPointApplication {
        during[0] = CVORegistry::OpenExisting(HKEY_LOCAL_MACHINE, base + "Loaded").ReadDword("LoadBehavior", 99);
        during[1] = CVORegistry::OpenExisting(HKEY_LOCAL_MACHINE, base + "Bare").ReadDword("LoadBehavior", 99);
        return m_application;
    };
    ASSERT_TRUE(CreatePowerPoint(factory));
    EXPECT_EQ(during[0], 0u);
    EXPECT_EQ(during[1], 0u);
    EXPECT_EQ(CVORegistry::OpenExisting(HKEY_LOCAL_MACHINE, base + "Loaded").ReadDword("LoadBehavior", 99), 3u);
    // A value that was missing is left with the default its read created.
    EXPECT_EQ(CVORegistry::OpenExisting(HKEY_LOCAL_MACHINE, base + "Bare").ReadDword("LoadBehavior", 99),
              0xFFFFFFFFu);
    EXPECT_TRUE(Logged("Saving Add-in: 'SOFTWARE\\Microsoft\\Office\\Powerpoint\\Addins\\Loaded'"));
    EXPECT_TRUE(Logged("Restoring Add-in: 'SOFTWARE\\Microsoft\\Office\\Powerpoint\\Addins\\Loaded'"));
}
