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
    std::error_code ec;
    const bool hasSpeech = !assembler.speechFile.empty() && std::filesystem::exists(assembler.speechFile, ec);
    if (hasSpeech)
        LogTrace("HasSpokenNotes: Yes");

    const int sources = int(hasMM) + int(hasMusic) + int(hasWaves) + int(hasNarration) + int(hasSpeech);
    if (sources == 0)
        return S_FALSE;
    if (sources == 1 && hasSpeech)
        return AppendAudioFile(assembler.speechFile, assembler, target, 0, nullptr, false);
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
    // Music is lowered under the spoken notes.
    std::vector<bool> lowered;
    HRESULT result = S_OK;
    if (hasWaves && result >= 0)
        result = BuildIntoTemporary(assembler, "ASM_TMP", "Error assembling wavs", mixList, [&](CFFWriter& w) {
            return AssembleHookWaves(assembler, w, assembler.hookSoundFolder, startTick, endTick);
        });
    if (hasMusic && result >= 0)
        result = BuildIntoTemporary(assembler, "MUSIC_TMP", "Error adding background music", mixList,
                                    [&](CFFWriter& w) { return AddBackgroundMusic(assembler, w, playlist, loopPlaylist); });
    if (hasMusic && hasSpeech && result >= 0 && !mixList.empty()) {
        lowered.resize(mixList.size(), false);
        lowered.back() = true;
    }
    if (hasMM && result >= 0)
        result = BuildIntoTemporary(assembler, "MM_TMP", "Error assembling external audio", mixList,
                                    [&](CFFWriter& w) { return AssembleExternalAudio(assembler, w, layers); });
    if (hasNarration && result >= 0)
        mixList.push_back(assembler.narrationFile);
    if (hasSpeech && result >= 0)
        mixList.push_back(assembler.speechFile);
    if (result < 0)
        return result;
    if (progress.IsAborted())
        return E_ABORT;

    progress.PushSubrange();
    result = MixAudioFiles(assembler, target, mixList, lowered.empty() ? nullptr : &lowered);
    if (result < 0)
        LogTrace("Error mixing audio files");
    progress.PopSubrange();
    return result;
}
