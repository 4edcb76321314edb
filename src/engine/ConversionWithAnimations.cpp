// The slide-show capture conversion.
#include "engine/ConversionWithAnimations.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "VelmoraLib/include/PowerPointWindows.h"
#include "VelmoraLib/include/TaskManager.h"
#include "engine/StepShares.h"
#include "formats/VideoFormat.h"
#include "media/MediaInfo.h"
#include "office/Office.h"
#include "platform/MessagePump.h"
#include "platform/StrFormat.h"
#include "platform/Ticks.h"
#include "platform/WorkFolder.h"

namespace {

constexpr uint32_t kWatchdogPeriodMs = 200;
constexpr uint32_t kWatchdogResolutionMs = 50;
// Watchdog periods between two moves of the bar within a slide.
constexpr uint32_t kProgressTicks = 5;
// How long the capture waits for the office to draw the show before its clock
// starts.
constexpr uint32_t kFirstPictureWaitMs = 3000;

} // namespace

CConversionWithAnimations::CConversionWithAnimations(const ConversionParams& params, int index)
    : CSingleConversion(params, index), m_frameSink(m_captureWriter)
{
    // The hook records into the run's work folder, where the sound stage looks
    // for the recordings. It must exist before the office plays anything.
    m_hook = std::make_unique<CSoundHook>(nullptr, params.Services.soundHookLibrary, params.WorkFolder);
    if (!m_hook->LoadSoundHook())
        LogTrace("\tThe sound hook could not be loaded: the video is captured without the presentation's own sound");
}

CConversionWithAnimations::~CConversionWithAnimations()
{
    // The watchdog and the pacer read this object: they go first.
    CAbstractMMTimer::Stop();
    m_pacer.reset();
    m_capture.Shutdown();
    m_hook.reset();
}

uint32_t CConversionWithAnimations::GetOverrunLimitMs(uint32_t slideTimeMs)
{
    return std::max<uint32_t>(60000, slideTimeMs);
}

namespace {

// Milliseconds from then until now; 0 when then is not before now.
uint32_t Since(uint32_t now, uint32_t then)
{
    const int32_t d = static_cast<int32_t>(now - then);
    return d > 0 ? static_cast<uint32_t>(d) : 0;
}

// The later of two ticks (0 is "never").
uint32_t Later(uint32_t a, uint32_t b)
{
    if (a == 0)
        return b;
    if (b == 0)
        return a;
    return static_cast<int32_t>(a - b) >= 0 ? a : b;
}

} // namespace

bool CConversionWithAnimations::Convert()
{
    return StartTry(true);
}

bool CConversionWithAnimations::StartTry(bool first)
{
    // Why the office failed the show's start (it ended, or a call into it
    // failed or ran out of time, which ends it); empty when something else
    // failed, or nothing did.
    std::string officeFailure;
    try {
        if (SUCCEEDED(first ? PrepareAndOpenShow(officeFailure) : OpenShowAgain(officeFailure))) {
            BeginCapture();
            return true;
        }
    } catch (const std::exception& e) {
        LogTrace("\tThe slide show's start failed: %s", e.what());
        officeFailure = e.what();
        // A call the office answered with an error leaves it running: a fresh
        // one would fare no better.
        if (CTaskManager().FindPowerPointModule() != 0) {
            WarnUser("the slide show could not be started: " + officeFailure);
            officeFailure.clear();
        }
    }
    if (!officeFailure.empty() && RetryOnFreshOffice("the slide show could not be started: " + officeFailure))
        return true;
    if (!officeFailure.empty())
        WarnUser("the slide show could not be started" + std::string(first ? ": " : " on a fresh office either: ") +
                 officeFailure);
    else if (!first)
        WarnUser("the presentation could not be shown again on a fresh office (see the log)");
    if (m_watchdogRunning) {
        CAbstractMMTimer::Stop();
        m_watchdogRunning = false;
    }
    // Nothing usable was captured: the capture file goes.
    DropShow(false);
    FinishThread(IsAborted() ? E_ABORT : E_FAIL);
    return false;
}

bool CConversionWithAnimations::RetryOnFreshOffice(const std::string& why)
{
    if (m_retried || IsAborted())
        return false;
    m_retried = true;
    LogTrace("\t%s: starting a fresh office and showing the presentation once more from its first slide", why);
    WarnUser(why + "; the show is started once more on a fresh office");
    BeforeShowDropped();
    DropShow(true);
    PostThreadMessage(WM_RETRY_SHOW, 0, 0);
    return true;
}

