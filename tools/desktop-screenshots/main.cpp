// desktop-screenshots: opens the real main window (on whatever X display
// DISPLAY names), loads the presentation given, converts it and saves PNG
// pictures of the main window, of each page of the presentation options, of one
// video settings page of each page class, and of the conversion window while it
// runs and at its end, taken from the X server. scripts/desktop-screenshots.sh runs it on
// a private Xvfb.
//
//   desktop-screenshots DECK OUTPUT_FOLDER PICTURE_FOLDER
#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <set>
#include <string>

#include "VelmoraLib/include/ConversionSettings.h"
#include "app/KorvaneDlg.h"
#include "engine/DefaultServices.h"
#include "formats/VideoFormat.h"
#include "platform/BrokenPipe.h"
#include "ui/ConversionDlg.h"
#include "ui/PptOptionsSheet.h"
#include "ui/VideoPage.h"
#include "ui/VideoPageView.h"
#include "ui/VideoSettingsSheet.h"
#include "ui/VelmoraMsgBox.h"

namespace {

// Pending events are processed first so the latest paint has reached the X server, which
// grabWindow then reads. Save returns false when the grab is empty or the PNG cannot be written,
// and it prints one line either way.
bool Save(QWidget* window, const QString& file)
{
    QApplication::processEvents();
    const QPixmap picture = window->screen()->grabWindow(window->winId());
    const bool ok = !picture.isNull() && picture.save(file, "PNG");
    std::printf("%s %s\n", ok ? "saved" : "could not save", file.toUtf8().constData());
    return ok;
}

// Each page of the presentation options (of the loaded deck), then one video
// settings page of each page class.
bool SaveSheets(app::CKorvaneDlg& dlg, const QString& pictures)
{
    bool ok = true;
    {
        // Index 0 is the deck loaded from the command line. Two music files are set only while
        // this sheet is open and are cleared again at 523, so the music page has entries to show.
        CPPTInfo& deck = dlg.GetList().GetAt(0);
        deck.Settings.MusicFiles = {"/home/user/Music/intro.mp3", "/home/user/Music/theme.ogg"};
        ui::CPptOptionsSheet sheet(deck.Name, deck.Settings, &dlg, &dlg);
        sheet.show();
        (void)QTest::qWaitForWindowExposed(&sheet, 10000);
        // Names pair with tabs by index: tab 0 is saved as options-timing.png.
        const char* names[] = {"timing", "music", "audio", "slides", "conversion"};
        for (int i = 0; i < sheet.GetTabs()->count(); ++i) {
            sheet.GetTabs()->setCurrentIndex(i);
            // The wait lets the newly chosen tab repaint before it is grabbed.
            QTest::qWait(200);
            // Save is called before ok is tested, so every picture is still attempted after an
            // earlier failure.
            ok = Save(&sheet, pictures + "/options-" + names[i] + ".png") && ok;
        }
        sheet.GetTabs()->setCurrentIndex(0);
        sheet.reject();
        deck.Settings.MusicFiles.clear();
    }
    {
        ui::CVideoSettingsSheet sheet(dlg.GetCatalogue(), &dlg);
        sheet.show();
        (void)QTest::qWaitForWindowExposed(&sheet, 10000);
        std::set<std::string> shown;
        for (int i = 0; i < sheet.GetPageCount(); ++i) {
            const std::string name = sheet.GetPage(i)->GetPage().ClassName();
            // insert reports false for a class name already seen, so only the first page of each
            // class is saved.
            if (!shown.insert(name).second)
                continue;
            sheet.SetActivePage(i);
            QTest::qWait(200);
            ok = Save(&sheet, pictures + "/video-" + QString::fromStdString(name) + ".png") && ok;
        }
        sheet.reject();
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    platform::ReportBrokenPipesAsErrors();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Korvane");
    if (argc != 4) {
        std::fprintf(stderr, "usage: desktop-screenshots DECK OUTPUT_FOLDER PICTURE_FOLDER\n");
        return 2;
    }
    const QString pictures = QString::fromLocal8Bit(argv[3]);
    CConversionSettings defaults;
    defaults.LoadDefaults();
    RunRequest base;
    base.services = DefaultConversionServices();
    // Animation is switched off unless the services offer the WithAnimations variant. The settings
    // are saved as defaults before the main window is built.
    defaults.DisableAnimation = base.services.HasVariant(WithAnimations) ? defaults.DisableAnimation : 1;
    defaults.SaveAsDefaults();

    app::CKorvaneDlg dlg(nullptr, base);
    dlg.AddFileToLoad(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath().toStdString());
    if (!dlg.Open())
        return 1;
    (void)QTest::qWaitForWindowExposed(&dlg, 30000);
    // The MP4 entry is found by its item data, not by its position in the list.
    dlg.GetFormatCombo()->setCurrentIndex(dlg.GetFormatCombo()->findData(FORMAT_MP4));
    dlg.GetOutputEdit()->setText(QString::fromLocal8Bit(argv[2]));
    QTest::qWait(500);
    bool ok = Save(&dlg, pictures + "/main-window.png");
    ok = SaveSheets(dlg, pictures) && ok;

    bool during = false, atEnd = false;
    QTimer poll;
    poll.setInterval(50);
    // The timer keeps firing while the Convert click at 595 has not yet returned, and it is
    // stopped once that click returns.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ui::CConversionDlg* c = dlg.GetConversionDlg();
        QWidget* modal = QApplication::activeModalWidget();
        // The running picture is taken once, at the first tick where the conversion window is
        // visible and progress is at least 10.
        if (c && !during && c->isVisible() && c->GetProgressBar()->value() >= 10) {
            during = true;
            ok = Save(c, pictures + "/conversion-running.png") && ok;
        }
        // A modal message box while the conversion window exists marks the end. The window is
        // saved with the box open, and the box is closed with button1.
        if (auto* box = qobject_cast<ui::CVelmoraMsgBox*>(modal); box && c && !atEnd) {
            atEnd = true;
            QTest::qWait(300);
            ok = Save(c, pictures + "/conversion-end-message.png") && ok;
            box->findChild<QPushButton*>("button1")->click();
            // This runs after the outer lambda returns, so c is captured by value. Three hundred
            // milliseconds later the finished window is saved and then closed with Cancel.
            QTimer::singleShot(300, [&, c] {
                ok = Save(c, pictures + "/conversion-finished.png") && ok;
                c->GetCancelButton()->click();
            });
        }
    });
    poll.start();
    static_cast<QPushButton*>(dlg.GetDlgItem(app::IDC_CONVERT))->click();
    poll.stop();
    dlg.done(0);
    if (!during || !atEnd)
        std::fprintf(stderr, "desktop-screenshots: the conversion %s\n",
                     atEnd ? "ended before a picture of it running was taken" : "did not end with its message");
    // Exit 0 needs every save to succeed and both stages to have been seen. Otherwise exit is 1,
    // and 2 for wrong arguments.
    return ok && during && atEnd ? 0 : 1;
}
