#pragma once
// The slide-show capture: the real slide show runs in the office's window,
// sized so that its pane has exactly the video's size, and runs on its own
// timings while the capturer records the pane and the sound hook the office's
// sound. The show's events arrive on this thread's loop; a blank slide
// appended to the deck marks the end. A 200 ms watchdog notices a cancel or a
// failed capture and ends the capture early, and watches the show's progress:
// a show that stands still (no slide or effect event and no change of the
// picture for longer than the slide's time plus a margin, or a slide that
// lasts far longer than its time) is advanced one step; only a show that does
// not answer that ends the capture, and a show that stands still on its last
// slide after that slide's time has been recorded whole. The common stages
// then turn the capture, the recorded sound and the played movies into the
// output.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/CaptureControl.h"
#include "engine/CaptureFrameSink.h"
#include "engine/MMTimer.h"
#include "engine/ShowMovies.h"
#include "engine/ShowSounds.h"
#include "engine/SlidePacer.h"
#include "engine/SoundHook.h"
#include "engine/SingleConversion.h"

class CConversionWithAnimations : public CSingleConversion, public CAbstractMMTimer {
public:
    CConversionWithAnimations(const ConversionParams& params, int index);
    ~CConversionWithAnimations() override;

    // How long past its own time (ms) a slide may stay, even while its picture
    // changes, before the show counts as standing still: as long again, at
    // least 60 s. Effects may outlast a slide's time, and a busy machine plays
    // a show slower.
    static uint32_t GetOverrunLimitMs(uint32_t slideTimeMs);
    // A show with no event and no change of its picture for longer than the
    // slide's time plus this stands still.
    static constexpr uint32_t kStandStillMarginMs = 3000;
    // After a step forward made for a show that stood still, the show has
    // the slide's time and this long to report a slide or an effect or to
    // change its picture.
    static constexpr uint32_t kStepAnswerMs = 3000;

protected:
    bool Convert() override;
    // The show's start alone, for a variant that begins its capture later
    // (where a person presents): an office that ends as the show starts is
    // replaced once, at once. S_OK, or E_FAIL with all undone (the reason told).
    HRESULT StartShow();
    void BeginCapture();
    virtual void EndCapture();

    // The show failed with its office (it ended, hung, or a call into it
    // failed and ended it) while it started or was captured. Once per
    // conversion, all that was made of the show is dropped (the capture file,
    // the movies and sounds it noted), the office ended, and the show started
    // again from its first slide on a fresh office (WM_RETRY_SHOW); the log and
    // the user are told why. False when that was done already, or the run is
    // cancelled: the caller fails the conversion.
    bool RetryOnFreshOffice(const std::string& why);
    // Just before the show is dropped for a retry.
    virtual void BeforeShowDropped() {}
    bool HasRetried() const { return m_retried; }

    // The watchdog, on the timer's thread.
    void OnTimer() override;
    bool OnThreadMessage(const platform::Message& msg) override;
    void OnSlideShowNextSlide();
    void OnSlideShowNextBuild();
    void OnCaptureFailed();
    // The pacer found slide's time over (WM_SLIDE_DUE): the show goes on.
    void OnSlideDue(int slide);
    // The watchdog found the show standing still; answered = false when the
    // step made for it before brought nothing.
    void OnShowStandsStill(bool stepUnanswered);

    // What a variant that renders the show instead of recording it changes:
    // the clock the show's instants are read from (ms; the tick count here),
    // what happens just before the show restarts from its first slide and
    // where the frames start coming, whether the office's sound is recorded,
    // and whether the watchdog looks for a show standing still.
    virtual uint32_t ShowTick() const;
    virtual void BeforeShowRestart() {}
    // True when the frames come.
    virtual bool StartFrames(int64_t startCounter);
    virtual bool RecordsOfficeSound() const { return true; }
    virtual bool WatchesShowPace() const { return true; }
    // Makes a call into the office that moves or reads the running show. A
    // rendered show keeps its clock going meanwhile.
    virtual void CallShow(const std::function<void()>& call) { call(); }
    // Tells the user the video is without the deck's own sounds, and why.
    void WarnSoundMissing(const std::string& reason);
    // The time (ms) of the slide shown, 0 when it has none.
    uint32_t CurrentSlideTimeMs() const { return m_slideTimeMs.load(); }
    // The slide whose end the capture drives and the ShowTick() at which it
    // is due; 0 when none.
    int PacedSlide() const { return m_pacedDueTick != 0 ? m_pacedSlide : 0; }
    uint32_t PacedDueTick() const { return m_pacedDueTick; }

