// The manual conversion: see ManualConversion.h.
#include "engine/ManualConversion.h"

#include <unistd.h>

#include "platform/MessagePump.h"
#include "platform/Ticks.h"

CManualConversion::CManualConversion(const ConversionParams& params, int index)
    : CConversionWithAnimations(params, index), CManualControlImpl(params.pManualControlHandler, &m_capture.capturer)
{
}

CManualConversion::~CManualConversion()
{
    // The preview reads the capture: it stops before the capture goes.
    StopPreview();
}

bool CManualConversion::RecordsNarration() const
{
    const CConversionSettings& s = m_pPresentation->Settings;
    return s.TimingMode == 1 && s.RecordNarration;
}

bool CManualConversion::Convert()
{
    if (FAILED(StartShow())) {
        FinishThread(IsAborted() ? E_ABORT : E_FAIL);
        return false;
    }
    // The first picture of the show, for the user to see before Start.
    if (m_capture.capturer)
        ShowPreviewFrame(CopyBitmap(m_capture.capturer->GrabFrame()));
    if (office::CAbstractSlideShowView* view = m_pSession->GetSlideShowView())
        view->SetState(2);
    PumpMessages();
    SetStep(0);
    EnterManualMode(true, GetThreadId());
    return true;
}

bool CManualConversion::OnThreadMessage(const platform::Message& msg)
{
    switch (msg.message) {
    case WM_MANUAL_START:
        OnStart();
        return true;
    case WM_MANUAL_NEXT:
        OnNext();
        return true;
    case WM_MANUAL_FINISH:
        OnFinish();
        return true;
    default:
        return CConversionWithAnimations::OnThreadMessage(msg);
    }
}

void CManualConversion::OnStart()
{
    // Start counts once, and only while the show waits for it.
    if (m_started || m_captureEnded || !m_pSession)
        return;
    m_started = true;
    LogTrace("OnStart");
    if (m_pNarration)
        StopNarration(*m_pNarration, platform::GetTickCount());
    m_pNarration = std::make_unique<NarrationRecorder>();
    if (RecordsNarration()) {
        // A narration that cannot be recorded leaves the video without one;
        // the conversion goes on.
        StartNarration(*m_pNarration, m_params.Services.narrationInput,
                       MakeNarrationPath(m_params.WorkFolder, platform::GetTickCount()));
    }
    StartPreview();
    BeginCapture();
}

void CManualConversion::OnNext()
{
    LogTrace("OnNext");
    if (m_captureEnded || !m_pSession || !m_pSession->IsRunning())
        return;
    if (office::CAbstractSlideShowView* view = m_pSession->GetSlideShowView())
        view->Next();
}

void CManualConversion::OnFinish()
{
    LogTrace("OnFinish");
    // Before Start nothing has been captured that could be finished; a cancel
    // ends the conversion then.
    if (!m_started)
        return;
    EndCapture();
}

void CManualConversion::EndCapture()
{
    if (m_captureEnded)
        return;
    m_captureEnded = true;
    // The preview grabs from the capturer, which the capture's end deletes:
    // it stops first.
    StopPreview();
    // The narration's first sample belongs to the capture's first frame.
    std::string narration;
    if (m_pNarration) {
        narration = StopNarration(*m_pNarration, m_startTick);
        m_pNarration.reset();
    }
    m_narrationFile = narration;
    EnterManualMode(false, GetThreadId());
    CConversionWithAnimations::EndCapture();
    // The sound stage has taken what it needed.
    if (!narration.empty())
        ::unlink(narration.c_str());
    // A cancelled presentation leaves no half capture in the work folder.
    const std::string& capture = m_captureFile;
    if (IsAborted() && !capture.empty() && capture.rfind(m_params.WorkFolder, 0) == 0)
        ::unlink(capture.c_str());
}
