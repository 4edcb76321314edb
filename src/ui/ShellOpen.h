#pragma once
// Opening files and folders the way the desktop does: the file with its default
// application (xdg-open), or an "open with" choice when no application is
// associated with it; a folder in the file manager with an item selected (the
// file manager's ShowItems call over D-Bus), else the folder itself.
#include <string>

namespace ui {

enum class OpenResult { Opened, NotFound, AccessDenied, NoAssociation, Failed };

// Opens the file with its default application.
OpenResult ShellOpenFile(const std::string& path);
// Offers the applications that can open the file (the desktop's "open with").
bool ShellOpenWith(const std::string& path);
// Shows the item selected in its folder in the file manager.
bool ShellShowItem(const std::string& path);

} // namespace ui
