#include "media/AudioAssembler.h"

#include <algorithm>
#include <filesystem>

#include "diagnostics/Log.h"
#include "progress/ProgressHandler.h"
#include "media/AudioTrackBuilders.h"
#include "media/CodecIdMap.h"
#include "media/FFReader.h"
#include "media/FFWriter.h"
#include "media/MMLayers.h"
#include "media/MediaInfo.h"

namespace {

CProgressImpl Progress(const AudioAssembler& assembler)
{
    return CProgressImpl(assembler.pProgress, assembler.progressEnabled != 0);
}

int64_t RoundedDivide(int64_t numerator, int64_t denominator)
{
    if (denominator <= 0)
        return 0;
    return numerator >= 0 ? (numerator * 2 + denominator) / (denominator * 2)
                          : -((-numerator * 2 + denominator) / (denominator * 2));
}

const char* YesNo(bool value)
{
    return value ? "Yes" : "No";
}

// The temporary writer of one source: built, closed, and its file added to the
// mix when the source succeeded.
template <typename Build>
HRESULT BuildIntoTemporary(AudioAssembler& assembler, const char* name, const char* failure,
                           std::vector<std::string>& mixList, Build build)
{
    CProgressImpl progress = Progress(assembler);
    auto temporary = CreateTemporaryAudio(assembler, assembler.pWriter->GetParams(), name);
    if (!temporary)
        return E_FAIL;
    progress.PushSubrange();
    HRESULT result = build(*temporary);
    if (result < 0)
        LogTrace("%s", failure);
    temporary->Close();
    if (result >= 0)
        mixList.push_back(temporary->GetFileName());
    progress.PopSubrange();
    return result;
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

int InitAudioAssembler(const std::string& tempFolder, AudioAssembler& assembler, CFFWriter* writer,
                       CFFMediaInfoArray* media, const std::string& hookSoundFolder, const std::string& narrationFile,
                       int64_t duration)
{
    if (!writer || !writer->HasAudio() || writer->GetSampleRate() <= 0 || writer->GetChannels() <= 0) {
        LogTrace("No valid writer.");
        return 0;
    }
    std::error_code ec;
    if (tempFolder.empty() || !std::filesystem::is_directory(tempFolder, ec)) {
        LogTrace("Temp folder does not exist '%s'", tempFolder);
        return 0;
    }
    assembler.pWriter = writer;
    assembler.tempFolder = tempFolder;
    if (assembler.tempFolder.back() != '/')
        assembler.tempFolder += '/';
    assembler.pMedia = media;
    assembler.hookSoundFolder = hookSoundFolder;
    assembler.narrationFile = narrationFile;
    if (duration != 0) {
        assembler.duration = duration;
    } else if (writer->HasVideo() && writer->GetFrameRate() > 0) {
        assembler.duration =
            static_cast<int64_t>(static_cast<double>(writer->GetFramesWritten()) * 1000.0 / writer->GetFrameRate());
    } else {
        assembler.duration = writer->GetExpectedDuration();
    }
    return 1;
}

bool HasHookWaves(const AudioAssembler& assembler)
{
    if (assembler.hookSoundFolder.empty())
        return false;
    std::vector<std::string> files;
    return ListWaveFiles(assembler.hookSoundFolder, files) && !files.empty();
}

bool CheckNarration(const AudioAssembler& assembler)
{
    LogScopeTimer timer("Narration check");
    std::error_code ec;
    if (assembler.narrationFile.empty() || !std::filesystem::exists(assembler.narrationFile, ec))
        return false;
    CFFReader reader(assembler.pProgress);
    if (reader.Open(assembler.narrationFile, nullptr, kSampleFormatS16) < 0) {
        LogTrace("Failed to open narration file '%s'", assembler.narrationFile);
        return false;
    }
    if (!reader.HasAudio())
        return false;
    const int32_t channels = std::max(1, reader.GetChannelsDelivered());
    const int64_t block = std::max<int64_t>(1, 2048 / channels);
    std::vector<int16_t> buffer(static_cast<size_t>(block * channels));
    // One sample beyond the silence threshold is enough to know.
    while (!reader.IsAborted()) {
        const int64_t read = reader.ReadAudio(buffer.data(), block, false);
        if (read <= 0)
            break;
        for (int64_t i = 0; i < read * channels; ++i)
            if (buffer[static_cast<size_t>(i)] > 2000 || buffer[static_cast<size_t>(i)] < -2000)
                return true;
    }
    return false;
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

HRESULT MixAudioFiles(AudioAssembler& assembler, CFFWriter& writer, const std::vector<std::string>& files)
{
    CProgressImpl progress = Progress(assembler);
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

HRESULT AssembleAudio(AudioAssembler& assembler, const std::vector<std::string>& playlist, int64_t startTick,
                      int64_t endTick, bool loopPlaylist)
{
    LogScopeTimer timer("Assembling audio...");
    if (!assembler.pWriter || !assembler.pWriter->HasAudio()) {
        LogTrace("Invalid writer pointer 0x%08x", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(assembler.pWriter)));
        return E_INVALIDARG;
    }
    CFFWriter& target = *assembler.pWriter;
    CProgressImpl progress = Progress(assembler);

    CMMLayersArray layers;
    int32_t sounds = 0;
    if (assembler.pMedia)
        layers.BuildLayers(*assembler.pMedia, sounds);
    const bool hasMM = sounds > 0;
    const bool hasMusic = !playlist.empty();
    const bool hasWaves = HasHookWaves(assembler);
    const bool hasNarration = CheckNarration(assembler);
    LogTrace("HasBGMusic: %s; HasMM: %s; HasWavesByTick: %s; HasNarration: %s", YesNo(hasMusic), YesNo(hasMM),
             YesNo(hasWaves), YesNo(hasNarration));

    const int sources = int(hasMM) + int(hasMusic) + int(hasWaves) + int(hasNarration);
    if (sources == 0)
        return S_FALSE;
    if (sources == 1) {
        if (hasWaves)
            return AssembleHookWaves(assembler, target, assembler.hookSoundFolder, startTick, endTick);
        if (hasMusic)
            return AddBackgroundMusic(assembler, target, playlist, loopPlaylist);
        if (hasMM)
            return AssembleExternalAudio(assembler, target, layers);
        return AppendAudioFile(assembler.narrationFile, assembler, target, 0, nullptr, false);
    }

    progress.SetSteps(static_cast<uint32_t>(sources + 1));
    std::vector<std::string> mixList;
    HRESULT result = S_OK;
    if (hasWaves && result >= 0)
        result = BuildIntoTemporary(assembler, "ASM_TMP", "Error assembling wavs", mixList, [&](CFFWriter& w) {
            return AssembleHookWaves(assembler, w, assembler.hookSoundFolder, startTick, endTick);
        });
    if (hasMusic && result >= 0)
        result = BuildIntoTemporary(assembler, "MUSIC_TMP", "Error adding background music", mixList,
                                    [&](CFFWriter& w) { return AddBackgroundMusic(assembler, w, playlist, loopPlaylist); });
    if (hasMM && result >= 0)
        result = BuildIntoTemporary(assembler, "MM_TMP", "Error assembling external audio", mixList,
                                    [&](CFFWriter& w) { return AssembleExternalAudio(assembler, w, layers); });
    if (hasNarration && result >= 0)
        mixList.push_back(assembler.narrationFile);
    if (result < 0)
        return result;
    if (progress.IsAborted())
        return E_ABORT;

    progress.PushSubrange();
    result = MixAudioFiles(assembler, target, mixList);
    if (result < 0)
        LogTrace("Error mixing audio files");
    progress.PopSubrange();
    return result;
}
