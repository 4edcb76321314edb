// The words of the notice (see ReportNotice.h).
#include "reportsender/ReportNotice.h"

namespace reportsender {

std::string NoticeText(const Notice& notice)
{
    std::string text;
    if (!notice.archive.empty())
        text = "The error report of " + notice.appName + " is saved in " + notice.archive
            + " (nothing has been sent; attach this file to your message to the support).";
    else
        text = "No error report of " + notice.appName + " could be saved.";
    if (!notice.problems.empty())
        text += "\nNot packed: " + notice.problems;
    return text;
}

} // namespace reportsender
