#pragma once
// The office's windows as a conversion sees them: the frame window of the
// presentation, the pane that shows the slide show (and that the capture
// reads), resizing the frame so that the pane gets an exact pixel size, and the
// list of top-level windows for the log.
//
// The office always runs on Korvane's private X display, so its windows are out
// of the user's sight by construction; hiding only lowers the frame.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/CaptureWindow.h"
#include "office/Office.h"
#include "x11/XWindows.h"

class CPresentation;

// A non-owning reference to a window of an X display: dropping it never
// destroys the window. The office draws its slide show into the frame window
// itself, so a pane is the frame window together with the area inside it that
// shows the show.
class CPptWindow {
public:
    CPptWindow(std::string display, platform::x11::XWindowId window);
    CPptWindow(std::string display, platform::x11::XWindowId window, const platform::x11::Rect& area);

    const std::string& GetDisplayName() const { return m_display; }
    platform::x11::XWindowId GetWindow() const { return m_window; }
    // The area inside the window (window coordinates); the whole window when
    // the reference names no area.
    std::optional<platform::x11::Rect> GetArea() const { return m_area; }
    void SetArea(const platform::x11::Rect& area) { m_area = area; }

    // A number that identifies the window in log lines.
    int32_t GetId() const { return static_cast<int32_t>(m_window); }

    bool IsWindow() const;
    // Screen rectangle of the area (or of the whole window).
    std::optional<platform::x11::Rect> GetWindowRect() const;

private:
    std::string m_display;
    platform::x11::XWindowId m_window = 0;
    std::optional<platform::x11::Rect> m_area;
};

using CPptWindowPtr = std::shared_ptr<CPptWindow>;

// The window class of the office's presentation frames, and the class that
// every window of the office carries (the instance part of WM_CLASS).
inline constexpr const char* kOfficeFrameClass = "libreoffice-impress";
inline constexpr const char* kOfficeAnyClass = "libreoffice";

// Finds the office's presentation frame on the application's display and puts
// it at the bottom of the stacking order. True when a frame was found.
bool HidePowerPointWindow(office::CAbstractOfficeApplication& application);

// Finds the frame and the pane of the session's presentation and keeps them in
// the session (pane rectangle included). Returns the frame, or null.
CPptWindowPtr FindSlideShowWindow(CPresentation& session);

// Resizes the session's frame so that its pane gets exactly width x height
// pixels, with the frame at the top-left corner of the screen.
bool ResizeSlideShow(CPresentation& session, int width, int height);

// The top-level application windows (mapped, with a window class) of a display,
// in stacking order.
std::vector<platform::x11::TopLevelWindow> GetApplicationWindows(const std::string& display);

// Logs "HWND: %d; Title: %s; Class: %s" for every application window with a title.
void LogWindowList(const std::string& display);

// The pane as a capture source: the picture inside the pane's area of its
// window, grabbed on a display connection of its own.
std::shared_ptr<platform::CCaptureWindow> GetCaptureWindow(const CPptWindow& pane);

// The shared connection to a display (one per display name).
std::shared_ptr<platform::x11::CXDisplay> GetDisplayConnection(const std::string& display);
