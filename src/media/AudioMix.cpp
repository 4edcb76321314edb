#include "media/AudioMix.h"

#include <algorithm>

#include "diagnostics/Log.h"
#include "progress/ProgressHandler.h"
#include "media/CodecIdMap.h"
#include "media/FFReader.h"
#include "media/FFWriter.h"

namespace {

int64_t RoundedDivide(int64_t numerator, int64_t denominator)
{
    if (denominator <= 0)
        return 0;
    return numerator >= 0 ? (numerator * 2 + denominator) / (denominator * 2)
                          : -((-numerator * 2 + denominator) / (denominator * 2));
}

} // namespace

int64_t MillisecondsToSamples(int64_t milliseconds, int32_t sampleRate)
{
    return RoundedDivide(milliseconds * sampleRate, 1000);
}

int64_t SamplesToMilliseconds(int64_t samples, int32_t sampleRate)
{
    return RoundedDivide(samples * 1000, sampleRate);
}

std::unique_ptr<CFFWriter> CreateTemporaryAudio(const AudioAssembler& assembler, const AVFileParams& params,
                                                const std::string& name)
{
    const std::string path = StrFormat("%s%s.%s", assembler.tempFolder, name, params.format);
    auto writer = std::make_unique<CFFWriter>(nullptr);
    if (!writer->CreateAudioFile(path, params)) {
        LogTrace("Error creating temporary audio file '%s'", path);
        return nullptr;
    }
    writer->SetExpectedDuration(assembler.duration);
    writer->SetProgressHandler(assembler.pProgress, assembler.progressEnabled != 0);
    return writer;
}

void MixSamples(int32_t channels, int16_t* target, const int16_t* source, int64_t count)
{
    const int64_t values = count * channels;
    for (int64_t i = 0; i < values; ++i) {
        const int32_t sum = static_cast<int32_t>(target[i]) + source[i];
        target[i] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
    }
}

double GainUnderSpeech(const std::vector<std::pair<int64_t, int64_t>>& spans, double ms)
{
    // The first span that ends after ms - ramp, and the one before it, are the
    // only ones that can be near.
    auto it = std::lower_bound(spans.begin(), spans.end(), ms - kMusicLoweringMs,
                               [](const std::pair<int64_t, int64_t>& span, double at) {
                                   return static_cast<double>(span.second) < at;
                               });
    double gain = 1.0;
    for (int k = 0; k < 2 && it != spans.end(); ++k, ++it) {
        const double start = static_cast<double>(it->first), end = static_cast<double>(it->second);
        double distance = 0;
        if (ms < start)
            distance = start - ms;
        else if (ms > end)
            distance = ms - end;
        const double g = distance >= kMusicLoweringMs
                             ? 1.0
                             : kMusicUnderSpeechGain + (1.0 - kMusicUnderSpeechGain) * distance / kMusicLoweringMs;
        gain = std::min(gain, g);
    }
    return gain;
}

void LowerUnderSpeech(const std::vector<std::pair<int64_t, int64_t>>& spans, int32_t sampleRate, int32_t channels,
                      int16_t* samples, int64_t first, int64_t count)
{
    if (spans.empty() || sampleRate <= 0)
        return;
    for (int64_t i = 0; i < count; ++i) {
        const double gain = GainUnderSpeech(spans, static_cast<double>(first + i) * 1000.0 / sampleRate);
        if (gain >= 1.0)
            continue;
        for (int32_t c = 0; c < channels; ++c) {
            int16_t& v = samples[i * channels + c];
            v = static_cast<int16_t>(static_cast<double>(v) * gain);
        }
    }
}

HRESULT MixAudioFiles(AudioAssembler& assembler, CFFWriter& writer, const std::vector<std::string>& files,
                      const std::vector<bool>* lowered)
{
    CProgressImpl progress(assembler.pProgress, assembler.progressEnabled != 0);
    progress.SetText("Mixing audio...");
    if (files.empty())
        return S_FALSE;

    AVFileParams params = writer.GetParams();
    params.videoCodec = 0;
    params.sampleRate = writer.GetSampleRate();
    params.channels = writer.GetChannels();
    const int32_t rate = params.sampleRate;
    const int32_t channels = params.channels;
    if (rate <= 0 || channels <= 0)
        return E_FAIL;

    const int64_t already = SamplesToMilliseconds(writer.GetSamplesAccepted(), rate);
    const int64_t blockMs = std::max<int64_t>(1, SamplesToMilliseconds(kAudioBlockSamples, rate));
    progress.SetSteps(static_cast<uint32_t>(std::clamp<int64_t>((assembler.duration - already) / blockMs, 0, UINT32_MAX)));
    const int64_t total = MillisecondsToSamples(assembler.duration, rate);

    std::vector<std::unique_ptr<CFFReader>> readers;
    for (const auto& file : files) {
        auto reader = std::make_unique<CFFReader>(assembler.pProgress);
        if (reader->Open(file, &params, kSampleFormatS16) < 0)
            return E_FAIL;
        readers.push_back(std::move(reader));
    }

    std::vector<int16_t> mix(static_cast<size_t>(kAudioBlockSamples * channels));
    std::vector<int16_t> read(static_cast<size_t>(kAudioBlockSamples * channels));
    std::vector<bool> finished(readers.size(), false);
    int64_t written = 0;
    uint32_t step = 0;
    while (!progress.IsAborted()) {
        std::fill(mix.begin(), mix.end(), 0);
        for (size_t i = 0; i < readers.size(); ++i) {
            if (finished[i])
                continue;
            std::fill(read.begin(), read.end(), 0);
            // A reader without sound delivers nothing: it counts as silence.
            const int64_t got = readers[i]->HasAudio() ? readers[i]->ReadAudio(read.data(), kAudioBlockSamples, false) : 0;
            if (got <= 0) {
                finished[i] = true;
                continue;
            }
            if (lowered && i < lowered->size() && (*lowered)[i])
                LowerUnderSpeech(assembler.speechSpans, rate, channels, read.data(), written, got);
            MixSamples(channels, mix.data(), read.data(), got);
            if (got < kAudioBlockSamples)
                finished[i] = true;
        }
        const int64_t remaining = total - written;
        if (remaining <= 0)
            break;
        const int64_t n = std::min(remaining, kAudioBlockSamples);
        const int64_t took = writer.WriteSamples(mix.data(), n);
        written += std::max<int64_t>(took, 0);
        if (n < kAudioBlockSamples || took < n)
            break;
        if (!progress.IsAborted())
            progress.SetStep(++step);
    }
    return progress.IsAborted() ? E_ABORT : S_OK;
}
