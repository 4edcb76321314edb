// The conversion window against scripted step reports (no run is started): the
// task list's branches, its states and times, the progress bar, the end of a
// successful run with its message box and buttons, manual mode, and the open
// buttons when the opener fails.
#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "VelmoraLib/include/PPTInfo.h"
#include "app/ModalDriver.h"
#include "engine/TotalConversion.h"
#include "progress/TaskHandler.h"
#include "formats/VideoFormat.h"
#include "ui/BitmapCtrl.h"
#include "ui/ConversionDlg.h"
#include "ui/TasksTreeCtrl.h"
#include "ui/VelmoraMsgBox.h"

using namespace ui;
using desktop_test::CModalDriver;

namespace {

// Builds one presentation record for the window's list. Its path points at a folder that the tests
// never create. In the first test these flags decide each branch's steps: the still record gets
// only a capture, the video one with its own sound ignored also gets an embedding step, and the
// one with a music file gets sound encoding and muxing.
std::unique_ptr<CPPTInfo> Record(const char* name, bool disableAnimation, bool ignoreAudio, bool videos,
                                 bool music)
{
    auto p = std::make_unique<CPPTInfo>();
    p->Name = name;
    p->Path = std::string("/nowhere/") + name + ".odp";
    p->Settings.DisableAnimation = disableAnimation;
    p->Settings.IgnorePptAudio = ignoreAudio;
    p->HasVideos = videos;
    if (music)
        p->Settings.MusicFiles = {"/nowhere/music.mp3"};
    return p;
}

// Returns the first-column texts of the item's direct children, in order; a leaf gives an empty
// list.
QStringList Children(QTreeWidgetItem* root)
{
    QStringList out;
    for (int i = 0; i < root->childCount(); ++i)
        out << root->child(i)->text(0);
    return out;
}

// The manual conversion's thread as the window sees it: a queue that records
// what the window posts to it.
class ManualThread {
public:
    // The worker records its id and then serves its queue. The constructor spins until that id is
    // nonzero, so Id() never hands the window a 0 before the worker is running. This relies on a
    // real thread id never being 0.
    ManualThread()
    {
        m_thread = std::thread([this] {
            m_id.store(platform::GetCurrentThreadId());
            platform::Message m;
            // Stops once GetMessage returns false; the destructor posts WM_QUIT for this and then
            // joins.
            while (platform::GetMessage(m)) {
                // The lock is taken for each message, so Messages() never copies the vector while
                // it is being appended to.
                std::lock_guard lock(m_lock);
                m_messages.push_back(m.message);
            }
        });
        while (m_id.load() == 0)
            std::this_thread::yield();
    }
    ~ManualThread()
    {
        platform::PostThreadMessage(m_id.load(), WM_QUIT, 0, 0);
        m_thread.join();
    }
    platform::ThreadId Id() const { return m_id.load(); }
    // Returns a copy taken under the lock, so the test can size or compare it while the worker
    // keeps adding.
    std::vector<uint32_t> Messages()
    {
        std::lock_guard lock(m_lock);
        return m_messages;
    }

private:
    // Atomic because the worker writes it while the constructor and Id() read it from the test's
    // thread.
    std::atomic<platform::ThreadId> m_id{0};
    std::mutex m_lock;
    std::vector<uint32_t> m_messages;
    std::thread m_thread;
};

// Reports from another thread, as the engine makes them.
void FromEngine(std::function<void()> f)
{
    // Runs f on a fresh thread and joins it, so the calls come from off the window's thread but
    // have all been made when this returns. What they change in the window shows up later, so the
    // tests poll with qWaitFor.
    std::thread t(std::move(f));
    t.join();
}

} // namespace

