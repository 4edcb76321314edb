#pragma once
// The office's frame window on its private X display: the window classes that
// tell it, hiding it, and the display's window list for the log. The X11 side
// (connections, the search, window references) is the x11 adapter's; this adds
// what is the office's.
//
// The office always runs on Korvane's private X display, so its windows are out
// of the user's sight by construction; hiding only lowers the frame.
#include <string>

#include "office/Office.h"
#include "x11/DisplayConnections.h"
#include "x11/PptWindow.h"

using platform::x11::CPptWindow;
using platform::x11::CPptWindowPtr;
using platform::x11::GetApplicationWindows;
using platform::x11::GetCaptureWindow;
using platform::x11::GetDisplayConnection;

// The window class of the office's presentation frames, and the class that
// every window of the office carries (the instance part of WM_CLASS).
inline constexpr const char* kOfficeFrameClass = "libreoffice-impress";
inline constexpr const char* kOfficeAnyClass = "libreoffice";

// Finds the office's presentation frame on the application's display and puts
// it at the bottom of the stacking order. True when a frame was found.
bool HidePowerPointWindow(office::CAbstractOfficeApplication& application);

// Logs "HWND: %d; Title: %s; Class: %s" for every application window with a title.
void LogWindowList(const std::string& display);
