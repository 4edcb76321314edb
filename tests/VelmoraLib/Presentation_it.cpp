// The presentation session against a real LibreOffice on its private Xvfb.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "VelmoraLib/include/PPTInfo.h"
#include "VelmoraLib/include/PowerPointWindows.h"
#include "VelmoraLib/include/Presentation.h"
#include "VelmoraLib/include/TaskManager.h"
#include "diagnostics/Log.h"
#include "platform/Thread.h"
#include "platform/Utf.h"
#include "office/Office.h"
#include "support/Corpus.h"
#include "support/ForeignXServer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kCorpus = KORVANE_CORPUS_DIR;
const std::string kFixtures = std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures";

// Private folders for this test program: scratch files, the log, the office's
// profile (kept between runs, so that the office starts fast).
class OfficeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        s_scratch = fs::temp_directory_path() / ("korvane-office-it-" + std::to_string(getpid()));
        fs::create_directories(s_scratch);
        setenv("TMPDIR", s_scratch.c_str(), 1);
        std::string cache = std::string(KORVANE_BINARY_DIR) + "/office-test-cache";
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        SetPowerPointMessageBox([](const std::string&) {});
        OpenLog((s_scratch / "log.txt").string());
    }
    void TearDown() override
    {
        CloseLog();
        if (::testing::UnitTest::GetInstance()->Failed()) {
            std::ifstream in(s_scratch / "log.txt", std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::u16string units;
            for (size_t i = 2; i + 1 < bytes.size(); i += 2)
                units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                      (static_cast<unsigned char>(bytes[i + 1]) << 8)));
            fprintf(stderr, "--- log ---\n%s\n", platform::Utf16ToUtf8(units).c_str());
        }
        office::ShutdownOffice();
        std::error_code ec;
        fs::remove_all(s_scratch, ec);
    }
    static fs::path s_scratch;
};
fs::path OfficeEnvironment::s_scratch;
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new OfficeEnvironment);

std::string ReadLog()
{
    std::ifstream in(OfficeEnvironment::s_scratch / "log.txt", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string units;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return platform::Utf16ToUtf8(units);
}

std::unique_ptr<CPPTInfo> Record(const std::string& path, int timingMode = 0, double transition = 6.0,
                                 bool overrideTimings = false)
{
    auto info = std::make_unique<CPPTInfo>();
    info->Path = path;
    info->Settings.TimingMode = timingMode;
    info->Settings.TransitionTime = transition;
    info->Settings.OverrideTimings = overrideTimings ? 1 : 0;
    return info;
}

std::string WriteScratch(const std::string& name, const std::string& bytes)
{
    fs::path path = OfficeEnvironment::s_scratch / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

struct Rgb {
    int r, g, b;
};

Rgb PixelAt(const platform::Bitmap& bitmap, int x, int y)
{
    const uint8_t* p = bitmap.Row(y) + x * 3;
    return Rgb{p[2], p[1], p[0]};
}

std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

bool IsColour(Rgb c, Rgb want)
{
    return std::abs(c.r - want.r) < 40 && std::abs(c.g - want.g) < 40 && std::abs(c.b - want.b) < 40;
}

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};

} // namespace