// The steps are given in the order the windows are expected to appear: the dialog running, the end
// box, then the dialog in its finished state.
TEST(ConversionDlg, TaskListFollowsTheStepsAndTheRunEndsWithItsBox)
{
    CPPTInfoArray list;
    list.Add(Record("Stills", true, false, false, false));
    list.Add(Record("WithVideos", false, true, true, false));
    list.Add(Record("WithMusic", true, true, false, true));
    CVideoSettings catalogue;
    catalogue.BuildCatalogue();
    catalogue.CurrentFormatID = FORMAT_MP4;

    CConversionDlg dlg(list, catalogue, "/tmp", nullptr, {}, [](const ConversionParams&) { return nullptr; });
    CModalDriver driver;
    std::vector<std::string> failures;
    // Records a message for each condition that fails inside the steps; the first one is printed
    // after DoModal returns.
    auto check = [&](bool ok, const std::string& what) {
        if (!ok)
            failures.push_back(what);
    };
    QStringList boxButtons;
    int boxDefault = 0;
    driver.Then([&](QWidget* m) { return m == &dlg; }, [&](QWidget*) {
        CTasksTreeCtrl* tree = dlg.GetTaskList();
        // One top-level branch per record, in the order the records were added.
        check(tree->topLevelItemCount() == 3, "three branches");
        check(Children(tree->topLevelItem(0)) == QStringList{"Capturing Slide Show..."}, "stills branch");
        check(Children(tree->topLevelItem(1)) == QStringList{"Capturing Slide Show...", "Embedding multimedia..."},
              "videos without sound");
        check(Children(tree->topLevelItem(2)) ==
                  QStringList{"Capturing Slide Show...", "Encoding sound...", "Muxing audio and video..."},
              "music branch");

        // Tasks or'ed with 1 are those of the second record, the only branch with an embedding
        // step. EndTask(0) ends the capture as done; EndTask(1) below ends the embedding as
        // failed.
        FromEngine([] {
            GetTaskHandlerForWindows().BeginTask(TASK_CAPTURE | 1);
            GetTaskHandlerForWindows().EndTask(0);
            GetTaskHandlerForWindows().BeginTask(TASK_EMBED_MULTIMEDIA | 1);
        });
        QTreeWidgetItem* capture = tree->FindTask(TASK_CAPTURE | 1);
        QTreeWidgetItem* embed = tree->FindTask(TASK_EMBED_MULTIMEDIA | 1);
        check(QTest::qWaitFor([&] { return CTasksTreeCtrl::GetState(embed) == kTaskRunning; }, 20000),
              "embedding runs");
        check(CTasksTreeCtrl::GetState(capture) == kTaskDone, "capture done");
        // A finished task shows its elapsed time as hh:mm:ss after "... ". The capture began and
        // ended in one go, so it reads 00:00:00.
        check(capture->text(0) == "Capturing Slide Show...... 00:00:00", "capture text with its time");
        check(CTasksTreeCtrl::GetState(embed->parent()) == kTaskRunning, "branch running");
        check(CTasksTreeCtrl::GetState(tree->topLevelItem(0)) == kTaskPending, "other branch pending");
        // The running icon turns.
        const QImage first = embed->icon(0).pixmap(16, 16).toImage();
        check(QTest::qWaitFor([&] { return embed->icon(0).pixmap(16, 16).toImage() != first; }, 5000),
              "running icon animates");

        FromEngine([&] {
            // The bar shows whole numbers: 42.25 is expected as 42.
            dlg.OnProgress(42.25);
            dlg.OnText("Embedding movie 1 of 1");
            GetTaskHandlerForWindows().EndTask(1);
        });
        check(QTest::qWaitFor([&] { return CTasksTreeCtrl::GetState(embed) == kTaskFailed; }, 20000),
              "embedding failed");
        check(CTasksTreeCtrl::GetState(embed->parent()) == kTaskFailed, "branch failed");
        check(dlg.GetProgressBar()->value() == 42, "progress rounded");
        check(dlg.GetStatusText() == "Embedding movie 1 of 1", "status line");

        // The run ends with S_OK although a step failed, and the next step still expects the
        // success box.
        FromEngine([] { GetTaskHandlerForWindows().EndConversion(S_OK); });
    });
    driver.Then(desktop_test::IsBox("Conversion completed successfully!"), [&](QWidget* m) {
        // Collects every button's text, and the control id of the default one, which must be
        // IDC_OPEN_FILE.
        for (QPushButton* b : m->findChildren<QPushButton*>()) {
            boxButtons << b->text();
            if (b->isDefault())
                boxDefault = CVelmoraDlg::GetControlId(b);
        }
        desktop_test::ClickButton(m, IDOK);
    });
    // The Cancel button reading "Close" marks the window's end state, so this step waits for it
    // before checking.
    driver.Then([&](QWidget* m) { return m == &dlg && dlg.GetCancelButton()->text() == "Close"; }, [&](QWidget*) {
        check(dlg.GetStatusText() == "Finished", "finished");
        check(dlg.GetProgressBar()->value() == 100, "progress full");
        check(dlg.GetDlgItem(IDC_OPEN_FILE)->isVisible() && dlg.GetDlgItem(IDC_OPEN_FOLDER)->isVisible(),
              "open buttons shown");
        QTest::mouseClick(dlg.GetCancelButton(), Qt::LeftButton);
    });
    // Blocks until the last step clicks Close; all the steps run inside this call.
    dlg.DoModal();
    EXPECT_TRUE(driver.AllDone()) << driver.StepsDone();
    // The streamed message is only evaluated when the expectation fails, and then failures has at
    // least one entry.
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_TRUE(boxButtons.contains("&Open file") && boxButtons.contains("Open &folder")) << boxButtons.join(",").toStdString();
    EXPECT_EQ(boxDefault, IDC_OPEN_FILE);
}