void CConversionWithAnimations::DropShow(bool endOffice)
{
    // What the dropped show still sends on its way here finds it ended.
    m_ended = true;
    m_captureStarted = false;
    m_pacer.reset();
    m_watchedCapturer = nullptr;
    m_capture.Shutdown();
    // The movies and sounds it noted and the office's sound it recorded go
    // with it: the next try notes them with a writer of its own.
    m_movies.reset();
    m_mediaWriter.reset();
    ::unlink(StrFormat("%sMediaHook.ini", m_params.WorkFolder).c_str());
    if (m_hookRecording) {
        m_hookRecording = false;
        if (FAILED(m_hook->EnableCapture(false)))
            LogTrace("\tError disabling sound capture");
        ClearFolder(m_hook->GetWorkFolder(), "*.wav");
    }
    if (m_notes)
        m_notes->ForgetShown();
    // An office that failed is ended first: closing the show must not wait
    // for it.
    if (endOffice)
        office::EndOffice("the show is started again on a fresh office");
    const std::string capture = m_captureWriter.GetFileName();
    ClosePreparation();
    if (!capture.empty())
        ::unlink(capture.c_str());
}

void CConversionWithAnimations::OnRetryShow()
{
    m_ended = false;
    m_stoodStill = false;
    m_position = 0;
    StartTry(false);
}

uint32_t CConversionWithAnimations::ReadShowLength()
{
    m_slideTimesMs.clear();
    m_slideTimeExact.clear();
    if (!m_pSession)
        return 0;
    double seconds = 0;
    bool waits = false;
    const int count = m_pSession->GetSlideCount();
    for (int k = 1; k <= count; ++k) {
        const float t = m_pSession->GetSlideTime(k);
        waits |= t <= 0;  // a slide that waits: no length to hold the show to
        m_slideTimesMs.push_back(t > 0 ? static_cast<uint32_t>(std::min(t * 1000.0, 4.0e9)) : 0);
        m_slideTimeExact.push_back(t > 0 && m_pSession->IsSlideTimeExact(k));
        seconds += std::max(t, 0.0f);
    }
    return waits ? 0 : static_cast<uint32_t>(std::min(seconds * 1000.0, 4.0e9));
}

void CConversionWithAnimations::DivideProgress()
{
    const CPPTInfo& presentation = *m_pPresentation;
    const CConversionSettings& s = presentation.Settings;
    std::vector<double> slideTimes;
    for (uint32_t ms : m_slideTimesMs)
        slideTimes.push_back(ms / 1000.0);
    ConversionWork work;
    work.videoSeconds = ShowSeconds(slideTimes, s.TransitionTime);
    work.slides = static_cast<int>(slideTimes.size());
    work.recorded = true;
    work.sound = !s.IgnorePptAudio || !s.MusicFiles.empty() || (s.TimingMode == 1 && s.RecordNarration);
    work.embed = presentation.HasVideos;
    // The capture, the sound, the movies and the final file, each as long as
    // it is expected to take; inside the capture, the show's start and then
    // every slide as long as it shows.
    SetStepShares(ConversionStepShares(work));
    if (IsProgressEnabled())
        PushSubrange();
    SetStepShares(SlideShowShares(slideTimes, s.TransitionTime));
}

HRESULT CConversionWithAnimations::StartShow()
{
    std::string officeFailure;
    HRESULT hr = E_FAIL;
    try {
        hr = PrepareAndOpenShow(officeFailure);
        if (FAILED(hr) && !officeFailure.empty() && !m_retried && !IsAborted()) {
            m_retried = true;
            LogTrace("\t%s: starting a fresh office and trying once more", officeFailure);
            DropShow(true);
            m_ended = false;
            officeFailure.clear();
            hr = OpenShowAgain(officeFailure);
        }
    } catch (const std::exception& e) {
        LogTrace("\tThe slide show's start failed: %s", e.what());
        officeFailure = e.what();
        hr = E_FAIL;
    }
    if (SUCCEEDED(hr))
        return hr;
    if (!officeFailure.empty())
        WarnUser("the slide show could not be started: " + officeFailure);
    if (m_watchdogRunning) {
        CAbstractMMTimer::Stop();
        m_watchdogRunning = false;
    }
    DropShow(false);
    return hr;
}

