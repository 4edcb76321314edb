// DVDCreator with a scripted image builder and a scripted disc burner: the
// layout, the space check, the failure paths of authoring, and the burn flow.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "dvd/CreateDvdStep.h"
#include "dvd/DVDCreator.h"
#include "dvd/DvdTestSupport.h"
#include "dvd/MenuLayout.h"
#include "dvd/PngResources.h"
#include "progress/TaskHandler.h"

namespace {

using namespace dvdtest;

// ---- scripted image builder -------------------------------------------------

struct BuilderScript {
    std::string failing;            // the operation that reports failure
    std::vector<std::string> calls; // operations in calling order
    std::string argument;           // the path of SetMenuMPEGFilename / LoadINI
    std::string output;             // of SetOutputFolder: BuildDVD writes a token image there
    int created = 0;
    int destroyed = 0;
    int stops = 0;
    DVDImageBuildProgressCallback callback = nullptr;
    void* userData = nullptr;
    std::vector<std::pair<float, int>> reports; // (percent, step) given to the callback, last step 3
};
BuilderScript g_builder;
int g_handleDummy;

int Step(const char* name)
{
    g_builder.calls.push_back(name);
    return g_builder.failing == name ? 0 : 1;
}

const DvdImageBuilderApi kScriptedBuilder = {
    [] { ++g_builder.created; g_builder.calls.push_back("Create"); return reinterpret_cast<DVDImageBuildHandle>(&g_handleDummy); },
    [](DVDImageBuildHandle, const char* p) { g_builder.argument = p; return Step("SetMenuMPEGFilename"); },
    [](DVDImageBuildHandle, const char* p) { g_builder.argument = p; return Step("LoadINI"); },
    [](DVDImageBuildHandle, const char* folder) { g_builder.output = folder; return Step("SetOutputFolder"); },
    [](DVDImageBuildHandle, DVDImageBuildProgressCallback c, void* u) {
        g_builder.callback = c;
        g_builder.userData = u;
        return Step("SetProgressCallback");
    },
    [](DVDImageBuildHandle) { return Step("CreateMenuImages"); },
    [](DVDImageBuildHandle) {
        for (const auto& [percent, step] : g_builder.reports)
            g_builder.callback(g_builder.userData, percent, step, 3);
        if (g_builder.failing == "BuildDVD")
            return Step("BuildDVD");
        // As the real builder: a stopped build leaves the folder as it was, a
        // complete image replaces an earlier one.
        if (g_builder.stops > 0)
            return Step("BuildDVD");
        fs::remove_all(g_builder.output + "DVD");
        fs::create_directories(g_builder.output + "DVD/VIDEO_TS");
        std::ofstream(g_builder.output + "DVD/VIDEO_TS/VIDEO_TS.IFO") << "new";
        return Step("BuildDVD");
    },
    [](DVDImageBuildHandle) { ++g_builder.stops; return 0; },
    [](DVDImageBuildHandle) { ++g_builder.destroyed; },
};

struct ScriptedQuestions : CDvdQuestions {
    bool RetryLowSpace(const std::string& text) override
    {
        asked.push_back("space: " + text);
        return retries-- > 0;
    }
    bool AskYesNo(const std::string& title, const std::string& text) override
    {
        asked.push_back(title + ": " + text);
        return burn;
    }
    int ChooseDrive(const std::string& title, const std::string&, const std::vector<std::string>& drives) override
    {
        asked.push_back(title);
        offered = drives;
        return chosenDrive;
    }
    bool InsertBlankDisc(const std::string& title, const std::string& text) override
    {
        asked.push_back(title + ": " + text);
        return discInserted;
    }
    bool ConfirmErase(const std::string& title) override
    {
        asked.push_back("erase: " + title);
        return erase;
    }
    void ShowMessage(const std::string& text) override { asked.push_back("message: " + text); }