TEST(OfficeSession, DecksOpenWithTheirSlideCountsOrFailCleanlyInTime)
{
    KORVANE_NEEDS_CORPUS();
    std::string text = WriteScratch("text.pptx", "This is not a presentation at all.\n");
    std::string truncated;
    {
        std::ifstream in(kCorpus + "/SampleShow.pptx", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        truncated = WriteScratch("truncated.pptx", bytes.substr(0, bytes.size() / 2));
    }
    std::string empty = WriteScratch("empty.pptx", "");
    struct Case {
        std::string path;
        int slides;  // -1: the presentation must fail to load
    } cases[] = {
        {kCorpus + "/SampleShow.pptx", 2},
        {kCorpus + "/SampleShow.ppt", 2},
        {kCorpus + "/test_slides.pptx", 1},
        {kCorpus + "/EmbeddedVideo.pptx", 1},
        {kCorpus + "/EmbeddedAudio.pptx", 1},
        {kCorpus + "/shp-movie-props.pptx", 1},
        {kFixtures + "/timings.fodp", 3},
        // Opens with a warning, which is acknowledged: nobody is there to click.
        {kCorpus + "/smartart-no-drawing.pptx", 1},
        // Decks without slides open, but with none of the page the office adds.
        {kCorpus + "/no-slides.pptx", 0},
        {kFixtures + "/no-pages.fodp", 0},
        {empty, 0},
        // Decks that cannot be read fail: nothing may ask for a password or
        // offer a repair.
        {kCorpus + "/ppt_with_png_encrypted.ppt", -1},
        {kCorpus + "/clusterfuzz-testcase-minimized-POIXSLFFuzzer-5463285576892416.pptx", -1},
        {truncated, -1},
        {text, -1},
        {OfficeEnvironment::s_scratch.string() + "/missing.pptx", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto info = Record(c.path);
        auto started = Clock::now();
        CPresentation session;
        bool loaded = session.LoadPresentation(*info);
        session.ClosePresentation();
        auto seconds = std::chrono::duration<double>(Clock::now() - started).count();
        EXPECT_LT(seconds, 60.0);
        if (c.slides < 0) {
            EXPECT_FALSE(loaded);
            std::string log = ReadLog();
            EXPECT_TRUE(log.find("\tError opening '" + c.path + "'") != std::string::npos ||
                        log.find("\tException! Error opening '" + c.path + "'") != std::string::npos);
        } else {
            ASSERT_TRUE(loaded);
            EXPECT_EQ(session.GetSlideCount(), c.slides);
        }
        EXPECT_EQ(ReadLog().find("timed out"), std::string::npos);
    }
    // The instance survived all of it.
    std::string error;
    auto application = office::CreateOfficeApplication(error);
    ASSERT_TRUE(application) << error;
    auto deck = application->Open(kCorpus + "/SampleShow.pptx", true, false);
    ASSERT_TRUE(deck);
    EXPECT_EQ(deck->SlideCount(), 2);
    EXPECT_TRUE(deck->LoadWarnings().empty());
    auto smartArt = application->Open(kCorpus + "/smartart-no-drawing.pptx", true, false);
    ASSERT_TRUE(smartArt);
    auto warnings = smartArt->LoadWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("SmartArt"), std::string::npos) << warnings[0];
}

// A question on the office's display while a show runs ends the office at
// once, naming what was asked (nobody would ever answer it); the next use gets a
// fresh office. So too after the display has grown and come back on another
// number, the one it had being taken by another server meanwhile.
TEST(OfficeInstance, AQuestionOnItsDisplayDuringAShowEndsTheOffice)
{
    std::string error;
    auto application = office::CreateOfficeApplication(error);
    ASSERT_TRUE(application) << error;
    std::string shownOn;
    std::unique_ptr<test_support::ForeignXServer> other;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first display" : "grown display on another number");
        auto deck = application->Open(kFixtures + "/timings.fodp", true, true);
        ASSERT_TRUE(deck);
        auto view = deck->RunSlideShow();
        ASSERT_TRUE(view);
        pid_t office = office::GetOfficeProcessId();
        const std::string display = application->DisplayName();
        EXPECT_NE(display, shownOn);
        shownOn = display;

        // A window that belongs to another one, as the office's questions do.
        Display* x = XOpenDisplay(display.c_str());
        ASSERT_NE(x, nullptr);
        Window root = DefaultRootWindow(x);
        Window owner = XCreateSimpleWindow(x, root, 0, 0, 50, 50, 0, 0, 0);
        Window question = XCreateSimpleWindow(x, root, 10, 10, 200, 80, 0, 0, 0);
        XSetTransientForHint(x, question, owner);
        XStoreName(x, question, "Update links?");
        XMapWindow(x, question);
        XSync(x, False);

        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (office::IsOfficeRunning() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XDestroyWindow(x, question);
        XDestroyWindow(x, owner);
        XCloseDisplay(x);
        EXPECT_FALSE(office::IsOfficeRunning());
        EXPECT_NE(ReadLog().find("Ending the office instance: the presentation program asked: Update links?"),
                  std::string::npos);
        view.reset();
        deck.reset();

        KORVANE_NEEDS_CORPUS();
        auto next = application->Open(kCorpus + "/SampleShow.pptx", true, false);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->SlideCount(), 2);
        EXPECT_NE(office::GetOfficeProcessId(), office);
        next.reset();

        if (round == 0) {
            // Pictures larger than a full-HD show: the display is ended now
            // and comes back larger.
            office::FitDisplayTo(2000, 1200);
            ASSERT_EQ(office::GetDisplaySize().width, 0);
            const int number = std::stoi(display.substr(1));
            other = std::make_unique<test_support::ForeignXServer>(number);
            // Beside other tests another program's server may have taken the
            // number first: it stands in just as well.
            ASSERT_TRUE(other->Ready() || fs::exists("/tmp/.X11-unix/X" + std::to_string(number)));
        }
    }
}

