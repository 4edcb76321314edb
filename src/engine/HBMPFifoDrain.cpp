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
    // The result is not used: a frame that failed leaves the next one to try.
    if (m_writer)
        (void)m_writer->WriteFrame(*bitmap);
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
            if (control->dropFlag.load())
                m_current.reset();
            else
                EncodeAndFree(m_current);
        }
        LogTrace("Max size of fifo buffer is %d at frame %d", static_cast<int>(max), static_cast<int>(frameAtMax));
    }
    // After the scope timer's line: whoever waits for the end finds the log complete.
    control->writerReleased.Set();
    control->done.Set();
    return false;
}

bool CHBMPFifoDrain::Stop(uint32_t timeoutMs)
{
    const std::shared_ptr<Control> control = m_control;  // the object may go while we wait
    control->stopFlag = 1;
    control->stop.Set();
    if (control->done.Wait(timeoutMs))
        return true;
    control->dropFlag = true;
    // The frame being encoded when the budget ran out is finished; everything
    // after it is freed unencoded. The writer is closed after this returns, so
    // the drain must be off it by then.
    control->writerReleased.Wait(platform::INFINITE);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return false;
}
