// The rendered slide show (see RenderedConversion.h).
#include "engine/RenderedConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "VelmoraLib/include/PowerPointWindows.h"
#include "VelmoraLib/include/TaskManager.h"
#include "engine/OfficeClock.h"
#include "office/Office.h"
#include "platform/MessagePump.h"
#include "platform/StrFormat.h"
#include "platform/Ticks.h"
#include "vclock/ClockProtocol.h"
#include "vclock/VirtualClock.h"

namespace {

// The office's program, the only process the clock library acts in.
constexpr char kOfficeProgram[] = "soffice.bin";
constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSecond = 1000000000;
// ShowTick() at frame 0: ticks start there, so that none is 0 ("never" to the
// stages after the capture).
constexpr int64_t kFirstTick = 1000;
// How much of its own time the show may take to draw its first picture.
constexpr int64_t kFirstPictureWaitNs = 3 * kNsPerSecond;
// How far the clock leaps before the show's restart: longer than the periods
// of the office's timers that run while a show is up.
constexpr int64_t kRestartLeapNs = 3 * kNsPerSecond;
// The slide-show view's state for a paused show.
constexpr int kShowPaused = 2;

bool SamePicture(const platform::Bitmap& a, const platform::Bitmap& b)
{
    return a.width == b.width && a.height == b.height && a.stride == b.stride && a.pixels.size() == b.pixels.size() &&
           std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size()) == 0;
}

} // namespace

CRenderedConversion::CRenderedConversion(const ConversionParams& params, int index)
    : CConversionWithAnimations(params, index)
{
}

CRenderedConversion::~CRenderedConversion()
{
    // An office left on a driven clock would stand still for the next user.
    if (m_clock)
        m_clock->FreeRun();
}

bool CRenderedConversion::Convert()
{
    std::string error;
    m_clock = GetOfficeClock(error);
    if (!m_clock) {
        LogTrace("\tThe virtual clock could not be made: %s", error);
        WarnUser("the slide show cannot be rendered: " + error);
        FinishThread(E_FAIL);
        return false;
    }
    // Whatever an earlier conversion left, the office starts and loads on a
    // clock that runs with the wall.
    m_clock->FreeRun();
    if (m_params.Services.officeEnvironment) {
        const std::string library =
            m_params.Services.clockLibrary.empty() ? FindClockLibrary() : m_params.Services.clockLibrary;
        std::vector<std::string> environment = m_clock->Environment(library, kOfficeProgram);
        // The office's graphics watchdog counts quarter seconds with timed
        // waits against the real-time clock, which the office reads from the
        // show's clock: while the show's time is behind the wall's those waits
        // end at once, the watchdog takes an OpenGL transition that spans a
        // few of them for a hung one, and aborts the office.
        environment.emplace_back("SAL_DISABLE_WATCHDOG=1");
        m_params.Services.officeEnvironment(environment);
    }
    return CConversionWithAnimations::Convert();
}

int64_t CRenderedConversion::FrameTime(int64_t k) const
{
    return m_origin + static_cast<int64_t>(std::llround(static_cast<double>(k) * 1e9 / m_frameRate));
}

uint32_t CRenderedConversion::ShowTick() const
{
    // The video's own time: where the next frame stands.
    return static_cast<uint32_t>(kFirstTick + (FrameTime(m_frame) - m_origin) / kNsPerMs);
}