    int retries = 0;
    bool burn = false;
    int chosenDrive = 0;
    bool discInserted = true;
    bool erase = true;
    std::vector<std::string> asked;
    std::vector<std::string> offered;
};

class DvdCreatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_builder = BuilderScript{};
        ASSERT_FALSE(folder.Path().empty());
        work = folder.Path() + "work/";
        output = folder.Path() + "out/";
        fs::create_directories(work);
        fs::create_directories(output);
    }

    // Files of the given sizes (sparse: large sizes cost no disk).
    std::vector<std::string> Files(const std::vector<uint64_t>& sizes)
    {
        std::vector<std::string> files;
        for (size_t i = 0; i < sizes.size(); ++i) {
            files.push_back(work + "title" + std::to_string(i) + ".mpg");
            std::ofstream(files.back()).close();
            fs::resize_file(files.back(), sizes[i]);
        }
        return files;
    }

    DvdCreatorServices Services(std::optional<uint64_t> free = uint64_t{1} << 50)
    {
        DvdCreatorServices s;
        s.imageBuilder = &kScriptedBuilder;
        s.questions = &questions;
        s.freeSpace = [free](const std::string&) { return free; };
        s.sleep = [](int) {};
        return s;
    }

    TempFolder folder;
    std::string work, output;
    ScriptedQuestions questions;
};

TEST(MenuLayoutTest, ColumnsOfFiveCentredInTheirCells)
{
    struct Case {
        int count;
        int32_t height;
        int index;
        int32_t x, y;
    };
    const Case cases[] = {
        {3, 480, 0, 303, 38},  {3, 480, 1, 303, 198}, {3, 480, 2, 303, 358}, // one column of three
        {7, 480, 0, 123, 6},   {7, 480, 5, 483, 6},   {7, 480, 6, 483, 102}, // two columns of five rows
        {30, 480, 29, 603, 390}, {30, 480, 25, 603, 6},                      // six columns
        {1, 576, 0, 303, 246},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " titles, #" << c.index);
        const std::vector<MenuThumbnail> layout = LayoutMenu(c.count, 720, c.height);
        ASSERT_EQ(layout.size(), static_cast<size_t>(c.count));
        EXPECT_EQ(layout[static_cast<size_t>(c.index)].x, c.x);
        EXPECT_EQ(layout[static_cast<size_t>(c.index)].y, c.y);
        EXPECT_EQ(layout[static_cast<size_t>(c.index)].width, 114);
        EXPECT_EQ(layout[static_cast<size_t>(c.index)].height, 85);
    }
}

TEST_F(DvdCreatorTest, VideoFormatAcceptsOnlyDvdFrameSizes)
{
    LogCapture log(folder.Path());
    DVDCreator creator(nullptr, Services());
    EXPECT_EQ(creator.SetVideoFormat(720, 480, 29.97, work), S_OK);
    EXPECT_EQ(creator.SetVideoFormat(720, 576, 25, work.substr(0, work.size() - 1)), S_OK);
    EXPECT_EQ(creator.GetWorkFolder(), work);
    EXPECT_EQ(creator.SetVideoFormat(704, 480, 29.97, work), E_INVALIDARG);
    EXPECT_EQ(creator.SetVideoFormat(720, 360, 29.97, work), E_INVALIDARG);
    const std::string text = log.Text();
    EXPECT_NE(text.find("\tInvalid width: 704"), std::string::npos);
    EXPECT_NE(text.find("\tInvalid height: 360"), std::string::npos);
}

