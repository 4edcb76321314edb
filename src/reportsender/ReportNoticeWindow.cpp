// The notice as a Qt window (see ReportNotice.h). Only built when Qt Widgets
// is found.
#include "reportsender/ReportNotice.h"

#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

// Xlib's macros (Status, None, ...) collide with Qt's headers: it comes last.
#include <X11/Xlib.h>

namespace reportsender {
namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// Qt ends the program when it cannot reach the display it was told about; ask
// the X server first.
bool DisplayReachable()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0')
        return false;
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(name));
    return display != nullptr;
}

} // namespace

bool ShowNoticeWindow(const Notice& notice, int& argc, char** argv)
{
    if (!DisplayReachable())
        return false;
    QApplication app(argc, argv);
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(notice.appName + " error report"));
    box.setIcon(notice.archive.empty() ? QMessageBox::Warning : QMessageBox::Information);
    if (!notice.archive.empty()) {
        box.setText(QString::fromStdString("The error report of " + notice.appName + " is saved in:"));
        box.setInformativeText(QString::fromStdString(notice.archive)
                               + "\n\nNothing has been sent. Attach this file to your message to the support.");
    } else {
        box.setText(QString::fromStdString("No error report of " + notice.appName + " could be saved."));
    }
    if (!notice.problems.empty())
        box.setDetailedText(QString::fromStdString("Not packed:\n" + notice.problems));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton* open = nullptr;
    if (!notice.archive.empty())
        open = box.addButton("Open Folder", QMessageBox::ActionRole);
    box.addButton(QMessageBox::Close);
    box.exec();
    if (open != nullptr && box.clickedButton() == open) {
        QString folder = QFileInfo(QString::fromStdString(notice.archive)).absolutePath();
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
    return true;
}

} // namespace reportsender