TEST(OfficeSession, SlideTimesUnderAutomaticManualAndOverrideSettings)
{
    // Slide 1 advances by itself after 3 s, slide 2 on a click and has one
    // effect that starts on a click, slide 3 by itself after 2.5 s.
    std::string before;
    {
        std::ifstream in(kFixtures + "/timings.fodp", std::ios::binary);
        before.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    struct Case {
        const char* name;
        int timingMode;
        bool overrideTimings;
        float expected[3];
    } cases[] = {
        {"automatic", 0, false, {3.0f, 2 * 6.0f, 2.5f}},
        {"automatic, override", 0, true, {6.0f, 2 * 6.0f, 6.0f}},
        {"manual", 1, false, {0, 0, 0}},
        {"manual, override", 1, true, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = Record(kFixtures + "/timings.fodp", c.timingMode, 6.0, c.overrideTimings);
        CPresentation session;
        ASSERT_TRUE(session.LoadPresentation(*info));
        for (int k = 1; k <= 3; ++k)
            EXPECT_FLOAT_EQ(session.GetSlideTime(k), c.expected[k - 1]) << "slide " << k;
        session.ClosePresentation();
    }
    // None of it reached the file, and nothing was written beside it.
    std::ifstream in(kFixtures + "/timings.fodp", std::ios::binary);
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, before);
    for (const auto& entry : fs::directory_iterator(kFixtures))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".~lock")) << entry.path();
}

TEST(OfficeSession, ExportSlidesFitsEachSlideCentredOnBlack)
{
    auto info = Record(kFixtures + "/timings.fodp");
    CPresentation session;
    ASSERT_TRUE(session.LoadPresentation(*info));
    auto [w, h] = session.GetSlideSize();
    EXPECT_EQ(w, 720);  // 25.4 cm x 19.05 cm in points
    EXPECT_EQ(h, 540);

    std::vector<platform::Bitmap> pictures;
    ASSERT_EQ(session.ExportSlides(pictures, 800, 600), 3);
    const Rgb colours[] = {kRed, kGreen, kBlue};
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(pictures[k].width, 800);
        ASSERT_EQ(pictures[k].height, 600);
        EXPECT_TRUE(IsColour(PixelAt(pictures[k], 2, 2), colours[k]));
        EXPECT_TRUE(IsColour(PixelAt(pictures[k], 797, 597), colours[k]));
    }

    // A 4:3 slide in a 16:9 picture: 480 x 360 in the middle, black bars left
    // and right of 80 pixels each.
    ASSERT_EQ(session.ExportSlides(pictures, 640, 360), 3);
    const auto& p = pictures[0];
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 360);
    EXPECT_TRUE(IsColour(PixelAt(p, 40, 180), kBlack));
    EXPECT_TRUE(IsColour(PixelAt(p, 600, 180), kBlack));
    EXPECT_TRUE(IsColour(PixelAt(p, 83, 2), kRed));
    EXPECT_TRUE(IsColour(PixelAt(p, 556, 357), kRed));
    EXPECT_TRUE(IsColour(PixelAt(p, 77, 180), kBlack));
    EXPECT_TRUE(IsColour(PixelAt(p, 562, 180), kBlack));
    session.ClosePresentation();

    // A real deck: one picture per slide, at the size asked for.
    KORVANE_NEEDS_CORPUS();
    auto corpus = Record(kCorpus + "/SampleShow.pptx");
    CPresentation deck;
    ASSERT_TRUE(deck.LoadPresentation(*corpus));
    ASSERT_EQ(deck.ExportSlides(pictures, 800, 600), 2);
    EXPECT_EQ(pictures[1].width, 800);
    EXPECT_EQ(pictures[1].height, 600);
}

