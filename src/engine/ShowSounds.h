#pragma once
// The sounds of a slide show that is rendered rather than recorded, noted in
// the media description file ("MediaHook.ini") at the instants the show starts
// and stops them, as the office plays them:
// - a slide's transition sound starts as the slide comes on and plays to its
//   end (over and over when it loops) until another slide's transition brings
//   a sound of its own or stops the sound playing; a slide without either
//   leaves it playing;
// - the sound of an effect starts and ends as the show reports it (its own
//   end, a stop, the end of its slide);
// - a sound shape plays from the moment its slide appears until another slide
//   appears, like a movie (and so does the sound of a movie); an effect that plays it starts it again from its
//   beginning, one that stops it ends it, one that pauses it ends it and one
//   that resumes it starts it again (a sound placed by its start alone has no
//   middle to resume from: the rare pause and a play from elsewhere than the
//   beginning are logged as what they are).
// The sound stage then lays the items out on the video's time and mixes those
// that overlap.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/MediaHookWriter.h"
#include "office/Office.h"

class CShowSounds {
public:
    explicit CShowSounds(std::shared_ptr<CMediaHookWriter> writer);

    // Slide's transition (1-based): file is the sound it starts (empty: none,
    // or one that cannot be read); replaces: it stops the transition sound
    // playing (a sound of its own, or a stop).
    void SetTransition(int slide, const std::string& file, bool loop, bool replaces);
    // A sound shape of slide, the shape-th of its shapes.
    void AddShapeSound(int slide, int shape, const std::string& file, bool loop);
    // Where the effect sound the show names url is read from (empty: it
    // cannot be: the effect plays without it).
    void SetEffectFile(const std::string& url, const std::string& file);
    bool IsEmpty() const { return m_transitions.empty() && m_shapes.empty() && m_effectFiles.empty(); }

    // The show shows slide from tick on. The same slide again changes nothing.
    void OnSlide(int slide, uint32_t tick);
    // The show started (started) or ended the effect sound url at tick.
    void OnEffectSound(const std::string& url, bool started, uint32_t tick);
    // An effect of the slide shown did that to its shape-th shape at tick;
    // false when it is no sound shape of the slide (nothing changes).
    bool OnMediaCommand(int shape, office::MediaCommand command, uint32_t tick);
    // The show (or its rendering) ended at tick: every sound playing ends.
    void End(uint32_t tick);
    // The show starts again from its start (on a fresh office), its sounds
    // noted afresh by writer: nothing plays, nothing of before is kept.
    void Restart(std::shared_ptr<CMediaHookWriter> writer);

private:
    struct Transition {
        std::string file;
        bool loop = false;
        bool replaces = false;
    };
    struct Shape {
        int index = 0;
        std::string file;
        bool loop = false;
    };
    // Starts the shape's sound (again, when it plays).
    void StartShape(const Shape& shape, uint32_t tick);
    void EndShapes(uint32_t tick);
    void EndItems(std::vector<int>& items, uint32_t tick);

    std::shared_ptr<CMediaHookWriter> m_writer;
    std::map<int, Transition> m_transitions;
    std::map<int, std::vector<Shape>> m_shapes;
    std::map<std::string, std::string> m_effectFiles;
    int m_slide = 0;
    std::vector<int> m_transitionPlaying;  // items of the writer
    std::map<int, int> m_shapesPlaying;  // shape index: item of the writer
    std::map<std::string, std::vector<int>> m_effectsPlaying;  // by url, oldest first
};
