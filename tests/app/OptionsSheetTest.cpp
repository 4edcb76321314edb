// The presentation options sheet on the real X server: every control carries
// its setting both ways (one table), the timing mode's effect on the pages,
// the music list's editing rules, Apply to all through the real main window's
// handler, Reset, the page shown last, and the help topic of each page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "VelmoraLib/include/ConversionSettings.h"
#include "VelmoraLib/include/PPTInfo.h"
#include "app/Help.h"
#include "app/KorvaneDlg.h"
#include "app/ModalDriver.h"
#include "app/ToneFile.h"
#include "platform/VORegistry.h"
#include "ui/MusicPage.h"
#include "ui/PptOptionsPages.h"
#include "ui/PptOptionsSheet.h"
#include "ui/VelmoraMsgBox.h"

namespace fs = std::filesystem;
using desktop_test::CModalDriver;
using desktop_test::IsBox;
using ui::CPptOptionsSheet;

namespace {

// The enumerators are used directly as tab indices (Show, GetPage) and as the page number kept in
// the store, so their order must follow the tab order.
enum Page { TIMING, MUSIC, AUDIO, SLIDE, CONVERSION, NOTES };

// Creates the folder, with any missing parents, under the test root; an existing folder is left as
// it is.
fs::path TestFolder(const std::string& name)
{
    fs::path p = fs::path(std::getenv("KORVANE_TEST_ROOT")) / name;
    fs::create_directories(p);
    return p;
}

// A sheet shown on the X server (not modal: the test drives it).
struct ShownSheet {
    // Shows the sheet without a modal loop and waits up to 10 s for it to be exposed, so the test
    // can drive its controls directly.
    ShownSheet(const std::string& name, const CConversionSettings& settings, ui::CVelmoraDlg* main = nullptr)
        : sheet(name, settings, main)
    {
        sheet.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&sheet, 10000));
    }
    // A sheet still open when the test ends is rejected; one already ended by OK or Cancel is left
    // alone.
    ~ShownSheet()
    {
        if (sheet.isVisible())
            sheet.reject();
    }
    // Searches all descendants of that page for the control id. Ids repeat across pages (1046 is
    // on Timing, Music and Conversion), so the page must be given. Reports a failure and returns
    // nullptr when no control matches.
    QWidget* Control(Page page, int id) const
    {
        QWidget* p = sheet.GetPage(page);
        for (QWidget* w : p->findChildren<QWidget*>())
            if (ui::CVelmoraDlg::GetControlId(w) == id)
                return w;
        ADD_FAILURE() << "no control " << id << " on page " << page;
        return nullptr;
    }
    QAbstractButton* Button(Page page, int id) const { return qobject_cast<QAbstractButton*>(Control(page, id)); }
    void Show(Page page) { sheet.GetTabs()->setCurrentIndex(page); }
    // Clicks 6 px from the left edge, where check and radio buttons draw their indicator, at
    // mid-height.
    void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

    CPptOptionsSheet sheet;
};

// A one-second tone file in the shared music folder.
fs::path MakeTone(const std::string& name) { return desktop_test::MakeTone(TestFolder("music") / name, 1.0); }

// field is a pointer to a settings member, so one table covers every setting; after is the value
// expected after one click on the control and then OK.
struct ControlCase {
    const char* what;
    Page page;
    int id;
    int32_t CConversionSettings::*field;
    int32_t before;
    int32_t after;   // after one click on the control
};

} // namespace

