#pragma once
// The presentation program session: starting and probing the office, and
// CPresentation, which opens one presentation for a conversion, prepares its
// slide timings, exports pictures of its slides, runs its slide show in a
// window and turns the show's events into thread messages for its owner.
//
// The office is reached through the adapter of office; a conversion
// thread owns one session at a time. Nothing is ever saved into the user's file:
// every change (timings, slide size, the appended slide, the show range) lives
// only in the copy the office has open and is dropped when it is closed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "VelmoraLib/include/OfficeFrame.h"
#include "platform/Bitmap.h"
#include "platform/HResult.h"
#include "platform/Thread.h"
#include "office/Office.h"
#include "x11/XWindows.h"

class CPPTInfo;

using PowerPointApplication = std::shared_ptr<office::CAbstractOfficeApplication>;

// What starts (or reaches) the office; error receives the reason of a failure.
// An empty factory stands for the private LibreOffice instance; unit tests pass
// scripted applications.
using PowerPointFactory = std::function<PowerPointApplication(std::string& error)>;

// --- the office ---------------------------------------------------------------

// Starts (or reaches) the office with its add-ins suspended. Null on failure,
// after logging and showing "\tError opening LibreOffice Impress"; error (when given)
// then receives the reason.
PowerPointApplication CreatePowerPoint(const PowerPointFactory& factory = {}, std::string* error = nullptr);
// Probes the office once: version, add-ins, file types. S_OK, E_FAIL when it
// cannot be started, E_UNEXPECTED when the probe failed on the way. The result
// is kept for the process (the office does not change while it runs).
HRESULT InitializePowerPoint(const PowerPointFactory& factory = {});
// The office's major version, probing on first use; 0 when it cannot be probed.
uint32_t GetPowerPointVersion(const PowerPointFactory& factory = {});
// The file-type filter of the import dialog ("desc (*.x)|*.x|...|"), empty
// until a probe succeeded.
std::string GetPowerPointFilterList();
// Closes every presentation and ends the office. S_OK or E_FAIL.
HRESULT QuitPowerPoint(const PowerPointFactory& factory = {});
// Forgets the probe (version and filter list), as at start-up.
void ResetPowerPointProbe();
// Shows a message box with an OK button; the default writes to standard error.
// The user interface installs its own.
void SetPowerPointMessageBox(std::function<void(const std::string&)> show);

// --- the session ------------------------------------------------------------

// Posted to the session's owner when an effect's sound started or ended (the
// events are taken with CPresentation::TakeSoundEvents).
constexpr uint32_t WM_SLIDESHOW_SOUND = WM_APP + 104;

class CPresentation : private office::CAbstractOfficeEvents {
public:
    // Opens presentations in the office that factory starts. Scratch files go
    // into workFolder (empty: the default work folder).
    explicit CPresentation(PowerPointFactory factory = {}, std::string workFolder = {});
    virtual ~CPresentation();
    CPresentation(const CPresentation&) = delete;
    CPresentation& operator=(const CPresentation&) = delete;

    // Opens the record's presentation and prepares its slide timings from the
    // record's settings. The calling thread becomes the owner that the show's
    // events are posted to. withWindow = false opens the presentation hidden,
    // which is quicker and enough for exporting slides, but runs no show.
    bool LoadPresentation(CPPTInfo& info, bool withWindow = true);
    void SetSlideAspect(int width, int height);
    // Slide size in points, truncated; (100, 100) when no office is held.
    std::pair<int, int> GetSlideSize();
    // Seconds slide k (1-based) stays on screen; 0 when it does not advance by
    // itself.
    float GetSlideTime(int slide);
    // Whether the show holds the slide exactly GetSlideTime when it runs on
    // its timings (see CAbstractPresentation::IsAdvanceTimeExact).
    bool IsSlideTimeExact(int slide);
    // One picture of width x height per slide: the slide fitted and centred on
    // black. Returns the number of pictures in list.
    int ExportSlides(std::vector<platform::Bitmap>& list, int width, int height);
    // The same for slide k (1-based) alone. False when it cannot be exported.
    bool ExportSlide(int slide, int width, int height, platform::Bitmap& picture);
    // A blank slide after the last one; the show's last slide becomes it.
    void AppendBlankSlide();
    bool StartSlideShow();
    void RestartSlideShow();
    bool StopSlideShow();
    void ClosePresentation();