// 2,000 MiB of titles need 3,000 MiB: one byte less asks Retry/Cancel, exactly
// enough proceeds.
TEST_F(DvdCreatorTest, SpaceCheckBoundary)
{
    const uint64_t mib = 1 << 20;
    const std::vector<std::string> files = Files({1000 * mib, 1000 * mib});
    {
        DVDCreator creator(nullptr, Services(3000 * mib - 1));
        ASSERT_EQ(creator.SetVideoFormat(720, 480, 29.97, work), S_OK);
        EXPECT_EQ(creator.BuildImage(files, output, IDB_DVD_MENU_BACKGROUND, true), S_FALSE);
        ASSERT_EQ(questions.asked.size(), 1u);
        EXPECT_EQ(questions.asked[0], "space: Not enough hard disk space to create DVD image. 3000MB needed and "
                                      "you have only 2999MB of free space");
        EXPECT_EQ(g_builder.created, 0);
    }
    {
        // Exactly enough: the build proceeds (two titles without a menu resource
        // stop it right after the builder is created).
        g_builder = BuilderScript{};
        questions.asked.clear();
        g_builder.failing = "LoadINI";
        DVDCreator creator(nullptr, Services(3000 * mib));
        ASSERT_EQ(creator.SetVideoFormat(720, 480, 29.97, work), S_OK);
        EXPECT_EQ(creator.BuildImage({files[0], files[1]}, output, 0, true), E_INVALIDARG);
        EXPECT_TRUE(questions.asked.empty());
        EXPECT_EQ(g_builder.created, 1);
        EXPECT_EQ(g_builder.destroyed, 1);
    }
    {
        // Retry asks again with the space of that moment.
        g_builder = BuilderScript{};
        questions.asked.clear();
        questions.retries = 1;
        int queries = 0;
        DvdCreatorServices s = Services();
        s.freeSpace = [&](const std::string&) -> std::optional<uint64_t> {
            return ++queries == 1 ? std::optional<uint64_t>{} : std::optional<uint64_t>{3000 * mib};
        };
        g_builder.failing = "SetMenuMPEGFilename";
        DVDCreator creator(nullptr, std::move(s));
        ASSERT_EQ(creator.SetVideoFormat(720, 480, 29.97, work), S_OK);
        EXPECT_EQ(creator.BuildImage({files[0]}, output, 0, true), E_FAIL);
        EXPECT_EQ(queries, 2);
        ASSERT_EQ(questions.asked.size(), 1u);
        EXPECT_NE(questions.asked[0].find("1500MB needed and you have only 0MB"), std::string::npos);
    }
    EXPECT_TRUE(fs::exists(files[0]));
}

// Each refused builder call fails the build with its log line; the builder is
// released exactly once, and the sources and an earlier image stay.
TEST_F(DvdCreatorTest, RefusedBuilderCallsFailAndKeepSources)
{
    struct Case {
        const char* failing;
        size_t titles;
        const char* logged;
    };
    const Case cases[] = {
        {"SetMenuMPEGFilename", 1, "Could not set menu file"},
        {"SetOutputFolder", 1, "Could not set the output folder"},
        {"SetProgressCallback", 1, "Could not set the progress callback"},
        {"CreateMenuImages", 1, "Error: Could not create DVD menu"},
        {"BuildDVD", 1, "Error building DVD Image"},
    };
    LogCapture log(folder.Path());
    const std::vector<std::string> files = Files({1000});
    fs::create_directories(output + "DVD/VIDEO_TS");
    std::ofstream(output + "DVD/VIDEO_TS/EARLIER.VOB") << "x";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        g_builder = BuilderScript{};
        g_builder.failing = c.failing;
        DVDCreator creator(nullptr, Services());
        ASSERT_EQ(creator.SetVideoFormat(720, 480, 29.97, work), S_OK);
        EXPECT_EQ(creator.BuildImage(files, output, IDB_DVD_MENU_BACKGROUND, true), E_FAIL);
        EXPECT_EQ(g_builder.created, 1);
        EXPECT_EQ(g_builder.destroyed, 1);
        EXPECT_EQ(g_builder.calls.back(), c.failing);
        EXPECT_NE(log.Text().find(c.logged), std::string::npos);
        EXPECT_TRUE(fs::exists(files[0]));
        EXPECT_TRUE(fs::exists(output + "DVD/VIDEO_TS/EARLIER.VOB"));
    }
}

