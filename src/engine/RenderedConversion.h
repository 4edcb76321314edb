#pragma once
// The slide show rendered instead of recorded: the office runs on a virtual
// clock that this conversion drives (see vclock/VirtualClock.h). For each
// frame the clock goes to the frame's instant, stopping at every timer the
// office has on the way, the office runs until its main thread has nothing
// left to do, and the show's pane is grabbed and written with the frame's
// exact index. Where the office has nothing due before a later frame, the
// frames up to it are the same picture and go through the writer's repeat
// path. The show's start, its click steps, its events, movies and the stages
// after the capture are those of the slide-show capture. An office that ends
// or hangs while the show is rendered is ended and the show rendered once
// more, from its start, on a fresh office; a second failure fails the
// conversion.
//
// The office plays its sounds in real time, which a render outruns: nothing
// is recorded. The deck's sounds are taken from their files instead and
// placed at the video's instants where the show starts and stops them (see
// ShowSounds.h).
#include <cstdint>

#include "engine/ConversionWithAnimations.h"

namespace vclock {
class CVirtualClock;
}

class CRenderedConversion : public CConversionWithAnimations {
public:
    CRenderedConversion(const ConversionParams& params, int index);
    ~CRenderedConversion() override;

    // Real time (ms) the office may take to come to rest at one instant
    // before it counts as hanging: as long as any call into it may take.
    static int SettleTimeoutMs();
    // At most this many repeated frames are written in one go, so that a
    // cancel and the show's events are looked at in between.
    static constexpr int64_t kMaxRepeatsPerStep = 250;
    // How far (ns of the show's time) the clock may go on while a call into
    // the office waits for the show to get to the end of a frame.
    static constexpr int64_t kServeAheadNs = 1000000000;
    // Settle and X round trip, at most this often, until the office stays at
    // rest.
    static constexpr int kQuietRounds = 5;

protected:
    bool Convert() override;
    void EndCapture() override;
    bool OnThreadMessage(const platform::Message& msg) override;
    uint32_t ShowTick() const override;
    void BeforeShowRestart() override;
    bool StartFrames(int64_t startCounter) override;
    bool RecordsOfficeSound() const override { return false; }
    bool WatchesShowPace() const override { return false; }
    void BeforeShowDropped() override;
    void CallShow(const std::function<void()>& call) override;

private:
    // Whether the show's pane shows a picture the office drew (true when
    // there is nothing to grab it with: the first frame finds that out).
    bool ShowsDrawnPicture();
    // The virtual time of frame k.
    int64_t FrameTime(int64_t k) const;
    // One frame (and the repeats after it); posts the next step.
    void RenderStep();
    // Brings the office to instant t, stopping at each timer due before it;
    // due gets the next one after. False when the office did not come to rest.
    bool BringOfficeTo(int64_t t, int64_t& due);
    // Waits until the office rests at the clock's instant; next gets its next
    // timer. False (and the rendering failed) when it did not.
    bool Rest(int64_t& next);
    // The virtual time at which the slide shown is to be moved on, when the
    // capture drives its end and has not yet; -1 otherwise.
    int64_t PacedSlideEnd() const;
    // A slide or effect event, or a new picture: the show moves.
    void NoteProgress();
    // The video time from which the show counts as standing still (or, after
    // a step made for it, as not answering the step).
    int64_t StandStillDeadline() const;
    // Advances a show that stands still; ends one that does not answer.
    void CheckStandStill();
    void Fail(const std::string& why);
    // The office ended or hung: the show is rendered once more on a fresh
    // office, or (the second time) fails.
    void OfficeFailed(const std::string& why);

    vclock::CVirtualClock* m_clock = nullptr;
    double m_frameRate = 25;
    int64_t m_origin = 0;       // virtual time of frame 0
    int64_t m_frame = 0;        // frames written
    int64_t m_grabbed = 0;      // of them grabbed (the rest repeat the picture before)
    int64_t m_settles = 0;      // times the office was brought to rest
    BitmapPtr m_lastPicture;    // the picture written last
    // On the video's time (the frames' instants):
    int64_t m_slideStart = 0;   // the slide shown began
    int64_t m_lastProgress = 0; // the last slide or effect event or new picture
    int64_t m_stepAt = -1;      // a step made for a show standing still; -1: none
    int m_drivenSlide = 0;      // the last slide moved on at its end by the capture
    int64_t m_realStart = 0;    // performance counter at the first frame, for the log
};
