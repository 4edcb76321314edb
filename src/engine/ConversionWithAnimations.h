#pragma once
// The slide-show capture: the real slide show runs in the office's window,
// sized so that its pane has exactly the video's size, and runs on its own
// timings while the capturer records the pane and the sound hook the office's
// sound. The show's events arrive on this thread's loop; a blank slide
// appended to the deck marks the end. A 200 ms watchdog notices a cancel, a
// failed capture or a show that runs far past its length and ends the capture
// early. The common stages then turn the capture, the recorded sound and the
// played movies into the output.
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/CaptureControl.h"
#include "engine/CaptureFrameSink.h"
#include "engine/MMTimer.h"
#include "engine/ShowMovies.h"
#include "engine/SoundHook.h"
#include "engine/SingleConversion.h"

class CConversionWithAnimations : public CSingleConversion, public CAbstractMMTimer {
public:
    CConversionWithAnimations(const ConversionParams& params, int index);
    ~CConversionWithAnimations() override;

    // How long past the deck's own show length (the sum of its slide times) a
    // capture may run before it is ended as failed: as long again, at least
    // 60 s. Transitions and effects come on top of the slide times, and a
    // busy machine plays a show slower.
    static uint32_t GetOverrunLimitMs(uint32_t showLengthMs);

protected:
    bool Convert() override;
    HRESULT StartShow();
    void BeginCapture();
    virtual void EndCapture();

    // The watchdog, on the timer's thread.
    void OnTimer() override;
    bool OnThreadMessage(const platform::Message& msg) override;
    void OnSlideShowNextSlide();
    void OnCaptureFailed();

    CaptureControl m_capture;
    // Records the office's sound into the work folder; loaded at construction.
    // A hook that cannot be loaded leaves the capture without the office's sound.
    std::unique_ptr<CSoundHook> m_hook;
    bool m_watchdogRunning = false;

private:
    enum class ShowStart { Started, Failed, OfficeEnded };
    // The grab method for the show's pane.
    int32_t ChooseCaptureMethod(platform::CCaptureWindow& window) const;
    // Notes the deck's movies (copied into the work folder) before the show.
    void CollectMovies();
    // Places them on the show's pane once it has its size.
    void PlaceMovies();
    // Appends the closing blank slide and starts the show.
    ShowStart RunShow();
    // The sum of the slides' show times, in ms (0 when unknown).
    uint32_t ReadShowLength();
    // Tells the user the video is without the deck's own sounds, and why.
    void WarnSoundMissing(const std::string& reason);

    CWriterFrameSink m_frameSink;
    // The deck's movies: slide, shape (its media file is our copy), page size.
    std::vector<std::pair<int, office::ShapeInfo>> m_movieShapes;
    office::PageSize m_pageSize;
    std::unique_ptr<CShowMovies> m_movies;
    int32_t m_captureMethod = -1;  // -1: not chosen yet
    // What the watchdog reads, on its own thread.
    std::atomic<const CWndCapturer*> m_watchedCapturer{nullptr};
    std::atomic<bool> m_captureStarted{false};
    std::atomic<uint32_t> m_captureStartTick{0};
    std::atomic<uint32_t> m_overrunLimitMs{0};  // 0: no limit
    uint32_t m_showLengthMs = 0;
    std::atomic<bool> m_overran{false};
    bool m_ended = false;
    bool m_soundWarned = false;
};
