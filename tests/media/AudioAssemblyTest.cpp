// The sound track: each source laid out at its times, the mix, and the choice
// of sources, checked on the decoded MP3 output.
#include <gtest/gtest.h>

#include <filesystem>

#include "AudioTestSupport.h"
#include "MediaTestFiles.h"
#include "media/AudioAssembler.h"
#include "media/AudioTrackBuilders.h"
#include "media/FFWriter.h"
#include "media/MMLayers.h"
#include "media/MediaInfo.h"
#include "MediaTwoTestSupport.h"

using namespace mt_test;
namespace fs = std::filesystem;

namespace {

// Square waves survive MP3 at about 95 % of their level.
constexpr double kKept = 0.9;
// A sound may start one video frame early or late.
constexpr double kFrameMs = 40;

// Counts matches of `what` in `text`, restarting the search one character after each match, so
// overlapping matches count: "aaa" holds "aa" twice.
int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Fixture for the assembly tests: Start builds a fresh MP3 writer and assembler, the tests fill in
// sources and run one assembly step, and Finish closes the track and decodes it for checking.
class Assembly : public ::testing::Test {
protected:
    // A target writer and an assembler of `ms` milliseconds over the temp folder.
    void Start(int64_t ms, const AVFileParams& params = TrackParams())
    {
        // Replacing `target` destroys the previous writer, so a test may call Start once per case;
        // `media`, `log` and `progress` are not reset and carry over between calls.
        target = std::make_unique<CFFWriter>();
        // An ASSERT failure in this helper returns from Start only, not from the calling test.
        ASSERT_TRUE(target->CreateAudioFile(work / "track.mp3", params));
        // InitAudioAssembler returns 1 on success and 0 on refusal; it receives `media`, so items
        // added with AddSound are seen by the layer functions, and `ms` sets the track duration.
        ASSERT_EQ(InitAudioAssembler(work.Folder(), assembler, target.get(), &media, "", "", ms), 1);
        // Hooking `progress` in lets a test cancel the builders with SetAbort.
        assembler.pProgress = &progress;
    }
    // The file name is read first, then the writer is closed before its file is decoded.
    Decoded Finish()
    {
        const std::string name = target->GetFileName();
        target->Close();
        return Decode(name);
    }
    // Sorted names of every file in the temp folder, so a test can check which intermediate files
    // an assembly left behind.
    std::vector<std::string> WorkFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work.Path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Appends one sound item timed in track milliseconds; its position in `media` is the index
    // that the layer lists refer to.
    void AddSound(const std::string& path, int64_t start, int64_t end)
    {
        auto item = std::make_unique<CFFMediaInfo>();
        item->mediaType = kMediaTypeSound;
        item->path = path;
        item->start = start;
        item->end = end;
        media.Add(std::move(item));
    }

    TempDir work;    // the conversion's temporary folder
    TempDir sources; // sounds made by the tests
    // Collects the log lines that the tests search with Has and Text.
    LogCapture log;
    // Calling SetAbort on it makes the builders return E_ABORT.
    RecordingProgress progress;
    CFFMediaInfoArray media;
    AudioAssembler assembler;
    std::unique_ptr<CFFWriter> target;
};

} // namespace

