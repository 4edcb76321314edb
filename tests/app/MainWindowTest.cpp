// The real main window with the real office and the real conversion: the first
// start's defaults and guide, a project-made deck dropped onto the list and
// converted to a file ffprobe accepts, a cancelled conversion that leaves
// nothing behind, the second instance refused; Settings changes the picture
// size and rate that the conversion then produces.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "VelmoraLib/include/ConversionSettings.h"
#include "app/KorvaneApp.h"
#include "app/KorvaneDlg.h"
#include "app/ModalDriver.h"
#include "discburner/DiscBurner.h"
#include "engine/DefaultServices.h"
#include "progress/TaskHandler.h"
#include "support/Ffprobe.h"
#include "support/Shell.h"
#include "formats/VideoFormat.h"
#include "ui/BalloonTip.h"
#include "ui/ConversionDlg.h"
#include "ui/SlidePreviewCtrl.h"
#include "ui/TasksTreeCtrl.h"
#include "ui/PptOptionsPages.h"
#include "ui/PptOptionsSheet.h"
#include "ui/VelmoraComboBox.h"
#include "ui/VelmoraMsgBox.h"
#include "ui/VideoPageView.h"
#include "ui/VideoSettingsSheet.h"

namespace fs = std::filesystem;
using desktop_test::CModalDriver;
using desktop_test::IsBox;

namespace {

// The fixture deck with two titled slides. The cancel test copies it with longer slide times.
const fs::path kDeck = fs::path(KORVANE_SOURCE_DIR) / "tests/fixtures/two-titled-slides.fodp";
// Loading a deck through the office and converting it can be slow, so these waits allow three
// minutes.
constexpr int kOfficeTimeoutMs = 180000;

fs::path TestFolder(const std::string& name)
{
    // KORVANE_TEST_ROOT is the test main's own temporary folder. create_directories does nothing
    // when the folder already exists.
    fs::path p = fs::path(std::getenv("KORVANE_TEST_ROOT")) / name;
    fs::create_directories(p);
    return p;
}

// Still pictures: this build's default variant for every presentation.
void StoreStillPictureDefaults()
{
    // The stored defaults are loaded first, so saving them changes only DisableAnimation.
    CConversionSettings defaults;
    defaults.LoadDefaults();
    defaults.DisableAnimation = 1;
    defaults.SaveAsDefaults();
}

// The drag-enter event is sent before the drop, so the target can accept the drag first. sendEvent
// delivers both synchronously.
void Drop(QWidget* target, const fs::path& file)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

bool FfprobeAcceptsVideo(const fs::path& file)
{
    // The command prints just the codec_type of the first video stream, one bare value per line.
    // stderr is merged, so any error text makes the output differ from "video\n".
    const std::string command = "ffprobe -v error -select_streams v:0 -show_entries stream=codec_type -of csv=p=0 '" +
                                file.string() + "' 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p))
            out += buffer;
        // A non-zero exit status rejects the file. If popen fails, out stays empty and the
        // comparison below returns false.
        if (pclose(p) != 0)
            return false;
    }
    return out == "video\n";
}

// Lists only the folder's direct entries, not its subfolders.
std::vector<fs::path> FilesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
        files.push_back(e.path());
    return files;
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The defaults are stored before the window is made, so the window starts from them.
        StoreStillPictureDefaults();
        // Scratch folders of this test only (tests of this program may run side
        // by side).
        RunRequest base;
        base.workFolder = TestFolder("scratch").string();
        base.services = DefaultConversionServices();
        m_dlg = std::make_unique<app::CKorvaneDlg>(nullptr, base);
        ASSERT_TRUE(m_dlg->Open());
        // The window must be exposed before its widgets are mapped to global coordinates or
        // clicked.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_dlg.get(), 30000));
    }
    void TearDown() override
    {
        // The dialog is ended before it is destroyed. If SetUp failed early, m_dlg may be null.
        if (m_dlg)
            m_dlg->done(0);
        m_dlg.reset();
    }

    // Drops the deck on the list and waits for its row.
    void AddDeck(const fs::path& deck)
    {
        // The row count is taken before the drop, and the wait ends only once the tree has more
        // top-level rows than that.
        const size_t before = m_dlg->GetList().GetCount();
        Drop(m_dlg->GetListCtrl(), deck);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_dlg->GetListCtrl()->topLevelItemCount() > int(before); },
                                    kOfficeTimeoutMs));
    }

    void SelectFormat(int formatId)
    {
        // findData returns -1 when the id is not in the combo, which fails the test here.
        const int index = m_dlg->GetFormatCombo()->findData(formatId);
        ASSERT_GE(index, 0);
        m_dlg->GetFormatCombo()->setCurrentIndex(index);
    }

    std::unique_ptr<app::CKorvaneDlg> m_dlg;
};

} // namespace

