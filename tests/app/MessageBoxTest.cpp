// The application's message boxes: button sets with their results, default and
// cancel buttons, extra buttons, the suppression check box remembered in the
// store, the list box.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QTest>

#include "platform/VORegistry.h"
#include "app/ModalDriver.h"
#include "ui/ListMsgBox.h"
#include "ui/VelmoraMsgBox.h"

using namespace ui;
using desktop_test::CModalDriver;

namespace {

// Builds the result ids of all push buttons in the box, ordered by each button's left edge in box
// coordinates, so the vector reads left to right as the buttons appear on screen; pairs compare by
// x first, so buttons at the same x fall back to id order.
std::vector<int> ButtonResults(QWidget* box)
{
    std::vector<std::pair<int, int>> byX;
    for (QPushButton* b : box->findChildren<QPushButton*>())
        byX.emplace_back(b->mapTo(box, QPoint(0, 0)).x(), CVelmoraDlg::GetControlId(b));
    std::sort(byX.begin(), byX.end());
    std::vector<int> out;
    for (auto& [x, id] : byX)
        out.push_back(id);
    return out;
}

// Returns the result id of the first push button found that is the default one, or 0 when no
// button is the default.
int DefaultResult(QWidget* box)
{
    for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->isDefault())
            return CVelmoraDlg::GetControlId(b);
    return 0;
}

} // namespace

TEST(MessageBox, ButtonSetsInOrderWithTheirResults)
{
    // One row per button set: the flags given to the box, the result ids expected from left to
    // right, the expected default, and the button the step clicks, which DoModal must then return.
    struct Case {
        uint32_t flags;
        std::vector<int> buttons;
        int defaultResult;
        int pressed;
    };
    // In the rows with 0x100 and 0x200 added, the expected default moves from the first button to
    // the second (IDNO of {IDYES, IDNO}) and to the third (IDCANCEL of {IDIGNORE, IDIGNOREALL,
    // IDCANCEL}).
    const Case cases[] = {
        {MB_OK, {IDOK}, IDOK, IDOK},
        {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK, IDCANCEL},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, IDIGNORE},
        {MB_YESNOCANCEL | MB_YESTOALL | MB_NOTOALL, {IDYES, IDYESTOALL, IDNO, IDNOTOALL, IDCANCEL}, IDYES, IDNOTOALL},
        {MB_YESNO | 0x100, {IDYES, IDNO}, IDNO, IDYES},
        {MB_RETRYCANCEL | MB_ICONEXCLAMATION, {IDRETRY, IDCANCEL}, IDRETRY, IDRETRY},
        {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL, IDTRYAGAIN},
        {MB_CONTINUEABORT, {IDCONTINUE, IDABORT}, IDCONTINUE, IDABORT},
        {MB_SKIPSKIPALLCANCEL, {IDSKIP, IDSKIPALL, IDCANCEL}, IDSKIP, IDSKIPALL},
        {MB_IGNOREIGNOREALLCANCEL | 0x200, {IDIGNORE, IDIGNOREALL, IDCANCEL}, IDCANCEL, IDIGNOREALL},
        {MB_OK | MB_HELP, {IDOK, IDHELP}, IDOK, IDOK},
    };
    for (const Case& c : cases) {
        // Puts the row's flags into any failure message, so a failing row can be told apart.
        SCOPED_TRACE(c.flags);
        CVelmoraMsgBox box(nullptr, "Button set", "Test", c.flags | MB_NOSOUND);
        // A fresh driver for each row: its timer polls while DoModal's loop runs, and each step
        // runs only once.
        CModalDriver driver;
        std::vector<int> shown;
        int def = -1;
        // The match also waits for the box to be visible; the action reads the layout and the
        // default before clicking, because the click ends the modal loop.
        driver.Then([&](QWidget* m) { return m == &box && box.isVisible(); },
                    [&](QWidget* m) {
                        shown = ButtonResults(m);
                        def = DefaultResult(m);
                        desktop_test::ClickButton(m, c.pressed);
                    });
        // The vectors are compared only after DoModal returns, since they are filled from inside
        // its loop.
        EXPECT_EQ(box.DoModal(), c.pressed);
        EXPECT_EQ(shown, c.buttons);
        EXPECT_EQ(def, c.defaultResult);
    }
}

