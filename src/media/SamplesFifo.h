#pragma once
// A thread-safe first-in first-out store of interleaved sample frames that grows
// on demand, and a fixed buffer of signed 16-bit sample frames.
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/AudioSink.h"
#include "media/FFHandles.h"

class CFFSamplesFifo : public CAbstractAudioSink {
public:
    CFFSamplesFifo() = default;
    ~CFFSamplesFifo() override;
    CFFSamplesFifo(const CFFSamplesFifo&) = delete;
    CFFSamplesFifo& operator=(const CFFSamplesFifo&) = delete;

    // (Re)creates the store for capacity sample frames of the given channel count
    // and stored sample format; false when the store cannot be had (the FIFO
    // then has no store).
    bool Init(int64_t capacity, int32_t channels, int32_t sampleFormat);

    // Appends count frames, growing the store by doubling; returns count, or 0
    // when there is no store or it cannot grow (nothing is written then).
    int64_t WriteSamples(const void* samples, int64_t count) override;
    // Copies up to count frames out in order; returns the number copied.
    int64_t Read(void* destination, int64_t count);
    int64_t Count();
    void Clear();
    void Free();

    int64_t GetCapacity();

    int32_t GetSampleFormat() override;
    int32_t GetChannels() override;
    int32_t GetSampleRate() override { return 0; }

private:
    int32_t m_channels = 0;
    int64_t m_capacity = 0;
    std::mutex m_lock;
    ff::FifoPtr m_store;
    int32_t m_bytesPerSample = 0;
    int32_t m_sampleFormat = -1;
};

// A fixed buffer of signed 16-bit sample frames (silence, one encoder frame).
// Users hold its lock from Lock to Unlock while they fill or read it.
class SampleBuffer {
public:
    SampleBuffer(int32_t channels, int64_t samples);
    ~SampleBuffer() = default;
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

    // Zeroes every byte (the allocation itself is not zeroed on purpose).
    void Clear();
    int16_t* Lock();
    void Unlock();

    int16_t* Data() { return m_data.empty() ? nullptr : m_data.data(); }
    int64_t GetSamples() const { return m_samples; }
    int32_t GetChannels() const { return m_channels; }
    int32_t GetBytesPerSample() const { return m_bytesPerSample; }
    int32_t GetSampleFormat() const { return m_sampleFormat; }

private:
    std::vector<int16_t> m_data;
    int64_t m_samples = 0;
    int32_t m_channels = 0;
    std::mutex m_lock;
    int32_t m_bytesPerSample = 2;
    int32_t m_sampleFormat = 1;
};
