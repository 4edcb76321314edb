#pragma once
// "Blit" on X11: the picture the server shows for the window, read through
// shared memory (XShmGetImage). What covers the window is read with it.
#include <memory>

#include "x11/XCaptureSupport.h"
#include "x11/XGrabMethod.h"

namespace platform::x11 {

class CXShmGrab : public CXGrabMethod {
public:
    GrabResult Grab(Display* display, Window window, int x, int y, int width, int height, Bitmap& out,
                    GrabDetail& detail) override;
    void Release(Display* display) override;

private:
    CShmImage m_image;
};

} // namespace platform::x11