// One title: no menu; the file goes to SetMenuMPEGFilename, an old image is
// removed, progress follows the builder's steps, the source goes after success.
TEST_F(DvdCreatorTest, SingleTitleBuildsWithoutMenu)
{
    const std::vector<std::string> files = Files({1000});
    fs::create_directories(output + "DVD/VIDEO_TS");
    std::ofstream(output + "DVD/VIDEO_TS/OLD.VOB") << "x";
    g_builder.reports = {{50.0f, 1}, {100.0f, 3}};
    RecordingProgress progress;
    DVDCreator creator(&progress, Services());
    ASSERT_EQ(creator.SetVideoFormat(720, 480, 29.97, work), S_OK);
    EXPECT_EQ(creator.BuildImage(files, output, IDB_DVD_MENU_BACKGROUND, true), S_OK);
    EXPECT_EQ(g_builder.calls, (std::vector<std::string>{"Create", "SetMenuMPEGFilename", "SetOutputFolder",
                                                         "SetProgressCallback", "CreateMenuImages", "BuildDVD"}));
    EXPECT_EQ(g_builder.argument, files[0]);
    EXPECT_FALSE(fs::exists(output + "DVD/VIDEO_TS/OLD.VOB"));
    EXPECT_TRUE(fs::exists(output + "DVD/VIDEO_TS/VIDEO_TS.IFO"));
    EXPECT_FALSE(fs::exists(work + "foxdvdmenu.ini"));
    EXPECT_FALSE(fs::exists(files[0]));
    // (1 * 100 + 50) / 4 = 37; (3 * 100 + 100) / 4 = 100.
    const std::vector<double> percents = progress.Percents();
    EXPECT_NE(std::find(percents.begin(), percents.end(), 37.0), percents.end());
    EXPECT_EQ(percents.back(), 100.0);
    EXPECT_EQ(progress.texts, (std::vector<std::string>{"Creating DVD Image...", "Authoring in progress..."}));
}

TEST_F(DvdCreatorTest, NothingToDoAndMenuLimits)
{
    LogCapture log(folder.Path());
    DVDCreator creator(nullptr, Services());
    ASSERT_EQ(creator.SetVideoFormat(720, 480, 29.97, work), S_OK);
    EXPECT_EQ(creator.BuildImage({}, output, IDB_DVD_MENU_BACKGROUND, true), S_FALSE);
    EXPECT_NE(log.Text().find("No files selected"), std::string::npos);

    const std::vector<std::string> two = Files({10, 10});
    EXPECT_EQ(creator.BuildImage(two, output, 0, true), E_INVALIDARG);
    EXPECT_NE(log.Text().find("More than one output video and no menu resource specified"), std::string::npos);

    std::vector<uint64_t> sizes(31, 10);
    const std::vector<std::string> many = Files(sizes);
    g_builder = BuilderScript{};
    EXPECT_EQ(creator.BuildImage(many, output, IDB_DVD_MENU_BACKGROUND, true), E_FAIL);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Too many video files: 31. Maximum allowed: 30"), std::string::npos);
    EXPECT_NE(text.find("Can't build menu!"), std::string::npos);
    EXPECT_EQ(g_builder.destroyed, 1);
    EXPECT_TRUE(fs::exists(many[30]));
}

// A cancel seen by the progress callback stops the builder; the build then
// returns E_ABORT and keeps the sources.
TEST_F(DvdCreatorTest, CancelStopsTheBuilder)
{
    const std::vector<std::string> files = Files({1000});
    g_builder.reports = {{10.0f, 0}, {20.0f, 0}};
    RecordingProgress progress;
    progress.cancelAtPercent = 0; // the first report cancels
    DVDCreator creator(&progress, Services());
    ASSERT_EQ(creator.SetVideoFormat(720, 480, 29.97, work), S_OK);
    fs::create_directories(output + "DVD/VIDEO_TS");
    std::ofstream(output + "DVD/VIDEO_TS/EARLIER.VOB") << "x";
    EXPECT_EQ(creator.BuildImage(files, output, IDB_DVD_MENU_BACKGROUND, true), E_ABORT);
    EXPECT_GE(g_builder.stops, 1);
    EXPECT_EQ(g_builder.destroyed, 1);
    EXPECT_TRUE(fs::exists(files[0]));
    EXPECT_TRUE(fs::exists(output + "DVD/VIDEO_TS/EARLIER.VOB")) << "an earlier image stays";
}

