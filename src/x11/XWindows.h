#pragma once
// Top-level windows of an X display, as the presentation engine needs them: the
// office's frame windows are looked up, listed, moved, resized, lowered and
// hidden on the private display the office runs on. Window ids are plain X ids
// (0 = none); nothing here ever destroys a window.
//
// Every call opens no new connection: one connection per display name is kept
// and shared under a lock. X protocol errors (a window that has just gone away)
// never end the process; the call concerned simply fails.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

using XWindowId = unsigned long;

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

struct TopLevelWindow {
    XWindowId id = 0;
    std::string title;      // WM_NAME / _NET_WM_NAME, empty when none
    std::string instance;   // first part of WM_CLASS
    std::string className;  // second part of WM_CLASS
    bool mapped = false;
    bool overrideRedirect = false;  // a menu, tooltip or other pop-up that no window manager handles
    XWindowId transientFor = 0;     // WM_TRANSIENT_FOR: the window a dialog belongs to, 0 when none
    // What the window lets a window manager do with it (_MOTIF_WM_HINTS
    // functions: 1 all, 2 resize, 4 move, 8 minimize, 16 maximize, 32 close);
    // -1 when the window does not say.
    long motifFunctions = -1;
};

class CXDisplay {
public:
    // Connects lazily to the named display (":5"); an empty name uses $DISPLAY.
    explicit CXDisplay(std::string displayName);
    ~CXDisplay();
    CXDisplay(const CXDisplay&) = delete;
    CXDisplay& operator=(const CXDisplay&) = delete;

    const std::string& Name() const { return m_name; }
    bool Connect();

    // True while the id names an existing window.
    bool IsWindow(XWindowId window);
    // The window's outer rectangle in root (screen) coordinates.
    std::optional<Rect> GetWindowRect(XWindowId window);
    // Moves and resizes the window (outer size, root coordinates) and waits until
    // the server reports the new geometry (at most timeoutMs).
    bool MoveResize(XWindowId window, int x, int y, int width, int height, int timeoutMs = 2000);
    // Puts the window at the bottom of the stacking order (no move, no resize).
    bool Lower(XWindowId window);
    // Unmaps the window (hides it); it is not destroyed.
    bool Hide(XWindowId window);
    // Asks the window's program to close it, as a window manager's close button
    // does (WM_DELETE_WINDOW). False when the window does not take the request.
    bool RequestClose(XWindowId window);
    // Children of the root window in stacking order, bottom first.
    std::vector<TopLevelWindow> ListTopLevelWindows();
    // The first top-level window whose WM_CLASS class (or, with byInstance, the
    // instance name) equals name; 0 when none.
    XWindowId FindTopLevelByClass(const std::string& name, bool byInstance = false);
    // Size of the default screen.
    std::optional<Rect> ScreenRect();

    struct Impl;

private:
    Impl* m_impl = nullptr;
    std::string m_name;
};

} // namespace platform::x11
