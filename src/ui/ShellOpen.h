#pragma once
// Opening files and folders the way the desktop does: the file with its default
// application (xdg-open), or an "open with" choice when no application is
// associated with it; a folder in the file manager with an item selected (the
// file manager's ShowItems call over D-Bus), else the folder itself.
//
// xdg-open is not waited for: it may run as long as the program it started.
// When it cannot be started, or ends with an error within its first seconds,
// the caller hears why (its message on standard error, else what its exit code
// means) on the thread that asked, from that thread's event loop.
#include <functional>
#include <string>

namespace ui {

enum class OpenResult { Opened, NotFound, AccessDenied, NoAssociation, Failed };

// Receives why an opener failed.
using OpenFailed = std::function<void(const std::string& reason)>;

// Opens the file with its default application.
OpenResult ShellOpenFile(const std::string& path, OpenFailed failed = {});
// Offers the applications that can open the file (the desktop's "open with").
// False when none was started: with the reason when there is one, with an
// empty reason when the user chose none.
bool ShellOpenWith(const std::string& path, std::string* reason = nullptr);
// Shows the item selected in its folder in the file manager, else opens the
// folder; false when nothing could be started (failed has been told why).
bool ShellShowItem(const std::string& path, OpenFailed failed = {});

// What xdg-open's exit code means; empty for 0.
std::string OpenerExitReason(int exitCode);

} // namespace ui