// ---- scripted disc burner ---------------------------------------------------

struct BurnerScript {
    std::vector<std::pair<std::string, uint32_t>> devices; // entry text, capabilities
    std::vector<int> burnResults;                          // results of successive Burn calls
    int eraseResult = 0;
    int burnOutcome = 0; // GetBurnResult after the burn
    std::vector<std::string> calls;
    char selected = 0;
    DiscBurnerOptions options{};
    DiscBurnerDir dir{};
    DiscBurnerBurnDoneCallback done = nullptr;
    void* doneData = nullptr;
    DiscBurnerProcessCallback process = nullptr;
    void* processData = nullptr;
    DiscBurnerFinalizeCallback finalize = nullptr;
    void* finalizeData = nullptr;
    DiscBurnerEraseConfirm confirm = nullptr;
    void* confirmData = nullptr;
};
BurnerScript g_burner;

int Called(const std::string& name, int result = 0)
{
    g_burner.calls.push_back(name);
    return result;
}

const DiscBurnerApi kScriptedBurner = {
    [] { return Called("Initialize"); },
    [](const char*) { return Called("SetTmpPath"); },
    [](DiscBurnerFinalizeCallback c, void* u) { g_burner.finalize = c; g_burner.finalizeData = u; return 0; },
    [](DiscBurnerBurnDoneCallback c, void* u) { g_burner.done = c; g_burner.doneData = u; return 0; },
    [](DiscBurnerProcessCallback c, void* u) { g_burner.process = c; g_burner.processData = u; return 0; },
    [] { return Called("ClearAll"); },
    [] { return Called("DeleteProject"); },
    [](int type) { return Called("CreateProject " + std::to_string(type)); },
    [](DiscBurnerOptions* o) { g_burner.options = *o; return Called("GetOptions"); },
    [](DiscBurnerOptions o) { g_burner.options = o; return Called("SetOptions"); },
    [](DiscBurnerDir d) { g_burner.dir = d; return Called("AddDir"); },
    [](char* buffer, int32_t* count, int) {
        *count = static_cast<int32_t>(g_burner.devices.size());
        for (size_t i = 0; i < g_burner.devices.size(); ++i)
            std::strcpy(buffer + i * DISCBURNER_DEVICE_ENTRY, g_burner.devices[i].first.c_str());
        return Called("GetDevices");
    },
    [](char letter) { g_burner.selected = letter; return Called(std::string("SetDevice ") + letter); },
    [](uint32_t* caps) {
        for (const auto& [name, c] : g_burner.devices)
            if (name[0] == g_burner.selected)
                *caps = c;
        return 0;
    },
    [](char* v, char* p, char* r) { std::strcpy(v, "V"); std::strcpy(p, "P"); std::strcpy(r, "R"); return 0; },
    [] { return Called("Prepare"); },
    [] {
        int result = 0;
        if (!g_burner.burnResults.empty()) {
            result = g_burner.burnResults.front();
            g_burner.burnResults.erase(g_burner.burnResults.begin());
        }
        Called("Burn " + std::to_string(result));
        if (result == 0) {
            // The burn runs: progress, finalising, done (here on the caller's thread).
            g_burner.process(50.0f, 0, 0, 0, 0, 0, 0, g_burner.processData);
            g_burner.process(100.0f, 0, 0, 0, 0, 0, 0, g_burner.processData);
            g_burner.finalize(g_burner.finalizeData);
            g_burner.done("done", g_burner.doneData);
        }
        return result;
    },
    [] { return Called("EjectDevice"); },
    [](uint8_t* ready) { *ready = 1; return Called("IsDeviceReady"); },
    [](const char* title) {
        const int agreed = g_burner.confirm(title, g_burner.confirmData);
        return Called(std::string("EraseDialog ") + title, agreed ? g_burner.eraseResult : 2);
    },
    [](int code, char* buffer, int32_t size) { std::snprintf(buffer, static_cast<size_t>(size), "code %d", code); return 0; },
    [] { return Called("Abort"); },
    [](const char*) { return 0; },
    [](DiscBurnerEraseConfirm c, void* u) { g_burner.confirm = c; g_burner.confirmData = u; return 0; },
    [] { return g_burner.burnOutcome; },
};