// A warning from the engine (what a video lacks) shows in the window while the
// run goes on, and the box at the end says the video was made with it.
TEST(ConversionDlg, WarningsShowInTheWindowAndInTheBoxAtTheEnd)
{
    CPPTInfoArray list;
    list.Add(Record("Talk", false, false, false, false));
    CVideoSettings catalogue;
    catalogue.BuildCatalogue();
    catalogue.CurrentFormatID = FORMAT_MP4;

    CConversionDlg dlg(list, catalogue, "/tmp", nullptr, {}, [](const ConversionParams&) { return nullptr; });
    CModalDriver driver;
    bool shown = false;
    QString boxText;
    driver.Then([&](QWidget* m) { return m == &dlg; }, [&](QWidget*) {
        FromEngine([&] {
            // A warning for record 0 gets that record's name in front. A warning with -1 belongs
            // to the whole run and gets no name. Each line starts with "Warning: ".
            dlg.OnWarning(0, "the presentation's own sounds are not in the video: no sound server");
            dlg.OnWarning(-1, "no voice for fr; the default voice speaks");  // one of the whole run
        });
        shown = QTest::qWaitFor(
            [&] {
                return dlg.GetDlgItem(IDC_WARNINGS)->isVisible() &&
                       dlg.GetWarningsText() ==
                           "Warning: Talk: the presentation's own sounds are not in the video: no sound server\n"
                           "Warning: no voice for fr; the default voice speaks";
            },
            20000);
        FromEngine([] { GetTaskHandlerForWindows().EndConversion(S_OK); });
    });
    // With warnings the end box has a different first line, and its text must repeat the record's
    // warning.
    driver.Then(desktop_test::IsBox("Conversion completed, with warnings"), [&](QWidget* m) {
        boxText = desktop_test::BoxText(m);
        desktop_test::ClickButton(m, IDOK);
    });
    driver.Then([&](QWidget* m) { return m == &dlg && dlg.GetCancelButton()->text() == "Close"; },
                [&](QWidget*) { QTest::mouseClick(dlg.GetCancelButton(), Qt::LeftButton); });
    dlg.DoModal();
    EXPECT_TRUE(driver.AllDone()) << driver.StepsDone();
    EXPECT_TRUE(shown) << dlg.GetWarningsText().toStdString();
    EXPECT_TRUE(boxText.contains("Talk: the presentation's own sounds are not in the video: no sound server"))
        << boxText.toStdString();
}

