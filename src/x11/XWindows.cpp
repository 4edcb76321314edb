/*
 * Wraps one lazily opened Xlib connection per CXDisplay, kept in Impl with a mutex that every
 * request holds while it talks to the server. Each public call first runs Connect, which opens the
 * connection, or opens a new one when ConnectionLost has marked the old one lost. Each call then
 * brackets its requests with the error count: read it, send, XSync, compare, so a window that has
 * gone makes the call fail. ListTopLevelWindows reads each root child's attributes and properties,
 * FindTopLevelByClass searches its result from the top, and MoveResize polls GetWindowRect until
 * the server shows the new size.
 */
#include "x11/XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "x11/XErrorTrap.h"

namespace platform::x11 {

namespace {

// Reads at most 1024 32-bit units (4096 bytes) of the property and keeps only 8-bit data, so a
// missing property or another format gives an empty string.
std::string ReadTextProperty(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string result;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (format == 8 && actualType != None)
            result.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return result;
}

// The functions field of _MOTIF_WM_HINTS (flags, functions, decorations, input
// mode, status); -1 when the window sets none.
long ReadMotifFunctions(Display* display, Window window, Atom property)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long functions = -1;
    if (XGetWindowProperty(display, window, property, 0, 5, False, AnyPropertyType, &actualType, &format, &count,
                           &after, &data) == Success &&
        data) {
        // Format 32 comes as longs, whatever their size.
        const long* values = reinterpret_cast<const long*>(data);
        // The field counts only when bit 0 of the flags says it is set: flags 1 with functions 36
        // gives 36, while flags 2 gives -1.
        if (format == 32 && count >= 2 && (values[0] & 1))
            functions = values[1];
        XFree(data);
    }
    return functions;
}

} // namespace

// The mutex serializes all use of display; lost is set from Xlib's exit handler and is read and
// cleared by Connect.
struct CXDisplay::Impl {
    std::mutex mutex;
    Display* display = nullptr;
    std::atomic<bool> lost{false};
};

namespace {

// The server went away (the office's display is ended at exit, or crashed).
// Xlib's default would end the whole program; instead the connection is
// marked lost and dropped, and the next call connects afresh.
void ConnectionLost(Display*, void* user)
{
    // user is the Impl that Connect registered with this connection.
    static_cast<CXDisplay::Impl*>(user)->lost = true;
}

} // namespace

CXDisplay::CXDisplay(std::string displayName) : m_impl(new Impl), m_name(std::move(displayName)) {}

CXDisplay::~CXDisplay()
{
    // A lost connection is left as it is: closing it would talk to a server
    // that is gone.
    if (m_impl->display && !m_impl->lost)
        XCloseDisplay(m_impl->display);
    delete m_impl;
}

bool CXDisplay::Connect()
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // exchange clears the flag as it reads it, so one loss drops the old pointer only once,
    // without closing it, and a new connection is opened below.
    if (m_impl->display && m_impl->lost.exchange(false))
        m_impl->display = nullptr;  // dropped, see ConnectionLost
    if (m_impl->display)
        return true;
    // Installed before the first open, so errors on every connection are counted rather than
    // ending the process.
    InstallErrorHandler();
    // An empty name passes null, which makes Xlib use $DISPLAY.
    m_impl->display = XOpenDisplay(m_name.empty() ? nullptr : m_name.c_str());
    if (m_impl->display)
        XSetIOErrorExitHandler(m_impl->display, ConnectionLost, m_impl);
    return m_impl->display != nullptr;
}

bool CXDisplay::IsWindow(XWindowId window)
{
    if (window == 0 || !Connect())
        return false;
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    XWindowAttributes attributes;
    int before = ErrorCount(m_impl->display);
    Status ok = XGetWindowAttributes(m_impl->display, window, &attributes);
    XSync(m_impl->display, False);
    // Both must agree: a window that has gone returns a zero status and also counts an error.
    return ok != 0 && ErrorCount(m_impl->display) == before;
}

std::optional<Rect> CXDisplay::GetWindowRect(XWindowId window)
{
    if (window == 0 || !Connect())
        return std::nullopt;
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    Display* d = m_impl->display;
    int before = ErrorCount(d);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, window, &attributes))
        return std::nullopt;
    int rootX = 0, rootY = 0;
    Window child = 0;
    Bool translated = XTranslateCoordinates(d, window, attributes.root, 0, 0, &rootX, &rootY, &child);
    XSync(d, False);
    if (!translated || ErrorCount(d) != before)
        return std::nullopt;
    // The outer rectangle includes the border, as a window rectangle does.
    int border = attributes.border_width;
    // For a window at root (100,50) with 800x600 inside and border 1, the result is
    // {99,49,901,651}, an outer size of 802x602.
    return Rect{rootX - border, rootY - border, rootX + attributes.width + border,
                rootY + attributes.height + border};
}

