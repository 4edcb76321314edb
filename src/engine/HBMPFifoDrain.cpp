// The encoder thread of a capture.
#include "engine/HBMPFifoDrain.h"

#include <chrono>
#include <thread>

#include "diagnostics/Log.h"

CHBMPFifoDrain::CHBMPFifoDrain() : m_control(std::make_shared<Control>()) {}

CHBMPFifoDrain::~CHBMPFifoDrain() = default;

CHBMPFifoDrain* CHBMPFifoDrain::Launch(CCaptureFrameSink* writer)
{
    auto drain = std::make_unique<CHBMPFifoDrain>();
    if (!drain->CreateThread(true))
        return nullptr;
    if (!drain->SetThreadPriority(platform::THREAD_PRIORITY_ABOVE_NORMAL))
        LogTrace("\tVideo drain runs at normal priority (raising it was not permitted)");
    drain->SetWriter(writer);
    drain->m_bAutoDelete = true;
    CHBMPFifoDrain* running = drain.release();
    running->ResumeThread();
    return running;
}

void CHBMPFifoDrain::SetWriter(CCaptureFrameSink* writer)
{
    m_writer = writer;
    m_fifo = std::make_shared<CHBMPFifo>();
}

void CHBMPFifoDrain::EncodeAndFree(BitmapPtr& bitmap)
{
    // A frame that failed leaves the next one to try; it is counted.
    if (m_writer && !m_writer->WriteFrame(*bitmap))
        ++m_control->notWritten;
    bitmap.reset();
}

bool CHBMPFifoDrain::InitInstance()
{
    const std::shared_ptr<Control> control = m_control;
    {
        LogScopeTimer timer("Fifo drain");
        size_t max = 0;
        int64_t frameAtMax = 0;
        m_current.reset();
        control->dropFlag = false;
        CHBMPFifo& fifo = *m_fifo;

        while (control->stopFlag.load() == 0) {
            const size_t capacity = fifo.GetCapacity();
            const size_t count = fifo.GetCount();
            if (count > max) {
                max = count;
                frameAtMax = m_writer ? m_writer->GetFramesWritten() : 0;
            }
            if (count + 1 >= capacity)
                LogTrace("Warning: Video fifo is full !!!");
            size_t removed = 0;
            {
                std::lock_guard lock(fifo.GetLock());
                removed = fifo.Remove(&m_current, 1);
            }
            if (removed)
                EncodeAndFree(m_current);
            else
                platform::WaitForAnyEvent({&control->stop, &fifo.GetDataEvent()}, platform::INFINITE);
        }

        for (;;) {
            size_t removed = 0;
            {
                std::lock_guard lock(fifo.GetLock());
                removed = fifo.Remove(&m_current, 1);
            }
            if (!removed)
                break;
            if (control->dropFlag.load()) {
                m_current.reset();
                ++control->dropped;
            } else
                EncodeAndFree(m_current);
        }
        LogTrace("Max size of fifo buffer is %d at frame %d", static_cast<int>(max), static_cast<int>(frameAtMax));
        if (const uint32_t dropped = control->dropped.load())
            LogTrace("\t%d frames dropped: the encoder did not finish them within its stop budget",
                     static_cast<int>(dropped));
        if (const uint32_t refused = control->notWritten.load())
            LogTrace("\t%d frames could not be written", static_cast<int>(refused));
    }
    // After the scope timer's line: whoever waits for the end finds the log complete.
    control->writerReleased.Set();
    control->done.Set();
    return false;
}

bool CHBMPFifoDrain::Stop(uint32_t timeoutMs, DrainLosses* losses)
{
    const std::shared_ptr<Control> control = m_control;  // the object may go while we wait
    control->stopFlag = 1;
    control->stop.Set();
    bool inTime = control->done.Wait(timeoutMs);
    if (!inTime) {
        control->dropFlag = true;
        // The frame being encoded when the budget ran out is finished;
        // everything after it is freed unencoded. The writer is closed after
        // this returns, so the drain must be off it by then.
        control->writerReleased.Wait(platform::INFINITE);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (losses) {
        losses->droppedAtStop = control->dropped.load();
        losses->notWritten = control->notWritten.load();
    }
    return inTime;
}
