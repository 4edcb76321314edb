// The DVD step with the real image builder (dvdauthor, spumux), the real disc
// burner (xorriso, writing an image file) and ffprobe to check what was made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "discburner/DiscBurner.h"
#include "dvd/DVDCreator.h"
#include "dvd/MenuLayout.h"
#include "dvd/PngResources.h"
#include "dvd/DvdTestSupport.h"

namespace {

using namespace dvdtest;

struct Standard {
    int32_t height;
    double frameRate;
    const char* rate; // as ffprobe gives it
};

struct TitleProbe {
    std::string codec;
    int width = 0;
    int height = 0;
    std::string rate;
    double duration = 0;
};

TitleProbe ProbeVob(const std::string& path)
{
    const std::string out = RunTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "stream=codec_name,width,height,r_frame_rate:format=duration", "-of",
                                 "default=noprint_wrappers=1", path});
    TitleProbe p;
    p.codec = ProbeValue(out, "codec_name");
    p.width = std::atoi(ProbeValue(out, "width").c_str());
    p.height = std::atoi(ProbeValue(out, "height").c_str());
    p.rate = ProbeValue(out, "r_frame_rate");
    p.duration = std::atof(ProbeValue(out, "duration").c_str());
    return p;
}

class DvdAuthoringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.Path().empty());
        work = folder.Path() + "work/";
        output = folder.Path() + "out/";
        fs::create_directories(work);
        fs::create_directories(output);
        log = std::make_unique<LogCapture>(folder.Path());
    }

    void TearDown() override
    {
        // The log tells what the tools said.
        if (HasFailure())
            std::fprintf(stderr, "--- log ---\n%s\n", log->Text().c_str());
        log.reset();
    }

    std::vector<std::string> MakeTitles(const std::vector<double>& seconds, int32_t height)
    {
        std::vector<std::string> files;
        for (size_t i = 0; i < seconds.size(); ++i) {
            files.push_back(WriteTitle(work + "deck" + std::to_string(i) + ".mpg", seconds[i], height,
                                       static_cast<uint8_t>(60 * i)));
            EXPECT_FALSE(files.back().empty());
        }
        return files;
    }

    bool NoScratchLeft() const
    {
        for (const auto& entry : fs::directory_iterator(output))
            if (entry.path().filename().string().rfind(".DVD-authoring-", 0) == 0)
                return false;
        return true;
    }

    TempFolder folder;
    std::string work, output;
    std::unique_ptr<LogCapture> log;
};

// One deck, in both TV standards: the title is played at once, no menu; the
// sources go after success; a previous image is replaced.
TEST_F(DvdAuthoringTest, OneDeckAuthorsTitleWithoutMenu)
{
    const Standard standards[] = {{480, 29.97, "30000/1001"}, {576, 25.0, "25/1"}};
    for (const Standard& s : standards) {
        SCOPED_TRACE(s.height);
        fs::create_directories(output + "DVD/VIDEO_TS");
        std::ofstream(output + "DVD/stale.txt") << "old";
        const std::vector<std::string> files = MakeTitles({2.0}, s.height);

        DVDCreator creator(nullptr);
        ASSERT_EQ(creator.SetVideoFormat(720, s.height, s.frameRate, work), S_OK);
        ASSERT_EQ(creator.BuildImage(files, output, IDB_DVD_MENU_BACKGROUND, true), S_OK);

        const std::string ts = output + "DVD/VIDEO_TS/";
        EXPECT_TRUE(fs::exists(ts + "VIDEO_TS.IFO"));
        EXPECT_TRUE(fs::exists(ts + "VTS_01_0.IFO"));
        EXPECT_FALSE(fs::exists(output + "DVD/stale.txt"));
        EXPECT_FALSE(fs::exists(work + "foxdvdmenu.ini"));
        EXPECT_FALSE(fs::exists(work + "menu.mpg"));
        EXPECT_FALSE(fs::exists(files[0]));
        EXPECT_TRUE(NoScratchLeft());

        const TitleProbe p = ProbeVob(ts + "VTS_01_1.VOB");
        EXPECT_EQ(p.codec, "mpeg2video");
        EXPECT_EQ(p.width, 720);
        EXPECT_EQ(p.height, s.height);
        EXPECT_EQ(p.rate, s.rate);
        EXPECT_NEAR(p.duration, 2.0, 0.3);
    }
}

