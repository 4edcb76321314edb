// An X window (or an area of it) as a capture source.
#include "x11/XCaptureWindow.h"

#include <mutex>

#include "x11/XCaptureSupport.h"
#include "x11/XCompositeGrab.h"
#include "x11/XErrorTrap.h"
#include "x11/XShmGrab.h"

namespace platform::x11 {

namespace {

// Every public call takes m_mutex, so size queries, grabs and composition checks never interleave
// on the one capture connection or on the cached grab objects.
class CXCaptureWindow : public CCaptureWindow {
public:
    CXCaptureWindow(std::string display, XWindowId window, std::optional<Rect> area);
    ~CXCaptureWindow() override;

    std::optional<CaptureSize> GetClientSize() override;
    GrabResult Grab(int method, int left, int top, int width, int height, Bitmap& out,
                    GrabDetail& detail) override;
    bool IsCompositionEnabled() override;
    uint32_t GetId() const override { return static_cast<uint32_t>(m_window); }

private:
    std::mutex m_mutex;
    CCaptureConnection m_connection;
    XWindowId m_window;
    std::optional<Rect> m_area;
    // One grab object per method number, made on first use and kept so that its shared-memory
    // image and any Composite redirection last from grab to grab; the destructor undoes them.
    std::unique_ptr<CXGrabMethod> m_methods[2];
};

} // namespace

CXCaptureWindow::CXCaptureWindow(std::string display, XWindowId window, std::optional<Rect> area)
    : m_connection(std::move(display)), m_window(window), m_area(area)
{
}

CXCaptureWindow::~CXCaptureWindow()
{
    // Held so that a grab in progress ends before the methods are released; a lost connection
    // yields null here, and each Release is then given null.
    std::lock_guard lock(m_mutex);
    Display* d = m_connection.Get();
    for (auto& method : m_methods)
        if (method)
            method->Release(d);
}

std::optional<CaptureSize> CXCaptureWindow::GetClientSize()
{
    std::lock_guard lock(m_mutex);
    Display* d = m_connection.Get();
    if (!d || m_window == 0)
        return std::nullopt;
    const int before = ErrorCount(d);
    XWindowAttributes attributes;
    const Status ok = XGetWindowAttributes(d, m_window, &attributes);
    XSync(d, False);
    if (!ok || ErrorCount(d) != before)
        return std::nullopt;
    // The window is checked first, so a gone window gives no size even with an area; an area
    // {100,50,900,650} reports 800x600 whatever the window's size.
    if (m_area)
        return CaptureSize{m_area->Width(), m_area->Height()};
    return CaptureSize{attributes.width, attributes.height};
}

GrabResult CXCaptureWindow::Grab(int method, int left, int top, int width, int height, Bitmap& out,
                                 GrabDetail& detail)
{
    std::lock_guard lock(m_mutex);
    Display* d = m_connection.Get();
    if (!d || m_window == 0) {
        detail.reason = m_connection.IsLost() ? "the display has gone" : "no display";
        return GrabResult::NoWindow;
    }
    if (method != kCaptureBlit && method != kCapturePrint) {
        detail.reason = "unknown capture method";
        return GrabResult::Failed;
    }
    // A window that has gone is told apart from a grab that failed.
    const int before = ErrorCount(d);
    XWindowAttributes attributes;
    const Status exists = XGetWindowAttributes(d, m_window, &attributes);
    XSync(d, False);
    // A connection lost during XSync may raise no counted error, so the loss is checked as well.
    if (!exists || ErrorCount(d) != before || m_connection.IsLost())
        return GrabResult::NoWindow;
    auto& grab = m_methods[method];
    if (!grab) {
        if (method == kCaptureBlit)
            grab = std::make_unique<CXShmGrab>();
        else
            grab = std::make_unique<CXCompositeGrab>();
    }
    // Requests are relative to the area: with area left 100 and left 20, the window x is 120.
    const int x = (m_area ? m_area->left : 0) + left;
    const int y = (m_area ? m_area->top : 0) + top;
    GrabResult result = grab->Grab(d, m_window, x, y, width, height, out, detail);
    // A loss during the grab turns any result into NoWindow, so the caller sees a source that is
    // gone rather than a failed grab.
    if (m_connection.IsLost())
        result = GrabResult::NoWindow;
    return result;
}

bool CXCaptureWindow::IsCompositionEnabled()
{
    std::lock_guard lock(m_mutex);
    Display* d = m_connection.Get();
    return d && IsCompositingManagerRunning(d, DefaultScreen(d));
}

std::shared_ptr<CCaptureWindow> CreateCaptureWindow(const std::string& display, XWindowId window,
                                                    std::optional<Rect> area)
{
    return std::make_shared<CXCaptureWindow>(display, window, area);
}

} // namespace platform::x11