HRESULT CConversionWithAnimations::PrepareAndOpenShow(std::string& officeFailure)
{
    CPPTInfo& presentation = *m_pPresentation;
    if (!m_hook->LoadSoundHook())
        WarnSoundMissing(m_hook->GetLastError());
    if (FAILED(PrepareConversion(presentation)))
        return E_FAIL;
    m_mediaWriter = std::make_shared<CMediaHookWriter>(StrFormat("%sMediaHook.ini", m_params.WorkFolder));
    CollectMovies();
    CollectSounds();
    m_showLengthMs = ReadShowLength();
    DivideProgress();

    m_watchdogRunning = Start(kWatchdogPeriodMs, kWatchdogResolutionMs);

    BeginTask(TASK_CAPTURE | m_index);

    LogTrace("\tThe slides' times add up to %d ms", static_cast<int>(m_showLengthMs));
    // A show on the slide timings is watched for standing still; one that
    // waits for somebody (manual timings) is not.
    m_paced = m_showLengthMs > 0 && WatchesShowPace();
    return OpenShow(officeFailure);
}

HRESULT CConversionWithAnimations::OpenShowAgain(std::string& officeFailure)
{
    // The movies and sounds were collected from the presentation before (the
    // copies stay); the slides' times are the same.
    if (FAILED(PrepareConversion(*m_pPresentation)))
        return E_FAIL;
    m_mediaWriter = std::make_shared<CMediaHookWriter>(StrFormat("%sMediaHook.ini", m_params.WorkFolder));
    if (m_sounds)
        m_sounds->Restart(m_mediaWriter);
    return OpenShow(officeFailure);
}

HRESULT CConversionWithAnimations::OpenShow(std::string& officeFailure)
{
    const AVFileParams params = m_captureWriter.GetParams();
    std::string why;
    switch (RunShow(why)) {
    case ShowStart::Started:
        break;
    case ShowStart::Failed:
        return E_FAIL;
    case ShowStart::OfficeEnded:
        officeFailure = "the office ended as the slide show started" + (why.empty() ? std::string() : " (" + why + ")");
        return E_FAIL;
    }
    bool resized = ResizeSlideShow(*m_pSession, params.width, params.height);
    if (resized && GetPowerPointVersion(m_params.Services.officeFactory) <= 9)
        resized = ResizeSlideShow(*m_pSession, params.width, params.height);
    if (!resized) {
        LogTrace("Failed to resize PowerPoint window");
        return E_FAIL;
    }
    const platform::x11::Rect pane = m_pSession->GetPaneRect();
    m_showRect = MediaRect{pane.left, pane.top, pane.right, pane.bottom};
    CPptWindowPtr paneWindow = m_pSession->GetPaneWindow();
    std::shared_ptr<platform::CCaptureWindow> window = paneWindow ? GetCaptureWindow(*paneWindow) : nullptr;
    if (m_captureMethod < 0 && window)
        m_captureMethod = ChooseCaptureMethod(*window);
    if (FAILED(m_capture.Setup(&m_frameSink, window, m_params.FrameRate, std::max(m_captureMethod, 0)))) {
        LogTrace("Failed to initialize video capture module");
        return E_FAIL;
    }
    m_watchedCapturer = m_capture.capturer.get();
    PlaceMovies();
    return S_OK;
}

CConversionWithAnimations::ShowStart CConversionWithAnimations::RunShow(std::string& why)
{
    try {
        m_pSession->AppendBlankSlide();
        if (FAILED(m_hook->Mute(m_pPresentation->Settings.MuteWhileConversion != 0)))
            LogTrace("\tError muting sound");
        if (m_pSession->StartSlideShow())
            return ShowStart::Started;
        LogTrace("Error starting slideshow");
    } catch (const std::exception& e) {
        LogTrace("Error starting slideshow");
        LogTrace("\t%s", e.what());
        why = e.what();
    } catch (...) {
        LogTrace("Error starting slideshow");
        LogTrace("\tnot a standard exception");
    }
    CTaskManager tasks;
    return tasks.FindPowerPointModule() == 0 ? ShowStart::OfficeEnded : ShowStart::Failed;
}