// Mixing adds each sample and clamps to the int16 range: 30,000 + 10,000 gives 32,767, and 32,767
// + (-32,768) gives -1 with no clamping.
TEST(AudioMix, SamplesAddAndSaturate)
{
    struct Case { int16_t a, b, sum; };
    const Case cases[] = {{30000, 10000, 32767}, {-30000, -10000, -32768}, {1200, -200, 1000}, {32767, -32768, -1}};
    for (const auto& c : cases) {
        int16_t target[2] = {c.a, 0};
        const int16_t source[2] = {c.b, 7};
        // Two channels and one frame: the second slot (0 + 7 = 7) shows that every channel of the
        // frame is mixed.
        MixSamples(2, target, source, 1);
        EXPECT_EQ(target[0], c.sum) << c.a << "+" << c.b;
        EXPECT_EQ(target[1], 7);
    }
    struct Conversion { int64_t ms; int32_t rate; int64_t samples; };
    // Rounded to the nearest sample frame or millisecond, never truncated:
    // 7 ms at 44,100 Hz are 308.7 frames, 32,768 frames at 48,000 Hz 682.7 ms.
    const Conversion conversions[] = {{10000, 44100, 441000}, {1, 44100, 44}, {3, 22050, 66},
                                      {-500, 8000, -4000},    {7, 44100, 309}};
    // Each pair is checked both ways, e.g. 309 frames at 44,100 Hz are 7.007 ms and round back to
    // 7, and -500 ms stay negative as -4,000 frames.
    for (const auto& c : conversions) {
        EXPECT_EQ(MillisecondsToSamples(c.ms, c.rate), c.samples) << c.ms;
        EXPECT_EQ(SamplesToMilliseconds(c.samples, c.rate), c.ms) << c.samples;
    }
    EXPECT_EQ(SamplesToMilliseconds(kAudioBlockSamples, 44100), 743);
    EXPECT_EQ(SamplesToMilliseconds(kAudioBlockSamples, 48000), 683);
}

// Hook recordings are named by their tick in ms, and the window start maps to track time 0, so
// tick 1000 plays at 500 ms and tick 3000 at 2,500 ms in a 7,500 ms track.
TEST_F(Assembly, HookSoundsStartAtTheirTicks)
{
    // Ticks 1000, 3000 and 9000 over the window [500, 8000].
    const std::string folder = sources.Folder();
    WriteLevelWav(folder + "1000.wav", 1500, 8000);       // padded to its 2,000 ms
    WriteLevelWav(folder + "3000loop.wav", 700, 16000);   // repeated to fill 5,000 ms
    WriteLevelWav(folder + "9000.wav", 1000, 24000);      // after the window
    WriteLevelWav(folder + "intro.wav", 1000, 24000);     // tick 0, before the window
    WriteFile(folder + "2000.txt", "not a recording");
    Start(7500);
    ASSERT_EQ(AssembleHookWaves(assembler, *target, folder, 500, 8000), S_OK);
    Decoded d = Finish();

    // The track lasts exactly the window's 8,000 - 500 ms.
    EXPECT_EQ(d.Frames(), MillisecondsToSamples(7500, d.rate));
    EXPECT_LT(d.Level(0, 480), 100);
    EXPECT_NEAR(d.Onset(0, 4000), 1000 - 500, kFrameMs);
    EXPECT_GT(d.Level(520, 1980), 8000 * kKept);
    // Only the 8,000 sound is heard here: no other recording overlaps it.
    EXPECT_LT(d.Level(1520, 2480), 8000 * 1.05); // never the louder sounds
    // The gap between the padded first sound, which ends at 2,000, and the loop, which starts at
    // 2,500.
    EXPECT_LT(d.Level(2040, 2460), 100);
    EXPECT_NEAR(d.Onset(2000, 8000), 3000 - 500, kFrameMs);
    // 50 ms slices from 2,520 ms to the end would show any gap between repeats of the 700 ms loop.
    for (double t = 2520; t < 7450; t += 50)
        ASSERT_GT(d.Level(t, t + 50), 16000 * kKept) << t; // looped without gaps
    // The whole track stays at the loop's level, so neither 9000.wav nor intro.wav was added.
    EXPECT_LT(d.Level(0, 7500), 16000 * 1.05);
}

TEST_F(Assembly, HookSoundsWithoutARecordingInTheWindowGiveSilence)
{
    WriteLevelWav(sources / "100.wav", 500, 8000);
    Start(3000);
    // A folder that does not exist is refused.
    EXPECT_EQ(AssembleHookWaves(assembler, *target, sources / "missing", 1000, 4000), E_INVALIDARG);
    // The only recording, tick 100, lies before the window start 1,000, so the call succeeds and
    // gives silence.
    EXPECT_EQ(AssembleHookWaves(assembler, *target, sources.Folder(), 1000, 4000), S_OK);
    // Once the track is long enough nothing more is added.
    EXPECT_EQ(AssembleHookWaves(assembler, *target, sources.Folder(), 1000, 4000), S_FALSE);
    Decoded d = Finish();
    EXPECT_EQ(d.Frames(), MillisecondsToSamples(3000, d.rate));
    EXPECT_LT(d.Level(0, 3000), 100);
}