TEST_F(MainWindow, FirstStartShowsDefaultsAndTheFirstGuideTip)
{
    EXPECT_EQ(m_dlg->windowTitle(), "Korvane");
    EXPECT_EQ(m_dlg->GetFormatCombo()->currentText(), "Audio Video Interleaved (*.AVI)");
    const std::string summary = m_dlg->GetDlgItem(app::IDC_SUMMARY)->property("summaryText").toString().toStdString();
    // The summary's layout uses tabs, and it ends with a newline.
    EXPECT_EQ(summary, "Video size: \t800 x 600\t\tVideo Bit Rate: \t2500 kbps\nFrame Rate: \t25.00 fps\t\tAudio Bit "
                       "Rate: \t128 kbps\n");
    EXPECT_EQ(m_dlg->GetOutputEdit()->text().toStdString(), app::CKorvaneDlg::DefaultOutputFolder());
    EXPECT_FALSE(m_dlg->GetDlgItem(app::IDC_REMOVE)->isEnabled());

    // Step 1 points at Add, a quarter of its width in; a click anywhere closes it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_dlg->GetBalloon() != nullptr; }, 10000));
    ui::CBalloonTip* tip = m_dlg->GetBalloon();
    EXPECT_EQ(tip->Title(), "Step1: Select files to convert");
    QWidget* add = m_dlg->GetDlgItem(app::IDC_ADD);
    const QPoint addLeft = add->mapToGlobal(QPoint(0, 0));
    // A one-pixel tolerance allows for rounding. For example, Add at global x 10 and width 80 puts
    // the anchor at x 30.
    EXPECT_NEAR(tip->Anchor().x(), addLeft.x() + add->width() / 4, 1);
    EXPECT_NEAR(tip->Anchor().y(), addLeft.y() + add->height() / 2, 1);
    QTest::mouseClick(m_dlg->GetListCtrl()->viewport(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_dlg->GetBalloon() == nullptr; }, 5000));

    // Options with an empty list edits the stored defaults; OK stores them and
    // adds no presentation.
    CConversionSettings before;
    before.LoadDefaults();
    CModalDriver driver;
    QString title;
    // The step switches the sheet to page 4, clicks the buttons with id 1025 on it, then presses
    // the sheet's button 1. The effect is checked through the stored defaults below.
    driver.Then([](QWidget* m) { return qobject_cast<ui::CPptOptionsSheet*>(m) != nullptr; }, [&](QWidget* m) {
        auto* sheet = qobject_cast<ui::CPptOptionsSheet*>(m);
        title = sheet->windowTitle();
        sheet->GetTabs()->setCurrentIndex(4);
        for (auto* box : sheet->GetPage(4)->findChildren<QAbstractButton*>())
            if (ui::CVelmoraDlg::GetControlId(box) == 1025)
                box->click();
        QTest::mouseClick(sheet->GetButton(1), Qt::LeftButton);
    });
    // The click runs the modal sheet. The driver acts inside its loop, so AllDone can be checked
    // as soon as the click returns.
    QTest::mouseClick(static_cast<QPushButton*>(m_dlg->GetDlgItem(app::IDC_OPTIONS)), Qt::LeftButton);
    EXPECT_TRUE(driver.AllDone());
    EXPECT_EQ(title, "Default options");
    CConversionSettings after;
    after.LoadDefaults();
    // The stored value must be flipped exactly once, and no row may appear in the list.
    EXPECT_EQ(after.MuteWhileConversion, before.MuteWhileConversion ? 0 : 1);
    EXPECT_TRUE(m_dlg->GetList().IsEmpty());
}