TEST(OfficeSession, AppendBlankSlideEndsTheShowAndFollowsARange)
{
    auto info = Record(kFixtures + "/timings.fodp");
    CPresentation session;
    ASSERT_TRUE(session.LoadPresentation(*info));
    session.AppendBlankSlide();
    EXPECT_EQ(session.GetSlideCount(), 3);
    EXPECT_EQ(session.GetLastSlide(), 4);
    auto* deck = session.GetOfficePresentation();
    ASSERT_EQ(deck->SlideCount(), 4);
    EXPECT_TRUE(deck->GetShapes(4).empty()) << "the appended slide is not blank";
    session.ClosePresentation();

    // A show of slides 1 to 2 of 3: the range grows by one and the show's last
    // slide is the one after it.
    CPresentation ranged;
    ASSERT_TRUE(ranged.LoadPresentation(*info));
    office::ShowSettings range;
    range.rangeType = office::RangeType::Range;
    range.startingSlide = 1;
    range.endingSlide = 2;
    ranged.GetOfficePresentation()->SetShowSettings(range);
    ranged.AppendBlankSlide();
    office::ShowSettings after = ranged.GetOfficePresentation()->GetShowSettings();
    EXPECT_EQ(after.rangeType, office::RangeType::Range);
    EXPECT_EQ(after.startingSlide, 1);
    EXPECT_EQ(after.endingSlide, 3);
    EXPECT_EQ(ranged.GetLastSlide(), 3);
}

