#pragma once
// "korvane" without a subcommand starts the desktop window: the separate
// program korvane-desktop (which alone links Qt) replaces this process, so the
// command line itself never loads Qt and never needs a display.
#include <string>

// True when the arguments ask for the window: none at all, or only files
// (the first argument is neither a subcommand nor an option).
bool WantsDesktop(int argc, char** argv);

// True when the environment names a display the window can use.
bool HasDisplay();

// The desktop program beside this one (installed or build tree); empty when
// there is none.
std::string FindDesktopProgram();

// Starts the window with the arguments, or says how to use the command line
// when there is no display. Returns only on failure, with the exit code.
int StartDesktop(int argc, char** argv);
