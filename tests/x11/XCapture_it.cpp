// Both grab methods against windows of a private Xvfb: the picture read back,
// a window that covers the captured one, compositing detection, a window that
// goes away and a display server that ends.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "platform/CaptureWindow.h"
#include "x11/XCaptureWindow.h"
#include "x11/XvfbServer.h"

namespace {

using platform::GrabResult;

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

unsigned long Rgb(int r, int g, int b)
{
    return (static_cast<unsigned long>(r) << 16) | (static_cast<unsigned long>(g) << 8) | static_cast<unsigned long>(b);
}

class XCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_server.Start(320, 240, 30000, error)) << error;
        m_display.reset(XOpenDisplay(m_server.Display().c_str()));
        ASSERT_TRUE(m_display);
    }
    void TearDown() override
    {
        m_display.reset();
        m_server.Stop();
    }

    // A mapped window at (x, y) of w x h filled with colour.
    Window MakeWindow(int x, int y, int w, int h, unsigned long colour)
    {
        Display* d = m_display.get();
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = colour;
        Window win = XCreateWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                   CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(d, win);
        XSync(d, False);
        return win;
    }

    // Left half red, right half blue, a green bar in the top 10 rows.
    void Paint(Window win, int w, int h)
    {
        Display* d = m_display.get();
        GC gc = XCreateGC(d, win, 0, nullptr);
        XSetForeground(d, gc, Rgb(255, 0, 0));
        XFillRectangle(d, win, gc, 0, 0, static_cast<unsigned>(w / 2), static_cast<unsigned>(h));
        XSetForeground(d, gc, Rgb(0, 0, 255));
        XFillRectangle(d, win, gc, w / 2, 0, static_cast<unsigned>(w - w / 2), static_cast<unsigned>(h));
        XSetForeground(d, gc, Rgb(0, 255, 0));
        XFillRectangle(d, win, gc, 0, 0, static_cast<unsigned>(w), 10);
        XFreeGC(d, gc);
        XSync(d, False);
    }

    static void ExpectPixel(const platform::Bitmap& b, int x, int y, int r, int g, int bl, const char* what)
    {
        const uint8_t* p = b.Row(y) + x * 3;
        EXPECT_EQ(p[2], r) << what << " at " << x << "," << y;
        EXPECT_EQ(p[1], g) << what << " at " << x << "," << y;
        EXPECT_EQ(p[0], bl) << what << " at " << x << "," << y;
    }

    platform::x11::CXvfbServer m_server;
    std::unique_ptr<Display, DisplayCloser> m_display;
};

} // namespace