TEST(ConversionDlg, ManualModeShowsThePreviewAndPostsStartNextFinish)
{
    CPPTInfoArray list;
    list.Add(Record("Talk", false, false, false, false));
    CVideoSettings catalogue;
    catalogue.BuildCatalogue();
    catalogue.CurrentFormatID = FORMAT_MP4;
    // Declared before the dialog, so the queue thread outlives the window and is still there for
    // anything the window posts.
    ManualThread conversion;

    CConversionDlg dlg(list, catalogue, "/tmp", nullptr, {}, [](const ConversionParams&) { return nullptr; });
    CModalDriver driver;
    std::vector<std::string> failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok)
            failures.push_back(what);
    };
    // These look the controls up again on each call, so each check sees their current state.
    auto next = [&] { return static_cast<QPushButton*>(dlg.GetDlgItem(IDC_MANUAL_NEXT)); };
    auto finish = [&] { return static_cast<QPushButton*>(dlg.GetDlgItem(IDC_MANUAL_FINISH)); };
    auto text = [&](int id) { return static_cast<QLabel*>(dlg.GetDlgItem(id))->text(); };
    driver.Then([&](QWidget* m) { return m == &dlg; }, [&](QWidget*) {
        check(!next()->isVisible() && text(IDC_LIST_CAPTION) == "Task list", "normal view at first");
        // The conversion waits for the presenter, as the engine tells it.
        FromEngine([&] {
            // Gives the window the queue that the Start, Next and Finish messages go to.
            dlg.SetManualThread(conversion.Id());
            dlg.OnManualMode(1);
            // Sets every third byte from index 2 to 255. The preview check below expects this to
            // read as pure red, so that byte is each pixel's red channel.
            platform::Bitmap red(40, 30);
            for (size_t i = 0; i < red.pixels.size(); i += 3)
                red.pixels[i + 2] = 255;
            dlg.OnPreviewFrame(red);
        });
        auto* preview = dlg.findChild<CBitmapCtrl*>("manualPreview");
        check(preview != nullptr, "preview control");
        check(QTest::qWaitFor([&] { return next()->isVisible(); }, 10000), "Start shown");
        check(next()->text() == "Start" && next()->isDefault() && !finish()->isVisible(), "Start, no Finish yet");
        check(text(IDC_LIST_CAPTION) == "Preview" && text(IDC_ELAPSED_LABEL) == "Elapsed:", "manual captions");
        check(preview && preview->isVisible() && !dlg.GetTaskList()->isVisible(), "preview instead of tasks");
        check(preview && QTest::qWaitFor([&] { return !preview->GetPicture().isNull(); }, 10000) &&
                  preview->GetPicture().pixelColor(5, 5) == QColor(255, 0, 0),
              "preview shows the frame");

        // Finish before Start (not offered, but however it comes): the user is
        // told to start first and nothing reaches the conversion.
        {
            // The click opens a box, which this inner driver must answer. Afterwards the queue
            // must still be empty.
            CModalDriver inner;
            inner.Then(desktop_test::IsBox("The recording has not started yet. Click Start"),
                       [](QWidget* m) { desktop_test::ClickButton(m, ui::IDOK); });
            finish()->click();
            check(inner.AllDone(), "Finish before Start tells the user to start");
            check(conversion.Messages().empty(), "nothing posted before Start");
        }

        // Start turns the button into Next and shows Finish. The two clicks after it post Next and
        // then Finish.
        QTest::mouseClick(next(), Qt::LeftButton);
        check(next()->text() == "Next" && finish()->isVisible(), "Next and Finish after Start");
        QTest::mouseClick(next(), Qt::LeftButton);
        QTest::mouseClick(finish(), Qt::LeftButton);
        // Posting is asynchronous, so the test waits up to 10 s for all three messages before
        // comparing their order.
        check(QTest::qWaitFor([&] { return conversion.Messages().size() == 3; }, 10000), "three messages");
        check(conversion.Messages() == std::vector<uint32_t>{WM_MANUAL_START, WM_MANUAL_NEXT, WM_MANUAL_FINISH},
              "Start, Next, Finish in order");

        // The capture has ended: back to the task list.
        FromEngine([&] { dlg.OnManualMode(0); });
        check(QTest::qWaitFor([&] { return !next()->isVisible(); }, 10000), "Start/Next hidden");
        check(text(IDC_LIST_CAPTION) == "Task list" && dlg.GetTaskList()->isVisible(), "task list back");
        // Ends the run as aborted. No box step follows, so the driver's steps are all done once
        // the window closes.
        FromEngine([] { GetTaskHandlerForWindows().EndConversion(E_ABORT); });
    });
    dlg.DoModal();
    EXPECT_TRUE(driver.AllDone()) << driver.StepsDone();
    EXPECT_TRUE(failures.empty()) << failures.front();
}