// Each case places one item at 2,000 ms; for example "longer than its place" runs from 2,000 to
// 11,000 but is heard only up to the 10,000 ms track end.
TEST_F(Assembly, ALayerItemStartsAtItsTimeAndIsCutOrPadded)
{
    // Items from 2 s on in a 10 s track: a sound of `length` ms, to end at
    // `end` ms of the track, heard until `soundEnd`.
    struct Case { const char* name; int64_t length; int64_t end; bool loop; double soundEnd; };
    const Case cases[] = {{"longer than its place: cut", 9000, 11000, false, 10000},
                          {"shorter: padded", 3000, 9000, false, 5000},
                          {"stopped before its own end", 3000, 3500, false, 3500},
                          {"looping until its end", 700, 6000, true, 6000}};
    for (const auto& c : cases) {
        // File names carry the length, so the 3,000 ms sound is written once and shared by two
        // cases.
        const std::string sound = sources / (std::string("item") + std::to_string(c.length) + ".wav");
        if (!fs::exists(sound))
            WriteLevelWav(sound, c.length, 12000, 2, 44100); // converted to the track's mono 22,050 Hz
        // Clearing first keeps each case's single item at index 0, the one Layer {0} names.
        media.RemoveAll();
        AddSound(sound, 2000, c.end);
        media[0]->loop = c.loop;
        Start(10000);
        ASSERT_EQ(AssembleMediaLayer(assembler, *target, CMMLayersArray::Layer {0}), S_OK) << c.name;
        Decoded d = Finish();
        EXPECT_EQ(d.Frames(), MillisecondsToSamples(10000, d.rate)) << c.name;
        EXPECT_LT(d.Level(0, 1960), 100) << c.name;
        EXPECT_NEAR(d.Onset(0, 6000), 2000, kFrameMs) << c.name;
        // 100 ms slices stop 40 ms short of the expected end, a frame's margin; for soundEnd 3,500
        // the last slice starts at 3,340.
        for (double t = 2040; t + 100 < c.soundEnd - 40; t += 100)
            ASSERT_GT(d.Level(t, t + 100), 12000 * kKept) << c.name << " at " << t;
        // Silence is checked only when the sound stops before the track does.
        if (c.soundEnd < 10000) {
            EXPECT_LT(d.Level(c.soundEnd + 40, 10000), 100) << c.name;
        }
    }
}

// A missing file and an empty file each become silence instead of failing the layer, and the
// readable third item still starts at 1,500 ms.
TEST_F(Assembly, LayerItemsThatAreMissingOrCannotBeReadBecomeSilence)
{
    const std::string good = sources / "good.wav";
    WriteLevelWav(good, 500, 12000);
    WriteFile(sources / "empty.wav", "");
    AddSound(sources / "missing.wav", 100, 600);
    AddSound(sources / "empty.wav", 700, 1200);
    AddSound(good, 1500, 2000);
    Start(2500);
    ASSERT_EQ(AssembleMediaLayer(assembler, *target, CMMLayersArray::Layer {0, 1, 2}), S_OK);
    Decoded d = Finish();
    EXPECT_EQ(d.Frames(), MillisecondsToSamples(2500, d.rate));
    EXPECT_LT(d.Level(0, 1460), 100);
    EXPECT_NEAR(d.Onset(0, 6000), 1500, kFrameMs);
}

