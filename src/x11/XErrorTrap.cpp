// Counting X protocol errors per connection instead of ending the process.
#include "x11/XErrorTrap.h"

#include <map>
#include <mutex>

namespace platform::x11 {

namespace {

std::mutex g_mutex;
int g_total = 0;
std::map<Display*, int> g_counts;

int CountError(Display* display, XErrorEvent*)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_total;
    ++g_counts[display];
    return 0;
}

// A connection whose server went away. Xlib's default handler ends the
// process here; returning instead lets the connection's own exit handler
// (XSetIOErrorExitHandler) mark it lost, and the call that met the loss fails.
int IgnoreConnectionLoss(Display*)
{
    return 0;
}

} // namespace

void InstallErrorHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XSetErrorHandler(CountError);
        XSetIOErrorHandler(IgnoreConnectionLoss);
    });
}

int ErrorCount(Display* display)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_counts.find(display);
    return it == g_counts.end() ? 0 : it->second;
}

int ErrorCount()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_total;
}

void ForgetErrors(Display* display)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_counts.erase(display);
}

} // namespace platform::x11
