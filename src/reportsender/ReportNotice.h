#pragma once
// Telling the user where the packed error report is: a window when a display
// is there (and the program was built with Qt), otherwise one line on the
// terminal.
#include <string>

namespace reportsender {

struct Notice {
    std::string appName;
    std::string archive;  // empty when no archive was made
    std::string problems; // lines about attachments that could not be packed
};

// The text of the terminal line(s).
std::string NoticeText(const Notice& notice);

// Shows the notice in a window and waits until the user closes it. False when
// there is no display to show it on (or no window support was built in).
bool ShowNoticeWindow(const Notice& notice, int& argc, char** argv);

} // namespace reportsender