bool CXDisplay::MoveResize(XWindowId window, int x, int y, int width, int height, int timeoutMs)
{
    if (window == 0 || width <= 0 || height <= 0 || !Connect())
        return false;
    {
        // The lock covers only the request, since GetWindowRect below takes it again.
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        int before = ErrorCount(m_impl->display);
        XMoveResizeWindow(m_impl->display, window, x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height));
        XSync(m_impl->display, False);
        if (ErrorCount(m_impl->display) != before)
            return false;
    }
    // Without a window manager the request takes effect at once; with one it may
    // take a moment (or be adjusted), so wait for the server to report it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 10 ms. A window that vanishes ends the wait with false at once, and with
    // timeoutMs 0 the geometry is checked just once.
    for (;;) {
        auto rect = GetWindowRect(window);
        if (!rect)
            return false;
        if (rect->Width() == width && rect->Height() == height)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool CXDisplay::Lower(XWindowId window)
{
    if (window == 0 || !Connect())
        return false;
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    int before = ErrorCount(m_impl->display);
    XLowerWindow(m_impl->display, window);
    XSync(m_impl->display, False);
    // True means only that the request raised no protocol error.
    return ErrorCount(m_impl->display) == before;
}

bool CXDisplay::Hide(XWindowId window)
{
    if (window == 0 || !Connect())
        return false;
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    int before = ErrorCount(m_impl->display);
    XUnmapWindow(m_impl->display, window);
    XSync(m_impl->display, False);
    return ErrorCount(m_impl->display) == before;
}

bool CXDisplay::RequestClose(XWindowId window)
{
    if (window == 0 || !Connect())
        return false;
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    Display* d = m_impl->display;
    int before = ErrorCount(d);
    Atom protocolsAtom = XInternAtom(d, "WM_PROTOCOLS", False);
    Atom deleteAtom = XInternAtom(d, "WM_DELETE_WINDOW", False);
    Atom* protocols = nullptr;
    int count = 0;
    bool takesDelete = false;
    // The message is sent only to a window that lists WM_DELETE_WINDOW in its WM_PROTOCOLS;
    // XInternAtom with False creates the atoms when they are absent.
    if (XGetWMProtocols(d, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i)
            takesDelete = takesDelete || protocols[i] == deleteAtom;
        XFree(protocols);
    }
    if (!takesDelete)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocolsAtom;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteAtom);
    event.xclient.data.l[1] = CurrentTime;
    // An empty event mask delivers the message to the client that created the window. True means
    // only that no error was counted, not that the window has closed.
    XSendEvent(d, window, False, NoEventMask, &event);
    XSync(d, False);
    return ErrorCount(d) == before;
}

std::vector<TopLevelWindow> CXDisplay::ListTopLevelWindows()
{
    std::vector<TopLevelWindow> result;
    if (!Connect())
        return result;
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    Display* d = m_impl->display;
    Window root = DefaultRootWindow(d), parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // XQueryTree writes the root into root again; its children come in stacking order, bottom
    // first.
    if (!XQueryTree(d, root, &root, &parent, &children, &count))
        return result;
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom motifHints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    for (unsigned i = 0; i < count; ++i) {
        TopLevelWindow entry;
        entry.id = children[i];
        // Each window is checked on its own: one that goes away midway counts an error and is left
        // out, while the rest are still listed.
        int before = ErrorCount(d);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(d, children[i], &attributes))
            continue;
        entry.mapped = attributes.map_state == IsViewable;
        entry.overrideRedirect = attributes.override_redirect != 0;
        Window owner = 0;
        if (XGetTransientForHint(d, children[i], &owner))
            entry.transientFor = owner;
        entry.motifFunctions = ReadMotifFunctions(d, children[i], motifHints);
        entry.title = ReadTextProperty(d, children[i], netName, utf8);
        // The UTF-8 _NET_WM_NAME is preferred; WM_NAME of any type is read only when that is
        // empty.
        if (entry.title.empty())
            entry.title = ReadTextProperty(d, children[i], XA_WM_NAME, AnyPropertyType);
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(d, children[i], &hint)) {
            if (hint.res_name)
                entry.instance = hint.res_name;
            if (hint.res_class)
                entry.className = hint.res_class;
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        XSync(d, False);
        if (ErrorCount(d) == before)
            result.push_back(std::move(entry));
    }
    if (children)
        XFree(children);
    return result;
}

XWindowId CXDisplay::FindTopLevelByClass(const std::string& name, bool byInstance)
{
    // Searches the list from its end, so the top-most match wins whether mapped or not. An empty
    // name matches a window without WM_CLASS.
    auto windows = ListTopLevelWindows();
    // Stacking order lists the bottom first; a lookup prefers the top-most.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if ((byInstance ? it->instance : it->className) == name)
            return it->id;
    return 0;
}

std::optional<Rect> CXDisplay::ScreenRect()
{
    if (!Connect())
        return std::nullopt;
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    Display* d = m_impl->display;
    // The size comes from the screen data Xlib keeps for the connection, so no request is sent;
    // right and bottom are the width and height.
    return Rect{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

} // namespace platform::x11