TEST(MessageBox, ExtraButtonsCloseBoxAndCancel)
{
    // Only the extra buttons, one of them the default.
    {
        // With no standard buttons, only the added ones appear, in the order they were added, and
        // they take the ids given here as their results.
        CVelmoraMsgBox box(nullptr, "Extra", {}, MB_NOBUTTONS | MB_NOSOUND);
        box.AddButton(1002, "&Open file");
        box.AddButton(1015, "Open &folder");
        box.SetDefaultButton(1002);
        CModalDriver driver;
        std::vector<int> shown;
        QString title;
        driver.Then([&](QWidget* m) { return m == &box; }, [&](QWidget* m) {
            shown = ButtonResults(m);
            title = m->windowTitle();
            EXPECT_EQ(DefaultResult(m), 1002);
            // Clicking an added button ends the box with that button's id.
            desktop_test::ClickButton(m, 1015);
        });
        EXPECT_EQ(box.DoModal(), 1015);
        EXPECT_EQ(shown, (std::vector<int>{1002, 1015}));
        EXPECT_EQ(title, "Korvane");  // an empty caption gives the application's name
    }
    // Retry/Cancel with the exclamation icon: closing the window is Cancel.
    {
        CVelmoraMsgBox box(nullptr, "Not enough space", {}, 0x35 | MB_NOSOUND);
        CModalDriver driver;
        bool icon = false;
        driver.Then([&](QWidget* m) { return m == &box; }, [&](QWidget* m) {
            // The icon label is found by its object name.
            icon = m->findChild<QLabel*>("icon") != nullptr;
            // Closing the window counts as Cancel, because this box has a cancel button.
            m->close();
        });
        EXPECT_EQ(box.DoModal(), IDCANCEL);
        EXPECT_TRUE(icon);
    }
    // Without a cancel button closing is ignored and the close button is off.
    {
        CVelmoraMsgBox box(nullptr, "Only OK", {}, MB_OK | MB_NOSOUND);
        CModalDriver driver;
        // Both flags start at the opposite of the expected value, so the checks fail if the step
        // never runs.
        bool stillOpen = false, closeHint = true;
        driver.Then([&](QWidget* m) { return m == &box; }, [&](QWidget* m) {
            closeHint = m->windowFlags().testFlag(Qt::WindowCloseButtonHint);
            m->close();
            // Both the window close and Escape are tried before visibility is sampled; neither may
            // end a box without a cancel button.
            QTest::keyClick(m, Qt::Key_Escape);
            stillOpen = m->isVisible();
            // Without this click the box would stay open until the driver's deadline ends it with
            // done(0).
            desktop_test::ClickButton(m, IDOK);
        });
        EXPECT_EQ(box.DoModal(), IDOK);
        EXPECT_TRUE(stillOpen);
        EXPECT_FALSE(closeHint);
    }
}

