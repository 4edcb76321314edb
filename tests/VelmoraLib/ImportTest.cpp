// Importing presentations over a scripted office: warnings that let a file in,
// the reasons a file is left out (an office that does not start among them),
// the remembered path after a cancel, and the media scan's log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <iterator>

#include "support/LogTestSupport.h"
#include "OfficeDoubles.h"
#include "support/EnvVar.h"
#include "VelmoraLib/include/Import.h"
#include "VelmoraLib/include/PPTInfo.h"
#include "VelmoraLib/include/Presentation.h"
#include "platform/VORegistry.h"
#include "diagnostics/Log.h"
#include "platform/Registry.h"
#include "platform/Utf.h"

namespace fs = std::filesystem;
using namespace officetest;

namespace {

// Records what the import tells the user; cancels once a given number of
// progress steps was taken.
class RecordingUi : public CImportUserInterface {
public:
    int cancelAfterSteps = -1;
    int steps = 0;
    std::vector<std::string> rejected, warned;

    void ShowProgress(const std::string&) override {}
    void SetProgressRange(int) override {}
    void SetProgressText(const std::string&) override {}
    void StepProgress() override { ++steps; }
    bool IsCancelled() override { return cancelAfterSteps >= 0 && steps >= cancelAfterSteps; }
    void CloseProgress() override {}
    bool AskYesNo(const std::string&) override { return true; }
    bool ChooseFiles(const ImportFileDialog&, std::vector<std::string>&, int&) override { return false; }
    void OnFileRejected(const std::string& path, const std::string& reason) override
    {
        rejected.push_back(fs::path(path).filename().string() + ": " + reason);
    }
    void OnFileWarning(const std::string& path, const std::string& warning) override
    {
        warned.push_back(fs::path(path).filename().string() + ": " + warning);
    }
};

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("korvane-import-" + std::to_string(getpid()));
        fs::create_directories(m_folder / "tmp");
        m_tmp.emplace("TMPDIR", (m_folder / "tmp").string());
        platform::SetRegistryFolder((m_folder / "registry").string());
        OpenLog((m_folder / "log.txt").string());
        ResetPowerPointProbe();
        SetPowerPointMessageBox([](const std::string&) {});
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

    // A file on disk and the presentation the office will make of it.
    std::string Deck(const std::string& name, int slides)
    {
        std::string path = (m_folder / name).string();
        std::ofstream(path) << "deck";
        auto p = std::make_unique<FakePresentation>();
        p->slides.resize(static_cast<size_t>(slides));
        m_application->queued.push_back(std::move(p));
        return path;
    }

    FakePresentation& Last() { return *m_application->queued.back(); }

    HRESULT Import(const std::vector<std::string>& paths, int width = 16, int height = 12)
    {
        CPresentationImport import(&m_ui, [this](std::string&) -> PowerPointApplication { return m_application; });
        return import.Import(m_list, width, height, paths, (m_folder / "work").string());
    }

    std::string Log() { return logtest::ReadLog(m_folder / "log.txt").text; }

    std::optional<testsupport::EnvVar> m_tmp;
    fs::path m_folder;
    std::shared_ptr<FakeApplication> m_application;
    RecordingUi m_ui;
    CPPTInfoArray m_list;
};

} // namespace

TEST_F(ImportTest, ADeckThatOpensWithAWarningIsImportedAndTheWarningTold)
{
    std::string path = Deck("smart.pptx", 2);
    Last().warnings = {"Could not load all SmartArt objects."};

    EXPECT_EQ(Import({path}), S_OK);

    ASSERT_EQ(m_list.GetCount(), 1u);
    EXPECT_TRUE(m_ui.rejected.empty());
    EXPECT_EQ(m_ui.warned, std::vector<std::string>{"smart.pptx: Could not load all SmartArt objects."});
    EXPECT_NE(Log().find("opened with a warning: Could not load all SmartArt objects."), std::string::npos);
}

TEST_F(ImportTest, ALeftOutDeckIsToldWhyByItsOwnSlideCount)
{
    std::string empty = Deck("empty.pptx", 0);
    std::string broken = Deck("broken.pptx", 3);
    Last().exporter = [](int, const std::string&, int, int) { throw office::COfficeError("export failed"); };

    EXPECT_EQ(Import({empty, broken}), E_INVALIDARG);

    EXPECT_EQ(m_list.GetCount(), 0u);
    EXPECT_EQ(m_ui.rejected, (std::vector<std::string>{"empty.pptx: the presentation has no slides",
                                                       "broken.pptx: its slides cannot be exported"}));
}