void CConversionWithAnimations::CollectMovies()
{
    m_movieShapes.clear();
    m_soundShapes.clear();
    office::CAbstractPresentation* presentation = m_pSession->GetOfficePresentation();
    if (!presentation)
        return;
    try {
        m_pageSize = presentation->GetPageSize();
        const int count = m_pSession->GetSlideCount();
        for (int slide = 1; slide <= count; ++slide) {
            const std::vector<office::ShapeInfo> shapes = presentation->GetShapes(slide);
            for (size_t i = 0; i < shapes.size(); ++i) {
                office::ShapeInfo shape = shapes[i];
                if (!shape.isMedia || shape.mediaType == office::MediaType::Other)
                    continue;
                const bool movie = shape.mediaType == office::MediaType::Movie;
                // Sound shapes matter only where the office's sound is not
                // recorded and the deck's sounds are wanted.
                if (!movie && (RecordsOfficeSound() || m_pPresentation->Settings.IgnorePptAudio != 0))
                    continue;
                if (shape.mediaFile.empty()) {
                    LogTrace("\tThe %s on slide %d has no file to %s", movie ? "movie" : "sound", slide,
                             movie ? "paste from" : "play from");
                    if (!movie)
                        WarnUser(StrFormat("the sound on slide %d cannot be read: it is not in the video", slide));
                    continue;
                }
                // The office's copy of embedded media goes with the
                // document: the stages after the capture read our own copy.
                const std::string extension = std::filesystem::path(shape.mediaFile).extension().string();
                const std::string copy = StrFormat("%s%s%d_%d%s", m_params.WorkFolder, movie ? "movie" : "sound", slide,
                                                   static_cast<int>(i), extension);
                std::error_code ec;
                std::filesystem::copy_file(shape.mediaFile, copy, std::filesystem::copy_options::overwrite_existing,
                                           ec);
                if (ec) {
                    LogTrace("\tThe %s '%s' on slide %d could not be copied: %s", movie ? "movie" : "sound",
                             shape.mediaFile, slide, ec.message());
                    if (!movie)
                        WarnUser(StrFormat("the sound on slide %d cannot be read: it is not in the video", slide));
                    continue;
                }
                shape.mediaFile = copy;
                if (movie)
                    m_movieShapes.emplace_back(slide, shape);
                // The movie stage pastes a movie's pictures; its sound is the
                // office's, recorded with the rest, or placed like a sound
                // shape's where nothing is recorded (CollectSounds).
                if (!movie || (!RecordsOfficeSound() && m_pPresentation->Settings.IgnorePptAudio == 0))
                    m_soundShapes.push_back(SoundShape{slide, static_cast<int>(i), shape});
            }
        }
    } catch (const std::exception& e) {
        LogTrace("\tThe movies of the presentation could not be read: %s", e.what());
        m_movieShapes.clear();
    } catch (...) {
        LogTrace("\tThe movies of the presentation could not be read: not a standard exception");
        m_movieShapes.clear();
    }
}

void CConversionWithAnimations::CollectSounds()
{
    m_sounds.reset();
    if (RecordsOfficeSound() || m_pPresentation->Settings.IgnorePptAudio != 0)
        return;
    office::CAbstractPresentation* presentation = m_pSession->GetOfficePresentation();
    if (!presentation)
        return;
    auto sounds = std::make_unique<CShowSounds>(m_mediaWriter);
    // Each sound is made readable once, however often the deck plays it.
    std::map<std::string, std::string> files;
    auto fileOf = [&](const std::string& url, int slide) {
        if (const auto found = files.find(url); found != files.end())
            return found->second;
        std::string file;
        try {
            file = presentation->SoundFile(url, m_params.WorkFolder);
        } catch (const std::exception& e) {
            LogTrace("\tThe sound '%s' could not be made readable: %s", url, e.what());
        }
        // A file the sound stage cannot read is as good as none.
        if (!file.empty() && GetMediaFileDuration(file, false) <= 0) {
            LogTrace("\tThe sound file '%s' has no sound that can be read", file);
            file.clear();
        }
        if (file.empty())
            WarnUser(StrFormat("the sound '%s' on slide %d cannot be read: it is not in the video",
                               std::filesystem::path(url).filename().string(), slide));
        files.emplace(url, file);
        return file;
    };
    try {
        const int count = m_pSession->GetSlideCount();
        for (int slide = 1; slide <= count; ++slide) {
            const office::SlideSounds slideSounds = presentation->GetSlideSounds(slide);
            if (!slideSounds.transition.empty() || slideSounds.stopsSound) {
                const std::string file =
                    slideSounds.transition.empty() ? std::string() : fileOf(slideSounds.transition, slide);
                LogTrace("\tSlide %d's transition %s%s%s", slide,
                         slideSounds.transition.empty() ? "stops the sound playing" : "plays ",
                         slideSounds.transition.empty() ? std::string() : file,
                         slideSounds.transitionLoops ? ", looping" : "");
                sounds->SetTransition(slide, file, slideSounds.transitionLoops, true);
            }
            for (const std::string& url : slideSounds.effects) {
                const std::string file = fileOf(url, slide);
                LogTrace("\tAn effect on slide %d plays %s", slide, file.empty() ? url : file);
                sounds->SetEffectFile(url, file);
            }
        }
    } catch (const std::exception& e) {
        LogTrace("\tThe sounds of the presentation could not be read: %s", e.what());
        WarnSoundMissing("they could not be read from the presentation");
        return;
    }
    for (const SoundShape& s : m_soundShapes) {
        if (GetMediaFileDuration(s.shape.mediaFile, false) <= 0) {
            // A movie without sound has nothing to place.
            if (s.shape.mediaType == office::MediaType::Movie)
                continue;
            LogTrace("\tThe sound on slide %d (shape %d) has no sound that can be read: %s", s.slide, s.index,
                     s.shape.mediaFile);
            WarnUser(StrFormat("the sound on slide %d cannot be read: it is not in the video", s.slide));
            continue;
        }
        LogTrace("\tSound on slide %d (shape %d)%s: %s", s.slide, s.index, s.shape.loop ? ", looping" : "",
                 s.shape.mediaFile);
        sounds->AddShapeSound(s.slide, s.index, s.shape.mediaFile, s.shape.loop);
    }
    if (!sounds->IsEmpty())
        m_sounds = std::move(sounds);
}

