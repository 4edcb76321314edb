#pragma once
// Xlib reports protocol errors through one process-wide handler whose default
// ends the process. Here errors are counted per connection instead, so that a
// request on a window that has just gone away simply fails: read the count of
// the connection, make the requests, XSync, and compare.
#include <X11/Xlib.h>

namespace platform::x11 {

// Installs the counting handler (once per process), and a handler for lost
// connections that leaves the process running (each connection then learns of
// its loss through its exit handler, XSetIOErrorExitHandler).
void InstallErrorHandler();
// Errors reported on the connection so far.
int ErrorCount(Display* display);
// Errors reported on any connection so far.
int ErrorCount();
// Forgets a connection's count (call before closing it).
void ForgetErrors(Display* display);

} // namespace platform::x11