class DvdBurnTest : public DvdCreatorTest {
protected:
    void SetUp() override
    {
        DvdCreatorTest::SetUp();
        g_burner = BurnerScript{};
        g_burner.devices = {{"A: /dev/sr0 (V P)", DISCBURNER_CAP_READ_DVD | DISCBURNER_CAP_WRITE_DVDR}};
    }
    HRESULT Burn(RecordingProgress* progress = nullptr)
    {
        DvdCreatorServices s = Services();
        s.burner = &kScriptedBurner;
        DVDCreator creator(progress, std::move(s));
        EXPECT_EQ(creator.SetVideoFormat(720, 480, 29.97, work), S_OK);
        fs::create_directories(output + "DVD/VIDEO_TS");
        const HRESULT hr = creator.BurnImage(output + "DVD/VIDEO_TS");
        device = creator.GetDeviceName();
        return hr;
    }
    std::string device;
};

// Empty tray, then a written rewritable disc: the tray opens and the user is
// asked for a blank disc, the disc is erased, the burn reports 10 % .. 90 % and 100 %.
TEST_F(DvdBurnTest, BlankDiscPromptEraseAndProgress)
{
    g_burner.burnResults = {DISCBURNER_NO_DISC, DISCBURNER_MUST_ERASE, 0};
    RecordingProgress progress;
    EXPECT_EQ(Burn(&progress), S_OK);
    EXPECT_EQ(device, "A: /dev/sr0 (V P)");
    EXPECT_EQ(g_burner.calls,
              (std::vector<std::string>{"Initialize", "SetTmpPath", "ClearAll", "DeleteProject", "CreateProject 5",
                                        "GetOptions", "SetOptions", "AddDir", "GetDevices", "SetDevice A",
                                        "SetDevice A", "Prepare", "Burn 23", "EjectDevice", "IsDeviceReady",
                                        "Burn 21", "EraseDialog Erase DVD Disk", "Burn 0"}));
    EXPECT_EQ(questions.asked, (std::vector<std::string>{"Message: Please insert a blank DVD and click OK.",
                                                         "erase: Erase DVD Disk"}));
    const std::vector<double> percents = progress.Percents();
    for (double expected : {10.0, 50.0, 90.0, 100.0})
        EXPECT_NE(std::find(percents.begin(), percents.end(), expected), percents.end()) << expected;
    EXPECT_EQ(progress.texts.back(), "Finalizing...");

    // The records: the VIDEO_TS folder itself goes to the root of the disc.
    EXPECT_STREQ(g_burner.options.volumeLabel, "Video DVD");
    EXPECT_EQ(g_burner.options.joliet, 1);
    EXPECT_EQ(g_burner.options.ejectAfterBurn, 0);
    EXPECT_EQ(g_burner.options.finalize, 1);
    EXPECT_EQ(g_burner.options.reserved660, -1);
    EXPECT_EQ(std::string(g_burner.dir.source), output + "DVD/VIDEO_TS");
    EXPECT_STREQ(g_burner.dir.destination, "/");
    EXPECT_STREQ(g_burner.dir.mask, "*.*");
    EXPECT_EQ(g_burner.dir.attributes, 0x3F);
    EXPECT_EQ(g_burner.dir.flags, 2);
}