TEST(OptionsSheet, EachControlCarriesItsSetting)
{
    // Radio pairs share a field: clicking manual (1055) stores TimingMode 1, and clicking
    // automatic (1054) stores 0. The same holds for rename/overwrite and record/render.
    const std::vector<ControlCase> cases = {
        {"override timings", TIMING, 1046, &CConversionSettings::OverrideTimings, 0, 1},
        {"loop music", MUSIC, 1046, &CConversionSettings::LoopAudio, 1, 0},
        {"ignore presentation audio", AUDIO, 1023, &CConversionSettings::IgnorePptAudio, 0, 1},
        {"keep aspect ratio", SLIDE, 1024, &CConversionSettings::KeepAspectRatio, 1, 0},
        {"ignore animations", SLIDE, 1028, &CConversionSettings::DisableAnimation, 0, 1},
        {"manual mode", CONVERSION, 1055, &CConversionSettings::TimingMode, 0, 1},
        {"automatic mode", CONVERSION, 1054, &CConversionSettings::TimingMode, 1, 0},
        {"record narration (manual mode)", CONVERSION, 1046, &CConversionSettings::RecordNarration, 1, 0},
        {"overwrite", CONVERSION, 1049, &CConversionSettings::OverwriteOutputFile, 0, 1},
        {"rename", CONVERSION, 1048, &CConversionSettings::OverwriteOutputFile, 1, 0},
        {"mute", CONVERSION, 1025, &CConversionSettings::MuteWhileConversion, 1, 0},
        {"render the show", CONVERSION, ui::IDC_RENDER_SHOW, &CConversionSettings::RenderShow, 0, 1},
        {"record the show", CONVERSION, ui::IDC_RECORD_SHOW, &CConversionSettings::RenderShow, 1, 0},
        {"read the notes aloud", NOTES, 1101, &CConversionSettings::SpeakNotes, 0, 1},
        {"subtitles from the notes", NOTES, 1103, &CConversionSettings::NotesSubtitles, 0, 1},
        {"chapters", NOTES, 1104, &CConversionSettings::NotesChapters, 1, 0},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.what);
        CConversionSettings settings;
        settings.*c.field = c.before;
        // The narration box on the Conversion page is enabled only in manual mode (see the
        // timing-mode test), so that row needs TimingMode 1 for the click to take effect.
        if (c.id == 1046 && c.page == CONVERSION)
            settings.TimingMode = 1;
        ShownSheet s("deck", settings);
        s.Show(c.page);
        QAbstractButton* control = s.Button(c.page, c.id);
        ASSERT_NE(control, nullptr);
        // Shown as stored (a radio button shows its own value).
        const bool radio = c.id == 1054 || c.id == 1055 || c.id == 1048 || c.id == 1049 ||
                           (c.page == CONVERSION && (c.id == ui::IDC_RECORD_SHOW || c.id == ui::IDC_RENDER_SHOW));
        EXPECT_EQ(control->isChecked(), radio ? false : c.before != 0);
        // A disabled control would ignore the click, and the stored value would then stay at
        // before.
        ASSERT_TRUE(control->isEnabled());
        s.Click(control);
        // OK accepts the sheet and writes the controls into its settings, which are then read back
        // through the member pointer.
        s.Click(s.sheet.GetButton(1));  // OK
        EXPECT_EQ(s.sheet.result(), QDialog::Accepted);
        EXPECT_EQ(s.sheet.GetSettings().*c.field, c.after);
    }
    // The transition time as text.
    CConversionSettings settings;
    settings.TransitionTime = 6.0;
    ShownSheet s("deck", settings);
    s.Show(TIMING);
    auto* time = qobject_cast<QLineEdit*>(s.Control(TIMING, 1001));
    // 6.0 is shown without a fractional part.
    EXPECT_EQ(time->text(), "6");
    time->clear();
    // Typed key by key, so the text goes through the edit's normal input path.
    QTest::keyClicks(time, "12.5");
    s.Click(s.sheet.GetButton(1));
    EXPECT_EQ(s.sheet.GetSettings().TransitionTime, 12.5);
}

