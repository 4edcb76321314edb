#pragma once
// Where the programs we start are: the running executable's folder, then PATH.
#include <string>

namespace platform {

// Folder of the running executable, ending with '/'; empty when unknown.
std::string GetExecutableFolder();

// Finds a program by name: a name with a '/' is taken as it stands; otherwise the
// executable's own folder is searched first, then every folder of PATH. Returns the
// path of an executable regular file, or empty when there is none.
std::string FindProgram(const std::string& name);

} // namespace platform