// A 30 s file in a 70 s track with looping is appended three times: 0–30 s, 30–60 s and 60–70 s,
// the last pass cut.
TEST_F(Assembly, LoopingMusicFillsTheTrackInPasses)
{
    const std::string music = sources / "30s.wav";
    WriteLevelWav(music, 30000, 10000, 1, 22050);
    Start(70000);
    ASSERT_EQ(AddBackgroundMusic(assembler, *target, {music}, true), S_OK);
    Decoded d = Finish();
    EXPECT_EQ(d.Frames(), MillisecondsToSamples(70000, d.rate));
    // Level stays high across the whole track, so the passes join without gaps.
    EXPECT_GT(d.Level(100, 69900), 10000 * kKept);
    const std::string text = log.Text();
    EXPECT_EQ(Count(text, "Appending audio from " + music), 3);
    EXPECT_EQ(Count(text, "\tEncoded audio is long enough. "), 1);
    // The playlist is announced once, though its file is played three times.
    EXPECT_EQ(Count(text, "Adding 1 audio files..."), 1);
}

// Without looping, a (0–5 s) is followed by b, which is cut at the 7 s track end.
TEST_F(Assembly, MusicNeverRunsPastTheTrack)
{
    const std::string a = sources / "a.wav", b = sources / "b.wav";
    WriteLevelWav(a, 5000, 10000);
    WriteLevelWav(b, 5000, 20000);
    Start(7000);
    ASSERT_EQ(AddBackgroundMusic(assembler, *target, {a, b}, false), S_OK);
    Decoded d = Finish();
    EXPECT_EQ(d.Frames(), MillisecondsToSamples(7000, d.rate));
    EXPECT_GT(d.Level(5100, 6900), 20000 * kKept);
}

// The first playlist entry fails in each case, and the music stops there: the good file that
// follows is never appended.
TEST_F(Assembly, MusicFilesWithoutSoundOrUnreadableEndTheMusic)
{
    const std::string silentMovie = sources / "picture.avi";
    {
        // An AVI whose audio codec is 0, which the codec table names "None", so the file has no
        // sound stream.
        AVFileParams v;
        v.format = "avi";
        v.videoCodec = 34;
        v.width = 32;
        v.height = 32;
        v.audioCodec = 0;
        CFFWriter w;
        ASSERT_TRUE(w.Create(v, 32, 32, silentMovie, true, false));
        // One grey 32 × 32 picture at 3 bytes per pixel, 96 bytes per row; the braces end the
        // writer's life before the cases open its file.
        std::vector<uint8_t> rows(32 * 32 * 3, 90);
        w.PutPixels(rows.data(), 96, 32, 32);
        ASSERT_TRUE(w.EncodePicture());
    }
    WriteFile(sources / "junk.mp3", std::string(5000, 'j'));
    const std::string good = sources / "good.wav";
    WriteLevelWav(good, 500, 9000);
    struct Case { std::vector<std::string> playlist; HRESULT result; std::string line; };
    const Case cases[] = {
        {{silentMovie, good}, S_FALSE, "The file '" + silentMovie + "' has no audio streram"},
        {{sources / "junk.mp3", good}, E_FAIL, "Could not open for audio append " + sources / "junk.mp3"},
        {{sources / "missing.mp3"}, E_FAIL, "Could not open for audio append " + sources / "missing.mp3"},
        {{}, S_FALSE, "Adding 0 audio files..."},
    };
    for (const auto& c : cases) {
        Start(3000);
        EXPECT_EQ(AddBackgroundMusic(assembler, *target, c.playlist, true), c.result) << c.line;
        EXPECT_TRUE(log.Has(c.line)) << c.line;
        EXPECT_EQ(Count(log.Text(), "Appending audio from " + good), 0);
        // Finish is not called in this loop, so each case closes its own track.
        target->Close();
    }
}