namespace {

// Pixels of a screen rectangle of the office's display.
platform::Bitmap Grab(const std::string& display, const platform::x11::Rect& r)
{
    platform::Bitmap out;
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return out;
    XImage* image = XGetImage(d, DefaultRootWindow(d), r.left, r.top, static_cast<unsigned>(r.Width()),
                              static_cast<unsigned>(r.Height()), AllPlanes, ZPixmap);
    if (image) {
        out = platform::Bitmap(r.Width(), r.Height());
        for (int y = 0; y < r.Height(); ++y)
            for (int x = 0; x < r.Width(); ++x) {
                unsigned long pixel = XGetPixel(image, x, y);
                uint8_t* p = out.Row(y) + x * 3;
                p[0] = pixel & 0xFF;
                p[1] = (pixel >> 8) & 0xFF;
                p[2] = (pixel >> 16) & 0xFF;
            }
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return out;
}

} // namespace

TEST(OfficeSession, SlideShowRunsInAWindowWithAnExactPaneAndPostsItsEvents)
{
    // Every slide 1 s per step: slide 2 (one click effect) gets 2 s.
    auto info = Record(kFixtures + "/timings.fodp", 0, 1.0, true);
    CPresentation session;
    ASSERT_TRUE(session.LoadPresentation(*info));
    session.AppendBlankSlide();
    ASSERT_TRUE(session.StartSlideShow());
    EXPECT_TRUE(session.IsRunning());
    ASSERT_TRUE(ResizeSlideShow(session, 640, 480));
    auto pane = session.GetPaneWindow();
    ASSERT_TRUE(pane);
    platform::x11::Rect rect = session.GetPaneRect();
    EXPECT_EQ(rect.Width(), 640);
    EXPECT_EQ(rect.Height(), 480);
    ASSERT_TRUE(pane->GetWindowRect());
    EXPECT_EQ(*pane->GetWindowRect(), rect);

    // What the show reported so far: its beginning first.
    std::vector<uint32_t> messages;
    platform::Message msg;
    while (platform::PeekMessage(msg, true))
        messages.push_back(msg.message);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), WM_SLIDESHOW_BEGIN);

    // From the first slide again, every slide in turn arrives as a message of
    // this thread, until the appended blank slide.
    session.RestartSlideShow();
    EXPECT_EQ(session.GetCurrentShowPosition(), 1);
    std::vector<int> positions;
    bool grabbed = false;
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        if (!platform::WaitMessage(100))
            continue;
        while (platform::PeekMessage(msg, true))
            if (msg.message == WM_SLIDESHOW_NEXT_SLIDE)
                positions.push_back(session.GetCurrentShowPosition());
        if (!grabbed && !positions.empty() && positions.back() == 1) {
            // The first slide fills the pane: red to the edges (the office's
            // rounding may leave the last column and row unpainted).
            // The office may take a moment to paint the slide it went back to.
            platform::Bitmap picture = Grab(pane->GetDisplayName(), rect);
            for (int tries = 0; tries < 15 && !IsColour(PixelAt(picture, 320, 240), kRed); ++tries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                picture = Grab(pane->GetDisplayName(), rect);
            }
            ASSERT_EQ(picture.width, 640);
            EXPECT_TRUE(IsColour(PixelAt(picture, 1, 1), kRed)) << PixelAt(picture, 1, 1);
            EXPECT_TRUE(IsColour(PixelAt(picture, 637, 477), kRed)) << PixelAt(picture, 637, 477);
            EXPECT_TRUE(IsColour(PixelAt(picture, 320, 240), kRed)) << PixelAt(picture, 320, 240);
            grabbed = true;
        }
        if (!positions.empty() && positions.back() >= session.GetLastSlide())
            break;
    }
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(grabbed);

    EXPECT_TRUE(session.StopSlideShow());
    EXPECT_FALSE(session.IsRunning());
    bool ended = false;
    auto until = Clock::now() + std::chrono::seconds(5);
    while (!ended && Clock::now() < until) {
        platform::WaitMessage(100);
        while (platform::PeekMessage(msg, true))
            ended = ended || msg.message == WM_SLIDESHOW_END;
    }
    EXPECT_TRUE(ended);
    EXPECT_FALSE(session.StopSlideShow());
}

// The display offers OpenGL for the office's 3D transitions unless only still
// pictures are asked for; one without it is replaced once OpenGL is asked for.
TEST(OfficeInstance, TheDisplayOffersOpenGlUnlessOnlyStillPicturesAreAsked)
{
    auto hasGlx = [](office::CAbstractOfficeApplication& application) {
        Display* x = XOpenDisplay(application.DisplayName().c_str());
        if (!x)
            return false;
        int opcode = 0, event = 0, error = 0;
        const bool glx = XQueryExtension(x, "GLX", &opcode, &event, &error);
        XCloseDisplay(x);
        return glx;
    };
    std::string error;
    office::SetDisplayOpenGl(false);
    auto still = office::CreateOfficeApplication(error);
    ASSERT_TRUE(still) << error;
    EXPECT_FALSE(office::DisplayHasOpenGl());
    EXPECT_FALSE(hasGlx(*still));

    office::SetDisplayOpenGl(true);
    EXPECT_FALSE(office::IsOfficeRunning());
    auto shows = office::CreateOfficeApplication(error);
    ASSERT_TRUE(shows) << error;
    EXPECT_TRUE(office::DisplayHasOpenGl());
    EXPECT_TRUE(hasGlx(*shows));
    // A display with OpenGL stays for still pictures.
    const pid_t office = office::GetOfficeProcessId();
    office::SetDisplayOpenGl(false);
    EXPECT_EQ(office::GetOfficeProcessId(), office);
}

