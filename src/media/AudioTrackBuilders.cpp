#include "media/AudioTrackBuilders.h"

#include <algorithm>
#include <filesystem>

#include "diagnostics/Log.h"
#include "progress/ProgressHandler.h"
#include "media/AudioMix.h"
#include "media/CodecIdMap.h"
#include "media/CodecIds.h"
#include "media/FFReader.h"
#include "media/FFWriter.h"
#include "media/MediaInfo.h"
#include "platform/Ticks.h"

namespace fs = std::filesystem;

namespace {

CProgressImpl Progress(const AudioAssembler& assembler)
{
    return CProgressImpl(assembler.pProgress, assembler.progressEnabled != 0);
}

bool IsNonEmptyFile(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// What is still missing of a budget is written as silence; false when the
// writer took less (the track then ends early).
bool PadWithSilence(CFFWriter& writer, int64_t budget, int64_t written)
{
    if (written >= budget)
        return true;
    const int64_t missing = budget - written;
    return writer.WriteSilence(missing) >= missing;
}

struct TimedFile {
    int64_t time;
    std::string path;
    // Where the file stops at the latest (ms); -1: only the next file stops it.
    int64_t end = -1;
    // Played over and over until it stops.
    bool loop = false;
};

// Lays files out one after the other from `from` (milliseconds) to `to`: each
// starts at its time and gets the sample frames up to the next one's time (the
// last up to `to`), of which it fills those before its own end, if it has one. Budgets come from rounded boundaries, so that rounding never
// adds up over many files; times outside [from, to] are clamped to it. A file
// whose budget is empty contributes nothing (no limit would mean all of it).
HRESULT LayOut(AudioAssembler& assembler, CFFWriter& writer, const std::vector<TimedFile>& files, int64_t from,
               int64_t to, bool allowLoop, bool logFailures)
{
    CProgressImpl progress = Progress(assembler);
    const int32_t rate = writer.GetSampleRate();
    auto boundary = [&](int64_t ms) { return MillisecondsToSamples(std::clamp(ms, from, std::max(from, to)) - from, rate); };

    progress.SetSteps(static_cast<uint32_t>(files.size()));
    const int64_t lead = boundary(files.front().time);
    if (lead > 0 && writer.WriteSilence(lead) < lead)
        return S_OK;

    for (size_t i = 0; i < files.size(); ++i) {
        if (progress.IsAborted())
            break;
        const int64_t begin = boundary(files[i].time);
        const int64_t end = i + 1 < files.size() ? boundary(files[i + 1].time) : boundary(to);
        const int64_t budget = end - begin;
        const int64_t sounding = files[i].end >= 0 ? std::min(end, boundary(files[i].end)) - begin : budget;
        if (budget <= 0) {
            progress.SetStep(static_cast<uint32_t>(i + 1));
            continue;
        }
        progress.PushSubrange();
        bool goOn = true;
        if (sounding > 0 && IsNonEmptyFile(files[i].path)) {
            const std::string name = Lower(fs::path(files[i].path).stem().string());
            const bool loop = files[i].loop || (allowLoop && name.find("loop") != std::string::npos);
            int64_t written = 0;
            HRESULT r = AppendAudioFile(files[i].path, assembler, writer, sounding, &written, loop);
            if (r < 0) {
                if (logFailures)
                    LogTrace("Failed to append audio file %s", files[i].path);
                goOn = false;
            } else {
                goOn = PadWithSilence(writer, budget, written);
            }
        } else {
            goOn = PadWithSilence(writer, budget, 0);
        }
        progress.PopSubrange();
        if (!goOn)
            break;
    }
    return progress.IsAborted() ? E_ABORT : S_OK;
}

} // namespace

int64_t GetHookWaveTick(const std::string& fileName)
{
    int64_t tick = 0;
    for (char c : fileName) {
        if (c < '0' || c > '9')
            break;
        tick = tick * 10 + (c - '0');
        if (tick > (INT64_C(1) << 40))
            break; // far beyond any tick; keeps the value from overflowing
    }
    return tick;
}

bool ListWaveFiles(const std::string& folder, std::vector<std::string>& files)
{
    // The folder is read directly: the process's current folder is shared by
    // every thread and is left alone.
    files.clear();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return false;
        const fs::path& p = it->path();
        if (Lower(p.extension().string()) == ".wav" && !it->is_directory(ec))
            files.push_back(p.string());
    }
    return true;
}