// A stereo 44,100 Hz track of 10 s; the loud file lasts 4 s and the soft one is cut from 12 s to
// 10 s.
TEST_F(Assembly, MixIsExactlyTheDurationAndSaturates)
{
    const std::string loud = sources / "loud.wav", soft = sources / "soft.wav";
    WriteLevelWav(loud, 4000, 30000, 2, 44100);
    WriteLevelWav(soft, 12000, 10000, 2, 44100); // longer than the track: cut
    AVFileParams params = TrackParams();
    params.sampleRate = 44100;
    params.channels = 2;
    params.audioBitRate = 192000;
    Start(10000, params);
    ASSERT_EQ(MixAudioFiles(assembler, *target, {loud, soft}), S_OK);
    // The writer has accepted exactly 10,000 ms × 44,100 Hz frames before it is closed.
    EXPECT_EQ(target->GetSamplesAccepted(), 441000);
    Decoded d = Finish();
    EXPECT_EQ(d.Frames(), 441000);
    // 30,000 + 10,000 in phase would wrap around without the limit.
    EXPECT_GT(d.Level(500, 3500), 32767 * kKept);
    // After 4 s only the soft file plays, within the same 10 % loss allowed for MP3.
    EXPECT_NEAR(d.Level(4500, 9500), 10000, 10000 * (1 - kKept));
    // An empty file list adds nothing and returns S_FALSE.
    EXPECT_EQ(MixAudioFiles(assembler, *target, {}), S_FALSE);
}

// Narration counts only if some sample's magnitude exceeds 2,000; the sign does not matter, and a
// missing or unreadable file counts as none.
TEST_F(Assembly, NarrationCountsOnlyWhenLouderThanTheThreshold)
{
    struct Case { const char* name; int16_t peak; bool audible; };
    const Case cases[] = {{"2000 is silence", 2000, false}, {"2001 is sound", 2001, true}, {"-2001 too", -2001, true}};
    Start(1000);
    for (const auto& c : cases) {
        // One second of silence with a single peak at sample 12,345.
        std::vector<int16_t> samples(22050, 0);
        samples[12345] = c.peak;
        const std::string path = sources / (std::string("narration") + std::to_string(c.peak) + ".wav");
        WriteWav(path, samples, 1, 22050);
        assembler.narrationFile = path;
        EXPECT_EQ(CheckNarration(assembler), c.audible) << c.name;
    }
    assembler.narrationFile = sources / "none.wav";
    EXPECT_FALSE(CheckNarration(assembler));
    WriteFile(sources / "broken.wav", "RIFF....garbage");
    assembler.narrationFile = sources / "broken.wav";
    EXPECT_FALSE(CheckNarration(assembler));
    EXPECT_TRUE(log.Has("Failed to open narration file '" + sources / "broken.wav" + "'"));
}

// A narration whose level stays at 2,000 counts as none, so with no music, media or hook
// recordings, nothing is built.
TEST_F(Assembly, WithoutSourcesThereIsNoTrack)
{
    std::vector<int16_t> quiet(22050, 2000);
    WriteWav(sources / "narration.wav", quiet, 1, 22050);
    Start(1000);
    assembler.narrationFile = sources / "narration.wav";
    assembler.hookSoundFolder = sources / "empty-folder";
    fs::create_directories(assembler.hookSoundFolder);
    EXPECT_EQ(AssembleAudio(assembler, {}, 0, 1000, false), S_FALSE);
    EXPECT_TRUE(log.Has("HasBGMusic: No; HasMM: No; HasWavesByTick: No; HasNarration: No"));
}

// With music as the only source, it is written straight into the track and no intermediate file is
// left in the temp folder.
TEST_F(Assembly, OnlyMusicGoesStraightIntoTheTrack)
{
    const std::string music = sources / "m.wav";
    WriteLevelWav(music, 2000, 9000);
    Start(2000);
    EXPECT_EQ(AssembleAudio(assembler, {music}, 0, 2000, false), S_OK);
    EXPECT_TRUE(log.Has("HasBGMusic: Yes; HasMM: No; HasWavesByTick: No; HasNarration: No"));
    EXPECT_EQ(WorkFiles(), std::vector<std::string> {"track.mp3"});
    Decoded d = Finish();
    EXPECT_GT(d.Level(100, 1900), 9000 * kKept);
}

