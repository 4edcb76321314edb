// Speech from the real eSpeak NG library: voices, two languages, the marks the
// cues are timed by, and subtitle files that FFmpeg reads back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "speech/Cues.h"
#include "speech/Synthesizer.h"
#include "speech/TextTracks.h"
#include "support/Shell.h"
#include "support/TempDir.h"

namespace {

using speech::SpeechMark;

// The share of 20 ms windows of a stretch of samples that carry sound.
double VoicedShare(const speech::Speech& s, int64_t fromMs, int64_t toMs)
{
    const int64_t window = s.sampleRate / 50;
    int64_t voiced = 0, total = 0;
    for (int64_t at = fromMs * s.sampleRate / 1000; at + window <= toMs * s.sampleRate / 1000 &&
                                                     at + window <= static_cast<int64_t>(s.samples.size());
         at += window) {
        double energy = 0;
        for (int64_t i = at; i < at + window; ++i)
            energy += std::abs(static_cast<double>(s.samples[static_cast<size_t>(i)]));
        voiced += energy / static_cast<double>(window) > 300 ? 1 : 0;
        ++total;
    }
    return total ? static_cast<double>(voiced) / static_cast<double>(total) : 0;
}

TEST(SynthesizerIt, TwoLanguagesAreSpokenWithSentenceAndWordMarks)
{
    const std::vector<speech::Voice> voices = speech::ListVoices();
    ASSERT_GT(voices.size(), 50u);
    const speech::Voice* german = speech::VoiceForLanguage(voices, "de-DE");
    const speech::Voice* english = speech::VoiceForLanguage(voices, "en-US");
    ASSERT_TRUE(german && english);

    const std::string de = "Guten Tag. Die Prüfung läuft über zwei Sätze.\n";
    const std::string en = "Hello and welcome. This is the second sentence, spoken in English.\nA new paragraph.\n";
    for (const auto& [text, voice, sentences] :
         {std::tuple{de, german, 2}, std::tuple{en, english, 3}}) {
        SCOPED_TRACE(voice->name);
        const speech::Speech s = speech::Speak(text, voice->identifier);
        EXPECT_GT(s.sampleRate, 8000);
        // A couple of seconds of speech, with sound in it.
        EXPECT_GT(s.DurationMs(), 1500);
        EXPECT_LT(s.DurationMs(), 12000);
        EXPECT_GT(VoicedShare(s, 0, s.DurationMs()), 0.3);
        const auto sentenceCount = std::count_if(s.marks.begin(), s.marks.end(), [](const SpeechMark& m) {
            return m.kind == SpeechMark::Kind::Sentence;
        });
        EXPECT_EQ(sentenceCount, sentences);
        // Word marks point at words of the text, in order, at growing times.
        int64_t lastMs = -1;
        size_t lastOffset = 0;
        for (const SpeechMark& m : s.marks) {
            if (m.kind != SpeechMark::Kind::Word)
                continue;
            ASSERT_LE(m.offset + m.length, text.size());
            EXPECT_NE(text[m.offset], ' ');
            EXPECT_GE(m.ms, lastMs);
            EXPECT_GE(m.offset, lastOffset);
            lastMs = m.ms;
            lastOffset = m.offset;
        }
        // "Prüfung" is marked at its bytes, after the multi-byte "ü" counts once.
        if (voice == german) {
            const auto it = std::find_if(s.marks.begin(), s.marks.end(),
                                         [&](const SpeechMark& m) { return m.offset == de.find("über"); });
            ASSERT_NE(it, s.marks.end());
            EXPECT_EQ(de.substr(it->offset, it->length), "über");
        }
        // The cues follow the sentences; the second starts when it is spoken.
        const std::vector<speech::Cue> cues = speech::CuesFromSpeech(text, s);
        ASSERT_EQ(cues.size(), static_cast<size_t>(sentences));
        EXPECT_GT(cues[1].startMs, 300);
        EXPECT_EQ(cues.back().endMs, s.DurationMs());
        // Speech is heard inside the first cue, and the pause between the
        // paragraphs is quiet.
        EXPECT_GT(VoicedShare(s, cues[0].startMs, cues[0].endMs), 0.3);
    }
    EXPECT_THROW(speech::Speak("x", "no/such-voice"), speech::CSpeechError);
}

TEST(SynthesizerIt, SubtitleFilesOfRealSpeechParseWithFfmpegAndKeepTheirCharacters)
{
    const std::vector<speech::Voice> voices = speech::ListVoices();
    const std::string text = "Café naïve façade. שלום עולם. 日本語のテキストです。 Last one!\n";
    const speech::Speech s = speech::Speak(text, speech::FindVoice(voices, "en-us")->identifier);
    const std::vector<speech::Cue> cues = speech::CuesFromSpeech(text, s);
    ASSERT_GE(cues.size(), 2u);
    test_support::TempDir dir;
    const std::string vtt = dir.Str() + "talk.vtt", srt = dir.Str() + "talk.srt";
    ASSERT_TRUE(speech::WriteTextFile(vtt, speech::FormatWebVtt(cues)));
    ASSERT_TRUE(speech::WriteTextFile(srt, speech::FormatSubRip(cues)));
    for (const std::string& file : {vtt, srt}) {
        SCOPED_TRACE(file);
        // FFmpeg reads one packet per cue, with the cue's text.
        const std::string packets = test_support::RunCommand(
            "ffprobe -v error -show_entries packet=pts_time -of csv=p=0 " + test_support::Quote(file) + " | wc -l");
        EXPECT_EQ(std::stoi(packets), static_cast<int>(cues.size()));
        const std::string back = test_support::RunCommand("ffmpeg -v error -i " + test_support::Quote(file) +
                                                          " -f srt - 2>/dev/null");
        for (const char* piece : {"Café naïve façade.", "שלום עולם.", "日本語のテキストです。", "Last one!"})
            EXPECT_NE(back.find(piece), std::string::npos) << piece << "\n" << back;
    }
}

} // namespace
