#pragma once
// Turns a running window into a stream of pictures at the video's frame rate.
// A periodic timer fires once per frame period; each tick decides from the
// monotonic clock and the number of frames produced so far whether a frame is
// due, grabs the window into a new picture and queues it for the encoder
// thread. Frame times follow real time by counting frames: an early tick
// produces nothing; a tick that comes so late that several frames are due
// queues its picture for each of them, so the video keeps the show's length on
// a busy machine. A grab that finds another grab in progress gets a copy of
// that grab's picture, so the stream keeps its frame count.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/HBMPFifo.h"
#include "engine/MMTimer.h"
#include "platform/CaptureWindow.h"

struct CaptureSettings {
    int32_t width = 0;   // client size when the capture was set up
    int32_t height = 0;
    std::shared_ptr<platform::CCaptureWindow> window;
    HBMPFifoPtr fifo;
    double frameRate = 25;
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // source rectangle: the whole client area
    int32_t method = platform::kCaptureBlit;
    bool grabOnWorkerThread = false;  // never set here
};

enum CapturerState : int32_t {
    CAPTURER_READY = 0,
    CAPTURER_RUNNING = 1,
    CAPTURER_STOPPED = 2,  // being set up, or stopped
    CAPTURER_FAILED = 3,
};

// The log name of a capture method ("Blit", "Print", ...).
const char* GetCaptureMethodName(int32_t method);

// Whether frame n + 1 is due elapsedMs after the start: its due time is less
// than 25 / frameRate ms away.
bool IsFrameDue(uint32_t framesSoFar, uint32_t elapsedMs, double frameRate);
// How many frames after the first framesSoFar are due by then (0 when none).
uint32_t GetFramesDue(uint32_t framesSoFar, uint32_t elapsedMs, double frameRate);

// A new picture with the same content; null for none.
BitmapPtr CopyBitmap(const BitmapPtr& bitmap);

// A fingerprint of a picture's content, from every fourth 8-byte word of its
// pixels: pictures that differ in more than a few pixels' width differ in it.
uint64_t PictureFingerprint(const platform::Bitmap& picture);

// Whether the office has drawn anything into a picture: a window the office
// has not painted yet grabs all black.
bool IsDrawnPicture(const platform::Bitmap& picture);

// True when a compositing manager runs where the window is shown (logged as
// "Dwm composition: %s"); decides "Blit" (on) or "Print" (off).
bool IsDesktopCompositionEnabled(platform::CCaptureWindow& window);

class CWndCapturer : public CAbstractMMTimer {
public:
    // Monotonic counter in counts of the given frequency; the system's
    // performance counter by default.
    using Counter = std::function<int64_t()>;

    explicit CWndCapturer(const CaptureSettings& settings, Counter counter = {}, int64_t frequency = 0);
    ~CWndCapturer() override;

    // Starts the frame timer. True. Frame times count from startCounter (a
    // value of the counter, not later than now) when given, else from now:
    // frames due since then come with the first tick.
    bool StartCapture(std::optional<int64_t> startCounter = std::nullopt);
    // Only while running: stops the timer (waiting for a tick in progress).
    void StopCapture();

    // A new picture of the window, or null. See the class comment for the copy.
    BitmapPtr GrabFrame();

    int32_t GetState() const { return m_state.load(); }
    uint32_t GetFrameCount() const { return m_frameCount.load(); }
    // Frames that show the picture of the tick before them because their own
    // tick came late (the capture did not keep up).
    uint32_t GetRepeatedFrames() const { return m_repeated.load(); }
    // Frames counted but never queued (no memory for the queue).
    uint32_t GetFramesNotQueued() const { return m_notQueued.load(); }
    // Tick count (ms) of the last grab whose picture differed from the grab
    // before it (the first grab counts as a change); 0 before the first grab.
    uint32_t GetLastChangeTick() const { return m_lastChangeTick.load(); }
    const CaptureSettings& GetSettings() const { return m_settings; }

    // One tick of the frame timer.
    void OnTimer() override;

private:
    // A tick's grab, standing for frames frames.
    void CaptureStep(uint32_t frames);
    // At most this many frames for one tick (ten seconds at 25 per second).
    static constexpr uint32_t kMaxFramesPerTick = 250;
    BitmapPtr GrabWithMethod();

    CaptureSettings m_settings;
    std::atomic<int32_t> m_state{CAPTURER_STOPPED};
    std::mutex m_grabLock;
    BitmapPtr m_lastFrame;  // shared with the queue or the encoder: never freed twice
    std::atomic<uint32_t> m_frameCount{0};
    int64_t m_startCounter = 0;
    // Time between consecutive frames, for the log (timer thread only).
    int64_t m_lastFrameAt = 0;
    uint64_t m_largestGap = 0;
    std::atomic<uint32_t> m_repeated{0};
    std::atomic<uint32_t> m_notQueued{0};
    // A fingerprint of the last grab's picture (timer thread only).
    uint64_t m_lastFingerprint = 0;
    std::atomic<uint32_t> m_lastChangeTick{0};
    int64_t m_frequency = 0;
    Counter m_counter;
};
