// "Print": the window's off-screen pixmap through the Composite extension.
#include "x11/XCompositeGrab.h"

#include <X11/extensions/Xcomposite.h>

#include "x11/XErrorTrap.h"

namespace platform::x11 {

// Redirection is kept per window: the same window returns at once, while another first undoes the
// earlier redirection and drops the image. Version 0.2 is asked for and required, since naming a
// window's pixmap needs it; on failure m_redirected stays 0, so the next grab tries again.
bool CXCompositeGrab::Redirect(Display* display, Window window)
{
    if (m_redirected == window)
        return true;
    Release(display);
    int event = 0, error = 0, major = 0, minor = 2;
    if (!XCompositeQueryExtension(display, &event, &error) || !XCompositeQueryVersion(display, &major, &minor) ||
        (major == 0 && minor < 2))
        return false;
    const int before = ErrorCount(display);
    XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
    XSync(display, False);
    if (ErrorCount(display) != before)
        return false;
    m_redirected = window;
    return true;
}

GrabResult CXCompositeGrab::Grab(Display* display, Window window, int x, int y, int width, int height, Bitmap& out,
                                 GrabDetail& detail)
{
    detail.source = static_cast<uint32_t>(window);
    if (!Redirect(display, window)) {
        detail.reason = "the Composite extension is not available";
        return GrabResult::Failed;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return GrabResult::NoWindow;
    // The pixmap changes whenever the window is resized or mapped again, so it
    // is named afresh for every grab. It includes the window's border.
    const int before = ErrorCount(display);
    const Pixmap pixmap = XCompositeNameWindowPixmap(display, window);
    XSync(display, False);
    if (ErrorCount(display) != before || pixmap == None) {
        detail.reason = "the window has no off-screen picture (not mapped?)";
        return GrabResult::Failed;
    }
    detail.target = static_cast<uint32_t>(pixmap);
    const int border = attributes.border_width;
    // The pixmap includes the border, so window coordinates shift by its width: with a border of
    // 2, x 0 reads pixmap column 2.
    const bool ok = ReadDrawable(display, m_image, pixmap, x + border, y + border, width, height, out);
    // The pixmap is named afresh for each grab and freed after each grab too; XSync makes the free
    // reach the server before the next naming.
    XFreePixmap(display, pixmap);
    XSync(display, False);
    if (!ok) {
        detail.reason = "the off-screen picture could not be read";
        return GrabResult::Failed;
    }
    return GrabResult::Ok;
}

void CXCompositeGrab::Release(Display* display)
{
    m_image.Release();
    // Without a display, as when the connection was lost, the redirection is only forgotten, not
    // undone.
    if (m_redirected && display) {
        XCompositeUnredirectWindow(display, m_redirected, CompositeRedirectAutomatic);
        XSync(display, False);
    }
    m_redirected = 0;
}

} // namespace platform::x11
