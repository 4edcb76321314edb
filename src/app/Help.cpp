// Help contexts, their pages and anchors, and opening them in the browser.
#include "app/Help.h"

#include <unistd.h>

#include <QDesktopServices>

#include "diagnostics/Log.h"
#include "platform/FileUtils.h"

namespace app {

std::string GetHelpTopic(uint32_t context)
{
    switch (context) {
    case 0x20093: return "Presentation Options.htm#Timing";
    case 0x20099: return "Presentation Options.htm#Audio";
    case 0x2009A: return "Presentation Options.htm#Slide";
    case 0x2009B: return "Presentation Options.htm#Conversion";
    case 0x200A8: return "Presentation Options.htm#Music";
    case 0x200A9: return "Presentation Options.htm#Notes";
    case 0x24EC0:
    case 0x24ECB: return "Video Settings.htm";
    default: return "index.htm";
    }
}

std::string GetHelpFolder()
{
    std::string folder = GetModuleFolder();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + "help/";
}

namespace {

QUrl TopicUrl(const std::string& topic)
{
    const size_t hash = topic.find('#');
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(GetHelpFolder() + topic.substr(0, hash)));
    if (hash != std::string::npos)
        url.setFragment(QString::fromStdString(topic.substr(hash + 1)));
    return url;
}

} // namespace

QUrl GetHelpUrl(uint32_t context)
{
    return TopicUrl(GetHelpTopic(context));
}

bool ShowHelp(uint32_t context)
{
    return ShowHelpTopic(GetHelpTopic(context));
}

bool ShowHelpTopic(const std::string& topic)
{
    const QUrl url = TopicUrl(topic);
    if (::access(url.toLocalFile().toUtf8().constData(), R_OK) != 0) {
        LogTrace("Help page missing: %s", url.toLocalFile().toStdString());
        return false;
    }
    if (!QDesktopServices::openUrl(url)) {
        LogTrace("Can't open URL: %s\n", url.toString().toStdString());
        return false;
    }
    return true;
}

} // namespace app
