#pragma once
// Consumer of interleaved audio sample frames. The media writer and the sample
// FIFO implement it, so anything that produces sound can write into either.
#include <cstdint>

class CAbstractAudioSink {
public:
    virtual ~CAbstractAudioSink() = default;

    // Takes up to count sample frames, interleaved, in the sink's sample format
    // with GetChannels() channels; returns the number taken.
    virtual int64_t WriteSamples(const void* samples, int64_t count) = 0;

    // Writes count sample frames of silence through WriteSamples, in chunks of
    // kSilenceChunk frames; stops early when the sink takes less than a chunk.
    // Returns the number written.
    virtual int64_t WriteSilence(int64_t count);

    virtual int32_t GetSampleFormat() = 0;
    virtual int32_t GetChannels() = 0;
    virtual int32_t GetSampleRate() = 0;

    static constexpr int64_t kSilenceChunk = 11025;
};
