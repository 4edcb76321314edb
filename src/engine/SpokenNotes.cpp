// The speaker notes of a conversion (see SpokenNotes.h).
#include "engine/SpokenNotes.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

#include "diagnostics/Log.h"
#include "platform/StrFormat.h"

namespace {

void PutLe(std::ofstream& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Writes count samples of silence.
void PutSilence(std::ofstream& out, int64_t count)
{
    static const std::vector<char> zeros(1 << 16, 0);
    for (int64_t left = count * 2; left > 0;) {
        const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(zeros.size()));
        out.write(zeros.data(), n);
        left -= n;
    }
}

} // namespace

void CSpokenNotes::Prepare(office::CAbstractPresentation& presentation, int slideCount, const StatusFunction& status,
                           const StatusFunction& notice, const std::function<bool()>& abort)
{
    if (m_read)
        return;  // a second start of the same conversion keeps what was made
    m_slides.assign(static_cast<size_t>(std::max(slideCount, 0)), Slide{});
    try {
        for (int k = 1; k <= slideCount; ++k)
            m_slides[static_cast<size_t>(k - 1)].notes = presentation.GetSlideNotes(k);
        m_read = true;
    } catch (const std::exception& e) {
        LogTrace("The speaker notes could not be read: %s", e.what());
        if (notice)
            notice(StrFormat("the speaker notes could not be read (%s): the video is made without them", e.what()));
        for (Slide& slide : m_slides)
            slide.notes = {};
        return;
    }
    if (!m_options.speak)
        return;

    std::vector<speech::Voice> voices;
    const speech::Voice* user = nullptr;
    try {
        voices = speech::ListVoices();
        user = speech::FindVoice(voices, m_options.voice.empty() ? std::string("en") : m_options.voice);
    } catch (const std::exception& e) {
        LogTrace("No speech: %s", e.what());
        if (notice)
            notice(StrFormat("the notes are not read aloud: %s", e.what()));
        return;
    }
    if (!user) {
        LogTrace("No speech: there is no voice '%s'", m_options.voice);
        if (notice)
            notice(StrFormat("the notes are not read aloud: there is no voice '%s'", m_options.voice));
        return;
    }
    std::set<std::string> toldLanguages;
    for (size_t i = 0; i < m_slides.size(); ++i) {
        Slide& slide = m_slides[i];
        if (slide.notes.text.empty())
            continue;
        if (abort && abort())
            return;
        if (status)
            status(StrFormat("Making speech for slide %d of %d", static_cast<int>(i + 1), slideCount));
        const speech::VoiceChoice choice = speech::ChooseVoice(voices, slide.notes.language, user);
        if (choice.fellBack && toldLanguages.insert(slide.notes.language).second) {
            const std::string text = StrFormat("there is no voice for the language %s of the notes (slide %d): "
                                               "they are read with the voice %s",
                                               slide.notes.language, static_cast<int>(i + 1), choice.voice->Key());
            LogTrace("%s", text);
            if (notice)
                notice(text);
        }
        try {
            slide.speech = speech::Speak(slide.notes.text, choice.voice->identifier);
            LogTrace("\tSlide %d: %I64d ms of speech (%s, voice %s)", static_cast<int>(i + 1),
                     slide.speech.DurationMs(), slide.notes.language.empty() ? "no language" : slide.notes.language,
                     choice.voice->Key());
        } catch (const std::exception& e) {
            LogTrace("\tSlide %d: no speech: %s", static_cast<int>(i + 1), e.what());
            slide.speech = {};
        }
    }
}

int64_t CSpokenNotes::NeededMs(int slide) const
{
    if (slide < 1 || static_cast<size_t>(slide) > m_slides.size())
        return 0;
    const int64_t speech = m_slides[static_cast<size_t>(slide - 1)].speech.DurationMs();
    return speech > 0 ? kLeadInMs + speech + kPauseMs : 0;
}

void CSpokenNotes::LengthenSlides(office::CAbstractPresentation& presentation) const
{
    for (size_t i = 0; i < m_slides.size(); ++i) {
        const int slide = static_cast<int>(i + 1);
        const int64_t needed = NeededMs(slide);
        if (needed <= 0)
            continue;
        office::SlideTiming timing = presentation.GetTiming(slide);
        if (!timing.advanceOnTime)
            continue;
        const double seconds = static_cast<double>(needed) / 1000.0;
        if (timing.advanceTime + 1e-6 >= seconds)
            continue;
        LogTrace("\tSlide %d stays %.2f s for its speech (was %.2f s)", slide, seconds, timing.advanceTime);
        timing.advanceTime = seconds;
        presentation.SetTiming(slide, timing);
    }
}

void CSpokenNotes::SlideShownAt(int slide, int64_t ms)
{
    if (slide < 1 || static_cast<size_t>(slide) > m_slides.size())
        return;
    Slide& s = m_slides[static_cast<size_t>(slide - 1)];
    if (s.shownAt < 0)
        s.shownAt = std::max<int64_t>(ms, 0);
}

