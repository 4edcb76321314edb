#pragma once
// The speaker notes of one conversion: read from the presentation, spoken by
// the synthesiser when asked, and placed on the video's time line once the
// slides' start times are known. From them come the speech track that the
// sound stage mixes in, the subtitle cues and the chapters.
//
// In automatic timing each slide is made to last at least as long as its
// speech (after a short lead-in) and a short pause, before the pictures or the
// show start.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "office/Office.h"
#include "speech/Cues.h"
#include "speech/Synthesizer.h"
#include "speech/TextTracks.h"

struct NotesOptions {
    bool speak = false;      // read the notes aloud
    std::string voice;       // the user's voice (a key, name or language); empty: English
    bool subtitles = false;  // subtitles from the notes
    bool chapters = false;   // one chapter per slide

    bool Any() const { return speak || subtitles || chapters; }
};

class CSpokenNotes {
public:
    // Speech starts this long after its slide appears...
    static constexpr int64_t kLeadInMs = 250;
    // ... and the slide stays this long after it.
    static constexpr int64_t kPauseMs = 750;

    // What the conversion is told while the notes are read and spoken ("Making
    // speech for slide 2 of 5"), and a notice for the user (said once each).
    using StatusFunction = std::function<void(const std::string& text)>;

    explicit CSpokenNotes(NotesOptions options) : m_options(std::move(options)) {}

    // Reads every slide's notes and title and, with speech on, speaks them.
    // Notes that cannot be read leave the video without speech, subtitles and
    // titles (logged and told through notice); a voice that cannot be used
    // leaves it without speech. Aborted (returns early) when abort says so.
    void Prepare(office::CAbstractPresentation& presentation, int slideCount, const StatusFunction& status,
                 const StatusFunction& notice, const std::function<bool()>& abort);

    // In automatic timing: lengthens each slide's time on the presentation to
    // at least its speech's need. Slides without speech keep theirs.
    void LengthenSlides(office::CAbstractPresentation& presentation) const;

    // The least time slide (1-based) needs for its speech, in ms; 0 without speech.
    int64_t NeededMs(int slide) const;

    // The video's time line: slide (1-based) is shown from ms on. Later calls
    // for a slide already placed are ignored; slides beyond the deck too.
    void SlideShownAt(int slide, int64_t ms);
    // The show starts again from its start: no slide has been shown.
    void ForgetShown()
    {
        for (Slide& slide : m_slides)
            slide.shownAt = -1;
    }
    // The video ends at ms.
    void SetEnd(int64_t ms) { m_endMs = ms; }

    // Whether some slide has speech (WillSpeak), and some slide with speech
    // was shown (HasSpeech).
    bool WillSpeak() const;
    bool HasSpeech() const;
    bool WantsSubtitles() const { return m_options.subtitles && m_read; }
    bool WantsChapters() const { return m_options.chapters && m_slides.size() > 0; }

    // Writes the speech of every shown slide at its place (mono WAV, silence
    // between), endMs long or longer when the last speech runs past it. spans
    // receives where speech is heard. False when the file cannot be written.
    bool WriteSpeechTrack(const std::string& path, std::vector<std::pair<int64_t, int64_t>>& spans) const;

    // Cues on the video's time line: spoken notes as they are spoken, the
    // others spread over their slide's time.
    std::vector<speech::Cue> Cues() const;
    // One chapter per shown slide, named by its title or "Slide N".
    std::vector<speech::Chapter> Chapters() const;

private:
    struct Slide {
        office::SlideNotes notes;
        speech::Speech speech;  // empty when not spoken
        int64_t shownAt = -1;   // ms on the video's time line; -1: not (yet) shown
    };
    // Where slide k's stretch of the video ends: the next shown slide's start, else the end.
    int64_t StretchEnd(size_t index) const;

    NotesOptions m_options;
    std::vector<Slide> m_slides;
    bool m_read = false;
    int64_t m_endMs = 0;
};