// Three decks: a menu whose buttons are the thumbnail rectangles, one title set
// per deck that plays it; then the image burned to an image file.
TEST_F(DvdAuthoringTest, ThreeDecksGetMenuAndBurnToImageFile)
{
    const std::vector<double> seconds = {1.0, 2.0, 3.0};
    const std::vector<std::string> files = MakeTitles(seconds, 480);
    RecordingProgress progress;
    DVDCreator creator(&progress);
    ASSERT_EQ(creator.SetVideoFormat(720, 480, 29.97, work), S_OK);
    ASSERT_EQ(creator.BuildImage(files, output, IDB_DVD_MENU_BACKGROUND, false), S_OK);

    // The menu video lasts 15 s; its buttons are the layout's rectangles.
    const TitleProbe menu = ProbeVob(work + "menu.mpg");
    EXPECT_EQ(menu.width, 720);
    EXPECT_NEAR(menu.duration, 15.0, 0.5);
    const std::string ts = output + "DVD/VIDEO_TS/";
    std::vector<ButtonRect> expected;
    for (const MenuThumbnail& t : LayoutMenu(3, 720, 480))
        expected.push_back({t.x, t.y, t.x + t.width, t.y + t.height});
    EXPECT_EQ(expected[0], (ButtonRect{303, 38, 417, 123}));
    EXPECT_EQ(ReadMenuButtons(ts + "VIDEO_TS.VOB"), expected);

    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(fs::exists(files[i])); // delete-sources was not set
        const TitleProbe p = ProbeVob(ts + "VTS_0" + std::to_string(i + 1) + "_1.VOB");
        EXPECT_EQ(p.codec, "mpeg2video");
        EXPECT_EQ(p.height, 480);
        EXPECT_EQ(p.rate, "30000/1001");
        EXPECT_NEAR(p.duration, seconds[i], 0.3);
    }
    // Progress went forward through the build and ended at 100 %.
    const std::vector<double> percents = progress.Percents();
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_DOUBLE_EQ(percents.back(), 100.0);

    // Burning: the image file serves as the only drive.
    const std::string image = folder.Path() + "disc.iso";
    ASSERT_EQ(DiscBurner_GetApi()->AddImageDevice(image.c_str()), 0);
    ASSERT_EQ(creator.BurnImage(output + "DVD/VIDEO_TS"), S_OK);
    EXPECT_EQ(creator.GetDeviceName(), "A: stdio:" + image);
    const std::string listing = RunTool({"xorriso", "-indev", "stdio:" + image, "-find", "/VIDEO_TS", "-type", "f"});
    std::vector<std::string> onDisc, authored;
    for (const auto& entry : fs::directory_iterator(ts)) {
        authored.push_back(entry.path().filename().string());
        const std::string size = RunTool({"xorriso", "-indev", "stdio:" + image, "-lsl",
                                      "/VIDEO_TS/" + entry.path().filename().string()});
        EXPECT_NE(size.find(" " + std::to_string(fs::file_size(entry.path())) + " "), std::string::npos) << size;
    }
    for (const std::string& name : authored)
        if (listing.find("'/VIDEO_TS/" + name + "'") != std::string::npos)
            onDisc.push_back(name);
    EXPECT_EQ(onDisc.size(), authored.size()) << listing;
    EXPECT_NE(RunTool({"xorriso", "-indev", "stdio:" + image, "-pvd_info"}).find("Video DVD"), std::string::npos);

    // A second burn finds a written "disc": it is erased only when the user agrees.
    EXPECT_EQ(creator.BurnImage(output + "DVD/VIDEO_TS"), E_FAIL);
    EXPECT_GT(fs::file_size(image), 0u);
}

// Cancel while dvdauthor works: E_ABORT, the sources stay, no image and no
// scratch files are left.
TEST_F(DvdAuthoringTest, CancelDuringAuthoringKeepsSources)
{
    const std::vector<std::string> files = MakeTitles({2.0, 2.0}, 480);
    RecordingProgress progress;
    // Steps: menu, two titles, menu authoring: 25 % is dvdauthor at the first title.
    progress.cancelAtPercent = 25;
    DVDCreator creator(&progress);
    ASSERT_EQ(creator.SetVideoFormat(720, 480, 29.97, work), S_OK);
    EXPECT_EQ(creator.BuildImage(files, output, IDB_DVD_MENU_BACKGROUND, true), E_ABORT);
    for (const std::string& file : files)
        EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(output + "DVD"));
    EXPECT_TRUE(NoScratchLeft());
}

} // namespace