HRESULT AppendAudioFile(const std::string& path, AudioAssembler& assembler, CFFWriter& writer, int64_t limit,
                        int64_t* written, bool loop)
{
    LogTrace("Appending audio from %s", path);
    if (written)
        *written = 0;
    CProgressImpl progress = Progress(assembler);
    const int32_t channels = writer.GetChannels();
    const int32_t rate = writer.GetSampleRate();

    AVFileParams wanted = writer.GetParams();
    wanted.videoCodec = 0;
    wanted.channels = channels;
    wanted.sampleRate = rate;
    if (wanted.audioCodec == 0)
        wanted.audioCodec = codec_id::MP3;
    CFFReader reader(assembler.pProgress);
    if (channels <= 0 || rate <= 0 || reader.Open(path, &wanted, kSampleFormatS16) < 0) {
        LogTrace("Could not open for audio append %s", path);
        return E_FAIL;
    }
    if (!reader.HasAudio()) {
        LogTrace("The file '%s' has no audio streram", path);
        return S_FALSE;
    }
    const int64_t blockMs = std::max<int64_t>(1, SamplesToMilliseconds(kAudioBlockSamples, rate));
    progress.SetSteps(static_cast<uint32_t>(std::clamp<int64_t>(reader.GetAudioDuration() / blockMs, 0, UINT32_MAX)));

    std::vector<int16_t> buffer(static_cast<size_t>(channels) * 65536 + 5);
    int64_t total = 0;
    uint32_t step = 0;
    while (!progress.IsAborted()) {
        const int64_t read = reader.ReadAudio(buffer.data(), kAudioBlockSamples, loop);
        if (read <= 0)
            break;
        int64_t pass = read;
        if (limit > 0 && total + pass > limit)
            pass = limit - total;
        const int64_t took = writer.WriteSamples(buffer.data(), pass);
        total += std::max<int64_t>(took, 0);
        if (limit > 0 && total >= limit)
            break;
        if (took < pass)
            break;
        if (!progress.IsAborted())
            progress.SetStep(++step);
        if (read < kAudioBlockSamples)
            break;
    }
    reader.Close();
    if (written)
        *written = total;
    return progress.IsAborted() ? E_ABORT : S_OK;
}

HRESULT AddBackgroundMusic(AudioAssembler& assembler, CFFWriter& writer, const std::vector<std::string>& playlist,
                           bool loopPlaylist)
{
    LogTrace("Adding %d audio files...", static_cast<int>(playlist.size()));
    CProgressImpl progress = Progress(assembler);
    progress.SetText("Processing background music");
    const int32_t rate = writer.GetSampleRate();
    const int64_t target = MillisecondsToSamples(assembler.duration, rate);

    HRESULT result = S_OK;
    while (true) {
        if (playlist.empty()) {
            result = S_FALSE;
            break;
        }
        if (writer.GetSamplesAccepted() >= target) {
            LogTrace("\tEncoded audio is long enough. ");
            result = S_OK;
            break;
        }
        progress.SetSteps(static_cast<uint32_t>(playlist.size()));
        const int64_t passStart = writer.GetSamplesAccepted();
        bool stop = false;
        for (const auto& file : playlist) {
            if (progress.IsAborted())
                break;
            // Each file gets what is still missing now, so the music never runs
            // past the track's length, whatever the playlist holds.
            const int64_t missing = target - writer.GetSamplesAccepted();
            if (missing <= 0)
                break;
            progress.PushSubrange();
            HRESULT r = AppendAudioFile(file, assembler, writer, missing, nullptr, false);
            progress.PopSubrange();
            if (r != S_OK) {
                result = r;
                stop = true;
                break;
            }
        }
        if (stop || !loopPlaylist || progress.IsAborted() || writer.GetSamplesAccepted() == passStart)
            break;
    }
    return progress.IsAborted() ? E_ABORT : result;
}