void CConversionWithAnimations::OnSlideShowSound()
{
    if (!m_pSession)
        return;
    const std::vector<CPresentation::SoundEvent> events = m_pSession->TakeSoundEvents();
    if (!m_sounds || m_ended || !m_captureStarted.load())
        return;
    for (const CPresentation::SoundEvent& event : events) {
        if (event.shape < 0) {
            m_sounds->OnEffectSound(event.url, event.started, ShowTick());
            continue;
        }
        if (!m_sounds->OnMediaCommand(event.shape, event.command, ShowTick()))
            continue;  // a movie, or a shape of no sound
        if (event.command == office::MediaCommand::TogglePause)
            LogTrace("\tAn effect pauses or resumes the sound of shape %d: placed as stopped or started again",
                     event.shape);
        else if (event.command == office::MediaCommand::Play && event.fromMs > 0)
            LogTrace("\tAn effect plays the sound of shape %d from %.0f ms: placed from its beginning", event.shape,
                     event.fromMs);
    }
}

void CConversionWithAnimations::PlaceMovies()
{
    m_movies.reset();
    if (m_movieShapes.empty())
        return;
    m_movies = std::make_unique<CShowMovies>(m_mediaWriter);
    for (const auto& [slide, shape] : m_movieShapes) {
        const MediaRect rect = MapShapeToPane(shape, m_pageSize, m_showRect);
        LogTrace("\tMovie on slide %d at %d,%d-%d,%d%s: %s", slide, rect.left, rect.top, rect.right, rect.bottom,
                 shape.loop ? ", looping" : "", shape.mediaFile);
        m_movies->AddMovie(slide, shape.mediaFile, rect, shape.loop);
    }
}

int32_t CConversionWithAnimations::ChooseCaptureMethod(platform::CCaptureWindow& window) const
{
    if (m_params.CaptureMethod == platform::kCaptureBlit || m_params.CaptureMethod == platform::kCapturePrint)
        return m_params.CaptureMethod;
    // Without a compositing manager the pane is read from its own redirected
    // pixmap ("Print"), which nothing on the screen can cover; with one, the
    // screen already holds what the pane shows ("Blit").
    return IsDesktopCompositionEnabled(window) ? platform::kCaptureBlit : platform::kCapturePrint;
}

uint32_t CConversionWithAnimations::ShowTick() const
{
    return platform::GetTickCount();
}

bool CConversionWithAnimations::StartFrames(int64_t startCounter)
{
    // The video counts from the same moment as the sound: the time the restart
    // took is filled with the first picture, so picture and sound stay together.
    if (m_capture.setUp && !m_capture.capturing)
        m_capture.StartCapture(startCounter);
    return m_capture.capturing;
}