TEST(OptionsSheet, TimingModeGovernsTheTimingAndNarrationControls)
{
    CConversionSettings settings;
    // TimingMode 1 is manual mode, in which the Timing page's controls are disabled and the link
    // offers the way out.
    settings.TimingMode = 1;
    ShownSheet s("deck", settings);
    s.Show(TIMING);
    QAbstractButton* link = s.Button(TIMING, 1015);
    EXPECT_EQ(link->text(), "Switch to automatic mode to enable these settings");
    for (int id : {1046, 1001, 1022})
        EXPECT_FALSE(s.Control(TIMING, id)->isEnabled()) << id;
    EXPECT_TRUE(link->isEnabled());
    // The link changes the mode in the sheet's settings at once, without OK, and re-enables the
    // three controls.
    s.Click(link);
    EXPECT_EQ(s.sheet.GetSettings().TimingMode, 0);
    EXPECT_EQ(link->text(), "Switch to manual timing mode");
    for (int id : {1046, 1001, 1022})
        EXPECT_TRUE(s.Control(TIMING, id)->isEnabled()) << id;
    // The conversion page follows when it comes to the front.
    s.Show(CONVERSION);
    EXPECT_TRUE(s.Button(CONVERSION, 1054)->isChecked());
    EXPECT_FALSE(s.Control(CONVERSION, 1046)->isEnabled());
    s.Click(s.Button(CONVERSION, 1055));
    EXPECT_TRUE(s.Control(CONVERSION, 1046)->isEnabled());

    // Text that is not a number is refused and the sheet stays open.
    s.Show(TIMING);
    auto* time = qobject_cast<QLineEdit*>(s.Control(TIMING, 1001));
    // setText replaces the text without key events.
    time->setText("six");
    CModalDriver driver;
    // The driver is set up before OK is clicked, because the message box runs its own modal loop
    // inside that click; the step confirms the box.
    driver.Then(IsBox("from 1 to 1000"), [](QWidget* m) { desktop_test::ClickButton(m, ui::IDOK); });
    s.Click(s.sheet.GetButton(1));
    EXPECT_TRUE(driver.AllDone());
    EXPECT_TRUE(s.sheet.isVisible());
    // After the refusal, the sheet is still open and still on the Timing page, where the bad value
    // is.
    EXPECT_EQ(s.sheet.GetTabs()->currentIndex(), TIMING);
}

// Recording or rendering the show is a choice for automatic timing with
// animations: a show presented by hand is shown as recorded (the stored
// choice stays for automatic timing), still pictures have no show.
TEST(OptionsSheet, RenderingIsChosenOnlyForAnAutomaticShow)
{
    CConversionSettings settings;
    settings.RenderShow = 1;
    ShownSheet s("deck", settings);
    s.Show(CONVERSION);
    QAbstractButton* record = s.Button(CONVERSION, ui::IDC_RECORD_SHOW);
    QAbstractButton* render = s.Button(CONVERSION, ui::IDC_RENDER_SHOW);
    // The stored RenderShow of 1 shows as the render choice in automatic mode.
    EXPECT_TRUE(render->isChecked());
    EXPECT_TRUE(render->isEnabled());
    // In manual mode both radios are disabled and record is shown checked, yet the stored
    // RenderShow stays 1.
    s.Click(s.Button(CONVERSION, 1055));  // manual
    EXPECT_TRUE(record->isChecked());
    EXPECT_FALSE(record->isEnabled());
    EXPECT_FALSE(render->isEnabled());
    EXPECT_EQ(s.sheet.GetSettings().RenderShow, 1);
    // Back in automatic mode, the display is rebuilt from the stored value.
    s.Click(s.Button(CONVERSION, 1054));  // automatic again
    EXPECT_TRUE(render->isChecked());
    EXPECT_TRUE(render->isEnabled());
    s.Show(SLIDE);
    // Ignoring animations disables the render choice again, but leaves it checked and stored as 1
    // through OK.
    s.Click(s.Button(SLIDE, 1028));  // still pictures
    s.Show(CONVERSION);
    EXPECT_FALSE(render->isEnabled());
    EXPECT_TRUE(render->isChecked());
    s.Click(s.sheet.GetButton(1));  // OK
    EXPECT_EQ(s.sheet.result(), QDialog::Accepted);
    EXPECT_EQ(s.sheet.GetSettings().RenderShow, 1);
}

