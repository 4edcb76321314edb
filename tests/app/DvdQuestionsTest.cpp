// The DVD step's questions in the desktop: asked from a run thread, shown as the
// application's message boxes on the window's thread, the clicked button turned
// into the answer; a cancelled run or closed questions free the waiting thread.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

#include "app/ModalDriver.h"
#include "ui/ListMsgBox.h"
#include "ui/QtDvdQuestions.h"
#include "ui/VelmoraMsgBox.h"

using namespace ui;
using desktop_test::CModalDriver;

namespace {

constexpr int kWaitMs = 60000;

// The results of the box's buttons, left to right.
std::vector<int> ButtonResults(QWidget* box)
{
    // Each pair is (left edge in the box's own coordinates, control id); sorting pairs orders by x
    // first. For example, IDCANCEL at x 200 and IDRETRY at x 100 give {IDRETRY, IDCANCEL}.
    std::vector<std::pair<int, int>> byX;
    for (QPushButton* b : box->findChildren<QPushButton*>())
        byX.emplace_back(b->mapTo(box, QPoint(0, 0)).x(), CVelmoraDlg::GetControlId(b));
    std::sort(byX.begin(), byX.end());
    std::vector<int> out;
    for (auto& [x, id] : byX)
        out.push_back(id);
    return out;
}

// Runs ask on a thread of its own while the window's thread keeps its loop;
// returns the answer.
int AskFromRunThread(const std::function<int()>& ask)
{
    // The lambda captures done and answer by reference, so the thread is joined before they go out
    // of scope. answer starts at -100, which no case expects, so a question that never returned
    // shows up as a mismatch.
    std::atomic<bool> done{false};
    int answer = -100;
    std::thread run([&] {
        answer = ask();
        done = true;
    });
    // qWaitFor keeps the calling thread's event loop running. That loop is what shows the box and
    // runs the driver's click while the run thread sits blocked inside ask.
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, kWaitMs);
    run.join();
    // EXPECT rather than ASSERT, so the answer is still returned and compared by the caller.
    EXPECT_TRUE(finished);
    return answer;
}

} // namespace