// "Open file" and "Open folder" with an opener that fails, or none at all: the
// user reads why in a message box (xdg-open's own message, else what went wrong).
TEST(ConversionDlg, AFailedOpenTellsTheUserWhy)
{
    namespace fs = std::filesystem;
    // The test needs KORVANE_TEST_ROOT in the environment. Everything it writes lives under its
    // "opener" folder.
    const fs::path root = fs::path(std::getenv("KORVANE_TEST_ROOT")) / "opener";
    const fs::path video = root / "Talk.mp4";
    fs::create_directories(root / "failing");
    fs::create_directories(root / "missing");
    std::ofstream(video) << "not really a video";
    // The desktop knows a player for the file; the opener itself fails, as
    // xdg-open does without a file manager or player.
    for (const fs::path& dir : {root / "failing", root / "missing"}) {
        // An xdg-mime that always names a player, so the desktop seems able to open the file and
        // only the opener itself fails.
        std::ofstream(dir / "xdg-mime") << "#!/bin/sh\necho player.desktop\n";
        // owner_all replaces the file's permissions with read, write and run for the owner only,
        // which makes the script runnable.
        fs::permissions(dir / "xdg-mime", fs::perms::owner_all);
    }
    // Prints xdg-open's own message to standard error and exits with 3. $1 is the path it was
    // given, so each box must name the file or the folder.
    std::ofstream(root / "failing" / "xdg-open")
        << "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n";
    fs::permissions(root / "failing" / "xdg-open", fs::perms::owner_all);

    // The PATH at the start. It is put back in the last step and again after DoModal, even when
    // the steps did not all run.
    const std::string path = std::getenv("PATH");
    struct Case {
        const char* name;
        std::string path;       // PATH while the buttons are clicked
        QString fileReason;     // what the boxes say besides their first line
        QString folderReason;
    };
    // The failing opener comes first on an otherwise normal PATH. The second case's PATH holds
    // only the folder without xdg-open, so no opener can be found. The folder reason expects the
    // root with no trailing slash, though the window is given one.
    const Case cases[] = {
        {"failing opener", (root / "failing").string() + ":" + path,
         QString::fromStdString("no method available for opening '" + video.string() + "'"),
         QString::fromStdString("no method available for opening '" + root.string() + "'")},
        {"no opener at all", (root / "missing").string(), "xdg-open could not be started",
         "xdg-open could not be started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPPTInfoArray list;
        // Add returns the record it stored, and its output file is set to the file written above,
        // so "Open file" has a real path.
        list.Add(Record("Talk", true, false, false, false)).OutputFile = video.string();
        CVideoSettings catalogue;
        catalogue.BuildCatalogue();
        catalogue.CurrentFormatID = FORMAT_MP4;
        CConversionDlg dlg(list, catalogue, root.string() + "/", nullptr, {},
                           [](const ConversionParams&) { return nullptr; });
        CModalDriver driver;
        driver.Then([&](QWidget* m) { return m == &dlg; },
                    [&](QWidget*) { FromEngine([] { GetTaskHandlerForWindows().EndConversion(S_OK); }); });
        // The end's own box offers "Open file": the opener is tried then.
        driver.Then(desktop_test::IsBox("Conversion completed successfully!"), [&](QWidget* m) {
            // PATH changes only here, so everything the window does before the end box runs with
            // the normal one.
            setenv("PATH", c.path.c_str(), 1);
            desktop_test::ClickButton(m, IDC_OPEN_FILE);
        });
        QString fileBox, folderBox;
        driver.Then(desktop_test::IsBox("Could not open file."), [&](QWidget* m) {
            fileBox = desktop_test::BoxText(m);
            desktop_test::ClickButton(m, IDOK);
        });
        // Once the file's error box is closed, the window with its Open folder button visible is
        // the next step.
        driver.Then([&](QWidget* m) { return m == &dlg && dlg.GetDlgItem(IDC_OPEN_FOLDER)->isVisible(); },
                    [&](QWidget*) { QTest::mouseClick(dlg.GetDlgItem(IDC_OPEN_FOLDER), Qt::LeftButton); });
        driver.Then(desktop_test::IsBox("Could not open the folder."), [&](QWidget* m) {
            folderBox = desktop_test::BoxText(m);
            desktop_test::ClickButton(m, IDOK);
        });
        driver.Then([&](QWidget* m) { return m == &dlg; }, [&](QWidget*) {
            setenv("PATH", path.c_str(), 1);
            QTest::mouseClick(dlg.GetCancelButton(), Qt::LeftButton);
        });
        driver.SetDeadline(60000);
        dlg.DoModal();
        // Put back here too, in case DoModal returned before the last step ran.
        setenv("PATH", path.c_str(), 1);
        EXPECT_TRUE(driver.AllDone()) << driver.StepsDone();
        EXPECT_TRUE(fileBox.contains(c.fileReason)) << fileBox.toStdString();
        EXPECT_TRUE(folderBox.contains(c.folderReason)) << folderBox.toStdString();
    }
}
