// The window capturer: frame timing by frame count, grabbing, queueing.
#include "engine/WndCapturer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "diagnostics/Log.h"
#include "platform/Ticks.h"

// The constructor logs this name. Codes 0 to 4 have names; any other code, negative ones included,
// gives "Unknown capture method".
const char* GetCaptureMethodName(int32_t method)
{
    switch (method) {
    case 0:
        return "Blit";
    case 1:
        return "Print";
    case 2:
        return "Draw";
    case 3:
        return "GetData";
    case 4:
        return "CopyBitmap";
    default:
        return "Unknown capture method";
    }
}

// Solving k * 1000 - frameRate * elapsedMs <= 25 for the largest k gives floor((frameRate *
// elapsedMs + 25) / 1000). The result is that k minus framesSoFar. At 25 fps and 1000 ms that is
// floor(25.025) = 25, so 1 frame is due with 24 made and none with 25. At 975 ms it is floor(24.4)
// = 24.
uint32_t GetFramesDue(uint32_t framesSoFar, uint32_t elapsedMs, double frameRate)
{
    // Frame k is due once (k * 1000 - frameRate * elapsed) <= 25.
    const double last = std::floor((frameRate * static_cast<double>(elapsedMs) + 25.0) / 1000.0);
    if (last <= static_cast<double>(framesSoFar))
        return 0;
    return static_cast<uint32_t>(std::min(last - static_cast<double>(framesSoFar), 4294967295.0));
}

bool IsFrameDue(uint32_t framesSoFar, uint32_t elapsedMs, double frameRate)
{
    // This is the same test for frame framesSoFar + 1 alone. At 25 fps with no frames yet, 39 ms
    // gives 1000 - 975 = 25 (due) and 38 ms gives 50 (not due).
    const double lead = (static_cast<double>(framesSoFar) + 1.0) * 1000.0 - frameRate * static_cast<double>(elapsedMs);
    return !(lead > 25.0);
}

BitmapPtr CopyBitmap(const BitmapPtr& bitmap)
{
    if (!bitmap)
        return nullptr;
    return std::make_shared<const platform::Bitmap>(*bitmap);
}

bool IsDesktopCompositionEnabled(platform::CCaptureWindow& window)
{
    const bool enabled = window.IsCompositionEnabled();
    LogTrace("Dwm composition: %s", enabled ? "Enabled" : "Disabled");
    return enabled;
}

// The state stays STOPPED while the members are set up and becomes READY at the end;
// GrabWithMethod needs READY or RUNNING before it grabs. With no counter, the performance counter
// and its own frequency are used and the frequency argument is ignored. A frequency of 0 or less
// becomes 1000, so the counter is read as milliseconds.
CWndCapturer::CWndCapturer(const CaptureSettings& settings, Counter counter, int64_t frequency)
    : m_settings(settings), m_counter(std::move(counter))
{
    m_state = CAPTURER_STOPPED;
    if (!m_counter) {
        m_counter = [] { return platform::QueryPerformanceCounter(); };
        frequency = platform::QueryPerformanceFrequency();
    }
    m_frequency = frequency > 0 ? frequency : 1000;
    LogTrace("Cap method: %s", GetCaptureMethodName(m_settings.method));
    m_state = CAPTURER_READY;
}

CWndCapturer::~CWndCapturer()
{
    Stop();
}

bool CWndCapturer::StartCapture(std::optional<int64_t> startCounter)
{
    m_frameCount = 0;
    m_lastFrameAt = 0;
    m_largestGap = 0;
    m_repeated = 0;
    m_notQueued = 0;
    m_lastChangeTick = 0;
    const double rate = m_settings.frameRate > 0 ? m_settings.frameRate : 25;
    // This is the timer period in whole ms: 25 fps gives 40 and 30 fps gives 33 (33.3 truncated).
    // The frame count, not the period, keeps frame times right.
    const uint32_t delay = static_cast<uint32_t>(1000.0 / rate);
    const int whole = static_cast<int>(rate);
    // The value is 2 only when 1000 is a multiple of the whole rate (25 fps: yes; 30 fps: no, so
    // 0).
    const uint32_t resolution = whole > 0 && 1000 % whole == 0 ? 2 : 0;
    // Read before the timer runs: every tick measures from here.
    const int64_t now = m_counter();
    // A start counter later than now is ignored, so the counter difference in OnTimer never goes
    // negative before its unsigned cast.
    m_startCounter = startCounter && *startCounter <= now ? *startCounter : now;
    m_state = CAPTURER_RUNNING;
    if (!Start(delay, resolution))
        LogTrace("\tThe frame timer did not start");
    return true;
}

void CWndCapturer::StopCapture()
{
    int32_t running = CAPTURER_RUNNING;
    // Only a RUNNING capturer stops here. A second call returns at once, and so does a call after
    // CaptureStep has set FAILED and stopped the timer itself.
    if (!m_state.compare_exchange_strong(running, CAPTURER_STOPPED))
        return;
    Stop();
    // Covers a grab on a worker thread; ticks themselves are waited for by Stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    LogTrace("\tLargest gap between frames: %d ms; frames repeated for late ticks: %d",
             static_cast<int>(m_largestGap * 1000 / static_cast<uint64_t>(m_frequency)),
             static_cast<int>(m_repeated.load()));
}

void CWndCapturer::OnTimer()
{
    const uint32_t n = m_frameCount.load();
    // Counts since the start are converted to ms: 4,000,000 counts at 10 MHz is 400 ms. At 25 fps
    // with 8 frames made, floor(10.025) - 8 = 2 frames are due.
    const uint64_t ticks = static_cast<uint64_t>(m_counter() - m_startCounter);
    const uint32_t elapsed = static_cast<uint32_t>(ticks * 1000u / static_cast<uint64_t>(m_frequency));
    const uint32_t due = GetFramesDue(n, elapsed, m_settings.frameRate);
    if (due == 0)
        return;
    // One grab stands for all due frames, up to kMaxFramesPerTick. Frames beyond that cap stay due
    // and come with the next tick.
    CaptureStep(std::min(due, kMaxFramesPerTick));
}

