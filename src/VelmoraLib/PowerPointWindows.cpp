// Finding and sizing the slide show's frame and pane of a session (see PowerPointWindows.h).
#include "VelmoraLib/include/PowerPointWindows.h"

#include <chrono>
#include <thread>

#include "diagnostics/Log.h"

using platform::x11::Rect;

namespace {

// Turns the office's origin-and-size area into a Rect of its edges x, y, x + width, y + height;
// for example, an area at (10, 20) of 800x600 gives (10, 20, 810, 620).
Rect AreaOf(const office::FrameInfo& info)
{
    return Rect{info.areaX, info.areaY, info.areaX + info.areaWidth, info.areaY + info.areaHeight};
}

} // namespace

// Looks up the show's top-level window through the presentation's frame info. When the office
// reports a pane area of positive size, the pane is a second CPptWindow over the same X window,
// limited to that area. Otherwise the frame also serves as the pane. Returns the frame, or null
// when there is none.
CPptWindowPtr FindSlideShowWindow(CPresentation& session)
{
    LogTrace("Finding slideshow window...");
    // Clears the session's windows first, so every early return below leaves no stale frame or
    // pane recorded.
    session.SetShowWindows(nullptr, nullptr);
    office::CAbstractPresentation* presentation = session.GetOfficePresentation();
    office::CAbstractOfficeApplication* application = session.GetApplication();
    office::FrameInfo info;
    // When the presentation or application is missing, info keeps its default-constructed value.
    if (presentation && application)
        info = presentation->GetFrame();
    if (info.frameWindow == 0) {
        LogTrace("Window class '%s' not found", kOfficeFrameClass);
        return nullptr;
    }
    std::string display = application->DisplayName();
    auto frame = std::make_shared<CPptWindow>(display, info.frameWindow);
    // A zero width or height means the office reported no separate area for the slides.
    if (info.areaWidth > 0 && info.areaHeight > 0) {
        auto pane = std::make_shared<CPptWindow>(display, info.frameWindow, AreaOf(info));
        // The windows are recorded before the pane rect is read, so the session holds them even
        // when no rect can be obtained.
        session.SetShowWindows(frame, pane);
        if (auto rect = pane->GetWindowRect())
            session.SetPaneRect(*rect);
    } else {
        LogTrace("Pane window not found");
        // The frame is built without an area, so ResizeSlideShow sees no area on this pane and
        // skips waiting for a relayout.
        session.SetShowWindows(frame, frame);
    }
    return frame;
}

// Makes the pane exactly width x height by resizing the frame by the difference between the frame
// and the pane. Returns true only when the pane reaches that size. When the pane is the whole
// frame, it returns true once the move has been attempted. Non-positive sizes or a missing frame,
// pane or rect give false.
bool ResizeSlideShow(CPresentation& session, int width, int height)
{
    LogTrace("Resizing Slide Show window...");
    if (width <= 0 || height <= 0)
        return false;
    CPptWindowPtr frame = session.GetFrameWindow();
    // A recorded frame whose X window is gone is looked up again, which also replaces the pane.
    if (!frame || !frame->IsWindow())
        frame = FindSlideShowWindow(session);
    if (!frame)
        return false;
    CPptWindowPtr pane = session.GetPaneWindow();
    if (!pane) {
        LogTrace("No PaneWnd present");
        return false;
    }
    auto display = GetDisplayConnection(frame->GetDisplayName());
    office::CAbstractPresentation* presentation = session.GetOfficePresentation();
    bool paneIsArea = pane->GetArea().has_value();
    // Both rectangles as they are now: the office may have laid its frame out
    // again since the pane was found.
    if (paneIsArea && presentation) {
        office::FrameInfo info = presentation->GetFrame();
        if (info.areaWidth > 0 && info.areaHeight > 0)
            pane->SetArea(AreaOf(info));
    }
    auto fr = display->GetWindowRect(frame->GetWindow());
    auto pr = pane->GetWindowRect();
    if (!fr || !pr)
        return false;
    // The frame keeps its border around the pane: a frame of 1000x800 around a pane of 960x720,
    // asked for 1280x720, becomes 1320x800.
    int frameWidth = fr->Width() - pr->Width() + width;
    int frameHeight = fr->Height() - pr->Height() + height;
    // A refused move is only logged; the polling below still decides the result.
    if (!display->MoveResize(frame->GetWindow(), 0, 0, frameWidth, frameHeight))
        LogTrace("\tThe frame did not take %dx%d", frameWidth, frameHeight);

    // The office lays the frame out again after the server reports the new
    // size; the pane is right once it has done so.
    bool exact = !paneIsArea;
    // Polls every 20 ms for at most 5 seconds. Each round copies the latest area into the pane, so
    // the pane rect is current even after a timeout.
    if (paneIsArea && presentation) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            office::FrameInfo info = presentation->GetFrame();
            pane->SetArea(AreaOf(info));
            if (info.areaWidth == width && info.areaHeight == height) {
                exact = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Recorded whether or not the size was reached, so the log below reports the pane's real size.
    if (auto rect = pane->GetWindowRect())
        session.SetPaneRect(*rect);
    display->Lower(frame->GetWindow());
    if (!exact) {
        // A pane of another size would make every captured frame wrong.
        const platform::x11::Rect paneRect = session.GetPaneRect();
        LogTrace("\tThe pane is %dx%d instead of %dx%d", paneRect.Width(), paneRect.Height(), width, height);
        return false;
    }
    LogTrace("Resized: %dx%d", width, height);
    return true;
}
