#pragma once
// The encoder thread of a capture: takes the captured frames out of the queue
// in order, hands each to the writer and frees it. It runs above normal
// priority where the system allows it, so that it keeps up with the capture.
// When capture stops it gets a time budget for what is still queued; frames
// left when the budget is spent are freed without being encoded.
//
// The object deletes itself when its thread ends. Only Stop may be called once
// the thread runs, and only once.
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/CaptureFrameSink.h"
#include "engine/HBMPFifo.h"
#include "platform/Event.h"
#include "platform/Thread.h"

// What the drain did not encode, final once Stop returns.
struct DrainLosses {
    uint32_t droppedAtStop = 0;  // still queued when the stop budget ran out: freed unencoded
    uint32_t notWritten = 0;     // the writer refused them
};

class CHBMPFifoDrain : public platform::CWinThread {
public:
    CHBMPFifoDrain();
    ~CHBMPFifoDrain() override;

    // Creates the thread suspended, raises its priority (logged when refused),
    // sets the writer, marks it for automatic deletion and starts it. Null when
    // no thread could be created.
    static CHBMPFifoDrain* Launch(CCaptureFrameSink* writer);

    // Stores the writer (not owned) and makes a fresh queue for it.
    void SetWriter(CCaptureFrameSink* writer);
    const HBMPFifoPtr& GetFifo() const { return m_fifo; }

    // Asks the thread to finish: it encodes what is queued until timeoutMs has
    // passed, then frees the rest unencoded. Returns true when the drain
    // finished within the budget. Either way the thread no longer touches the
    // writer when this returns. The object may be gone by then. losses, when
    // given, gets the frames that did not reach the video.
    bool Stop(uint32_t timeoutMs, DrainLosses* losses = nullptr);

protected:
    bool InitInstance() override;

private:
    void EncodeAndFree(BitmapPtr& bitmap);

    // Shared with Stop, which may still wait on the events while the thread
    // ends and deletes the object.
    struct Control {
        platform::CEvent stop{false, false};
        platform::CEvent done{false, false};
        std::atomic<uint32_t> stopFlag{0};
        std::atomic<bool> dropFlag{false};
        std::atomic<uint32_t> dropped{0};
        std::atomic<uint32_t> notWritten{0};
        // Set once the thread has finished with the writer.
        platform::CEvent writerReleased{true, false};
    };

    CCaptureFrameSink* m_writer = nullptr;
    HBMPFifoPtr m_fifo;
    std::shared_ptr<Control> m_control;
    BitmapPtr m_current;
};
