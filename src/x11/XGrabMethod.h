#pragma once
// One way of reading a window's picture on X11. Each method lives in a module
// of its own; the capture window picks one by number.
#include <X11/Xlib.h>

#include "platform/Bitmap.h"
#include "platform/CaptureWindow.h"

namespace platform::x11 {

class CXGrabMethod {
public:
    virtual ~CXGrabMethod() = default;
    // Reads the rectangle (window coordinates, inside the window) into out.
    virtual GrabResult Grab(Display* display, Window window, int x, int y, int width, int height, Bitmap& out,
                            GrabDetail& detail) = 0;
    // Undoes what the method changed on the server (before the connection closes).
    virtual void Release(Display* display) = 0;
};

} // namespace platform::x11