// The transition time takes 1 to 1000 seconds, typed or spun; outside that
// range the message names it and the sheet stays open.
TEST(OptionsSheet, TransitionTimeFromOneToAThousand)
{
    CConversionSettings settings;
    // Starting at 999, one click up reaches the top of the range.
    settings.TransitionTime = 999.0;
    ShownSheet s("deck", settings);
    s.Show(TIMING);
    auto* time = qobject_cast<QLineEdit*>(s.Control(TIMING, 1001));
    // The spin control (1022) holds two arrow buttons; their order is not assumed, and the up
    // arrow is found by its arrow type.
    const QList<QToolButton*> arrows = s.Control(TIMING, 1022)->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    QToolButton* up = arrows[0]->arrowType() == Qt::UpArrow ? arrows[0] : arrows[1];
    QToolButton* down = up == arrows[0] ? arrows[1] : arrows[0];
    s.Click(up);
    EXPECT_EQ(time->text(), "1000");
    s.Click(up);
    EXPECT_EQ(time->text(), "1000") << "the spin stops at 1000";
    // The spin starts from the text currently in the edit, so from 1 a click down stays at 1.
    time->setText("1");
    s.Click(down);
    EXPECT_EQ(time->text(), "1") << "and at 1";
    // 0 and 0.5 are below the range and 1000.5 is above it. Each value gets a new driver, since
    // steps run once, and each is refused with the message while the sheet stays open.
    for (const char* refused : {"0", "1000.5", "0.5"}) {
        SCOPED_TRACE(refused);
        time->setText(refused);
        CModalDriver driver;
        driver.Then(IsBox("Enter a number of seconds from 1 to 1000"),
                    [](QWidget* m) { desktop_test::ClickButton(m, ui::IDOK); });
        s.Click(s.sheet.GetButton(1));
        EXPECT_TRUE(driver.AllDone());
        EXPECT_TRUE(s.sheet.isVisible());
    }
    // 1000 itself is accepted; the range includes both ends.
    time->setText("1000");
    s.Click(s.sheet.GetButton(1));
    EXPECT_EQ(s.sheet.result(), QDialog::Accepted);
    EXPECT_EQ(s.sheet.GetSettings().TransitionTime, 1000.0);
}