TEST_F(Assembly, AllSourcesAreLaidOutSeparatelyAndMixed)
{
    // Music all along, a hook recording from 1,000 ms, a media sound from 3,000 ms
    // and a narration longer than the track.
    const std::string music = sources / "music.wav";
    WriteLevelWav(music, 6000, 3000);
    TempDir hook;
    // Tick 101,000 in a window starting at 100,000 lands 1,000 ms into the track.
    WriteLevelWav(hook / "101000.wav", 1000, 6000); // recorded at tick 101,000; the show started at 100,000
    const std::string effect = sources / "effect.wav";
    WriteLevelWav(effect, 1000, 12000);
    AddSound(effect, 3000, 4000);
    const std::string narration = sources / "narration.wav";
    WriteLevelWav(narration, 8000, 2500, 1, 22050);

    Start(5000);
    assembler.hookSoundFolder = hook.Folder();
    assembler.narrationFile = narration;
    ASSERT_EQ(AssembleAudio(assembler, {music}, 100000, 105000, false), S_OK);
    EXPECT_TRUE(log.Has("HasBGMusic: Yes; HasMM: Yes; HasWavesByTick: Yes; HasNarration: Yes"));
    const auto files = WorkFiles();
    // The intermediate files that mixing several sources leaves in the temp folder, next to the
    // track.
    for (const char* name : {"ASM_TMP.mp3", "MUSIC_TMP.mp3", "MM_TMP.mp3", "track.mp3"})
        EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;

    Decoded d = Finish();
    EXPECT_EQ(d.Frames(), MillisecondsToSamples(5000, d.rate));
    // Baseline before the hook sound: music and narration together.
    const double before = d.Level(100, 950);          // music + narration
    EXPECT_GT(before, 2000);
    // The thresholds sit just above the baseline plus each joining sound's level, so each onset
    // marks that sound alone.
    EXPECT_NEAR(d.Onset(500, before + 3000), 1000, kFrameMs);  // the hook sound joins
    EXPECT_NEAR(d.Onset(2100, before + 7000), 3000, kFrameMs); // the media sound joins
    // The hook recording lasts only 1,000 ms, so by 2,100 ms the level is back near the baseline.
    EXPECT_LT(d.Level(2100, 2900), before * 1.2);
}

// Items at 500–2,500 and 1,000–2,000 overlap, so BuildLayers puts them on two layers, and each
// layer gets its own file before the mix.
TEST_F(Assembly, SeveralLayersGetFilesOfTheirOwnAndAreMixed)
{
    const std::string a = sources / "a.wav", b = sources / "b.wav";
    WriteLevelWav(a, 2000, 8000);
    WriteLevelWav(b, 1000, 8000, 2, 44100, 37); // another pitch, so the two never cancel
    AddSound(a, 500, 2500);
    AddSound(b, 1000, 2000); // overlaps a: a second layer
    CMMLayersArray layers;
    int32_t sounds = 0;
    ASSERT_EQ(layers.BuildLayers(media, sounds), 2);
    Start(3000);
    ASSERT_EQ(AssembleExternalAudio(assembler, *target, layers), S_OK);
    EXPECT_EQ(WorkFiles().size(), 3u); // two layer files and the track
    Decoded d = Finish();
    EXPECT_NEAR(d.Onset(0, 4000), 500, kFrameMs);
    // A square wave's RMS equals its level, and different pitches add in power: sqrt(8,000² +
    // 8,000²) ≈ 11,314.
    EXPECT_GT(d.Rms(1100, 1900), 10000); // both layers at once: sqrt(2) x 8,000
    EXPECT_LT(d.Rms(2100, 2400), 8500);  // the first alone
}