TEST(MessageBox, SuppressionCheckBoxRemembersTheAnswer)
{
    // Adding the process id makes the text, and so its checksum name in the store, differ from one
    // run to the next.
    const std::string text = "Remember this answer? " + std::to_string(::getpid());
    // Ticked and answered No: stored under the text's checksum.
    {
        CVelmoraMsgBox box(nullptr, text, {}, MB_YESNO | MB_DONOTASKAGAIN | MB_NOSOUND);
        CModalDriver driver;
        QString checkText;
        driver.Then([&](QWidget* m) { return m == &box; }, [&](QWidget* m) {
            auto* check = m->findChild<QCheckBox*>();
            ASSERT_NE(check, nullptr);
            checkText = check->text();
            // Clicks near the left edge, at mid-height, where the tick box of the check box is
            // drawn.
            QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
            desktop_test::ClickButton(m, IDNO);
        });
        EXPECT_EQ(box.DoModal(), IDNO);
        EXPECT_EQ(checkText, "Don't ask this &question again.");
    }
    CVORegistry key = CVORegistry::App("MessageBoxes");
    // 0xDEF0 is the fallback returned when the name is absent. Getting IDNO back shows that the
    // answer was stored under the name derived from the text, because the identifier is 0.
    EXPECT_EQ(key.ReadDword(CVelmoraMsgBox::GetStoreName(0, text), 0xDEF0), static_cast<uint32_t>(IDNO));
    // Asked again: the stored answer, nothing shown.
    {
        CVelmoraMsgBox box(nullptr, text, {}, MB_YESNO | MB_DONOTASKAGAIN | MB_NOSOUND);
        CModalDriver driver;
        bool shown = false;
        // If the stored answer is used, the box never becomes the active modal window, so this
        // step never runs and shown stays false.
        driver.Then([&](QWidget* m) { return m == &box; }, [&](QWidget* m) {
            shown = true;
            desktop_test::ClickButton(m, IDYES);
        });
        EXPECT_EQ(box.DoModal(), IDNO);
        EXPECT_FALSE(shown);
    }
    // Unticked: shown every time, nothing stored.
    const std::string other = text + " (unticked)";
    for (int round = 0; round < 2; ++round) {
        // With a nonzero identifier, the store name is that number in decimal. Both rounds show
        // the box because the check box is left unticked.
        CVelmoraMsgBox box(nullptr, other, {}, MB_YESNO | MB_DONOTSHOWAGAIN | MB_NOSOUND, 4242 + ::getpid());
        CModalDriver driver;
        driver.Then([&](QWidget* m) { return m == &box; }, [&](QWidget* m) { desktop_test::ClickButton(m, IDYES); });
        EXPECT_EQ(box.DoModal(), IDYES);
    }
    // Getting the fallback back means the unticked answers were never written.
    EXPECT_EQ(key.ReadDword(std::to_string(4242 + ::getpid()), 0xDEF0), 0xDEF0u);
}

TEST(MessageBox, StoreNameIsIdentifierOrTextChecksum)
{
    // A nonzero identifier names the entry by itself, whatever the text.
    EXPECT_EQ(CVelmoraMsgBox::GetStoreName(-1, "anything"), "-1");
    // With identifier 0, the name is the sum of each character's code times its position, counted
    // from 0: 0*97 + 1*98 = 98.
    EXPECT_EQ(CVelmoraMsgBox::GetStoreName(0, "ab"), "98");          // 0*'a' + 1*'b'
    // Positions count UTF-16 characters, not bytes, so these four bytes get only the weights 0 and
    // 1.
    EXPECT_EQ(CVelmoraMsgBox::GetStoreName(0, "\xC3\xA9\xC3\xA9"), "233");  // counted in UTF-16 characters
}

TEST(MessageBox, ListBoxReturnsTheChosenIndex)
{
    // -1 leaves the list untouched: the expected result is index 0 with value 10, which is the
    // first item. 2 picks the third item, whose value is 12.
    for (int pick : {-1, 2}) {
        CListMsgBox box(nullptr, "Please choose which burning device to use:", "Burning DVD", MB_OKCANCEL | MB_NOSOUND);
        // Each item carries a value besides its text; GetChosenValue returns the value of the
        // chosen row.
        box.AddItem("/dev/sr0", 10);
        box.AddItem("/dev/sr1", 11);
        box.AddItem("image file", 12);
        CModalDriver driver;
        driver.Then([&](QWidget* m) { return m == &box; }, [&](QWidget* m) {
            auto* list = m->findChild<QListWidget*>();
            ASSERT_NE(list, nullptr);
            // The list is found through its control id, kListId.
            EXPECT_EQ(CVelmoraDlg::GetControlId(list), kListId);
            if (pick >= 0)
                list->setCurrentRow(pick);
            desktop_test::ClickButton(m, IDOK);
        });
        EXPECT_EQ(box.DoModal(), IDOK);
        EXPECT_EQ(box.GetChosenIndex(), pick < 0 ? 0 : pick);
        EXPECT_EQ(box.GetChosenValue(), static_cast<uint32_t>(pick < 0 ? 10 : 12));
    }
}
