#pragma once
// The user's home folder and the XDG data folder beneath it, as every part of
// the program finds them.
#include <string>

namespace platform {

// $HOME when it is set and not empty, else the home folder of the user's
// account; empty when neither is known.
std::string HomeFolder();

// $XDG_DATA_HOME when it is an absolute path (relative values are ignored, as
// the XDG base directory rules say), else HomeFolder() + "/.local/share";
// without a trailing '/'.
std::string DataHomeFolder();

} // namespace platform
