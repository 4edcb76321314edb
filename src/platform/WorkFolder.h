#pragma once
// Scratch folders of a conversion.
#include <string>

// Creates the work folder and returns its path (ending with '/') in out.
// A non-empty base is created (with missing parents) and taken as it is.
// Otherwise the folder is ${TMPDIR:-/tmp}/<executable base name>/, made private
// (mode 0700) to the current user; when that name is taken by a symbolic link
// or by another user's folder, "<executable base name>-<uid>" is used instead,
// so that clearing the folder can never reach anybody else's files.
// True when the folder exists afterwards.
bool CreateWorkFolder(std::string& out, const std::string& base);

// Deletes the entries of folder that match pattern; the folder itself stays.
// "*.*" means every entry (as on Windows, not only names with a dot): subfolders
// are cleared recursively and removed. Other patterns are matched with fnmatch,
// ignoring case, and only matching non-folders are deleted. A symbolic link is
// removed as a link and never followed. The process's current directory is left
// alone (everything is done relative to directory descriptors), so other threads
// are not disturbed. False when the folder cannot be opened.
bool ClearFolder(const std::string& folder, const std::string& pattern);

// Base name of the running executable without its extension ("korvane").
std::string GetExecutableBaseName();
