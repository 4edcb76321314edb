#include "VelmoraLib/include/PowerPointWindows.h"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "VelmoraLib/include/Presentation.h"
#include "diagnostics/Log.h"
#include "x11/XCaptureWindow.h"

using platform::x11::CXDisplay;
using platform::x11::Rect;
using platform::x11::XWindowId;

std::shared_ptr<CXDisplay> GetDisplayConnection(const std::string& display)
{
    // Kept for the whole run (never destroyed at exit, when the displays may
    // already be gone).
    static std::mutex mutex;
    static auto* connections = new std::map<std::string, std::shared_ptr<CXDisplay>>;
    std::lock_guard<std::mutex> lock(mutex);
    auto& connection = (*connections)[display];
    if (!connection)
        connection = std::make_shared<CXDisplay>(display);
    return connection;
}

CPptWindow::CPptWindow(std::string display, XWindowId window) : m_display(std::move(display)), m_window(window) {}

CPptWindow::CPptWindow(std::string display, XWindowId window, const Rect& area)
    : m_display(std::move(display)), m_window(window), m_area(area)
{
}

bool CPptWindow::IsWindow() const
{
    return m_window != 0 && GetDisplayConnection(m_display)->IsWindow(m_window);
}

std::optional<Rect> CPptWindow::GetWindowRect() const
{
    auto rect = GetDisplayConnection(m_display)->GetWindowRect(m_window);
    if (!rect || !m_area)
        return rect;
    return Rect{rect->left + m_area->left, rect->top + m_area->top, rect->left + m_area->right,
                rect->top + m_area->bottom};
}

std::shared_ptr<platform::CCaptureWindow> GetCaptureWindow(const CPptWindow& pane)
{
    return platform::x11::CreateCaptureWindow(pane.GetDisplayName(), pane.GetWindow(), pane.GetArea());
}

std::vector<platform::x11::TopLevelWindow> GetApplicationWindows(const std::string& display)
{
    std::vector<platform::x11::TopLevelWindow> result;
    for (auto& w : GetDisplayConnection(display)->ListTopLevelWindows())
        if (w.mapped && !w.className.empty())
            result.push_back(std::move(w));
    return result;
}

void LogWindowList(const std::string& display)
{
    for (const auto& w : GetApplicationWindows(display))
        if (!w.title.empty())
            LogTrace("HWND: %d; Title: %s; Class: %s", static_cast<int32_t>(w.id), w.title, w.className);
}

bool HidePowerPointWindow(office::CAbstractOfficeApplication& application)
{
    LogTrace("Finding powerpoint window...");
    auto display = GetDisplayConnection(application.DisplayName());
    XWindowId frame = display->FindTopLevelByClass(kOfficeFrameClass);
    const char* tried = kOfficeFrameClass;
    if (!frame) {
        tried = kOfficeAnyClass;
        frame = display->FindTopLevelByClass(kOfficeAnyClass, true);
    }
    if (!frame) {
        LogTrace("Window class '%s' not found", tried);
        return false;
    }
    // The office runs on Korvane's own display: out of the user's sight already.
    // Lowering keeps it under anything else the office might open there.
    display->Lower(frame);
    LogTrace("Powerpoint window hidden");
    return true;
}

namespace {

Rect AreaOf(const office::FrameInfo& info)
{
    return Rect{info.areaX, info.areaY, info.areaX + info.areaWidth, info.areaY + info.areaHeight};
}

} // namespace

CPptWindowPtr FindSlideShowWindow(CPresentation& session)
{
    LogTrace("Finding slideshow window...");
    session.m_frame.reset();
    session.m_pane.reset();
    session.m_frameId = 0;
    session.m_forgetFrame = false;
    office::CAbstractPresentation* presentation = session.GetOfficePresentation();
    office::CAbstractOfficeApplication* application = session.GetApplication();
    office::FrameInfo info;
    if (presentation && application)
        info = presentation->GetFrame();
    if (info.frameWindow == 0) {
        LogTrace("Window class '%s' not found", kOfficeFrameClass);
        return nullptr;
    }
    std::string display = application->DisplayName();
    session.m_frame = std::make_shared<CPptWindow>(display, info.frameWindow);
    session.m_frameId = session.m_frame->GetId();
    if (info.areaWidth > 0 && info.areaHeight > 0) {
        session.m_pane = std::make_shared<CPptWindow>(display, info.frameWindow, AreaOf(info));
        if (auto rect = session.m_pane->GetWindowRect())
            session.m_paneRect = *rect;
    } else {
        LogTrace("Pane window not found");
        session.m_pane = session.m_frame;
    }
    return session.m_frame;
}

bool ResizeSlideShow(CPresentation& session, int width, int height)
{
    LogTrace("Resizing Slide Show window...");
    if (width <= 0 || height <= 0)
        return false;
    session.ForgetFrameIfEnded();
    CPptWindowPtr frame = session.m_frame;
    if (!frame || !frame->IsWindow())
        frame = FindSlideShowWindow(session);
    if (!frame)
        return false;
    if (!session.m_pane) {
        LogTrace("No PaneWnd present");
        return false;
    }
    auto display = GetDisplayConnection(frame->GetDisplayName());
    office::CAbstractPresentation* presentation = session.GetOfficePresentation();
    bool paneIsArea = session.m_pane->GetArea().has_value();
    // Both rectangles as they are now: the office may have laid its frame out
    // again since the pane was found.
    if (paneIsArea && presentation) {
        office::FrameInfo info = presentation->GetFrame();
        if (info.areaWidth > 0 && info.areaHeight > 0)
            session.m_pane->SetArea(AreaOf(info));
    }
    auto fr = display->GetWindowRect(frame->GetWindow());
    auto pr = session.m_pane->GetWindowRect();
    if (!fr || !pr)
        return false;
    int frameWidth = fr->Width() - pr->Width() + width;
    int frameHeight = fr->Height() - pr->Height() + height;
    if (!display->MoveResize(frame->GetWindow(), 0, 0, frameWidth, frameHeight))
        LogTrace("\tThe frame did not take %dx%d", frameWidth, frameHeight);

    // The office lays the frame out again after the server reports the new
    // size; the pane is right once it has done so.
    bool exact = !paneIsArea;
    if (paneIsArea && presentation) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            office::FrameInfo info = presentation->GetFrame();
            session.m_pane->SetArea(AreaOf(info));
            if (info.areaWidth == width && info.areaHeight == height) {
                exact = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (auto rect = session.m_pane->GetWindowRect())
        session.m_paneRect = *rect;
    display->Lower(frame->GetWindow());
    if (!exact) {
        // A pane of another size would make every captured frame wrong.
        LogTrace("\tThe pane is %dx%d instead of %dx%d", session.m_paneRect.Width(), session.m_paneRect.Height(),
                 width, height);
        return false;
    }
    LogTrace("Resized: %dx%d", width, height);
    return true;
}