TEST(DvdQuestions, EachQuestionShowsItsBoxAndAnswersWithTheClickedButton)
{
    // Two entries, so the list's count check below sees 2 and row 1 picks the second drive.
    const std::vector<std::string> drives{"A: /dev/sr0 (HL-DT-ST DVDRAM)", "B: stdio:/tmp/disc.iso"};
    struct Case {
        const char* name;
        std::function<int(CDvdQuestions&)> ask;
        QString caption, text;
        std::vector<int> buttons;
        bool hasIcon;
        int click;
        int row;  // list row selected before the click (-1: none)
        // What the ask lambda must return after the click.
        int answer;
    };
    // The same text is what the box must contain. Its caption is the application's name, not a
    // caption passed in.
    const QString lowSpace = "Not enough hard disk space to create DVD image. 3000MB needed and you have only 2999MB";
    auto retry = [&](CDvdQuestions& q) { return int(q.RetryLowSpace(lowSpace.toStdString())); };
    auto burn = [](CDvdQuestions& q) {
        return int(q.AskYesNo("Burning", "Do you want Korvane to burn the DVD image on disk?"));
    };
    auto drive = [&](CDvdQuestions& q) {
        return q.ChooseDrive("Burning DVD", "Please choose which burning device to use:", drives);
    };
    auto disc = [](CDvdQuestions& q) { return int(q.InsertBlankDisc("Message", "Please insert a blank DVD and click OK.")); };
    auto erase = [](CDvdQuestions& q) { return int(q.ConfirmErase("Erase DVD Disk")); };
    // ShowMessage gives nothing back. The 7 only proves the call returned after OK.
    auto message = [](CDvdQuestions& q) {
        q.ShowMessage("No DVD Burner found.");
        return 7;
    };
    const QString app = QApplication::applicationName();
    // For the drive question, OK with row 1 selected answers 1 and OK with no row set by the test
    // answers 0. Cancel answers -1 even with a row selected.
    const Case cases[] = {
        {"low space, Retry", retry, app, lowSpace, {IDRETRY, IDCANCEL}, true, IDRETRY, -1, 1},
        {"low space, Cancel", retry, app, lowSpace, {IDRETRY, IDCANCEL}, true, IDCANCEL, -1, 0},
        {"burn, Yes", burn, "Burning", "Do you want Korvane to burn", {IDYES, IDNO}, true, IDYES, -1, 1},
        {"burn, No", burn, "Burning", "Do you want Korvane to burn", {IDYES, IDNO}, true, IDNO, -1, 0},
        {"drive, second", drive, "Burning DVD", "Please choose which burning device", {IDOK, IDCANCEL}, false, IDOK, 1, 1},
        {"drive, none selected", drive, "Burning DVD", "Please choose", {IDOK, IDCANCEL}, false, IDOK, -1, 0},
        {"drive, Cancel", drive, "Burning DVD", "Please choose", {IDOK, IDCANCEL}, false, IDCANCEL, 1, -1},
        {"blank disc, OK", disc, "Message", "Please insert a blank DVD", {IDOK, IDCANCEL}, false, IDOK, -1, 1},
        {"blank disc, Cancel", disc, "Message", "Please insert a blank DVD", {IDOK, IDCANCEL}, false, IDCANCEL, -1, 0},
        {"erase, Yes", erase, "Erase DVD Disk", "holds data", {IDYES, IDNO}, true, IDYES, -1, 1},
        {"erase, No", erase, "Erase DVD Disk", "holds data", {IDYES, IDNO}, true, IDNO, -1, 0},
        {"message", message, app, "No DVD Burner found.", {IDOK}, false, IDOK, -1, 7},
    };
    // One owner and one questions object serve every case in turn, so each question must leave no
    // box open for the next one.
    QWidget owner;
    CQtDvdQuestions questions(&owner);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh driver for each case. Its single step fires only once a CVelmoraMsgBox is
        // visible, which happens on the window's thread.
        CModalDriver driver;
        QString caption, text;
        std::vector<int> buttons;
        bool hasIcon = false;
        driver.Then([](QWidget* m) { return qobject_cast<CVelmoraMsgBox*>(m) && m->isVisible(); },
                    [&](QWidget* m) {
                        caption = m->windowTitle();
                        text = desktop_test::BoxText(m);
                        buttons = ButtonResults(m);
                        // The icon counts as present only if the box has a QLabel child named
                        // "icon".
                        hasIcon = m->findChild<QLabel*>("icon") != nullptr;
                        // Only the drive question's box holds a list. The row is set before the
                        // click, so OK reads the chosen row.
                        if (auto* list = m->findChild<QListWidget*>()) {
                            EXPECT_EQ(list->count(), 2);
                            if (c.row >= 0)
                                list->setCurrentRow(c.row);
                        }
                        desktop_test::ClickButton(m, c.click);
                    });
        EXPECT_EQ(AskFromRunThread([&] { return c.ask(questions); }), c.answer);
        // AllDone shows the box was really shown and clicked, not answered without a box.
        EXPECT_TRUE(driver.AllDone());
        EXPECT_EQ(caption, c.caption);
        EXPECT_TRUE(text.contains(c.text)) << text.toStdString();
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(hasIcon, c.hasIcon);
    }
}

// A question whose box is open is given up with its cancelling answer when the
// run is cancelled or the questions are closed; the box goes away and later
// questions are answered at once.
TEST(DvdQuestions, CancelledRunOrClosedQuestionsFreeTheWaitingThread)
{
    // Both ways of giving up run with their own owner, flag and questions object.
    for (const bool byCancel : {true, false}) {
        SCOPED_TRACE(byCancel ? "run cancelled" : "questions closed");
        QWidget owner;
        std::atomic<bool> cancelled{false};
        // The second argument is the check the questions poll to learn that the run was cancelled.
        CQtDvdQuestions questions(&owner, [&] { return cancelled.load(); });
        CModalDriver driver;
        // The step acts while the box is open and clicks nothing, so only the cancel flag or Close
        // can free the waiting run thread.
        driver.Then([](QWidget* m) { return qobject_cast<CVelmoraMsgBox*>(m) && m->isVisible(); },
                    [&](QWidget*) {
                        if (byCancel)
                            cancelled = true;
                        else
                            questions.Close();
                    });
        // 0 is the cancelling answer for a yes/no question.
        EXPECT_EQ(AskFromRunThread([&] { return int(questions.AskYesNo("Burning", "Burn?")); }), 0);
        // The box is taken down after the answer comes back, so the test waits for it rather than
        // checking at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return questions.GetOpenBox() == nullptr; }, kWaitMs));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // After Close, a new question returns its cancelling answer (-1 for a drive) without
        // showing any modal box.
        if (!byCancel) {
            // Closed: nothing is shown any more.
            EXPECT_EQ(AskFromRunThread([&] { return questions.ChooseDrive("Burning DVD", "Choose", {"A: x", "B: y"}); }),
                      -1);
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        }
    }
}
