// Setting up, starting and shutting down a capture.
#include "engine/CaptureControl.h"

#include <chrono>
#include <thread>

#include "diagnostics/Log.h"
#include "platform/StrFormat.h"

std::vector<std::string> DescribeCaptureLosses(const CaptureLosses& losses)
{
    std::vector<std::string> told;
    if (const uint32_t missing = losses.Missing()) {
        std::vector<std::string> why;
        if (losses.droppedAtStop)
            why.push_back(StrFormat("%u not encoded in time when the show ended", losses.droppedAtStop));
        if (losses.notWritten)
            why.push_back(StrFormat("%u refused by the encoder", losses.notWritten));
        if (losses.notQueued)
            why.push_back(StrFormat("%u found no memory", losses.notQueued));
        std::string reasons;
        for (const std::string& part : why)
            reasons += (reasons.empty() ? "" : ", ") + part;
        told.push_back(StrFormat("%u of the %u frames captured are not in the video (%s)", missing, losses.frames,
                                 reasons));
    }
    if (losses.repeated > 0 && losses.repeated * 50ull > losses.frames)
        told.push_back(StrFormat("the capture could not keep up with the show: %u of its %u frames repeat the "
                                 "picture before them (the machine was too busy)",
                                 losses.repeated, losses.frames));
    return told;
}

HRESULT CaptureControl::Setup(CCaptureFrameSink* writer, std::shared_ptr<platform::CCaptureWindow> window,
                              double frameRate, int32_t method)
{
    if (setUp)
        return E_FAIL;
    const std::optional<platform::CaptureSize> size =
        window ? window->GetClientSize() : std::optional<platform::CaptureSize>();
    if (!size || size->width <= 0 || size->height <= 0) {
        LogTrace("No capture window 0x%08x", window ? window->GetId() : 0u);
        return E_FAIL;
    }
    CHBMPFifoDrain* started = CHBMPFifoDrain::Launch(writer);
    if (!started) {
        LogTrace("\tThe video drain thread could not be started");
        return E_FAIL;
    }
    drain = started;
    CaptureSettings settings;
    settings.width = size->width;
    settings.height = size->height;
    settings.window = std::move(window);
    settings.fifo = drain->GetFifo();
    settings.frameRate = frameRate;
    settings.left = 0;
    settings.top = 0;
    settings.right = size->width;
    settings.bottom = size->height;
    settings.method = method;
    settings.grabOnWorkerThread = false;
    capturer = std::make_unique<CWndCapturer>(settings);
    setUp = true;
    return S_OK;
}

std::optional<uint32_t> CaptureControl::WaitForDrawnPicture(uint32_t limitMs, uint32_t pollMs)
{
    if (!setUp || capturing || !capturer)
        return std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const BitmapPtr picture = capturer->GrabFrame();
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (picture && IsDrawnPicture(*picture))
            return static_cast<uint32_t>(waited.count());
        if (waited.count() >= static_cast<int64_t>(limitMs))
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}

void CaptureControl::StartCapture(std::optional<int64_t> startCounter)
{
    if (!setUp || capturing || !capturer)
        return;
    capturer->StartCapture(startCounter);
    capturing = true;
}

void CaptureControl::Shutdown()
{
    if (!setUp)
        return;
    if (capturing && capturer)
        capturer->StopCapture();
    losses = {};
    {
        LogScopeTimer timer("Video drain stop time");
        const size_t queued = capturer && capturer->GetSettings().fifo ? capturer->GetSettings().fifo->GetCount() : 0;
        DrainLosses drained;
        if (drain)
            drain->Stop(static_cast<uint32_t>((queued + 1) * 100), &drained);
        drain = nullptr;
        losses.droppedAtStop = drained.droppedAtStop;
        losses.notWritten = drained.notWritten;
        if (capturer) {
            losses.frames = capturer->GetFrameCount();
            losses.repeated = capturer->GetRepeatedFrames();
            losses.notQueued = capturer->GetFramesNotQueued();
        }
        // The capturer's share of the queue goes with it.
        capturer.reset();
    }
    capturing = false;
    setUp = false;
}