    // Accessors.
    int GetCurrentShowPosition() const { return m_currentPosition.load(); }
    int GetLastSlide() const { return m_lastSlide; }
    int GetSlideCount() const { return m_slideCount.load(); }
    bool IsRunning() const { return m_running.load() != 0; }
    const std::string& GetPath() const { return m_path; }
    const std::string& GetName() const { return m_name; }
    CPptWindowPtr GetFrameWindow();
    CPptWindowPtr GetPaneWindow();
    platform::x11::Rect GetPaneRect() const { return m_paneRect; }
    // Keeps the show's frame and pane (both null: forgets them), as
    // FindSlideShowWindow and ResizeSlideShow find them.
    void SetShowWindows(CPptWindowPtr frame, CPptWindowPtr pane);
    void SetPaneRect(const platform::x11::Rect& rect) { m_paneRect = rect; }
    // The running show (Next, State = 2 pauses); null when none runs.
    office::CAbstractSlideShowView* GetSlideShowView() { return m_view.get(); }
    office::CAbstractPresentation* GetOfficePresentation() { return m_presentation.get(); }
    office::CAbstractOfficeApplication* GetApplication() { return m_application.get(); }
    platform::ThreadId GetOwnerThread() const { return m_owner.load(); }

    // An effect's sound that started or ended, or what an effect did to a
    // media shape (WM_SLIDESHOW_SOUND), as the office reported it.
    struct SoundEvent {
        std::string url;       // the sound of an effect; empty for a media shape's command
        bool started = false;
        int shape = -1;        // the media shape's index on its slide
        office::MediaCommand command = office::MediaCommand::Play;
        double fromMs = 0;     // where a media shape plays from
    };
    // The sound events reported since the last call, oldest first.
    std::vector<SoundEvent> TakeSoundEvents();

private:
    // Events of the office (on a thread of the office connection).
    void OnSlideShowBegin() override;
    void OnSlideShowNextBuild() override;
    void OnSlideShowNextSlide(int position) override;
    void OnSlideShowEnd() override;
    void OnPresentationClose() override;
    void OnOtherEvent(const std::string& name) override;
    void OnSlideShowSound(const std::string& url, bool started) override;
    void OnSlideShowMedia(int shape, office::MediaCommand command, double fromMs) override;

    void Post(uint32_t message);
    void ForgetFrameIfEnded();
    void PrepareTimings(const CPPTInfo& info);

    const PowerPointFactory m_factory;
    const std::string m_workFolder;
    std::string m_path;
    std::string m_name;
    PowerPointApplication m_application;
    std::unique_ptr<office::CAbstractPresentation> m_presentation;
    std::unique_ptr<office::CAbstractSlideShowView> m_view;
    bool m_connected = false;
    std::atomic<platform::ThreadId> m_owner{0};
    std::string m_display;  // set before events are connected, then fixed

    CPptWindowPtr m_frame;
    CPptWindowPtr m_pane;
    platform::x11::Rect m_paneRect;
    // The frame's id for log lines written from event threads.
    std::atomic<int32_t> m_frameId{0};
    // Set by the end event: the owner drops the frame on its next use.
    std::atomic<bool> m_forgetFrame{false};

    std::atomic<int> m_currentPosition{0};
    std::atomic<int> m_slideCount{0};
    std::atomic<int> m_running{0};
    int m_lastSlide = 0;
    std::mutex m_soundMutex;
    std::vector<SoundEvent> m_soundEvents;  // under m_soundMutex
};
