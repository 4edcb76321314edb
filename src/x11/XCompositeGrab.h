#pragma once
// "Print" on X11: the window's own off-screen picture. The window is
// redirected through the Composite extension (automatically, so it is still
// shown), and each grab reads the pixmap the server keeps for it. Windows that
// cover it do not spoil the picture.
#include <X11/Xlib.h>

#include "x11/XCaptureSupport.h"
#include "x11/XGrabMethod.h"

namespace platform::x11 {

class CXCompositeGrab : public CXGrabMethod {
public:
    GrabResult Grab(Display* display, Window window, int x, int y, int width, int height, Bitmap& out,
                    GrabDetail& detail) override;
    void Release(Display* display) override;

private:
    bool Redirect(Display* display, Window window);

    Window m_redirected = 0;
    CShmImage m_image;
};

} // namespace platform::x11
