// Non-owning window references and their capture sources (see PptWindow.h).
#include "x11/PptWindow.h"

#include "x11/DisplayConnections.h"
#include "x11/XCaptureWindow.h"

namespace platform::x11 {

CPptWindow::CPptWindow(std::string display, XWindowId window) : m_display(std::move(display)), m_window(window) {}

CPptWindow::CPptWindow(std::string display, XWindowId window, const Rect& area)
    : m_display(std::move(display)), m_window(window), m_area(area)
{
}

bool CPptWindow::IsWindow() const
{
    // A zero window is answered without asking the display.
    return m_window != 0 && GetDisplayConnection(m_display)->IsWindow(m_window);
}

std::optional<Rect> CPptWindow::GetWindowRect() const
{
    auto rect = GetDisplayConnection(m_display)->GetWindowRect(m_window);
    if (!rect || !m_area)
        return rect;
    // The area is in window coordinates, so it is shifted by the window's screen origin: a window
    // at (100,50) with area {10,20,310,220} gives {110,70,410,270}.
    return Rect{rect->left + m_area->left, rect->top + m_area->top, rect->left + m_area->right,
                rect->top + m_area->bottom};
}

std::shared_ptr<CCaptureWindow> GetCaptureWindow(const CPptWindow& pane)
{
    // An absent area is passed on as such, so the whole window is the source.
    return CreateCaptureWindow(pane.GetDisplayName(), pane.GetWindow(), pane.GetArea());
}

} // namespace platform::x11