TEST_F(MainWindow, ConvertsADroppedDeckIntoAFileFfprobeAccepts)
{
    AddDeck(kDeck);
    QTreeWidgetItem* row = m_dlg->GetListCtrl()->topLevelItem(0);
    // Columns: position in the list, deck name without extension, slide count, full path.
    EXPECT_EQ(row->text(0), "1");
    EXPECT_EQ(row->text(1), "two-titled-slides");
    EXPECT_EQ(row->text(2), "2");
    EXPECT_EQ(row->text(3).toStdString(), kDeck.string());
    EXPECT_EQ(m_dlg->GetPreview()->GetSlideCount(), 2);
    EXPECT_TRUE(m_dlg->GetDlgItem(app::IDC_REMOVE)->isEnabled());

    SelectFormat(FORMAT_MP4);
    EXPECT_EQ(m_dlg->GetCatalogue().CurrentFormatID, FORMAT_MP4);

    // Settings: the MP4 page comes first; a smaller picture at 15 frames a second.
    {
        CModalDriver settings;
        settings.Then([](QWidget* m) { return qobject_cast<ui::CVideoSettingsSheet*>(m) != nullptr; },
                      [](QWidget* m) {
                          auto* sheet = qobject_cast<ui::CVideoSettingsSheet*>(m);
                          ui::CVideoPageView* page = sheet->GetActivePage();
                          ASSERT_EQ(page, sheet->FindPage(FORMAT_MP4));
                          // SizeValue packs the size into the combo's item data. The frame-rate
                          // entry 15000 is what the probe below must report as 15/1.
                          for (auto [list, value] : {std::pair{ui::VL_SIZE, ui::SizeValue(320, 240)},
                                                     std::pair{ui::VL_FRAME_RATE, 15000}}) {
                              ui::CVelmoraComboBox* combo = page->GetCombo(list);
                              combo->setCurrentIndex(combo->findData(value));
                              // Qt emits activated only for user interaction, not for
                              // setCurrentIndex, so it is emitted here to run the page's handler.
                              emit combo->activated(combo->currentIndex());
                          }
                          QTest::mouseClick(sheet->GetButton(QDialogButtonBox::Ok), Qt::LeftButton);
                      });
        QTest::mouseClick(static_cast<QPushButton*>(m_dlg->GetDlgItem(app::IDC_SETTINGS)), Qt::LeftButton);
        ASSERT_TRUE(settings.AllDone());
    }
    EXPECT_EQ(m_dlg->GetFormatCombo()->currentData().toInt(), FORMAT_MP4);
    EXPECT_TRUE(m_dlg->GetDlgItem(app::IDC_SUMMARY)->property("summaryText").toString().contains("320 x 240"));

    const fs::path out = TestFolder("converted");
    m_dlg->GetOutputEdit()->setText(QString::fromStdString(out.string()));

    // OnTick samples the task's state throughout the run, because a short-lived state may be
    // missed if it is read only at the end.
    CModalDriver driver;
    std::set<int> captureStates, branchStates;
    QString endText;
    driver.OnTick([&] {
        if (ui::CConversionDlg* c = m_dlg->GetConversionDlg()) {
            QTreeWidgetItem* capture = c->GetTaskList()->FindTask(TASK_CAPTURE | 0);
            if (capture) {
                captureStates.insert(ui::CTasksTreeCtrl::GetState(capture));
                branchStates.insert(ui::CTasksTreeCtrl::GetState(capture->parent()));
            }
        }
    });
    // Steps fire in order: first the success box, then the conversion dialog once that box is
    // gone.
    driver.Then(IsBox("Conversion completed successfully!"), [&](QWidget* m) {
        endText = m_dlg->GetConversionDlg()->GetStatusText();
        desktop_test::ClickButton(m, ui::IDOK);
    });
    // The final states are sampled here too, since the last tick may come before the task reaches
    // its end state.
    driver.Then([&](QWidget* m) { return m && m == m_dlg->GetConversionDlg(); }, [&](QWidget*) {
        ui::CConversionDlg* c = m_dlg->GetConversionDlg();
        QTreeWidgetItem* capture = c->GetTaskList()->FindTask(TASK_CAPTURE | 0);
        captureStates.insert(ui::CTasksTreeCtrl::GetState(capture));
        branchStates.insert(ui::CTasksTreeCtrl::GetState(capture->parent()));
        EXPECT_TRUE(capture->text(0).startsWith("Capturing Slide Show...... 00:00:"));
        EXPECT_EQ(c->GetProgressBar()->value(), 100);
        QTest::mouseClick(c->GetCancelButton(), Qt::LeftButton);  // "Close"
    });
    QTest::mouseClick(static_cast<QPushButton*>(m_dlg->GetDlgItem(app::IDC_CONVERT)), Qt::LeftButton);
    ASSERT_TRUE(driver.AllDone()) << driver.StepsDone();
    EXPECT_EQ(endText, "Finished");
    // Running may pass between two ticks on a fast run, so either Running or Done is accepted.
    // Done itself is required.
    EXPECT_TRUE(captureStates.count(ui::kTaskRunning) || captureStates.count(ui::kTaskDone));
    EXPECT_TRUE(captureStates.count(ui::kTaskDone));
    EXPECT_TRUE(branchStates.count(ui::kTaskDone));
    EXPECT_FALSE(captureStates.count(ui::kTaskFailed));

    // The output is named after the deck with an .mp4 extension. Exactly one file may remain in
    // the folder.
    const fs::path video = out / "two-titled-slides.mp4";
    ASSERT_TRUE(fs::exists(video)) << "files: " << FilesIn(out).size();
    EXPECT_TRUE(FfprobeAcceptsVideo(video));
    // The stream's fields are read back as strings keyed by field name.
    auto stream = test_support::ProbeStream(video.string(), "v", "width,height,r_frame_rate");
    EXPECT_EQ(stream["width"], "320");
    EXPECT_EQ(stream["height"], "240");
    EXPECT_EQ(stream["r_frame_rate"], "15/1");
    EXPECT_EQ(FilesIn(out).size(), 1u);
    // The window is disabled during the run and must be enabled again afterwards.
    EXPECT_TRUE(m_dlg->isEnabled());
}

