// The office's frame window: hiding it and listing the display's windows (see OfficeFrame.h).
#include "VelmoraLib/include/OfficeFrame.h"

#include <cstdint>

#include "diagnostics/Log.h"

void LogWindowList(const std::string& display)
{
    for (const auto& w : GetApplicationWindows(display))
        if (!w.title.empty())
            LogTrace("HWND: %d; Title: %s; Class: %s", static_cast<int32_t>(w.id), w.title, w.className);
}

bool HidePowerPointWindow(office::CAbstractOfficeApplication& application)
{
    LogTrace("Finding powerpoint window...");
    std::string tried;
    const platform::x11::XWindowId frame =
        platform::x11::FindTopLevelFrame(application.DisplayName(), kOfficeFrameClass, kOfficeAnyClass, tried);
    if (!frame) {
        LogTrace("Window class '%s' not found", tried);
        return false;
    }
    // The office runs on Korvane's own display: out of the user's sight already.
    // Lowering keeps it under anything else the office might open there.
    GetDisplayConnection(application.DisplayName())->Lower(frame);
    LogTrace("Powerpoint window hidden");
    return true;
}