void CRenderedConversion::BeforeShowRestart()
{
    const double rate = m_params.FrameRate;
    m_frameRate = rate > 0 ? rate : 25;
    m_clock->Drive();
    // The office's timers were started while its clock ran with the wall, at
    // times that differ from run to run, and each of them shifts the others
    // (the event loop looks at its timers one at a time). The show is paused
    // and the clock leaps ahead in one step: every timer due within the leap
    // fires at its end and starts again from there, the same in every run;
    // the paused show does not move meanwhile (the restart resumes it).
    try {
        if (office::CAbstractSlideShowView* view = m_pSession ? m_pSession->GetSlideShowView() : nullptr)
            CallShow([&] { view->SetState(kShowPaused); });
    } catch (const std::exception& e) {
        LogTrace("\tThe show could not be paused before its restart: %s", e.what());
    }
    // After the leap the office runs a second as it comes (what it draws
    // after the restart is not held up by timers due at the leap's end). The
    // show restarts on a whole second of the office's clocks (their values at
    // the clock's start are whole seconds too): the office counts its timers
    // in milliseconds, so a start between two would move them.
    const int64_t leap = (m_clock->Now() + kRestartLeapNs) / kNsPerSecond * kNsPerSecond;
    m_clock->AdvanceTo(leap);
    int64_t whole = leap + kNsPerSecond;
    int64_t due = 0;
    if (!BringOfficeTo(whole, due)) {
        LogTrace("\tThe office did not come to rest before the show's restart");
        return;
    }
    // The video begins with the show's first drawn picture, not with the
    // black of a pane the office has not painted yet: until it is there the
    // office's time goes on, a second at a time, and the video's does not.
    const int64_t from = whole;
    while (!ShowsDrawnPicture()) {
        if (whole - from >= kFirstPictureWaitNs) {
            LogTrace("\tThe show showed nothing but black for %I64d ms of its time: the rendering starts all the same",
                     (whole - from) / kNsPerMs);
            break;
        }
        whole += kNsPerSecond;
        if (!BringOfficeTo(whole, due))
            return;
    }
    if (whole > from)
        LogTrace("\tThe show's first picture was there %I64d ms of its time later", (whole - from) / kNsPerMs);
    m_origin = m_clock->Now();
    m_slideStart = m_origin;
    m_lastProgress = m_origin;
    m_frame = 0;
    m_drivenSlide = 0;
    LogTrace("\tRendering the show at %.3f frames per second on the office's virtual clock from %I64d ns",
             m_frameRate, m_origin);
}

bool CRenderedConversion::ShowsDrawnPicture()
{
    BitmapPtr picture = m_capture.capturer ? m_capture.capturer->GrabFrame() : nullptr;
    return !picture || IsDrawnPicture(*picture);
}

bool CRenderedConversion::StartFrames(int64_t /*startCounter*/)
{
    m_realStart = platform::QueryPerformanceCounter();
    PostThreadMessage(WM_RENDER_FRAME, 0, 0);
    return true;
}

bool CRenderedConversion::OnThreadMessage(const platform::Message& msg)
{
    // A call into the office that fails while the show is rendered (one that
    // ran out of time ended the office) fails the show as a hang does.
    try {
        switch (msg.message) {
        case WM_RENDER_FRAME:
            RenderStep();
            return true;
        case WM_SLIDESHOW_NEXT_SLIDE:
            m_slideStart = FrameTime(m_frame);
            LogTrace("\tA slide began at %.3f s of the show (frame %I64d)",
                     static_cast<double>(m_clock->Now() - m_origin) / 1e9, m_frame);
            NoteProgress();
            break;
        case WM_SLIDESHOW_NEXT_BUILD:
            NoteProgress();
            break;
        default:
            break;
        }
        return CConversionWithAnimations::OnThreadMessage(msg);
    } catch (const std::exception& e) {
        LogTrace("\tA call into the office failed while the show was rendered: %s", e.what());
        if (CTaskManager().FindPowerPointModule() == 0)
            OfficeFailed(StrFormat("the office failed while the show was rendered (at %.3f s of the show): %s",
                                   static_cast<double>(FrameTime(m_frame) - m_origin) / 1e9, e.what()));
        else
            Fail(std::string("the slide show failed: ") + e.what());
        return true;
    }
}

int CRenderedConversion::SettleTimeoutMs()
{
    return office::GetCallTimeouts().call;
}

void CRenderedConversion::OfficeFailed(const std::string& why)
{
    if (m_ended)
        return;
    if (!RetryOnFreshOffice(why))
        Fail(HasRetried() ? why + " (on a fresh office too)" : why);
}

void CRenderedConversion::BeforeShowDropped()
{
    // The fresh office starts and loads on a clock that runs with the wall;
    // the frames start again from the first.
    m_clock->FreeRun();
    LogTrace("\t%I64d frames rendered before the show was dropped", m_frame);
    m_frame = 0;
    m_grabbed = 0;
    m_lastPicture.reset();
    m_stepAt = -1;
    m_realStart = 0;
}