// The settings that keep the private office quiet and safe are in its profile
// once it has started, written there by this start (not left by an earlier one).
TEST(OfficeInstance, ItsProfileHoldsTheSettingsWrittenWhenItStarts)
{
    std::string error;
    ASSERT_TRUE(office::CreateOfficeApplication(error)) << error;
    const fs::path modifications = fs::path(office::GetOfficeProfileFolder()) / "user/registrymodifications.xcu";
    office::ShutdownOffice();
    ASSERT_TRUE(fs::remove(modifications));
    ASSERT_TRUE(office::CreateOfficeApplication(error)) << error;

    std::ifstream in(modifications);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const struct {
        const char* node;
        const char* name;
        const char* value;
    } expected[] = {
        {"/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay", "false"},
        {"/org.openoffice.Office.Common/Misc", "FirstRun", "false"},
        {"/org.openoffice.Office.Common/Security/Scripting", "MacroSecurityLevel", "3"},
        {"/org.openoffice.Office.Common/Security/Scripting", "DisableMacrosExecution", "true"},
        {"/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true"},
        {"/org.openoffice.Office.Common/Save/Document", "CreateBackup", "false"},
        {"/org.openoffice.Office.Common/History", "PickListSize", "0"},
        {"/org.openoffice.Office.Common/History", "RecentDocsThumbnail", "false"},
        {"/org.openoffice.Office.Recovery/AutoSave", "Enabled", "false"},
        {"/org.openoffice.Office.Recovery/RecoveryInfo", "Enabled", "false"},
        {"/org.openoffice.Office.Impress/Misc/Start", "EnablePresenterScreen", "false"},
        {"/org.openoffice.Office.Impress/MultiPaneGUI/SlideSorterBar/Visible", "ImpressView", "false"},
        {"/org.openoffice.Office.Impress/MultiPaneGUI/SlideSorterBar/PreviewCache",
         "TimeBetweenHighPriorityRequests", "100"},
        {"/org.openoffice.Setup/Product", "LastTimeDonateShown", "2147483647"},
    };
    for (const auto& e : expected) {
        const std::string item = std::string("<item oor:path=\"") + e.node + "\"><prop oor:name=\"" + e.name +
                                 "\" oor:op=\"fuse\"><value>" + e.value + "</value>";
        EXPECT_NE(text.find(item), std::string::npos) << e.node << "/" << e.name;
    }
    // The version the profile has seen is the office's own.
    EXPECT_NE(text.find("<prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\"><value>" +
                        std::to_string(GetPowerPointVersion())),
              std::string::npos);
}