TEST_F(XCaptureTest, BothMethodsReadTheAreaAndPrintSeesThroughACoveringWindow)
{
    const Window win = MakeWindow(10, 20, 200, 100, Rgb(0, 0, 0));
    Paint(win, 200, 100);
    // The area (40, 5)-(160, 65) inside the window: 120 x 60.
    auto capture =
        platform::x11::CreateCaptureWindow(m_server.Display(), win, platform::x11::Rect{40, 5, 160, 65});
    auto size = capture->GetClientSize();
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 120);
    EXPECT_EQ(size->height, 60);
    EXPECT_EQ(capture->GetId(), static_cast<uint32_t>(win));

    for (int method : {platform::kCaptureBlit, platform::kCapturePrint}) {
        platform::Bitmap picture;
        platform::GrabDetail detail;
        ASSERT_EQ(capture->Grab(method, 0, 0, 120, 60, picture, detail), GrabResult::Ok) << method << detail.reason;
        ASSERT_EQ(picture.width, 120);
        ASSERT_EQ(picture.height, 60);
        ExpectPixel(picture, 0, 0, 0, 255, 0, "bar");      // window (40, 5)
        ExpectPixel(picture, 59, 5, 255, 0, 0, "red");     // window (99, 10)
        ExpectPixel(picture, 60, 5, 0, 0, 255, "blue");    // window (100, 10)
        ExpectPixel(picture, 119, 59, 0, 0, 255, "blue");  // window (159, 64)
    }


    // A second window, partly covered by a third. What "Blit" reads under the
    // cover is up to the server; "Print" reads the window's own picture: once
    // it has redirected the window, what the window paints stays its own even
    // under the cover.
    const Window second = MakeWindow(10, 130, 200, 100, Rgb(0, 0, 0));
    Paint(second, 200, 100);
    MakeWindow(100, 150, 200, 60, Rgb(255, 255, 0));
    auto covered = platform::x11::CreateCaptureWindow(m_server.Display(), second, std::nullopt);
    platform::Bitmap blit, print;
    platform::GrabDetail detail;
    ASSERT_EQ(covered->Grab(platform::kCaptureBlit, 0, 0, 200, 100, blit, detail), GrabResult::Ok);
    ExpectPixel(blit, 50, 50, 255, 0, 0, "uncovered");
    ASSERT_EQ(covered->Grab(platform::kCapturePrint, 0, 0, 200, 100, print, detail), GrabResult::Ok);
    Paint(second, 200, 100);
    ASSERT_EQ(covered->Grab(platform::kCapturePrint, 0, 0, 200, 100, print, detail), GrabResult::Ok);
    ExpectPixel(print, 150, 50, 0, 0, 255, "own picture under the cover");
    ExpectPixel(print, 50, 50, 255, 0, 0, "own picture");
}

TEST_F(XCaptureTest, CompositionIsOnWhileSomebodyOwnsTheCompositingSelection)
{
    const Window win = MakeWindow(0, 0, 50, 50, Rgb(1, 2, 3));
    auto capture = platform::x11::CreateCaptureWindow(m_server.Display(), win, std::nullopt);
    EXPECT_FALSE(capture->IsCompositionEnabled());
    Display* d = m_display.get();
    XSetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False), win, CurrentTime);
    XSync(d, False);
    EXPECT_TRUE(capture->IsCompositionEnabled());
    auto size = capture->GetClientSize();
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 50);
}

TEST_F(XCaptureTest, WindowThatGoesAndServerThatEndsAreNoWindow)
{
    const Window win = MakeWindow(0, 0, 64, 48, Rgb(9, 9, 9));
    auto capture = platform::x11::CreateCaptureWindow(m_server.Display(), win, std::nullopt);
    platform::Bitmap picture;
    platform::GrabDetail detail;
    ASSERT_EQ(capture->Grab(platform::kCaptureBlit, 0, 0, 64, 48, picture, detail), GrabResult::Ok);
    // A rectangle outside the window is a failed grab, not a missing window.
    EXPECT_EQ(capture->Grab(platform::kCaptureBlit, 10, 10, 64, 48, picture, detail), GrabResult::Failed);
    XDestroyWindow(m_display.get(), win);
    XSync(m_display.get(), False);
    for (int method : {platform::kCaptureBlit, platform::kCapturePrint})
        EXPECT_EQ(capture->Grab(method, 0, 0, 64, 48, picture, detail), GrabResult::NoWindow) << method;
    EXPECT_FALSE(capture->GetClientSize());

    const Window other = MakeWindow(0, 0, 64, 48, Rgb(9, 9, 9));
    auto second = platform::x11::CreateCaptureWindow(m_server.Display(), other, std::nullopt);
    ASSERT_EQ(second->Grab(platform::kCapturePrint, 0, 0, 64, 48, picture, detail), GrabResult::Ok);
    m_display.release();  // its server is about to go; closing would talk to nobody
    m_server.Stop();
    EXPECT_EQ(second->Grab(platform::kCapturePrint, 0, 0, 64, 48, picture, detail), GrabResult::NoWindow);
    EXPECT_EQ(second->Grab(platform::kCaptureBlit, 0, 0, 64, 48, picture, detail), GrabResult::NoWindow);
}