    CaptureControl m_capture;
    // Records the office's sound into the work folder; loaded at construction.
    // A hook that cannot be loaded leaves the capture without the office's sound.
    std::unique_ptr<CSoundHook> m_hook;
    bool m_watchdogRunning = false;

private:
    enum class ShowStart { Started, Failed, OfficeEnded };
    // The show's start (the first time, or again on a fresh office) and the
    // capture's beginning. A start that the office failed goes to
    // RetryOnFreshOffice; any other failure, and a second one, end the
    // conversion with the reason. False when the conversion ended.
    bool StartTry(bool first);
    // The presentation opened and its show started on the office, the
    // capture set up. officeFailure says why when the office failed it.
    HRESULT PrepareAndOpenShow(std::string& officeFailure);
    HRESULT OpenShowAgain(std::string& officeFailure);
    // The show started on the opened presentation, its window sized to the
    // video, the capture and the movies set up.
    HRESULT OpenShow(std::string& officeFailure);
    // Drops the show and all that was made of it (see RetryOnFreshOffice);
    // endOffice: the office is ended first.
    void DropShow(bool endOffice);
    void OnRetryShow();
    // The grab method for the show's pane.
    int32_t ChooseCaptureMethod(platform::CCaptureWindow& window) const;
    // Notes the deck's movies (copied into the work folder) before the show.
    void CollectMovies();
    // Places them on the show's pane once it has its size.
    void PlaceMovies();
    // Where the office's sound is not recorded: notes the deck's sounds
    // (transitions, effects, sound shapes) and the files they are read from,
    // to be placed at the instants the show plays them.
    void CollectSounds();
    // An effect's sound started or ended (WM_SLIDESHOW_SOUND).
    void OnSlideShowSound();
    // Appends the closing blank slide and starts the show; why: what failed.
    ShowStart RunShow(std::string& why);
    // The slides' show times (ms) into m_slideTimesMs; their sum, 0 when a
    // slide has none (it waits: nothing to hold the show to).
    uint32_t ReadShowLength();
    // Divides the conversion's part of the bar between its steps and enters
    // the capture's part, divided between the show's start and its slides.
    void DivideProgress();
    // Moves the bar within the slide shown (WM_CAPTURE_PROGRESS).
    void OnCaptureProgress();
    // Notes a slide or effect event of the show (conversion thread).
    void NoteShowEvent(bool newSlide);
    // Slide position began at tick: its end goes to the pacer when the show
    // holds it exactly its time, counted from its due start (the end of the
    // slide before it, or the capture's start) when it began on time.
    void PaceSlide(int position, uint32_t tick);
    // Whether the watchdog finds the show standing still now; sets
    // unanswered when a step made for it went unanswered.
    bool IsShowStandingStill(uint32_t now, bool& unanswered) const;

    CWriterFrameSink m_frameSink;
    // The deck's movies: slide, shape (its media file is our copy), page size.
    std::vector<std::pair<int, office::ShapeInfo>> m_movieShapes;
    office::PageSize m_pageSize;
    std::unique_ptr<CShowMovies> m_movies;
    // The sound shapes, as the movies (and their index among the slide's
    // shapes); their files are our copies.
    struct SoundShape {
        int slide = 0;
        int index = 0;
        office::ShapeInfo shape;
    };
    std::vector<SoundShape> m_soundShapes;
    // The show's sounds; null where the office's sound is recorded.
    std::unique_ptr<CShowSounds> m_sounds;
    // The media description file the movies and the sounds are noted in.
    std::shared_ptr<CMediaHookWriter> m_mediaWriter;
    int32_t m_captureMethod = -1;  // -1: not chosen yet
    // What the watchdog reads, on its own thread.
    std::atomic<const CWndCapturer*> m_watchedCapturer{nullptr};
    std::atomic<bool> m_captureStarted{false};
    uint32_t m_showLengthMs = 0;
    std::vector<uint32_t> m_slideTimesMs;  // slide k at k - 1
    // Slides the show holds exactly their time (k at k - 1): the capture's own
    // clock moves the show on from them.
    std::vector<bool> m_slideTimeExact;
    bool m_pagesInOrder = false;           // the show plays the pages in their order
    int m_pacedSlide = 0;                  // the slide whose end the pacer knows (0: none)
    uint32_t m_pacedDueTick = 0;           // when it ends (0: the office ends it)
    bool m_pacing = false;                 // the capture moves the show on from slides it knows the end of
    std::unique_ptr<CSlidePacer> m_pacer;  // in real time: says when
    // The show's progress, for the watchdog: 0 for "not yet".
    std::atomic<bool> m_paced{false};             // the show runs on its timings: watched
    std::atomic<uint32_t> m_slideStartTick{0};    // the current slide began
    std::atomic<uint32_t> m_slideTimeMs{0};       // its time
    std::atomic<uint32_t> m_lastEventTick{0};     // the last slide or effect event
    std::atomic<uint32_t> m_stepTick{0};          // a step forward made for a show standing still
    std::atomic<bool> m_standStillPosted{false};  // WM_SHOW_STANDS_STILL on its way

protected:
    bool m_stoodStill = false;  // the capture ended on a show that stood still (or could not be rendered)
    bool m_ended = false;
    // The bar within a slide: the slide shown (its start is m_slideStartTick).
    int m_position = 0;

private:
    bool m_soundWarned = false;
    bool m_retried = false;        // the show was started once more on a fresh office
    bool m_hookRecording = false;  // the sound hook was told to record
    uint32_t m_watchdogTicks = 0;  // on the watchdog's thread
};
