#include "media/AudioSink.h"

#include <cstring>
#include <vector>

#include "media/CodecIdMap.h"
#include "media/MediaUtils.h"

int64_t CAbstractAudioSink::WriteSilence(int64_t count)
{
    if (count <= 0)
        return 0;
    const int32_t channels = GetChannels();
    // The chunk is sized for the sink's own sample format: a sink of 32-bit or
    // floating-point samples reads more than two bytes per sample.
    int32_t bytesPerSample = GetBytesPerSample(GetSampleFormat());
    if (bytesPerSample <= 0)
        bytesPerSample = 2;
    if (channels <= 0)
        return 0;
    // Unsigned 8-bit samples are silent at their midpoint; all others at zero.
    const uint8_t silent = GetSampleFormat() == 0 ? 0x80 : 0x00;
    std::vector<uint8_t> chunk(static_cast<size_t>(kSilenceChunk) * static_cast<size_t>(channels) *
                                   static_cast<size_t>(bytesPerSample),
                               silent);
    int64_t total = 0;
    int64_t remaining = count;
    while (remaining >= kSilenceChunk) {
        const int64_t taken = WriteSamples(chunk.data(), kSilenceChunk);
        total += taken;
        if (taken < kSilenceChunk)
            return total;
        remaining -= kSilenceChunk;
    }
    if (remaining > 0)
        total += WriteSamples(chunk.data(), remaining);
    return total;
}
