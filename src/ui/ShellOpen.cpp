// xdg-open, the "open with" list and the file manager's ShowItems call.
#include "ui/ShellOpen.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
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

// An opener that ends later than this has handed the item to a program (which
// may run for hours and end as it likes): its end is no answer to the user's
// click any more.
constexpr qint64 kOpenerAnswerMs = 15000;
// What is kept of the opener's error output for the message.
constexpr qsizetype kOpenerErrorChars = 2000;

// Starts xdg-open on target without waiting for it; see the header.
bool RunOpener(const QString& target, OpenFailed failed)
{
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram("xdg-open");
    process->setArguments({target});
    // The program started inherits the error output: it is read as it comes,
    // so that a talkative program never blocks on a full pipe.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    auto errors = std::make_shared<QByteArray>();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, errors] {
        const QByteArray more = process->readAllStandardError();
        if (errors->size() < kOpenerErrorChars)
            errors->append(more.left(kOpenerErrorChars - errors->size()));
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, errors, clock, failed](int code, QProcess::ExitStatus status) {
                         errors->append(process->readAllStandardError().left(kOpenerErrorChars));
                         process->deleteLater();
                         if (status == QProcess::NormalExit && code == 0)
                             return;
                         const std::string said = QString::fromLocal8Bit(*errors).trimmed().toStdString();
                         const std::string reason = !said.empty()                     ? said
                                                    : status == QProcess::NormalExit ? OpenerExitReason(code)
                                                                                      : "xdg-open was ended by a signal";
                         LogTrace("xdg-open failed (exit code %d): %s", code, reason);
                         if (failed && clock->elapsed() < kOpenerAnswerMs)
                             failed(reason);
                     });
    process->start();
    if (!process->waitForStarted(5000)) {
        const std::string reason = "xdg-open could not be started: " + process->errorString().toStdString();
        LogTrace("%s", reason);
        process->disconnect();
        process->deleteLater();
        if (failed)
            failed(reason);
        return false;
    }
    return true;
}

} // namespace

std::string OpenerExitReason(int exitCode)
{
    switch (exitCode) {
    case 0: return {};
    case 1: return "xdg-open did not understand its command line (exit code 1)";
    case 2: return "the file or folder does not exist (xdg-open, exit code 2)";
    case 3: return "no program to open it was found (xdg-open, exit code 3)";
    case 4: return "the program that should open it failed (xdg-open, exit code 4)";
    default: return "xdg-open failed with exit code " + std::to_string(exitCode);
    }
}

OpenResult ShellOpenFile(const std::string& path, OpenFailed failed)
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
    return RunOpener(QString::fromStdString(path), std::move(failed)) ? OpenResult::Opened : OpenResult::Failed;
}

bool ShellOpenWith(const std::string& path, std::string* reason)
{
    if (reason)
        reason->clear();
    const QString type = MimeTypeOf(path);
    const std::vector<Application> apps = ApplicationsFor(type);
    if (apps.empty()) {
        LogTrace("No application can open %s", path);
        if (reason)
            *reason = "No program that can open this kind of file (" + type.toStdString() + ") is installed.";
        return false;
    }
    CListMsgBox box(nullptr, "Choose the program to open the file with:", "Open With", MB_OKCANCEL);
    for (size_t i = 0; i < apps.size(); ++i)
        box.AddItem(apps[i].name.toStdString(), static_cast<uint32_t>(i));
    if (box.DoModal() != IDOK)
        return false;
    const Application& chosen = apps[box.GetChosenValue()];
    if (Launch(chosen, path))
        return true;
    if (reason)
        *reason = "'" + chosen.name.toStdString() + "' could not be started.";
    return false;
}

bool ShellShowItem(const std::string& path, OpenFailed failed)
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
    return RunOpener(folder, std::move(failed));
}

} // namespace ui
