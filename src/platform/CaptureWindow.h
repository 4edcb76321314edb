#pragma once
// A window whose picture can be grabbed, as the capturer sees it. The display
// adapter implements it; the capturer never learns which windowing system is
// underneath.
//
// Grab methods: 0 "Blit" copies the picture the server shows for the window;
// 1 "Print" reads the window's own off-screen picture, which stays correct
// when something covers the window.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Bitmap.h"

namespace platform {

constexpr int kCaptureBlit = 0;
constexpr int kCapturePrint = 1;

enum class GrabResult {
    Ok,
    NoWindow,  // the window has gone (or never existed)
    Failed,    // the window is there, the grab failed; detail says why
};

// What a failed grab leaves for the log line: the picture it was read into and
// the source it was read from (numbers that identify them), and why.
struct GrabDetail {
    uint32_t target = 0;
    uint32_t source = 0;
    std::string reason;
};

struct CaptureSize {
    int width = 0;
    int height = 0;
};

class CCaptureWindow {
public:
    virtual ~CCaptureWindow() = default;

    // Size of the window's client area now; none when the window is gone.
    virtual std::optional<CaptureSize> GetClientSize() = 0;

    // Grabs the rectangle (client coordinates, inside the client area) with the
    // method into out, which becomes a picture of the rectangle's size. One
    // attempt; one caller at a time.
    virtual GrabResult Grab(int method, int left, int top, int width, int height, Bitmap& out,
                            GrabDetail& detail) = 0;

    // True when a compositing manager runs on the window's screen.
    virtual bool IsCompositionEnabled() = 0;

    // A number that names the window in log lines.
    virtual uint32_t GetId() const = 0;
};

} // namespace platform