void CConversionWithAnimations::BeginCapture()
{
    PumpMessages();
    BeforeShowRestart();
    if (m_ended)
        return;
    // A show captured in real time on its own timings: the video starts with
    // the show's first drawn picture, not with the black of a window the
    // office has not painted yet. Not where a person presents: the show is
    // theirs from the moment they start it, and a restart after a wait would
    // take back the steps they made meanwhile.
    if (WatchesShowPace() && m_showLengthMs > 0 && m_capture.setUp) {
        if (const std::optional<uint32_t> waited = m_capture.WaitForDrawnPicture(kFirstPictureWaitMs))
            LogTrace("\tThe show's first picture was there after %d ms", static_cast<int>(*waited));
        else
            LogTrace("\tThe show showed nothing but black for %d ms: the capture starts all the same",
                     static_cast<int>(kFirstPictureWaitMs));
    }
    // The start tick is read before the recording starts: the hook names its
    // recording by the tick at which it really starts, and the sound stage
    // keeps only recordings that start inside the capture's window.
    m_startTick = ShowTick();
    const int64_t startCounter = platform::QueryPerformanceCounter();
    if (RecordsOfficeSound()) {
        m_hookRecording = true;
        if (FAILED(m_hook->EnableCapture(m_pPresentation->Settings.IgnorePptAudio == 0))) {
            LogTrace("\tError enabling sound capture");
            WarnSoundMissing(m_hook->GetLastError());
        }
    }
    // The capture's own clock moves the show on from slides whose length it
    // knows, on a show that runs on its timings; pages in their order only
    // (not a named show). In real time a pacer thread says when; a rendered
    // show looks at the due tick at every frame.
    m_pacing = false;
    if (m_showLengthMs > 0) {
        try {
            office::CAbstractPresentation* presentation = m_pSession->GetOfficePresentation();
            CallShow([&] {
                m_pagesInOrder =
                    presentation && presentation->GetShowSettings().rangeType != office::RangeType::NamedShow;
            });
        } catch (const std::exception& e) {
            LogTrace("\tThe show's settings could not be read: %s", e.what());
            m_pagesInOrder = false;
        }
        m_pacing = m_pagesInOrder;
        if (m_pacing && WatchesShowPace() && !m_pacer)
            m_pacer = std::make_unique<CSlidePacer>(
                [this](int slide) { PostThreadMessage(WM_SLIDE_DUE, static_cast<uintptr_t>(slide), 0); });
    }
    m_pacedSlide = 0;
    m_pacedDueTick = 0;
    CallShow([&] { m_pSession->RestartSlideShow(); });
    m_restartTime = static_cast<int32_t>(ShowTick() - m_startTick);
    // The first slide's time counts from the capture's start, the time its
    // restart takes included: the video holds each slide as long as its time.
    PaceSlide(std::max(m_pSession->GetCurrentShowPosition(), 1), m_startTick);
    const bool framesCome = StartFrames(startCounter);
    NoteShowEvent(true);
    m_captureStarted = framesCome;
    if (m_movies)
        m_movies->OnSlide(m_pSession->GetCurrentShowPosition(), m_startTick);
    if (m_sounds)
        m_sounds->OnSlide(m_pSession->GetCurrentShowPosition(), m_startTick);
    NoteSlideShown(std::max(m_pSession->GetCurrentShowPosition(), 1), 0);
    LogTrace("Difference is %d ms, Start tick is %d", m_restartTime, static_cast<int32_t>(m_startTick));
}

void CConversionWithAnimations::WarnSoundMissing(const std::string& reason)
{
    // Only where the user wants the deck's sounds, and once per conversion.
    if (m_soundWarned || m_pPresentation->Settings.IgnorePptAudio != 0)
        return;
    m_soundWarned = true;
    WarnUser("the presentation's own sounds are not in the video: " +
             (reason.empty() ? std::string("the sound hook did not start") : reason));
}

void CConversionWithAnimations::NoteShowEvent(bool newSlide)
{
    const uint32_t now = std::max<uint32_t>(platform::GetTickCount(), 1);
    if (newSlide) {
        const int position = m_pSession ? m_pSession->GetCurrentShowPosition() : 0;
        m_slideTimeMs = position >= 1 && static_cast<size_t>(position) <= m_slideTimesMs.size()
                            ? m_slideTimesMs[static_cast<size_t>(position) - 1]
                            : 0;
        m_slideStartTick = now;
    }
    m_lastEventTick = now;
    m_stepTick = 0;
}

bool CConversionWithAnimations::IsShowStandingStill(uint32_t now, bool& unanswered) const
{
    unanswered = false;
    const uint32_t start = m_slideStartTick.load();
    if (!m_paced.load() || !m_captureStarted.load() || start == 0)
        return false;
    const CWndCapturer* capturer = m_watchedCapturer.load();
    const uint32_t changed = capturer ? capturer->GetLastChangeTick() : 0;
    if (const uint32_t step = m_stepTick.load(); step != 0) {
        // A new picture since the step answers it as well as an event.
        if (Later(changed, step) != step)
            return false;
        // A step may end the slide's effects, after which the office still
        // waits for the rest of the slide's time.
        unanswered = true;
        return Since(now, step) > m_slideTimeMs.load() + kStepAnswerMs;
    }
    const uint32_t time = m_slideTimeMs.load();
    const uint32_t progress = Later(Later(start, m_lastEventTick.load()), changed);
    return Since(now, progress) > time + kStandStillMarginMs || Since(now, start) > time + GetOverrunLimitMs(time);
}