bool CRenderedConversion::Rest(int64_t& next)
{
    // The office is at rest once it waits with nothing to do and an X round
    // trip brought it no event: what its drawing made the server send back
    // is handled at the instant it belongs to, not when it happens to arrive.
    for (int round = 0; round < kQuietRounds; ++round) {
        const uint64_t wakes = m_clock->Wakes();
        const vclock::CVirtualClock::Settled settled = m_clock->Settle(SettleTimeoutMs(), next);
        ++m_settles;
        if (settled == vclock::CVirtualClock::Settled::NoOffice) {
            // An office that had said hello and is gone ended during the show;
            // one that never did runs without the clock library (and a fresh
            // one would not either).
            if (m_clock->OfficePid() > 0)
                OfficeFailed(StrFormat("the office ended while the show was rendered (at %.3f s of the show)",
                                       static_cast<double>(m_clock->Now() - m_origin) / 1e9));
            else
                Fail("the office does not run on the virtual clock (its clock library did not load)");
            return false;
        }
        if (settled != vclock::CVirtualClock::Settled::Idle) {
            // An office that hangs would hang every call that closes the
            // show as well: it ends now, and the next use starts a fresh one.
            office::EndOffice("it did not come to rest on the virtual clock");
            OfficeFailed(StrFormat("the office did not come to rest within %d s at %.3f s of the show",
                                   SettleTimeoutMs() / 1000, static_cast<double>(m_clock->Now() - m_origin) / 1e9));
            return false;
        }
        if (round > 0 && m_clock->Wakes() == wakes)
            return true;
        // A request with a reply on the display's connection: the server has
        // dealt with what came before it.
        if (m_capture.capturer && m_capture.capturer->GetSettings().window)
            m_capture.capturer->GetSettings().window->GetClientSize();
    }
    return true;
}

bool CRenderedConversion::BringOfficeTo(int64_t t, int64_t& due)
{
    for (;;) {
        if (IsAborted()) {
            EndCapture();
            return false;
        }
        int64_t next = 0;
        if (!Rest(next))
            return false;
        if (next > t) {
            if (m_clock->Now() < t) {
                m_clock->AdvanceTo(t);
                continue;
            }
            due = next;
            return true;
        }
        // A timer due on the way: it fires at its own instant.
        m_clock->AdvanceTo(next);
    }
}

void CRenderedConversion::RenderStep()
{
    if (m_ended)
        return;
    if (IsAborted()) {
        EndCapture();
        return;
    }
    const int64_t t = FrameTime(m_frame);
    int64_t due = 0;
    // A slide whose end the capture drives is moved on at its exact instant,
    // as the recorded show is, not whenever the office notices its time is up.
    // The office may move on by itself at that instant (its own timer for
    // the slide's time comes due then too).
    const int64_t slideEnd = PacedSlideEnd();
    if (slideEnd >= 0 && slideEnd <= t) {
        const int slide = PacedSlide();
        if (!BringOfficeTo(slideEnd, due))
            return;
        PumpMessages();
        if (m_ended)
            return;
        if (PacedSlide() == slide) {
            m_drivenSlide = slide;
            LogTrace("\tSlide %d ends at %.3f s of the show", slide, static_cast<double>(slideEnd - m_origin) / 1e9);
            OnSlideDue(slide);
        }
    }
    if (!BringOfficeTo(t, due))
        return;
    // The show's events on the way here belong to this frame.
    PumpMessages();
    if (m_ended)
        return;
    BitmapPtr picture = m_capture.capturer ? m_capture.capturer->GrabFrame() : nullptr;
    if (!picture) {
        Fail("the show's picture could not be grabbed");
        return;
    }
    const bool changed = !m_lastPicture || !SamePicture(*picture, *m_lastPicture);
    if (changed) {
        m_captureWriter.PutBitmap(*picture);
        m_lastPicture = picture;
        NoteProgress();
    }
    if (!m_captureWriter.EncodePicture()) {
        Fail("the video file could not be written");
        return;
    }
    ++m_frame;
    ++m_grabbed;
    // Nothing happens in the office before its next timer: the frames until
    // then show this picture; as far as the show may stand still, when
    // nothing is due at all.
    int64_t until = std::min(due, StandStillDeadline());
    if (const int64_t end = PacedSlideEnd(); end >= 0)
        until = std::min(until, end);
    for (int64_t n = 0; n < kMaxRepeatsPerStep && FrameTime(m_frame) < until; ++n) {
        if (!m_captureWriter.EncodePicture()) {
            Fail("the video file could not be written");
            return;
        }
        ++m_frame;
    }
    CheckStandStill();
    if (!m_ended) {
        if (IsProgressEnabled() && m_position >= 1) {
            const uint32_t time = CurrentSlideTimeMs();
            const double shown = static_cast<double>(FrameTime(m_frame) - m_slideStart) / 1e6;
            if (time > 0)
                SetStep(static_cast<uint32_t>(m_position), std::min(shown / time, 0.95));
        }
        PostThreadMessage(WM_RENDER_FRAME, 0, 0);
    }
}

