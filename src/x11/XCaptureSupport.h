#pragma once
// Helpers shared by the grab methods of the X11 capture: a connection of the
// capture's own (grabs run on the capture's timer thread, never on the office
// adapter's connection), a shared-memory image that pictures are read into,
// and the conversion of X images into our B,G,R pictures.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/Bitmap.h"

namespace platform::x11 {

// An own connection to a display. A server that goes away marks it lost
// instead of ending the process; a lost connection is never used again.
class CCaptureConnection {
public:
    explicit CCaptureConnection(std::string displayName);
    ~CCaptureConnection();
    CCaptureConnection(const CCaptureConnection&) = delete;
    CCaptureConnection& operator=(const CCaptureConnection&) = delete;

    // The open connection, or null when it cannot be opened or was lost.
    Display* Get();
    bool IsLost() const { return m_lost.load(); }
    const std::string& Name() const { return m_name; }

private:
    static void OnLost(Display*, void* self);

    std::string m_name;
    Display* m_display = nullptr;
    std::atomic<bool> m_lost{false};
};

// An XImage in a shared-memory segment attached to the server, of a fixed size.
class CShmImage {
public:
    CShmImage() = default;
    ~CShmImage();
    CShmImage(const CShmImage&) = delete;
    CShmImage& operator=(const CShmImage&) = delete;

    // (Re)creates the image when its size differs. False when shared memory is
    // not available (no extension, a remote server, no segment).
    bool Ensure(Display* display, int width, int height);
    // Reads the drawable's rectangle at (x, y) into the image.
    bool Read(Drawable drawable, int x, int y);
    XImage* Image() const { return m_image; }
    int SegmentId() const { return m_info.shmid; }
    void Release();

private:
    Display* m_display = nullptr;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_info{};
    bool m_attached = false;
};

// Reads the drawable's rectangle through shared memory when possible, with a
// plain XGetImage otherwise, into out. False on a protocol error (a window
// that is not viewable, a rectangle outside the drawable).
bool ReadDrawable(Display* display, CShmImage& shm, Drawable drawable, int x, int y, int width, int height,
                  Bitmap& out);

// Copies a 24- or 32-bit true-colour image into a B,G,R picture of its size.
bool ImageToBitmap(const XImage& image, Bitmap& out);

// True when a compositing manager owns the _NET_WM_CM_S<screen> selection.
bool IsCompositingManagerRunning(Display* display, int screen);

} // namespace platform::x11
