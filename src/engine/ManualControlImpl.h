#pragma once
// The manual conversion's link to its manual-control handler (the window or
// terminal the user presents from): tells it the mode and the thread, and keeps
// it supplied with preview pictures of the show, one every 50 ms while the
// capture runs. Calls do nothing without a handler.
#include <memory>
#include <mutex>

#include "engine/HBMPFifo.h"
#include "engine/MMTimer.h"
#include "platform/Thread.h"
#include "progress/ManualControlHandler.h"

class CWndCapturer;

class CManualControlImpl {
public:
    // capturer: where the capture keeps its capturer; the preview always grabs
    // from the current one (none: no picture).
    CManualControlImpl(CManualControlHandler* handler, const std::unique_ptr<CWndCapturer>* capturer);
    virtual ~CManualControlImpl();
    CManualControlImpl(const CManualControlImpl&) = delete;
    CManualControlImpl& operator=(const CManualControlImpl&) = delete;

    CManualControlHandler* GetManualControlHandler() const { return m_pHandler; }
    // SetManualThread(thread), then OnManualMode(manual).
    void EnterManualMode(bool manual, platform::ThreadId thread);
    // Hands frame to the handler and keeps it as the preview frame (the one
    // before is released).
    void ShowPreviewFrame(BitmapPtr frame);
    // One grab of the current capturer shown as the preview; false without one
    // or when nothing came.
    bool GrabPreview();
    BitmapPtr GetPreviewFrame() const;

    // The 50 ms preview (only when the handler wants pictures). Stopping waits
    // for a tick in progress.
    bool StartPreview();
    void StopPreview();
    bool IsPreviewRunning() const { return m_preview.IsRunning(); }

protected:
    // The preview timer: a grab of the capturer on each tick.
    class CPreviewCap : public CAbstractMMTimer {
    public:
        explicit CPreviewCap(CManualControlImpl& owner) : m_owner(owner) {}
        ~CPreviewCap() override { Stop(); }
        void OnTimer() override { m_owner.GrabPreview(); }
        bool IsRunning() const { return m_nTimerId.load() != 0; }

    private:
        CManualControlImpl& m_owner;
    };

private:
    CManualControlHandler* const m_pHandler;
    const std::unique_ptr<CWndCapturer>* m_ppCapturer;
    mutable std::mutex m_frameLock;
    BitmapPtr m_previewFrame;
    CPreviewCap m_preview{*this};
};