void CConversionWithAnimations::OnTimer()
{
    const CWndCapturer* capturer = m_watchedCapturer.load();
    if (IsAborted() || (capturer && capturer->GetState() == CAPTURER_FAILED)) {
        CAbstractMMTimer::Stop();
        PostThreadMessage(WM_CAPTURE_FAILED, 0, 0);
        return;
    }
    bool unanswered = false;
    if (!m_standStillPosted.load() && IsShowStandingStill(platform::GetTickCount(), unanswered)) {
        m_standStillPosted = true;
        PostThreadMessage(WM_SHOW_STANDS_STILL, unanswered ? 1 : 0, 0);
    }
    // About once a second the bar moves on within the slide shown.
    if (m_captureStarted.load() && ++m_watchdogTicks % kProgressTicks == 0)
        PostThreadMessage(WM_CAPTURE_PROGRESS, 0, 0);
}

bool CConversionWithAnimations::OnThreadMessage(const platform::Message& msg)
{
    switch (msg.message) {
    case WM_SLIDESHOW_NEXT_SLIDE:
        OnSlideShowNextSlide();
        return true;
    case WM_SLIDESHOW_NEXT_BUILD:
        OnSlideShowNextBuild();
        return true;
    case WM_SLIDESHOW_SOUND:
        OnSlideShowSound();
        return true;
    case WM_CAPTURE_FAILED:
        OnCaptureFailed();
        return true;
    case WM_SHOW_STANDS_STILL:
        OnShowStandsStill(msg.wParam != 0);
        return true;
    case WM_CAPTURE_PROGRESS:
        OnCaptureProgress();
        return true;
    case WM_SLIDE_DUE:
        OnSlideDue(static_cast<int>(msg.wParam));
        return true;
    case WM_RETRY_SHOW:
        OnRetryShow();
        return true;
    default:
        return CSingleConversion::OnThreadMessage(msg);
    }
}

void CConversionWithAnimations::OnSlideShowNextSlide()
{
    if (m_ended || !m_pSession)
        return;
    const int position = m_pSession->GetCurrentShowPosition();
    const int last = m_pSession->GetLastSlide();
    LogTrace("OnSlideShowNextSlide %d/%d", position, last);
    if (m_captureStarted.load())
        NoteShowEvent(true);
    // Movies count from the capture's start (the show's own first event comes
    // before it and is replaced by the restart).
    if (m_movies && m_captureStarted.load())
        m_movies->OnSlide(position, ShowTick());
    if (m_sounds && m_captureStarted.load())
        m_sounds->OnSlide(position, ShowTick());
    if (m_captureStarted.load() && position < last)
        NoteSlideShown(position, static_cast<int64_t>(ShowTick() - m_startTick));
    if (m_captureStarted.load() && position < last)
        PaceSlide(position, ShowTick());
    if (position >= last) {
        EndCapture();
        return;
    }
    m_position = std::max(position, 0);
    if (IsProgressEnabled())
        SetStep(static_cast<uint32_t>(m_position));
    SetText("Converting slide %d of %d", position, m_pSession->GetSlideCount());
}

void CConversionWithAnimations::PaceSlide(int position, uint32_t tick)
{
    if (!m_pacing || position == m_pacedSlide)
        return;  // the same slide again: the restart's event
    // A slide the capture moved the show to on time starts at its due tick:
    // the office's delay in showing it does not add up from slide to slide.
    constexpr uint32_t kOnTimeMs = 500;
    uint32_t start = tick;
    if (m_pacedDueTick != 0 && position == m_pacedSlide + 1 && Since(tick, m_pacedDueTick) < kOnTimeMs)
        start = m_pacedDueTick;
    m_pacedSlide = position;
    m_pacedDueTick = 0;
    const size_t k = static_cast<size_t>(position) - 1;
    if (position < 1 || k >= m_slideTimesMs.size() || !m_slideTimeExact[k]) {
        if (m_pacer)
            m_pacer->Cancel();
        return;
    }
    m_pacedDueTick = std::max<uint32_t>(start + m_slideTimesMs[k], 1);
    if (m_pacer)
        m_pacer->Schedule(position, m_pacedDueTick);
}

void CConversionWithAnimations::OnSlideDue(int slide)
{
    if (m_ended || !m_pSession || slide != m_pacedSlide)
        return;
    // The office may have moved on by itself already.
    const int position = m_pSession->GetCurrentShowPosition();
    if (position != slide || slide >= m_pSession->GetLastSlide())
        return;
    const uint32_t late = Since(ShowTick(), m_pacedDueTick);
    if (late > kWatchdogPeriodMs)
        LogTrace("\tSlide %d ended %d ms after its time", slide, static_cast<int>(late));
    try {
        if (office::CAbstractSlideShowView* view = m_pSession->GetSlideShowView())
            CallShow([&] { view->GotoSlide(slide + 1, false); });
    } catch (const std::exception& e) {
        LogTrace("\tThe show could not be moved on to slide %d: %s", slide + 1, e.what());
    }
}