HRESULT AssembleHookWaves(AudioAssembler& assembler, CFFWriter& writer, const std::string& folder, int64_t startTick,
                          int64_t endTick)
{
    const int32_t rate = writer.GetSampleRate();
    if (SamplesToMilliseconds(writer.GetSamplesAccepted(), rate) >= assembler.duration) {
        LogTrace("\tEncoded audio is long enough. ");
        return S_FALSE;
    }
    std::vector<std::string> names;
    if (!ListWaveFiles(folder, names))
        return E_INVALIDARG;

    std::vector<TimedFile> kept;
    for (const auto& path : names) {
        int64_t tick = GetHookWaveTick(fs::path(path).filename().string());
        // Names carry the 32-bit tick: a recording made after the counter
        // wrapped inside the window lies 2^32 further on.
        if (tick < startTick && endTick > UINT32_MAX && tick + (INT64_C(1) << 32) <= endTick)
            tick += INT64_C(1) << 32;
        if (tick < startTick || tick > endTick)
            continue;
        // After every kept file whose tick is not greater: equal ticks keep the
        // order in which they were found.
        auto at = std::upper_bound(kept.begin(), kept.end(), tick,
                                   [](int64_t t, const TimedFile& f) { return t < f.time; });
        kept.insert(at, TimedFile {tick, path});
    }
    if (kept.empty()) {
        const int64_t silence = MillisecondsToSamples(endTick - startTick, rate);
        if (silence > 0)
            writer.WriteSilence(silence);
        return S_OK;
    }
    return LayOut(assembler, writer, kept, startTick, endTick, true, false);
}

HRESULT AssembleMediaLayer(AudioAssembler& assembler, CFFWriter& writer, const CMMLayersArray::Layer& layer)
{
    LogTrace("Assembling audio layer");
    const int32_t rate = writer.GetSampleRate();
    std::vector<TimedFile> items;
    if (assembler.pMedia)
        for (uint32_t index : layer)
            if (index < assembler.pMedia->GetSize())
                items.push_back(TimedFile {(*assembler.pMedia)[index]->start, (*assembler.pMedia)[index]->path,
                                           (*assembler.pMedia)[index]->end, (*assembler.pMedia)[index]->loop});
    if (items.empty()) {
        const int64_t total = MillisecondsToSamples(assembler.duration, rate);
        if (total > 0)
            writer.WriteSilence(total);
        return S_FALSE;
    }
    std::stable_sort(items.begin(), items.end(), [](const TimedFile& a, const TimedFile& b) { return a.time < b.time; });
    return LayOut(assembler, writer, items, 0, assembler.duration, false, true);
}

HRESULT AssembleExternalAudio(AudioAssembler& assembler, CFFWriter& writer, const CMMLayersArray& layers)
{
    CProgressImpl progress = Progress(assembler);
    progress.SetText("Processing external audio...");
    if (layers.IsEmpty())
        return S_FALSE;
    if (layers.GetSize() == 1)
        return AssembleMediaLayer(assembler, writer, layers[0]);

    progress.SetSteps(static_cast<uint32_t>(layers.GetSize() + 1));
    std::vector<std::string> mixList;
    HRESULT last = S_OK;
    uint32_t tick = platform::GetTickCount();
    for (size_t i = 0; i < layers.GetSize(); ++i) {
        if (progress.IsAborted())
            break;
        // Named after the tick count; two layers in the same millisecond must not
        // share (and overwrite) one file.
        std::string name = StrFormat("%d", tick);
        std::error_code ec;
        while (fs::exists(StrFormat("%s%s.mp3", assembler.tempFolder, name), ec))
            name = StrFormat("%d", ++tick);
        auto temporary = CreateTemporaryAudio(assembler, writer.GetParams(), name);
        ++tick;
        if (!temporary) {
            LogTrace("Failed to create audio writer for mm layer %d", static_cast<int>(i));
            continue;
        }
        progress.PushSubrange();
        last = AssembleMediaLayer(assembler, *temporary, layers[i]);
        temporary->Close();
        if (last >= 0)
            mixList.push_back(temporary->GetFileName());
        progress.PopSubrange();
    }
    progress.PushSubrange();
    if (last >= 0 && !mixList.empty() && !progress.IsAborted())
        last = MixAudioFiles(assembler, writer, mixList);
    progress.PopSubrange();
    return progress.IsAborted() ? E_ABORT : last;
}
