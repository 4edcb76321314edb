#pragma once
// One shared connection per X display name, kept for the whole run, and the
// application windows of a display (mapped top-level windows with a window
// class) as the office's windows are searched and logged.
#include <memory>
#include <string>
#include <vector>

#include "x11/XWindows.h"

namespace platform::x11 {

// The shared connection to a display (one per display name).
std::shared_ptr<CXDisplay> GetDisplayConnection(const std::string& display);

// The top-level application windows (mapped, with a window class) of a display,
// in stacking order.
std::vector<TopLevelWindow> GetApplicationWindows(const std::string& display);

// The first top-level window of the display whose WM_CLASS class is
// frameClass, else the first whose instance name is anyInstance; 0 when
// neither is there. tried receives the last name looked for.
XWindowId FindTopLevelFrame(const std::string& display, const std::string& frameClass,
                            const std::string& anyInstance, std::string& tried);

} // namespace platform::x11