void CRenderedConversion::CallShow(const std::function<void()>& call)
{
    // The office serves the call once its show is between two frames; while
    // it draws one, it holds the lock the call needs, also while it waits for
    // the frame's instant: the clock goes on to it.
    if (m_clock) {
        const int64_t before = m_clock->Now();
        m_clock->ServeDuring(call, kServeAheadNs);
        if (m_clock->Now() != before)
            LogTrace("\tThe office served the call after %.3f ms of the show's time",
                     static_cast<double>(m_clock->Now() - before) / 1e6);
    } else
        call();
}

int64_t CRenderedConversion::PacedSlideEnd() const
{
    const int slide = PacedSlide();
    if (slide == 0 || slide == m_drivenSlide)
        return -1;
    return m_origin + (static_cast<int64_t>(PacedDueTick()) - kFirstTick) * kNsPerMs;
}

void CRenderedConversion::NoteProgress()
{
    m_lastProgress = FrameTime(m_frame);
    m_stepAt = -1;
}

int64_t CRenderedConversion::StandStillDeadline() const
{
    const int64_t time = static_cast<int64_t>(CurrentSlideTimeMs()) * kNsPerMs;
    if (m_stepAt >= 0)
        return m_stepAt + time + static_cast<int64_t>(kStepAnswerMs) * kNsPerMs;
    return std::min(m_lastProgress + time + static_cast<int64_t>(kStandStillMarginMs) * kNsPerMs,
                    m_slideStart + time + static_cast<int64_t>(GetOverrunLimitMs(CurrentSlideTimeMs())) * kNsPerMs);
}

void CRenderedConversion::CheckStandStill()
{
    // The rules of the recorded show's watchdog, on the video's own time: no
    // event and no new picture for the slide's time and a margin, or a slide
    // far longer than its time, and the show is advanced one step; a step
    // that brings nothing ends it.
    if (m_ended || !m_pSession || FrameTime(m_frame) < StandStillDeadline())
        return;
    const int position = m_pSession->GetCurrentShowPosition();
    const double onSlide = static_cast<double>(FrameTime(m_frame) - m_slideStart) / 1e9;
    if (m_stepAt < 0) {
        LogTrace("The rendered show stands still on slide %d (%.3f s on it, its time %d ms): advancing it one step",
                 position, onSlide, static_cast<int>(CurrentSlideTimeMs()));
        m_stepAt = FrameTime(m_frame);
        try {
            if (office::CAbstractSlideShowView* view = m_pSession->GetSlideShowView())
                CallShow([&] { view->Next(); });
        } catch (const std::exception& e) {
            LogTrace("\t%s", e.what());
        }
        return;
    }
    // The deck's last slide comes just before the appended blank one.
    if (position >= m_pSession->GetLastSlide() - 1 && onSlide * 1000 >= CurrentSlideTimeMs()) {
        LogTrace("The rendered show stands still on its last slide %d after its time: the whole show is rendered",
                 position);
        EndCapture();
        return;
    }
    LogTrace("The rendered show stands still on slide %d and did not answer a step forward", position);
    Fail(StrFormat("the slide show stood still on slide %d and did not go on when it was advanced", position));
}

void CRenderedConversion::Fail(const std::string& why)
{
    if (m_ended)
        return;
    LogTrace("Rendering failed: %s", why);
    WarnUser(why);
    m_stoodStill = true;
    EndCapture();
}

void CRenderedConversion::EndCapture()
{
    if (m_ended)
        return;
    // The office closes the presentation on a clock that runs again.
    if (m_clock)
        m_clock->FreeRun();
    const int64_t realMs = (platform::QueryPerformanceCounter() - m_realStart) / kNsPerMs;
    LogTrace("\t%I64d frames rendered (%I64d grabbed, the rest repeat the picture before) in %I64d ms for %.3f s of "
             "show; %I64d times the office came to rest, %I64d times a real event woke it",
             m_frame, m_grabbed, m_realStart ? realMs : 0, static_cast<double>(m_frame) / m_frameRate, m_settles,
             m_clock ? static_cast<int64_t>(m_clock->Wakes()) : 0);
    CConversionWithAnimations::EndCapture();
}