uint64_t PictureFingerprint(const platform::Bitmap& picture)
{
    // FNV-1a over 64-bit words.
    uint64_t hash = 14695981039346656037ull;
    const size_t words = picture.pixels.size() / sizeof(uint64_t);
    // Stepping by 4 reads words 0, 4, 8 and so on. Bytes after the last whole word are never read,
    // and an empty picture gives the starting value.
    for (size_t i = 0; i < words; i += 4) {
        uint64_t word = 0;
        std::memcpy(&word, picture.pixels.data() + i * sizeof(uint64_t), sizeof word);
        hash = (hash ^ word) * 1099511628211ull;
    }
    return hash;
}

bool IsDrawnPicture(const platform::Bitmap& picture)
{
    // Only the first width * 3 bytes of each row are tested, so padding up to the stride is
    // ignored. A row that would run past the pixel buffer ends the scan, and a height of 0 gives
    // false.
    const size_t row = static_cast<size_t>(std::max(picture.width, 0)) * 3;
    for (int32_t y = 0; y < picture.height; ++y) {
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(picture.stride);
        if (at + row > picture.pixels.size())
            break;
        const uint8_t* line = picture.pixels.data() + at;
        if (std::any_of(line, line + row, [](uint8_t v) { return v != 0; }))
            return true;
    }
    return false;
}

void CWndCapturer::CaptureStep(uint32_t frames)
{
    // The grab comes before the state check. If StopCapture runs during the grab, the tick drops
    // its picture without counting frames.
    BitmapPtr bitmap = GrabFrame();
    if (m_state.load() != CAPTURER_RUNNING)
        return;
    m_frameCount += frames;
    const int64_t now = m_counter();
    if (m_lastFrameAt != 0 && static_cast<uint64_t>(now - m_lastFrameAt) > m_largestGap)
        m_largestGap = static_cast<uint64_t>(now - m_lastFrameAt);
    m_lastFrameAt = now;
    if (bitmap) {
        const uint64_t fingerprint = PictureFingerprint(*bitmap);
        if (fingerprint != m_lastFingerprint || m_lastChangeTick.load() == 0) {
            m_lastFingerprint = fingerprint;
            // This is never 0, since 0 means no grab yet; that is also why the first grab always
            // counts as a change.
            m_lastChangeTick = std::max<uint32_t>(platform::GetTickCount(), 1);
        }
    }
    if (bitmap && m_settings.fifo) {
        // Ticks that came late: the frames they missed show this picture, so
        // that the video keeps the show's length (and its sound its place).
        m_repeated += frames - 1;
        for (uint32_t i = 0; i < frames; ++i)
            if (!AppendFrame(*m_settings.fifo, bitmap)) {
                ++m_notQueued;
                LogTrace("\tFrame %d lost: no memory for the queue", static_cast<int>(m_frameCount.load()));
            }
        return;
    }
    LogTrace("Capture failed");
    m_state = CAPTURER_FAILED;
    Stop();
}

BitmapPtr CWndCapturer::GrabFrame()
{
    // A waiter copies m_lastFrame, which is null if the other grab failed. m_lastFrame is then
    // replaced by the copy, so a later waiter copies the copy rather than the picture already
    // handed out.
    std::unique_lock lock(m_grabLock, std::try_to_lock);
    if (lock.owns_lock()) {
        BitmapPtr frame = GrabWithMethod();
        m_lastFrame = frame;
        return frame;
    }
    // Another thread is grabbing: its picture, once it is there, serves here too.
    lock.lock();
    BitmapPtr copy = CopyBitmap(m_lastFrame);
    m_lastFrame = copy;
    return copy;
}

BitmapPtr CWndCapturer::GrabWithMethod()
{
    const int32_t state = m_state.load();
    if (state != CAPTURER_READY && state != CAPTURER_RUNNING)
        return nullptr;
    platform::CCaptureWindow* window = m_settings.window.get();
    const int width = m_settings.right - m_settings.left;
    const int height = m_settings.bottom - m_settings.top;
    if (!window) {
        LogTrace("No capture window 0x%08x", 0u);
        return nullptr;
    }
    // Print gets up to five tries and every other method one. Only a Failed result is retried;
    // NoWindow ends the loop at once.
    const int attempts = m_settings.method == platform::kCapturePrint ? 5 : 1;
    auto picture = std::make_shared<platform::Bitmap>();
    platform::GrabDetail detail;
    platform::GrabResult result = platform::GrabResult::Failed;
    for (int i = 0; i < attempts; ++i) {
        detail = {};
        result = window->Grab(m_settings.method, m_settings.left, m_settings.top, width, height, *picture, detail);
        if (result != platform::GrabResult::Failed)
            break;
    }
    switch (result) {
    case platform::GrabResult::Ok:
        return picture;
    case platform::GrabResult::NoWindow:
        LogTrace("No capture window 0x%08x", window->GetId());
        return nullptr;
    case platform::GrabResult::Failed:
        break;
    }
    if (m_settings.method == platform::kCapturePrint)
        LogTrace("PrintWindow failed");
    else
        LogTrace("BitBlt failed. MemDC = 0x%08x; CapWndDC = 0x%08x", detail.target, detail.source);
    if (!detail.reason.empty())
        LogTrace("\t%s", detail.reason);
    return nullptr;
}
