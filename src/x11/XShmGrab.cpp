// "Blit": the window's shown picture through shared memory.
#include "x11/XShmGrab.h"

namespace platform::x11 {

GrabResult CXShmGrab::Grab(Display* display, Window window, int x, int y, int width, int height, Bitmap& out,
                           GrabDetail& detail)
{
    if (ReadDrawable(display, m_image, window, x, y, width, height, out))
        return GrabResult::Ok;
    // ReadDrawable already falls back to a plain read, so this is a read that failed either way;
    // the detail records the window and the segment, with a negative id (no segment made) written
    // as 0.
    detail.target = static_cast<uint32_t>(m_image.SegmentId() < 0 ? 0 : m_image.SegmentId());
    detail.source = static_cast<uint32_t>(window);
    detail.reason = "the window's picture could not be read";
    return GrabResult::Failed;
}

void CXShmGrab::Release(Display*)
{
    m_image.Release();
}

} // namespace platform::x11