TEST_F(Assembly, InitRefusesWhatCannotWorkAndCancelStopsTheBuilders)
{
    // A separate assembler, so these refusals leave the fixture's assembler untouched.
    AudioAssembler a;
    EXPECT_EQ(InitAudioAssembler(work.Folder(), a, nullptr, nullptr, "", "", 1000), 0);
    EXPECT_TRUE(log.Has("No valid writer."));
    CFFWriter writer;
    ASSERT_TRUE(writer.CreateAudioFile(work / "t.mp3", TrackParams()));
    EXPECT_EQ(InitAudioAssembler(work / "missing/", a, &writer, nullptr, "", "", 1000), 0);
    EXPECT_TRUE(log.Has("Temp folder does not exist '" + work / "missing/" + "'"));
    writer.SetExpectedDuration(4321);
    // A duration of 0 takes the writer's expected duration instead.
    ASSERT_EQ(InitAudioAssembler(work.Folder(), a, &writer, nullptr, "", "", 0), 1);
    EXPECT_EQ(a.duration, 4321);
    writer.Close();

    const std::string music = sources / "m.wav";
    WriteLevelWav(music, 3000, 9000);
    Start(60000);
    // Aborting before the calls makes both the music step and the whole assembly return E_ABORT.
    progress.SetAbort();
    EXPECT_EQ(AddBackgroundMusic(assembler, *target, {music}, true), E_ABORT);
    EXPECT_EQ(AssembleAudio(assembler, {music, music}, 0, 60000, true), E_ABORT);
}

// The spoken notes are mixed in like a narration, and the music is lowered to
// a third where they are heard (with short ramps), and only there.
TEST_F(Assembly, SpokenNotesAreMixedInAndTheMusicIsLoweredUnderThem)
{
    const std::string music = sources / "music.wav";
    WriteLevelWav(music, 6000, 9000);
    const std::string notes = sources / "notes.wav";
    WriteLevelWav(notes, 1000, 0, 1, 22050);  // silent: only the lowering shows
    Start(5000);
    assembler.speechFile = notes;
    assembler.speechSpans = {{1500, 2500}, {4000, 4300}};
    ASSERT_EQ(AssembleAudio(assembler, {music}, 0, 5000, false), S_OK);
    EXPECT_TRUE(log.Has("HasSpokenNotes: Yes"));
    Decoded d = Finish();
    EXPECT_EQ(d.Frames(), MillisecondsToSamples(5000, d.rate));
    // Twice through MP3 (the music's own file, then the track).
    const double full = d.Level(100, 1100);
    EXPECT_GT(full, 9000 * kKept * kKept);
    EXPECT_NEAR(d.Level(1600, 2400), full * kMusicUnderSpeechGain, full * 0.05);
    // Between the spans the music is back to full level.
    EXPECT_NEAR(d.Level(2900, 3600), full, full * 0.05);
    EXPECT_NEAR(d.Level(4050, 4250), full * kMusicUnderSpeechGain, full * 0.05);

    // The gain itself: ramps of kMusicLoweringMs on both sides of each span.
    const std::vector<std::pair<int64_t, int64_t>> spans = {{1000, 2000}, {2400, 3000}};
    // Expected gains fall linearly from 1.0 at 700 to 0.3 at 1,000 (0.65 halfway, at 850); where
    // ramps overlap the lower gain wins: at 2,150 the rise after 2,000 gives 0.65, while the fall
    // before 2,400 would give about 0.88.
    const std::pair<double, double> gains[] = {
        {0, 1.0},      {700, 1.0},   {850, 0.3 + 0.7 * 0.5}, {1000, 0.3}, {1500, 0.3},
        {2150, 0.3 + 0.7 * 0.5},     {2400, 0.3}, {3300, 1.0}, {9000, 1.0}};
    for (const auto& [ms, gain] : gains)
        EXPECT_NEAR(GainUnderSpeech(spans, ms), gain, 1e-9) << ms;
}

// Speech alone goes straight into the track.
TEST_F(Assembly, SpokenNotesAloneGoStraightIntoTheTrack)
{
    // With speech as the only source, it goes straight into the track and leaves no intermediate
    // files.
    const std::string notes = sources / "notes.wav";
    WriteLevelWav(notes, 2000, 7000, 1, 22050);
    Start(2000);
    assembler.speechFile = notes;
    EXPECT_EQ(AssembleAudio(assembler, {}, 0, 2000, false), S_OK);
    EXPECT_EQ(WorkFiles(), std::vector<std::string>{"track.mp3"});
    Decoded d = Finish();
    EXPECT_GT(d.Level(100, 1900), 7000 * kKept);
}