// "Create DVD" from the window: the run asks whether to burn, Yes burns the
// authored image onto the burner's image-file device.
TEST_F(MainWindow, CreateDvdAsksToBurnAndYesBurnsTheImage)
{
    AddDeck(kDeck);
    SelectFormat(FORMAT_CREATE_DVD);
    const fs::path out = TestFolder("dvd");
    const fs::path disc = TestFolder("disc") / "disc.iso";
    // The image file is registered with the burner as a device, and 0 means it was accepted.
    ASSERT_EQ(DiscBurner_GetApi()->AddImageDevice(disc.string().c_str()), 0);
    m_dlg->GetOutputEdit()->setText(QString::fromStdString(out.string()));

    CModalDriver driver;
    QString caption;
    // Steps in order: the burn question (Yes), the success box (OK), then closing the conversion
    // dialog.
    driver.Then(IsBox("Do you want Korvane to burn the DVD image on disk?"), [&](QWidget* m) {
        caption = m->windowTitle();
        desktop_test::ClickButton(m, ui::IDYES);
    });
    driver.Then(IsBox("Conversion completed successfully!"), [&](QWidget* m) {
        desktop_test::ClickButton(m, ui::IDOK);
    });
    driver.Then([&](QWidget* m) { return m && m == m_dlg->GetConversionDlg(); }, [&](QWidget*) {
        QTest::mouseClick(m_dlg->GetConversionDlg()->GetCancelButton(), Qt::LeftButton);  // "Close"
    });
    QTest::mouseClick(static_cast<QPushButton*>(m_dlg->GetDlgItem(app::IDC_CONVERT)), Qt::LeftButton);
    ASSERT_TRUE(driver.AllDone()) << driver.StepsDone();
    EXPECT_EQ(caption, "Burning");

    ASSERT_TRUE(fs::exists(disc));
    // xorriso reads the image through a stdio device and lists the files under /VIDEO_TS. Its
    // stderr is discarded.
    const std::string listing = test_support::RunCommand("xorriso -indev stdio:" + test_support::Quote(disc.string()) +
                                                         " -find /VIDEO_TS -type f 2>/dev/null");
    EXPECT_NE(listing.find("/VIDEO_TS/VIDEO_TS.IFO"), std::string::npos) << listing;
    EXPECT_NE(listing.find("/VIDEO_TS/VTS_01_1.VOB"), std::string::npos) << listing;
    // Burned: the authored folder is emptied.
    EXPECT_FALSE(fs::exists(out / "DVD/VIDEO_TS"));
}