void CConversionWithAnimations::OnSlideShowNextBuild()
{
    if (!m_ended && m_captureStarted.load())
        NoteShowEvent(false);
}

void CConversionWithAnimations::OnShowStandsStill(bool stepUnanswered)
{
    m_standStillPosted = false;
    if (m_ended || !m_pSession)
        return;
    const uint32_t now = platform::GetTickCount();
    const int position = m_pSession->GetCurrentShowPosition();
    const uint32_t onSlide = Since(now, m_slideStartTick.load());
    const uint32_t time = m_slideTimeMs.load();
    if (!stepUnanswered) {
        LogTrace("The show stands still on slide %d (%d ms on it, its time %d ms): advancing it one step", position,
                 static_cast<int>(onSlide), static_cast<int>(time));
        m_stepTick = std::max<uint32_t>(now, 1);
        try {
            if (office::CAbstractSlideShowView* view = m_pSession->GetSlideShowView())
                view->Next();
        } catch (const std::exception& e) {
            LogTrace("\t%s", e.what());
        }
        return;
    }
    // The deck's last slide comes just before the appended blank one.
    if (position >= m_pSession->GetLastSlide() - 1 && onSlide >= time) {
        LogTrace("The show stands still on its last slide %d after its time: the whole show has been recorded, the "
                 "capture ends here",
                 position);
        EndCapture();
        return;
    }
    LogTrace("The show stands still on slide %d and did not answer a step forward: the capture ends", position);
    WarnUser(StrFormat("the slide show stood still on slide %d and did not go on when it was advanced", position));
    m_stoodStill = true;
    EndCapture();
}

void CConversionWithAnimations::OnCaptureProgress()
{
    // The bar moves on through a slide as long as it shows, and waits near
    // its end for the next slide when the show takes longer.
    if (m_ended || m_position < 1 || static_cast<size_t>(m_position) > m_slideTimesMs.size() ||
        !IsProgressEnabled())
        return;
    const uint32_t ms = m_slideTimesMs[static_cast<size_t>(m_position - 1)];
    const double slide = ms > 0 ? ms / 1000.0 : m_pPresentation->Settings.TransitionTime;
    const double shown = Since(platform::GetTickCount(), m_slideStartTick.load()) / 1000.0;
    if (slide > 0)
        SetStep(static_cast<uint32_t>(m_position), std::min(shown / slide, 0.95));
}

void CConversionWithAnimations::OnCaptureFailed()
{
    if (m_ended)
        return;
    if (IsAborted()) {
        EndCapture();
        return;
    }
    if (m_capture.GetState() != CAPTURER_FAILED)
        return;
    LogTrace("Error capturing");
    CTaskManager tasks;
    if (tasks.FindPowerPointModule() == 0)
        LogTrace("POWERPNT.EXE not found");
    EndCapture();
}

void CConversionWithAnimations::EndCapture()
{
    if (m_ended)
        return;
    m_ended = true;
    m_endTick = ShowTick();
    m_pacer.reset();
    if (m_watchdogRunning) {
        CAbstractMMTimer::Stop();
        m_watchdogRunning = false;
    }
    const bool failed = m_capture.GetState() == CAPTURER_FAILED || m_stoodStill;
    // A rendered show's frames are not the capturer's: it logs its own.
    if (m_capture.capturer && m_capture.capturing)
        LogTrace("\t%d frames captured in %d ms", static_cast<int>(m_capture.capturer->GetFrameCount()),
                 static_cast<int32_t>(m_endTick - m_startTick));
    if (m_movies)
        m_movies->End(m_endTick);
    if (m_sounds)
        m_sounds->End(m_endTick);
    m_watchedCapturer = nullptr;
    m_capture.Shutdown();
    // What the video lacks matters only when there is a video; the losses are
    // logged either way.
    const std::vector<std::string> losses = DescribeCaptureLosses(m_capture.losses);
    for (const std::string& loss : losses) {
        if (IsAborted() || failed)
            LogTrace("\t%s", loss);
        else
            WarnUser(loss);
    }
    ClosePreparation();
    // The recordings are complete once the hook is freed.
    if (m_hook->IsLoaded() && FAILED(m_hook->FreeDll()) && m_pPresentation->Settings.IgnorePptAudio == 0)
        WarnUser("the presentation's own sounds may be cut short in the video: " + m_hook->GetLastError());
    if (IsProgressEnabled())
        PopSubrange();
    HRESULT hr;
    if (IsAborted())
        hr = E_ABORT;
    else if (failed)
        hr = E_FAIL;
    else
        hr = FinishConversion();
    FinishThread(hr);
}
