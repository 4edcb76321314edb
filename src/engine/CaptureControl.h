#pragma once
// What a capturing conversion drives the capture through: the capturer and
// the encoder thread it feeds.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/CaptureFrameSink.h"
#include "engine/HBMPFifoDrain.h"
#include "engine/WndCapturer.h"
#include "platform/HResult.h"

// What a capture lost on its way into the video, counted by Shutdown.
struct CaptureLosses {
    uint32_t frames = 0;         // frames the capture produced
    uint32_t droppedAtStop = 0;  // still queued when the encoder's stop budget ran out
    uint32_t notWritten = 0;     // refused by the writer
    uint32_t notQueued = 0;      // no memory for the queue
    uint32_t repeated = 0;       // late ticks: the picture before stands in for them

    uint32_t Missing() const { return droppedAtStop + notWritten + notQueued; }
};

// What the user is told about the losses (empty when there is nothing worth
// telling): frames missing from the video always; frames repeated for late
// ticks once they are more than one in fifty, since a busy machine makes a few.
std::vector<std::string> DescribeCaptureLosses(const CaptureLosses& losses);

struct CaptureControl {
    std::unique_ptr<CWndCapturer> capturer;
    CHBMPFifoDrain* drain = nullptr;  // deletes itself when its thread ends
    bool capturing = false;           // the frame timer has been started
    bool setUp = false;
    CaptureLosses losses;             // of the last capture, once shut down

    CaptureControl() = default;
    ~CaptureControl() { Shutdown(); }
    CaptureControl(const CaptureControl&) = delete;
    CaptureControl& operator=(const CaptureControl&) = delete;

    // Starts the encoder thread on writer and makes a ready capturer of the
    // window's whole client area. S_OK; E_FAIL when already set up, when the
    // window is gone or no thread could be started.
    HRESULT Setup(CCaptureFrameSink* writer, std::shared_ptr<platform::CCaptureWindow> window, double frameRate,
                  int32_t method);

    // Before the frame timer starts: grabs the window every pollMs until it
    // shows a picture the office has drawn (see IsDrawnPicture), for at most
    // limitMs. The milliseconds it took, or nothing when no drawn picture came
    // in time (or nothing is set up).
    std::optional<uint32_t> WaitForDrawnPicture(uint32_t limitMs, uint32_t pollMs = 20);

    // Starts the frame timer (once); frame times count from startCounter (the
    // performance counter's value when the show started) when given.
    void StartCapture(std::optional<int64_t> startCounter = std::nullopt);

    // Stops the frame timer, gives the encoder 100 ms per queued frame (plus
    // 100 ms) to finish, counts the losses and frees everything. Nothing when
    // not set up.
    void Shutdown();

    // The capturer's state, or -1 without a capturer.
    int32_t GetState() const { return capturer ? capturer->GetState() : -1; }
};