TEST_F(MainWindow, CancelAsksThenAbortsAndLeavesNoOutput)
{
    // Three hours a slide: the second slide is still being written when the
    // second Cancel comes (the dialog offers Cancel once the first slide is
    // done). Ten minutes a slide were written within a fraction of a second,
    // on a busy machine sometimes before that Cancel.
    std::ifstream in(kDeck);
    std::stringstream text;
    text << in.rdbuf();
    std::string deck = text.str();
    // Every occurrence is replaced; 11 is the length of the searched text. The replacement does
    // not contain the searched text, so the loop ends.
    for (size_t at; (at = deck.find("PT00H00M01S")) != std::string::npos;)
        deck.replace(at, 11, "PT03H00M00S");
    const fs::path longDeck = TestFolder("decks") / "long-slides.fodp";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // AddDeck drops it.
    std::ofstream(longDeck) << deck;
    AddDeck(longDeck);
    SelectFormat(FORMAT_MP4);
    const fs::path out = TestFolder("cancelled");
    m_dlg->GetOutputEdit()->setText(QString::fromStdString(out.string()));

    CModalDriver driver;
    QString statusAtEnd;
    bool saidNoFirst = false;
    // Matches the conversion dialog only once its progress has reached at least 1.
    auto capturing = [&](QWidget* m) {
        ui::CConversionDlg* c = m_dlg->GetConversionDlg();
        return m && m == c && c->GetProgressBar()->value() >= 1;
    };
    // No keeps the run going; Yes cancels it.
    driver.Then(capturing, [&](QWidget*) {
        ui::CConversionDlg* c = m_dlg->GetConversionDlg();
        // The status is captured when the dialog finishes, because the window has dropped the
        // dialog by the time the driver is done (checked below).
        QObject::connect(c, &QDialog::finished, [&, c] { statusAtEnd = c->GetStatusText(); });
        QTest::mouseClick(c->GetCancelButton(), Qt::LeftButton);
    });
    driver.Then(IsBox("Are you sure you want to cancel the conversion?"), [&](QWidget* m) {
        saidNoFirst = true;
        desktop_test::ClickButton(m, ui::IDNO);
    });
    driver.Then(capturing, [&](QWidget*) {
        ui::CConversionDlg* c = m_dlg->GetConversionDlg();
        // After No, Cancel must be enabled again for the second try.
        EXPECT_TRUE(c->GetCancelButton()->isEnabled());
        c->GetCancelButton()->click();
    });
    driver.Then(IsBox("Are you sure you want to cancel the conversion?"),
                [&](QWidget* m) { desktop_test::ClickButton(m, ui::IDYES); });
    QTest::mouseClick(static_cast<QPushButton*>(m_dlg->GetDlgItem(app::IDC_CONVERT)), Qt::LeftButton);
    ASSERT_TRUE(driver.AllDone()) << driver.StepsDone();
    EXPECT_TRUE(saidNoFirst);
    EXPECT_EQ(statusAtEnd, "Conversion aborted.");
    EXPECT_EQ(m_dlg->GetConversionDlg(), nullptr);
    // gtest evaluates the streamed message only when the check fails, so front() runs only on a
    // non-empty list.
    EXPECT_TRUE(FilesIn(out).empty()) << FilesIn(out).front();
    EXPECT_TRUE(m_dlg->isEnabled());
}

TEST(Application, SecondInstanceIsRefused)
{
    // A second process of this very program is "another instance".
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        pause();
        // _exit leaves the child without running the copied process's exit handlers and
        // destructors.
        _exit(0);
    }
    CModalDriver driver;
    QString shown;
    // Matches any widget with box text. This run should show only the refusal.
    driver.Then([](QWidget* m) { return !desktop_test::BoxText(m).isEmpty(); }, [&](QWidget* m) {
        shown = desktop_test::BoxText(m);
        desktop_test::ClickButton(m, ui::IDOK);
    });
    app::CKorvaneApp application;
    // InitInstance returns 1 when it refuses to start.
    const int code = application.InitInstance({});
    // The child is killed and reaped before the checks, so no process is left behind when a check
    // fails.
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(shown, "The software is already running.");
    // The main window, named korvaneDlg, must not be shown by a refused start.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->objectName() == "korvaneDlg");
}