TEST(OfficeInstance, ProbeProcessAndRecoveryFromAHungCall)
{
    ASSERT_EQ(InitializePowerPoint(), S_OK);
    EXPECT_GE(GetPowerPointVersion(), 7u);
    std::string filters = GetPowerPointFilterList();
    EXPECT_NE(filters.find("(*.pptx)|*.pptx|"), std::string::npos);
    EXPECT_NE(filters.find("(*.fodp)|*.fodp|"), std::string::npos);
    EXPECT_TRUE(filters.ends_with("||"));

    // The office process of ours is found by its profile.
    pid_t office = office::GetOfficeProcessId();
    ASSERT_NE(office, 0);
    EXPECT_EQ(CTaskManager().FindPowerPointProcess(), static_cast<uint32_t>(office));

    // A call that does not finish in time ends the instance; the next use
    // starts a new one.
    office::CallTimeouts timeouts = office::GetCallTimeouts();
    office::CallTimeouts tight = timeouts;
    tight.open = 1;
    office::SetCallTimeouts(tight);
    KORVANE_NEEDS_CORPUS();
    auto info = Record(kCorpus + "/SampleShow.pptx");
    {
        CPresentation session;
        EXPECT_FALSE(session.LoadPresentation(*info));
    }
    office::SetCallTimeouts(timeouts);
    EXPECT_NE(ReadLog().find("timed out"), std::string::npos);
    CPresentation session;
    ASSERT_TRUE(session.LoadPresentation(*info));
    EXPECT_EQ(session.GetSlideCount(), 2);
    EXPECT_NE(office::GetOfficeProcessId(), office);
    session.ClosePresentation();

    // An office that crashed is replaced for the next file.
    pid_t crashed = office::GetOfficeProcessId();
    ASSERT_NE(crashed, 0);
    kill(crashed, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        CPresentation next;
        ASSERT_TRUE(next.LoadPresentation(*info));
        EXPECT_EQ(next.GetSlideCount(), 2);
    }
    EXPECT_NE(office::GetOfficeProcessId(), crashed);

    // Quitting ends our office; nothing of it is found afterwards.
    EXPECT_EQ(QuitPowerPoint(), S_OK);
    EXPECT_EQ(CTaskManager().FindPowerPointProcess(), 0u);
}

// A document that was only read stays open for the next hidden read-only open
// of the same file (the import, then the conversion); one that was changed, a
// file changed on disk meanwhile, and an open with a window load the file.
TEST(OfficeSession, ADocumentOnlyReadIsTakenOverOnlyWhileItAndItsFileAreUnchanged)
{
    const std::string reusedLine = "The document read before is used again";
    auto copy = [](const std::string& from, const std::string& to) {
        std::ifstream in(from, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return WriteScratch(to, bytes);
    };
    const std::string deck = copy(kFixtures + "/timings.fodp", "reused.fodp");
    std::string error;
    auto application = office::CreateOfficeApplication(error);
    ASSERT_TRUE(application) << error;
    auto reuses = [&] {
        const std::string log = ReadLog();
        size_t n = 0;
        for (size_t at = log.find(reusedLine); at != std::string::npos; at = log.find(reusedLine, at + 1))
            ++n;
        return n;
    };
    const size_t before = reuses();

    auto first = application->Open(deck, true, false);
    ASSERT_TRUE(first);
    const office::SlideTiming original = first->GetTiming(1);
    ASSERT_EQ(first->SlideCount(), 3);
    first->Close();
    EXPECT_EQ(application->PresentationCount(), 0);

    // Taken over; changed, so closed for real.
    auto second = application->Open(deck, true, false);
    ASSERT_TRUE(second);
    EXPECT_EQ(reuses(), before + 1);
    EXPECT_EQ(second->SlideCount(), 3);
    second->SetTiming(1, {true, original.advanceTime + 7});
    second->Close();

    auto third = application->Open(deck, true, false);
    ASSERT_TRUE(third);
    EXPECT_EQ(reuses(), before + 1);
    EXPECT_DOUBLE_EQ(third->GetTiming(1).advanceTime, original.advanceTime);
    third->Close();

    // The file is replaced by another deck: it is loaded again.
    copy(kFixtures + "/two-titled-slides.fodp", "reused.fodp");
    auto fourth = application->Open(deck, true, false);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(reuses(), before + 1);
    EXPECT_EQ(fourth->SlideCount(), 2);
    fourth->Close();

    // An open with a window never gets a hidden document.
    auto windowed = application->Open(deck, true, true);
    ASSERT_TRUE(windowed);
    EXPECT_EQ(reuses(), before + 1);
    EXPECT_NE(windowed->GetFrame().frameWindow, 0u);
    windowed->Close();
}