TEST_F(DvdBurnTest, DrivesAndRefusals)
{
    LogCapture log(folder.Path());
    {
        SCOPED_TRACE("two writers and a reader: the writers are offered, Cancel aborts");
        g_burner.devices = {{"A: /dev/sr0", DISCBURNER_CAP_WRITE_DVDR},
                            {"B: /dev/sr1", DISCBURNER_CAP_READ_DVD},
                            {"C: /dev/sr2", DISCBURNER_CAP_WRITE_DVDPRW}};
        questions.chosenDrive = -1;
        EXPECT_EQ(Burn(), E_ABORT);
        EXPECT_EQ(questions.offered, (std::vector<std::string>{"A: /dev/sr0", "C: /dev/sr2"}));
        EXPECT_NE(log.Text().find("Device 1: B: /dev/sr1; Caps: 0x2"), std::string::npos);
    }
    {
        SCOPED_TRACE("the second writer chosen");
        g_burner.calls.clear();
        questions.chosenDrive = 1;
        EXPECT_EQ(Burn(), S_OK);
        EXPECT_EQ(device, "C: /dev/sr2");
    }
    {
        SCOPED_TRACE("no writer");
        g_burner.devices = {{"A: /dev/sr0", DISCBURNER_CAP_READ_DVD}};
        questions.asked.clear();
        EXPECT_EQ(Burn(), E_FAIL);
        EXPECT_EQ(questions.asked, (std::vector<std::string>{"message: No DVD Burner found."}));
        EXPECT_NE(log.Text().find("No burning device found."), std::string::npos);
    }
    g_burner.devices = {{"A: /dev/sr0", DISCBURNER_CAP_WRITE_DVDR}};
    {
        SCOPED_TRACE("blank-disc prompt cancelled");
        g_burner.burnResults = {DISCBURNER_NO_DISC};
        questions.discInserted = false;
        EXPECT_EQ(Burn(), E_ABORT);
        EXPECT_NE(log.Text().find("Burning cancelled by user"), std::string::npos);
        questions.discInserted = true;
    }
    {
        SCOPED_TRACE("erase declined");
        g_burner.burnResults = {DISCBURNER_MUST_ERASE};
        questions.erase = false;
        EXPECT_EQ(Burn(), E_FAIL);
        EXPECT_NE(log.Text().find("Burning error: code 2"), std::string::npos);
        questions.erase = true;
    }
    {
        SCOPED_TRACE("the burn itself fails");
        g_burner.burnOutcome = DISCBURNER_TOOL_FAILED;
        EXPECT_EQ(Burn(), E_FAIL);
        EXPECT_NE(log.Text().find("Burning error: code 7"), std::string::npos);
    }
}

// The run's DVD step: burning only after Yes; a burned image is removed and the
// step ends with 1.
TEST_F(DvdBurnTest, CreateDvdStepAsksBeforeBurning)
{
    struct Tasks : CTaskHandler {
        void BeginTask(int id) override { events.push_back("begin " + std::to_string(id >> 16)); }
        void EndTask(int failed) override { events.push_back("end " + std::to_string(failed)); }
        void EndConversion(HRESULT) override {}
        std::vector<std::string> events;
    };
    CVideoSettings catalogue;
    catalogue.BuildCatalogue();
    for (bool burn : {false, true}) {
        SCOPED_TRACE(burn);
        g_builder = BuilderScript{};
        g_burner.calls.clear();
        questions.asked.clear();
        questions.burn = burn;
        Tasks tasks;
        DvdStepContext context;
        context.pFormat = catalogue.FindFormat(FORMAT_CREATE_DVD);
        context.OutputFolder = output;
        context.WorkFolder = work;
        context.Files = Files({100});
        context.pTaskHandler = &tasks;
        context.Services = Services();
        context.Services.burner = &kScriptedBurner;
        const HRESULT hr = CreateDVD(std::move(context));
        EXPECT_EQ(questions.asked.front(), "Burning: Do you want Korvane to burn the DVD image on disk?");
        EXPECT_EQ(tasks.events, (std::vector<std::string>{"begin 5", "end 0"}));
        if (burn) {
            EXPECT_EQ(hr, S_FALSE);
            EXPECT_TRUE(fs::exists(output + "DVD"));
            EXPECT_FALSE(fs::exists(output + "DVD/VIDEO_TS"));
        } else {
            EXPECT_EQ(hr, S_OK);
            EXPECT_TRUE(g_burner.calls.empty());
        }
    }
}

} // namespace
