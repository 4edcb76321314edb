// Connection, shared-memory images and picture conversion for the X11 capture.
#include "x11/XCaptureSupport.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <string>

#include "x11/XErrorTrap.h"

namespace platform::x11 {

CCaptureConnection::CCaptureConnection(std::string displayName) : m_name(std::move(displayName)) {}

CCaptureConnection::~CCaptureConnection()
{
    // Skipped once OnLost has marked the connection lost; only a live connection has its error
    // records dropped and is closed.
    if (m_display && !m_lost) {
        ForgetErrors(m_display);
        XCloseDisplay(m_display);
    }
}

void CCaptureConnection::OnLost(Display*, void* self)
{
    // Called through Xlib's I/O-error exit handler; from then on Get returns null and never opens
    // a new connection.
    static_cast<CCaptureConnection*>(self)->m_lost = true;
}

Display* CCaptureConnection::Get()
{
    if (m_lost)
        return nullptr;
    if (!m_display) {
        InstallErrorHandler();
        // An empty name passes null, so Xlib takes the display from the DISPLAY environment
        // variable.
        m_display = XOpenDisplay(m_name.empty() ? nullptr : m_name.c_str());
        if (m_display)
            XSetIOErrorExitHandler(m_display, OnLost, this);
    }
    return m_display;
}

CShmImage::~CShmImage()
{
    Release();
}

void CShmImage::Release()
{
    // The server detaches first, and the sync waits for that before this process detaches the
    // segment below.
    if (m_attached && m_display) {
        XShmDetach(m_display, &m_info);
        XSync(m_display, False);
    }
    m_attached = false;
    if (m_image) {
        m_image->data = nullptr;  // the segment is not Xlib's to free
        XDestroyImage(m_image);
        m_image = nullptr;
    }
    if (m_info.shmaddr && m_info.shmaddr != reinterpret_cast<char*>(-1))
        shmdt(m_info.shmaddr);
    // Cleared so a second Release does nothing and the next Ensure builds afresh.
    m_info = XShmSegmentInfo{};
    m_display = nullptr;
}

bool CShmImage::Ensure(Display* display, int width, int height)
{
    // Reused only for the same display and size; any change rebuilds both the image and the
    // segment.
    if (m_image && m_display == display && m_image->width == width && m_image->height == height)
        return true;
    Release();
    // Without the MIT-SHM extension this fails and ReadDrawable falls back to XGetImage.
    if (!XShmQueryExtension(display))
        return false;
    const int screen = DefaultScreen(display);
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen),
                                    static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, nullptr, &m_info,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image)
        return false;
    m_image = image;
    m_display = display;
    // The segment holds height rows of bytes_per_line each: 1080 rows of 7680 bytes (1920 pixels
    // of 32 bits) make 8294400 bytes.
    m_info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height),
                          IPC_CREAT | 0600);
    if (m_info.shmid < 0) {
        Release();
        return false;
    }
    m_info.shmaddr = static_cast<char*>(shmat(m_info.shmid, nullptr, 0));
    // Marked for removal at once: the segment goes when the last user detaches,
    // also when this process dies.
    shmctl(m_info.shmid, IPC_RMID, nullptr);
    if (m_info.shmaddr == reinterpret_cast<char*>(-1)) {
        m_info.shmaddr = nullptr;
        Release();
        return false;
    }
    image->data = m_info.shmaddr;
    m_info.readOnly = False;
    // Attach errors arrive asynchronously; the sync makes sure they are counted before the
    // comparison.
    const int before = ErrorCount(display);
    XShmAttach(display, &m_info);
    XSync(display, False);
    if (ErrorCount(display) != before) {
        Release();
        return false;
    }
    m_attached = true;
    return true;
}

bool CShmImage::Read(Drawable drawable, int x, int y)
{
    if (!m_image || !m_display)
        return false;
    // Read from a pixmap, the image's colour masks come back as 0 (a pixmap has
    // no visual); they are the visual's the image was made for.
    const unsigned long red = m_image->red_mask, green = m_image->green_mask, blue = m_image->blue_mask;
    const int before = ErrorCount(m_display);
    const Bool ok = XShmGetImage(m_display, drawable, m_image, x, y, AllPlanes);
    XSync(m_display, False);
    m_image->red_mask = red;
    m_image->green_mask = green;
    m_image->blue_mask = blue;
    // Succeeds only when the call reported success and the sync brought no new error.
    return ok && ErrorCount(m_display) == before;
}

