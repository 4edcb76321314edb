// The manual conversion's link to the user's controls: see ManualControlImpl.h.
#include "engine/ManualControlImpl.h"

#include "engine/WndCapturer.h"

namespace {

constexpr uint32_t kPreviewPeriodMs = 50;
constexpr uint32_t kPreviewResolutionMs = 10;

} // namespace

CManualControlImpl::CManualControlImpl(CManualControlHandler* handler, const std::unique_ptr<CWndCapturer>* capturer)
    : m_pHandler(handler), m_ppCapturer(capturer)
{
}

CManualControlImpl::~CManualControlImpl()
{
    // The timer reads this object: it stops first.
    m_preview.Stop();
}

void CManualControlImpl::EnterManualMode(bool manual, platform::ThreadId thread)
{
    if (!m_pHandler)
        return;
    m_pHandler->SetManualThread(thread);
    m_pHandler->OnManualMode(manual ? 1 : 0);
}

void CManualControlImpl::ShowPreviewFrame(BitmapPtr frame)
{
    if (!frame)
        return;
    if (m_pHandler)
        m_pHandler->OnPreviewFrame(*frame);
    std::lock_guard lock(m_frameLock);
    m_previewFrame = std::move(frame);
}

bool CManualControlImpl::GrabPreview()
{
    CWndCapturer* capturer = m_ppCapturer ? m_ppCapturer->get() : nullptr;
    if (!capturer)
        return false;
    BitmapPtr frame = capturer->GrabFrame();
    if (!frame)
        return false;
    ShowPreviewFrame(std::move(frame));
    return true;
}

BitmapPtr CManualControlImpl::GetPreviewFrame() const
{
    std::lock_guard lock(m_frameLock);
    return m_previewFrame;
}

bool CManualControlImpl::StartPreview()
{
    if (!m_pHandler || !m_pHandler->WantsPreviewFrames())
        return false;
    return m_preview.Start(kPreviewPeriodMs, kPreviewResolutionMs);
}

void CManualControlImpl::StopPreview()
{
    m_preview.Stop();
}
