#include "media/SamplesFifo.h"

#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/fifo.h>
}

#include "media/MediaUtils.h"

CFFSamplesFifo::~CFFSamplesFifo()
{
    Free();
}

bool CFFSamplesFifo::Init(int64_t capacity, int32_t channels, int32_t sampleFormat)
{
    Free();
    std::lock_guard lock(m_lock);
    const int32_t bytesPerSample = GetBytesPerSample(sampleFormat);
    if (capacity < 0 || channels <= 0 || bytesPerSample <= 0)
        return false;
    const size_t frameBytes = static_cast<size_t>(channels) * static_cast<size_t>(bytesPerSample);
    if (static_cast<uint64_t>(capacity) > std::numeric_limits<int32_t>::max() / frameBytes)
        return false;
    // The store counts whole sample frames, so it can never hold part of one.
    m_store.reset(av_fifo_alloc2(static_cast<size_t>(capacity > 0 ? capacity : 1), frameBytes, 0));
    if (!m_store)
        return false;
    m_bytesPerSample = bytesPerSample;
    m_channels = channels;
    m_capacity = capacity;
    m_sampleFormat = sampleFormat;
    return true;
}

int64_t CFFSamplesFifo::WriteSamples(const void* samples, int64_t count)
{
    std::lock_guard lock(m_lock);
    if (!m_store || count <= 0 || !samples)
        return 0;
    const int64_t held = static_cast<int64_t>(av_fifo_can_read(m_store.get()));
    if (held + count >= m_capacity - 1) {
        int64_t newCapacity = m_capacity > 0 ? m_capacity * 2 : 2;
        while (newCapacity <= held + count)
            newCapacity *= 2;
        const size_t frameBytes = av_fifo_elem_size(m_store.get());
        if (static_cast<uint64_t>(newCapacity) > std::numeric_limits<int32_t>::max() / frameBytes)
            return 0;
        const size_t allocated = av_fifo_can_read(m_store.get()) + av_fifo_can_write(m_store.get());
        if (static_cast<size_t>(newCapacity) > allocated &&
            av_fifo_grow2(m_store.get(), static_cast<size_t>(newCapacity) - allocated) < 0)
            return 0;
        m_capacity = newCapacity;
    }
    if (av_fifo_write(m_store.get(), samples, static_cast<size_t>(count)) < 0)
        return 0;
    return count;
}

int64_t CFFSamplesFifo::Read(void* destination, int64_t count)
{
    std::lock_guard lock(m_lock);
    if (!m_store || count <= 0 || !destination)
        return 0;
    const size_t available = av_fifo_can_read(m_store.get());
    const size_t taken = static_cast<uint64_t>(count) < available ? static_cast<size_t>(count) : available;
    if (taken == 0 || av_fifo_read(m_store.get(), destination, taken) < 0)
        return 0;
    return static_cast<int64_t>(taken);
}

int64_t CFFSamplesFifo::Count()
{
    std::lock_guard lock(m_lock);
    return m_store ? static_cast<int64_t>(av_fifo_can_read(m_store.get())) : 0;
}

void CFFSamplesFifo::Clear()
{
    std::lock_guard lock(m_lock);
    if (m_store)
        av_fifo_reset2(m_store.get());
}

void CFFSamplesFifo::Free()
{
    std::lock_guard lock(m_lock);
    m_store.reset();
    m_capacity = 0;
}

int64_t CFFSamplesFifo::GetCapacity()
{
    std::lock_guard lock(m_lock);
    return m_capacity;
}

int32_t CFFSamplesFifo::GetSampleFormat()
{
    std::lock_guard lock(m_lock);
    return m_sampleFormat;
}

int32_t CFFSamplesFifo::GetChannels()
{
    std::lock_guard lock(m_lock);
    return m_channels;
}

SampleBuffer::SampleBuffer(int32_t channels, int64_t samples) : m_samples(samples), m_channels(channels)
{
    if (channels > 0 && samples > 0)
        m_data.resize(static_cast<size_t>(samples) * static_cast<size_t>(channels));
}

void SampleBuffer::Clear()
{
    if (!m_data.empty())
        std::memset(m_data.data(), 0, m_data.size() * sizeof(int16_t));
}

int16_t* SampleBuffer::Lock()
{
    m_lock.lock();
    return Data();
}

void SampleBuffer::Unlock()
{
    m_lock.unlock();
}