bool ReadDrawable(Display* display, CShmImage& shm, Drawable drawable, int x, int y, int width, int height,
                  Bitmap& out)
{
    // Non-positive sizes are refused before any segment is made.
    if (width <= 0 || height <= 0)
        return false;
    // Once a shared image is ready, a failed read returns false without trying XGetImage.
    if (shm.Ensure(display, width, height))
        return shm.Read(drawable, x, y) && ImageToBitmap(*shm.Image(), out);
    const int before = ErrorCount(display);
    XImage* image = XGetImage(display, drawable, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    XSync(display, False);
    if (!image)
        return false;
    // All-zero masks, as a pixmap gives, are taken from the default visual, which the shared image
    // was also made for.
    if (!image->red_mask && !image->green_mask && !image->blue_mask) {
        const Visual* visual = DefaultVisual(display, DefaultScreen(display));
        image->red_mask = visual->red_mask;
        image->green_mask = visual->green_mask;
        image->blue_mask = visual->blue_mask;
    }
    // The image is destroyed whether or not the conversion succeeded.
    const bool ok = ErrorCount(display) == before && ImageToBitmap(*image, out);
    XDestroyImage(image);
    return ok;
}

namespace {

// Counts the mask's trailing zero bits: 0xff0000 gives 16, and 0 gives 0.
int Shift(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

} // namespace

bool ImageToBitmap(const XImage& image, Bitmap& out)
{
    if (image.width <= 0 || image.height <= 0 || image.width > Bitmap::kMaxSide || image.height > Bitmap::kMaxSide)
        return false;
    // out keeps its buffer when the size matches and it is not empty.
    if (out.width != image.width || out.height != image.height || out.IsEmpty())
        out = Bitmap(image.width, image.height);
    const unsigned long rm = image.red_mask, gm = image.green_mask, bm = image.blue_mask;
    // Fast path: 32-bit little-endian pixels with these masks lie in memory as blue, green, red
    // and a pad byte, so each row copies three of every four bytes.
    const bool bgrx = image.bits_per_pixel == 32 && image.byte_order == LSBFirst && rm == 0xff0000 &&
                      gm == 0x00ff00 && bm == 0x0000ff;
    for (int y = 0; y < image.height; ++y) {
        uint8_t* dst = out.Row(y);
        if (bgrx) {
            const uint8_t* src = reinterpret_cast<const uint8_t*>(image.data) +
                                 static_cast<size_t>(y) * static_cast<size_t>(image.bytes_per_line);
            for (int x = 0; x < image.width; ++x) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                dst += 3;
                src += 4;
            }
            continue;
        }
        // The generic path needs depth 15 or more and all three masks; otherwise conversion fails.
        if (image.depth < 15 || !rm || !gm || !bm)
            return false;
        const int rs = Shift(rm), gs = Shift(gm), bs = Shift(bm);
        const unsigned long rmax = rm >> rs, gmax = gm >> gs, bmax = bm >> bs;
        for (int x = 0; x < image.width; ++x) {
            const unsigned long p = XGetPixel(const_cast<XImage*>(&image), x, y);
            // Each channel is scaled to 0..255 by its mask's maximum and written blue, green, red
            // like the fast path: red mask 0xf800 has shift 11 and maximum 31, so 16 gives
            // 16*255/31 = 131.
            dst[0] = static_cast<uint8_t>(((p & bm) >> bs) * 255 / bmax);
            dst[1] = static_cast<uint8_t>(((p & gm) >> gs) * 255 / gmax);
            dst[2] = static_cast<uint8_t>(((p & rm) >> rs) * 255 / rmax);
            dst += 3;
        }
    }
    return true;
}

bool IsCompositingManagerRunning(Display* display, int screen)
{
    // A compositing manager owns the selection _NET_WM_CM_S<screen> while it runs, so any owner
    // counts as one running.
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return XGetSelectionOwner(display, selection) != None;
}

} // namespace platform::x11