bool CSpokenNotes::WillSpeak() const
{
    return std::any_of(m_slides.begin(), m_slides.end(), [](const Slide& s) { return !s.speech.samples.empty(); });
}

bool CSpokenNotes::HasSpeech() const
{
    return std::any_of(m_slides.begin(), m_slides.end(),
                       [](const Slide& s) { return s.shownAt >= 0 && !s.speech.samples.empty(); });
}

int64_t CSpokenNotes::StretchEnd(size_t index) const
{
    const int64_t start = m_slides[index].shownAt;
    int64_t end = m_endMs;
    for (const Slide& other : m_slides)
        if (other.shownAt > start && other.shownAt < end)
            end = other.shownAt;
    return std::max(end, start);
}

bool CSpokenNotes::WriteSpeechTrack(const std::string& path, std::vector<std::pair<int64_t, int64_t>>& spans) const
{
    spans.clear();
    int rate = 0;
    std::vector<const Slide*> spoken;
    for (const Slide& s : m_slides)
        if (s.shownAt >= 0 && !s.speech.samples.empty()) {
            spoken.push_back(&s);
            rate = s.speech.sampleRate;
        }
    if (spoken.empty() || rate <= 0)
        return false;
    std::sort(spoken.begin(), spoken.end(), [](const Slide* a, const Slide* b) { return a->shownAt < b->shownAt; });

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    // The header's lengths are written once the samples are counted.
    out.write("RIFF\0\0\0\0WAVEfmt ", 16);
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);  // PCM
    PutLe(out, 1, 2);  // mono
    PutLe(out, static_cast<uint32_t>(rate), 4);
    PutLe(out, static_cast<uint32_t>(rate * 2), 4);
    PutLe(out, 2, 2);
    PutLe(out, 16, 2);
    out.write("data\0\0\0\0", 8);

    int64_t written = 0;  // samples
    for (const Slide* s : spoken) {
        const int64_t at = (s->shownAt + kLeadInMs) * rate / 1000;
        // Speech never overlaps the speech before it, nor is it cut.
        if (at > written) {
            PutSilence(out, at - written);
            written = at;
        }
        const int64_t startMs = written * 1000 / rate;
        out.write(reinterpret_cast<const char*>(s->speech.samples.data()),
                  static_cast<std::streamsize>(s->speech.samples.size() * sizeof(int16_t)));
        written += static_cast<int64_t>(s->speech.samples.size());
        spans.emplace_back(startMs, written * 1000 / rate);
    }
    const int64_t end = m_endMs * rate / 1000;
    if (end > written) {
        PutSilence(out, end - written);
        written = end;
    }
    const uint64_t dataBytes = static_cast<uint64_t>(written) * 2;
    if (dataBytes + 36 > 0xFFFFFFFFull) {
        LogTrace("The speech track is too long for a WAV file");
        return false;
    }
    out.seekp(4);
    PutLe(out, static_cast<uint32_t>(dataBytes + 36), 4);
    out.seekp(40);
    PutLe(out, static_cast<uint32_t>(dataBytes), 4);
    out.close();
    return static_cast<bool>(out);
}

std::vector<speech::Cue> CSpokenNotes::Cues() const
{
    std::vector<speech::Cue> cues;
    for (size_t i = 0; i < m_slides.size(); ++i) {
        const Slide& s = m_slides[i];
        if (s.shownAt < 0 || s.notes.text.empty())
            continue;
        std::vector<speech::Cue> slideCues;
        int64_t offset = s.shownAt;
        if (!s.speech.samples.empty()) {
            slideCues = speech::CuesFromSpeech(s.notes.text, s.speech);
            offset += kLeadInMs;
        } else {
            slideCues = speech::CuesSpreadOverTime(s.notes.text, StretchEnd(i) - s.shownAt);
        }
        for (speech::Cue& cue : slideCues) {
            cue.startMs += offset;
            cue.endMs += offset;
            cues.push_back(std::move(cue));
        }
    }
    std::stable_sort(cues.begin(), cues.end(),
                     [](const speech::Cue& a, const speech::Cue& b) { return a.startMs < b.startMs; });
    return cues;
}

std::vector<speech::Chapter> CSpokenNotes::Chapters() const
{
    std::vector<speech::Chapter> chapters;
    for (size_t i = 0; i < m_slides.size(); ++i) {
        const Slide& s = m_slides[i];
        if (s.shownAt < 0)
            continue;
        speech::Chapter chapter;
        chapter.startMs = s.shownAt;
        chapter.endMs = StretchEnd(i);
        chapter.title = s.notes.title.empty() ? StrFormat("Slide %d", static_cast<int>(i + 1)) : s.notes.title;
        chapters.push_back(std::move(chapter));
    }
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const speech::Chapter& a, const speech::Chapter& b) { return a.startMs < b.startMs; });
    return chapters;
}