TEST(OptionsSheet, MusicListRules)
{
    const fs::path a = MakeTone("a.wav"), b = MakeTone("b.wav"), c = MakeTone("c.wav");
    CConversionSettings settings;
    // Ignore audio is set beforehand so the later checks can show that list edits leave it as it
    // was.
    settings.IgnorePptAudio = 1;
    ShownSheet s("deck", settings);
    s.Show(MUSIC);
    ui::CMusicPage* page = s.sheet.GetMusicPage();
    for (const fs::path& p : {a, b, c})
        ASSERT_TRUE(page->AddMusicFile(p.string()));
    // Reads the sheet's settings without OK: the music page keeps MusicFiles up to date as the
    // list changes.
    auto files = [&] { return s.sheet.GetSettings().MusicFiles; };
    // Joins column 0 of every row: the position numbers shown in the list.
    auto numbers = [&] {
        std::string n;
        for (int i = 0; i < page->GetList()->topLevelItemCount(); ++i)
            n += page->GetList()->topLevelItem(i)->text(0).toStdString();
        return n;
    };
    auto select = [&](int row) { page->GetList()->setCurrentItem(page->GetList()->topLevelItem(row)); };
    EXPECT_EQ(page->GetList()->currentItem(), page->GetList()->topLevelItem(2));  // the added one

    select(0);
    // Moving the first row up or the last row down leaves the order unchanged.
    page->OnMove(-1);  // Up on the first row
    EXPECT_EQ(files(), (std::vector<std::string>{a, b, c}));
    select(2);
    page->OnMove(1);  // Down on the last row
    EXPECT_EQ(files(), (std::vector<std::string>{a, b, c}));
    // Moving row 2 up swaps c and b, and the selection follows to row 1. Column 0 still reads 123
    // because it numbers positions, not files.
    page->OnMove(-1);
    EXPECT_EQ(files(), (std::vector<std::string>{a, c, b}));
    EXPECT_EQ(page->GetList()->currentItem(), page->GetList()->topLevelItem(1));
    EXPECT_EQ(numbers(), "123");
    // The Delete key removes the selected row and renumbers.
    select(0);
    // Removes the current row a from {a, c, b}, giving {c, b}, and renumbers the rows to 12.
    QTest::keyClick(page->GetList(), Qt::Key_Delete);
    EXPECT_EQ(files(), (std::vector<std::string>{c, b}));
    EXPECT_EQ(numbers(), "12");
    EXPECT_EQ(s.sheet.GetSettings().IgnorePptAudio, 1);
    // Neither Clear nor removing the last file touches "Ignore audio".
    page->OnClear();
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(s.sheet.GetSettings().IgnorePptAudio, 1);
    ASSERT_TRUE(page->AddMusicFile(a.string()));
    select(0);
    // Removing the only file empties the list just as Clear does, and Ignore audio is still kept.
    page->OnRemove();
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(s.sheet.GetSettings().IgnorePptAudio, 1);

    // Refused: an audio CD track (any case), a file without readable sound.
    const fs::path damaged = TestFolder("music") / "damaged.mp3";
    std::ofstream(damaged) << "ID3 this is not an mp3 at all";
    // Each refusal shows a message box containing the given text; the driver confirms it, and
    // AddMusicFile returns false without adding anything.
    for (const auto& [path, text] : std::vector<std::pair<std::string, QString>>{
             {"/media/cd/Track01.CDA", "CDA files are not supported."},
             {damaged.string(), QString::fromStdString("'" + damaged.string() + "'")}}) {
        CModalDriver driver;
        driver.Then(IsBox(text), [](QWidget* m) { desktop_test::ClickButton(m, ui::IDOK); });
        EXPECT_FALSE(page->AddMusicFile(path));
        EXPECT_TRUE(driver.AllDone()) << path;
    }
    EXPECT_TRUE(files().empty());

    // Dropping a file on the list adds it.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(b.string()))});
    QWidget* viewport = page->GetList()->viewport();
    QDragEnterEvent enter(viewport->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(viewport->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    // The list was empty before, so the drop leaves just b.
    EXPECT_EQ(files(), (std::vector<std::string>{b}));
}

// A change made on one page survives whatever the other pages show: OK and
// Apply to all take only what the user changed, never a page's older controls.
TEST(OptionsSheet, AnEditOnOnePageIsNotUndoneByAnother)
{
    const fs::path tone = MakeTone("kept.wav");
    {
        // Tick "Ignore audio", add a music file and remove it again.
        ShownSheet s("deck", CConversionSettings());
        s.Show(AUDIO);
        s.Click(s.Button(AUDIO, 1023));
        s.Show(MUSIC);
        ui::CMusicPage* page = s.sheet.GetMusicPage();
        ASSERT_TRUE(page->AddMusicFile(tone.string()));
        page->GetList()->setCurrentItem(page->GetList()->topLevelItem(0));
        page->OnRemove();
        EXPECT_TRUE(s.sheet.GetSettings().MusicFiles.empty());
        s.Show(AUDIO);
        // The Audio page still shows the tick after the music was added and removed on another
        // page.
        EXPECT_TRUE(s.Button(AUDIO, 1023)->isChecked());
        s.Click(s.sheet.GetButton(1));  // OK
        EXPECT_EQ(s.sheet.result(), QDialog::Accepted);
        EXPECT_EQ(s.sheet.GetSettings().IgnorePptAudio, 1);
    }
    // The timing mode, set by the Timing page's link while the Conversion page
    // (already shown once) still shows the old mode: OK and Apply to all keep it.
    for (const bool applyToAll : {false, true}) {
        SCOPED_TRACE(applyToAll ? "Apply to all" : "OK");
        RunRequest base;
        base.workFolder = TestFolder("scratch-edit").string();
        // Each pass gets a new main window with its own work folder and one presentation, so Apply
        // to all has a target.
        app::CKorvaneDlg main(nullptr, base);
        main.GetList().Add(std::make_unique<CPPTInfo>());
        // The main window is passed to the sheet so that Apply to all goes through the main
        // window's handler.
        ShownSheet s("deck", CConversionSettings(), &main);
        // The Conversion page is shown once in automatic mode; the link then switches to manual
        // mode while that page's radios still show automatic.
        s.Show(CONVERSION);
        EXPECT_TRUE(s.Button(CONVERSION, 1054)->isChecked());
        s.Show(TIMING);
        s.Click(s.Button(TIMING, 1015));
        EXPECT_EQ(s.sheet.GetSettings().TimingMode, 1);
        // Button 1 is OK. Either OK or Apply to all must keep the manual mode that the link set.
        s.Click(s.sheet.GetButton(applyToAll ? ui::IDC_APPLY_TO_ALL : 1));
        EXPECT_EQ(s.sheet.GetSettings().TimingMode, 1);
        if (applyToAll) {
            EXPECT_EQ(main.GetList().GetAt(0).Settings.TimingMode, 1);
        }
    }
}

TEST(OptionsSheet, ApplyToAllReachesEveryPresentation)
{
    RunRequest base;
    // A private work folder, so this test leaves the program's shared one untouched.
    base.workFolder = TestFolder("scratch-apply").string();  // not the program's shared work folder
    app::CKorvaneDlg main(nullptr, base);
    for (const char* name : {"one", "two", "three"}) {
        auto info = std::make_unique<CPPTInfo>();
        info->Name = name;
        main.GetList().Add(std::move(info));
    }
    CPPTInfo& first = main.GetList().GetAt(0);
    ShownSheet s(first.Name, first.Settings, &main);
    // The title is the presentation's name followed by " options".
    EXPECT_EQ(s.sheet.windowTitle(), "one options");
    s.Show(CONVERSION);
    s.Click(s.Button(CONVERSION, ui::IDC_RENDER_SHOW));
    s.Show(SLIDE);
    s.Click(s.Button(SLIDE, 1028));
    // Music set straight into the sheet's settings, without the page, must reach all three
    // presentations too.
    s.sheet.GetSettings().MusicFiles = {"/music/a.mp3"};
    s.Click(s.sheet.GetButton(ui::IDC_APPLY_TO_ALL));
    for (size_t i = 0; i < main.GetList().GetCount(); ++i) {
        EXPECT_EQ(main.GetList().GetAt(i).Settings.RenderShow, 1) << i;
        EXPECT_EQ(main.GetList().GetAt(i).Settings.DisableAnimation, 1) << i;
        EXPECT_EQ(main.GetList().GetAt(i).Settings.MusicFiles, std::vector<std::string>{"/music/a.mp3"}) << i;
    }
    // Apply to all leaves the sheet open.
    EXPECT_TRUE(s.sheet.isVisible());
}

TEST(OptionsSheet, ResetStoresTheDefaultsAndKeepsTheMusic)
{
    CConversionSettings stored;
    // Stores defaults that differ from the built-in ones in transition time and muting.
    stored.LoadDefaults();
    stored.TransitionTime = 3.0;
    stored.MuteWhileConversion = 0;
    stored.SaveAsDefaults();

    CConversionSettings settings = stored;
    settings.MusicFiles = {"/music/a.mp3"};
    settings.KeepAspectRatio = 0;
    settings.RenderShow = 1;
    {
        ShownSheet s("deck", settings);
        // Reset ends with 6.0 and muting on, not the stored 3.0 and 0, so it uses the built-in
        // defaults (RenderShow as a default-constructed object has it). The music list is kept.
        s.Click(s.sheet.GetButton(ui::IDC_RESET));
        const CConversionSettings& now = s.sheet.GetSettings();
        EXPECT_EQ(now.TransitionTime, 6.0);
        EXPECT_EQ(now.KeepAspectRatio, 1);
        EXPECT_EQ(now.MuteWhileConversion, 1);
        EXPECT_EQ(now.RenderShow, CConversionSettings().RenderShow);
        EXPECT_EQ(now.MusicFiles, std::vector<std::string>{"/music/a.mp3"});
        s.Show(SLIDE);
        // The Slide page's controls show the reset values.
        EXPECT_TRUE(s.Button(SLIDE, 1024)->isChecked());
        // Cancel does not undo Reset: the reloaded defaults below already hold the reset values.
        s.Click(s.sheet.GetButton(2));  // Cancel
    }
    CConversionSettings reloaded;
    reloaded.LoadDefaults();
    EXPECT_EQ(reloaded.TransitionTime, 6.0);
    EXPECT_EQ(reloaded.MuteWhileConversion, 1);
}

TEST(OptionsSheet, ReopensOnThePageShownLastAndNamesItsHelpTopic)
{
    {
        // An empty name gives the title "Default options".
        ShownSheet s({}, CConversionSettings());
        EXPECT_EQ(s.sheet.windowTitle(), "Default options");
        s.Show(SLIDE);
        // Cancel still records the page shown last, under "PptOptionsPage"; 99 is the fallback for
        // when nothing was stored.
        s.Click(s.sheet.GetButton(2));
    }
    EXPECT_EQ(CVORegistry::App("Settings").ReadDword("PptOptionsPage", 99), uint32_t(SLIDE));
    ShownSheet s({}, CConversionSettings());
    EXPECT_EQ(s.sheet.GetTabs()->currentIndex(), SLIDE);

    const std::vector<std::pair<Page, std::string>> topics = {
        {TIMING, "Presentation Options.htm#Timing"}, {MUSIC, "Presentation Options.htm#Music"},
        {AUDIO, "Presentation Options.htm#Audio"},   {SLIDE, "Presentation Options.htm#Slide"},
        {CONVERSION, "Presentation Options.htm#Conversion"}, {NOTES, "Presentation Options.htm#Notes"}};
    for (const auto& [page, topic] : topics) {
        uint32_t context = 0;
        QObject::connect(&s.sheet, &CPptOptionsSheet::helpRequested, &s.sheet, [&](uint32_t c) { context = c; });
        s.Show(page);
        // Button 9 asks for help on the page in front; the context it gives maps through
        // GetHelpTopic to that page's anchor.
        s.Click(s.sheet.GetButton(9));
        EXPECT_EQ(app::GetHelpTopic(context), topic);
    }
    // The audio page's link brings the music page.
    s.Show(AUDIO);
    // The link on the Audio page (1015) switches the tabs to the Music page.
    s.Click(s.Button(AUDIO, 1015));
    EXPECT_EQ(s.sheet.GetTabs()->currentIndex(), MUSIC);
}

// The voice list of the Accessibility page: the stored voice is shown, usable
// only while the notes are read aloud, and a voice chosen goes into the
// settings (the default one is stored as none).
TEST(OptionsSheet, TheVoiceListShowsAndTakesTheVoiceForNotesWithoutOne)
{
    CConversionSettings settings;
    settings.NotesVoice = "de";
    ShownSheet s("deck", settings);
    s.Show(NOTES);
    auto* voice = qobject_cast<QComboBox*>(s.Control(NOTES, 1102));
    ASSERT_NE(voice, nullptr);
    // More than 50 voices are listed; each item's data holds the voice code.
    EXPECT_GT(voice->count(), 50);
    EXPECT_EQ(voice->currentData().toString(), "de");
    // The voice list stays disabled until "read the notes aloud" (1101) is ticked.
    EXPECT_FALSE(voice->isEnabled());
    s.Click(s.Button(NOTES, 1101));
    EXPECT_TRUE(voice->isEnabled());
    // The voice is picked by its data, not by the text shown.
    voice->setCurrentIndex(voice->findData(QString("fr-fr")));
    s.Click(s.sheet.GetButton(1));  // OK
    EXPECT_EQ(s.sheet.GetSettings().SpeakNotes, 1);
    EXPECT_EQ(s.sheet.GetSettings().NotesVoice, "fr-fr");

    // Opens a second sheet with the settings saved by the first one.
    ShownSheet back("deck", s.sheet.GetSettings());
    back.Show(NOTES);
    auto* again = qobject_cast<QComboBox*>(back.Control(NOTES, 1102));
    // Index 0 is the default voice, which is stored as an empty string.
    again->setCurrentIndex(0);
    back.Click(back.sheet.GetButton(1));
    EXPECT_EQ(back.sheet.GetSettings().NotesVoice, "");
}
