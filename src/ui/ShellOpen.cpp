// xdg-open, the "open with" list and the file manager's ShowItems call.
#include "ui/ShellOpen.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include "diagnostics/Log.h"
#include "ui/ListMsgBox.h"

namespace ui {

namespace {

struct Application {
    QString name;
    QString exec;
};

QString MimeTypeOf(const std::string& path)
{
    return QMimeDatabase().mimeTypeForFile(QString::fromStdString(path)).name();
}

// The desktop entries that declare the type, or another type of the same kind
// ("video/...") when none declares the type itself.
std::vector<Application> ApplicationsFor(const QString& mimeType)
{
    std::vector<Application> exact, similar;
    const QString kind = mimeType.section('/', 0, 0) + '/';
    QStringList seen;
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        for (const QFileInfo& file : QDir(dir).entryInfoList({"*.desktop"}, QDir::Files)) {
            if (seen.contains(file.fileName()))
                continue;
            seen << file.fileName();
            QSettings entry(file.filePath(), QSettings::IniFormat);
            entry.beginGroup("Desktop Entry");
            const QString exec = entry.value("Exec").toString();
            if (exec.isEmpty() || entry.value("NoDisplay").toString() == "true")
                continue;
            const QStringList types = entry.value("MimeType").toString().split(';', Qt::SkipEmptyParts);
            Application app{entry.value("Name").toString(), exec};
            if (types.contains(mimeType))
                exact.push_back(app);
            else if (std::any_of(types.begin(), types.end(), [&](const QString& t) { return t.startsWith(kind); }))
                similar.push_back(app);
        }
    }
    return exact.empty() ? similar : exact;
}

bool Launch(const Application& app, const std::string& path)
{
    QStringList args = QProcess::splitCommand(app.exec);
    if (args.isEmpty())
        return false;
    bool placed = false;
    for (QString& a : args) {
        if (a == "%f" || a == "%F") {
            a = QString::fromStdString(path);
            placed = true;
        } else if (a == "%u" || a == "%U") {
            a = QUrl::fromLocalFile(QString::fromStdString(path)).toString();
            placed = true;
        }
    }
    args.erase(std::remove_if(args.begin(), args.end(), [](const QString& a) { return a.startsWith('%'); }),
               args.end());
    if (!placed)
        args << QString::fromStdString(path);
    const QString program = args.takeFirst();
    return QProcess::startDetached(program, args);
}

} // namespace

OpenResult ShellOpenFile(const std::string& path)
{
    if (::access(path.c_str(), F_OK) != 0)
        return OpenResult::NotFound;
    if (::access(path.c_str(), R_OK) != 0)
        return OpenResult::AccessDenied;
    QProcess query;
    query.start("xdg-mime", {"query", "default", MimeTypeOf(path)});
    if (!query.waitForFinished(5000) || query.exitCode() != 0 ||
        query.readAllStandardOutput().trimmed().isEmpty())
        return OpenResult::NoAssociation;
    return QProcess::startDetached("xdg-open", {QString::fromStdString(path)}) ? OpenResult::Opened
                                                                              : OpenResult::Failed;
}

bool ShellOpenWith(const std::string& path)
{
    const std::vector<Application> apps = ApplicationsFor(MimeTypeOf(path));
    if (apps.empty()) {
        LogTrace("No application can open %s", path);
        return false;
    }
    CListMsgBox box(nullptr, "Choose the program to open the file with:", "Open With", MB_OKCANCEL);
    for (size_t i = 0; i < apps.size(); ++i)
        box.AddItem(apps[i].name.toStdString(), static_cast<uint32_t>(i));
    if (box.DoModal() != IDOK)
        return false;
    return Launch(apps[box.GetChosenValue()], path);
}

bool ShellShowItem(const std::string& path)
{
    const QString url = QUrl::fromLocalFile(QString::fromStdString(path)).toString();
    QDBusInterface fileManager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1", QDBusConnection::sessionBus());
    if (fileManager.isValid()) {
        const QDBusMessage reply = fileManager.call("ShowItems", QStringList{url}, QString());
        if (reply.type() != QDBusMessage::ErrorMessage)
            return true;
        LogTrace("ShowItems failed: %s", reply.errorMessage().toStdString());
    }
    const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    return QProcess::startDetached("xdg-open", {folder});
}

} // namespace ui
