#pragma once
// A non-owning reference to a window of an X display (dropping it never
// destroys the window), optionally to an area inside it, and that area as a
// capture source. The office draws its slide show into its frame window
// itself, so the show's pane is the frame window together with the area inside
// it that shows the show.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/CaptureWindow.h"
#include "x11/XWindows.h"

namespace platform::x11 {

class CPptWindow {
public:
    CPptWindow(std::string display, XWindowId window);
    CPptWindow(std::string display, XWindowId window, const Rect& area);

    const std::string& GetDisplayName() const { return m_display; }
    XWindowId GetWindow() const { return m_window; }
    // The area inside the window (window coordinates); the whole window when
    // the reference names no area.
    std::optional<Rect> GetArea() const { return m_area; }
    void SetArea(const Rect& area) { m_area = area; }

    // A number that identifies the window in log lines.
    int32_t GetId() const { return static_cast<int32_t>(m_window); }

    bool IsWindow() const;
    // Screen rectangle of the area (or of the whole window).
    std::optional<Rect> GetWindowRect() const;

private:
    std::string m_display;
    XWindowId m_window = 0;
    std::optional<Rect> m_area;
};

using CPptWindowPtr = std::shared_ptr<CPptWindow>;

// The window (or its area) as a capture source: the picture inside it, grabbed
// on a display connection of its own.
std::shared_ptr<CCaptureWindow> GetCaptureWindow(const CPptWindow& pane);

} // namespace platform::x11
