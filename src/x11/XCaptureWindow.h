#pragma once
// A window of an X display as a capture source: the whole window, or an area
// inside it (the office draws its slide show into an area of its frame). The
// grabs run on a connection of their own; "Blit" and "Print" are modules of
// their own behind one interface.
#include <memory>
#include <optional>
#include <string>

#include "platform/CaptureWindow.h"
#include "x11/XWindows.h"

namespace platform::x11 {

// The capture source for a window (and an area inside it, window coordinates;
// none for the whole window) of a display.
std::shared_ptr<CCaptureWindow> CreateCaptureWindow(const std::string& display, XWindowId window,
                                                    std::optional<Rect> area);

} // namespace platform::x11