// An office that cannot be started (a start that timed out on a busy machine)
// leaves nothing to read: each file is left out with that reason, none dropped.
TEST_F(ImportTest, AnOfficeThatDoesNotStartLeavesEveryFileOutWithItsReason)
{
    std::string first = Deck("first.pptx", 1);
    std::string second = Deck("second.pptx", 2);
    CPresentationImport import(&m_ui, [](std::string& error) -> PowerPointApplication {
        error = "the office did not accept a connection in time";
        return nullptr;
    });

    EXPECT_TRUE(FAILED(import.Import(m_list, 0, 0, {first, second}, (m_folder / "work").string())));

    EXPECT_EQ(m_list.GetCount(), 0u);
    const std::string reason = ": the presentation program cannot be started (the office did not accept a "
                               "connection in time)";
    EXPECT_EQ(m_ui.rejected, (std::vector<std::string>{"first.pptx" + reason, "second.pptx" + reason}));
}

// Files the import refuses by itself (a damaged playlist, a file that is not
// there) never start the office; the first file it has to open does, once.
TEST_F(ImportTest, TheOfficeStartsWithTheFirstFileItHasToOpen)
{
    const std::string damaged = (m_folder / "damaged.pls").string();
    std::ofstream(damaged, std::ios::binary) << std::string("\x05\x00\xff\xfe\xff", 5);
    const std::string missing = (m_folder / "missing.pptx").string();
    int starts = 0;
    CPresentationImport import(&m_ui, [&](std::string&) -> PowerPointApplication {
        ++starts;
        return m_application;
    });

    EXPECT_TRUE(FAILED(import.Import(m_list, 0, 0, {damaged, missing}, (m_folder / "work").string())));
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(m_ui.rejected, (std::vector<std::string>{"damaged.pls: the playlist is damaged",
                                                       "missing.pptx: the file does not exist"}));

    const std::string first = Deck("first.pptx", 1);
    const std::string second = Deck("second.pptx", 2);
    EXPECT_EQ(import.Import(m_list, 0, 0, {missing, first, second}, (m_folder / "work").string()), S_OK);
    EXPECT_EQ(m_list.GetCount(), 2u);
    EXPECT_EQ(starts, 2);  // the import's own, and the office's version probe
}

TEST_F(ImportTest, ACancelRemembersThePathWhereTheImportStopped)
{
    std::string first = Deck("first.pptx", 1);
    std::string second = Deck("second.pptx", 2);
    std::string third = Deck("third.pptx", 1);
    m_ui.cancelAfterSteps = 2;  // during the second deck

    EXPECT_EQ(Import({first, second, third}), E_ABORT);

    EXPECT_EQ(m_list.GetCount(), 1u);
    EXPECT_EQ(CVORegistry::App("PowerPoint").ReadString("InitialFileName"), second);
}

TEST_F(ImportTest, SoundShapesAreLoggedWithTheirLinks)
{
    std::string path = Deck("sounds.pptx", 2);
    office::ShapeInfo linked{true, office::MediaType::Sound, true, "/music/intro.wav"};
    office::ShapeInfo embedded{true, office::MediaType::Sound, false, ""};
    Last().shapes[1] = {office::ShapeInfo{}, linked};
    Last().shapes[2] = {embedded};

    EXPECT_EQ(Import({path}, 0, 0), S_OK);

    ASSERT_EQ(m_list.GetCount(), 1u);
    EXPECT_TRUE(m_list[0].HasExternalAudio);
    // Each sound's link line comes right before its source line.
    std::string log = Log();
    size_t link = log.find("LinkFormat: '0x00010002'");
    size_t embeddedLink = log.find("LinkFormat: '0x00000000'");
    ASSERT_NE(link, std::string::npos) << log;
    ASSERT_NE(embeddedLink, std::string::npos) << log;
    EXPECT_EQ(log.find("SourceFullName: '", link), log.find("SourceFullName: '/music/intro.wav'")) << log;
    EXPECT_EQ(log.find("SourceFullName: '", embeddedLink), log.find("SourceFullName: ''")) << log;
}
