// The bar of a conversion follows its work: a recorded show moves the bar as
// its slides show (a long slide moves it further), the quick steps after it
// get a small part, still pictures leave most of the bar to the pictures.
#include <gtest/gtest.h>

#include <vector>

#include "engine/StepShares.h"
#include "progress/ProgressHandler.h"

namespace {

class LastProgress : public CProgressHandler {
public:
    void OnProgress(double percent) override { last = percent; }
    double last = 0;
};

struct Show {
    const char* name;
    std::vector<double> slides;  // seconds; 0: the default time (6 s)
    bool sound, embed;
};

} // namespace

TEST(StepShares, ARecordedShowMovesTheBarWithItsTime)
{
    const Show shows[] = {
        {"four slides of 6 s", {6, 6, 6, 6}, true, false},
        {"four slides, defaults", {0, 0, 0, 0}, true, false},
        {"a long second slide", {2, 30, 2, 2}, true, false},
        {"fifty slides of a second, no sound", std::vector<double>(50, 1.0), false, false},
        {"with movies", {10, 10, 10}, true, true},
    };
    for (const Show& show : shows) {
        SCOPED_TRACE(show.name);
        LastProgress bar;
        CProgressImpl p(&bar);
        ConversionWork work;
        work.videoSeconds = ShowSeconds(show.slides, 6.0);
        work.slides = static_cast<int>(show.slides.size());
        work.sound = show.sound;
        work.embed = show.embed;
        p.SetStepShares(ConversionStepShares(work));
        p.PushSubrange();
        p.SetStepShares(SlideShowShares(show.slides, 6.0));

        // At each slide's start the bar has gone about as far as the show's
        // time so far, of the whole conversion's expected time: never less
        // than 80 % of that share (the quick steps after the show may not
        // hold the bar back), and never beyond it.
        const double total = work.videoSeconds;
        double before = 0;
        for (size_t k = 1; k <= show.slides.size(); ++k) {
            p.SetStep(static_cast<uint32_t>(k));
            const double done = before / total * 100.0;
            EXPECT_GE(bar.last, done * (show.embed ? 0.6 : 0.8)) << "slide " << k;
            EXPECT_LE(bar.last, done + 10.0) << "slide " << k;
            before += show.slides[k - 1] > 0 ? show.slides[k - 1] : 6.0;
            // Halfway through the slide the bar is halfway through its share.
            const double start = bar.last;
            p.SetStep(static_cast<uint32_t>(k), 0.5);
            const double half = bar.last;
            p.SetStep(static_cast<uint32_t>(k), 1.0);
            EXPECT_NEAR(half - start, (bar.last - start) / 2, 1e-9);
            p.SetStep(static_cast<uint32_t>(k));
        }
        p.PopSubrange();  // the capture ends
        EXPECT_GE(bar.last, show.embed ? 60.0 : 85.0) << "after the capture";
    }
    // A slide that shows five times longer moves the bar five times further.
    LastProgress bar;
    CProgressImpl p(&bar);
    p.SetStepShares(SlideShowShares({2, 10, 2}, 6.0));
    p.SetStep(2);
    const double first = bar.last;
    p.SetStep(3);
    const double second = bar.last - first;
    p.SetStep(1);
    EXPECT_NEAR(second, 5 * (first - bar.last), 1e-9);
}

TEST(StepShares, StillPicturesLeaveMostOfTheBarToThePictures)
{
    for (const bool music : {false, true}) {
        SCOPED_TRACE(music ? "with music" : "without music");
        ConversionWork work;
        work.recorded = false;
        work.slides = 30;
        work.videoSeconds = 30 * 6.0;
        work.sound = music;
        const std::vector<double> shares = ConversionStepShares(work);
        ASSERT_EQ(shares.size(), 3u);  // pictures, sound, final file
        const double total = shares[0] + shares[1] + shares[2];
        EXPECT_GT(shares[0] / total, music ? 0.3 : 0.9);
        EXPECT_EQ(shares[1] == 0, !music) << "no sound step without music";
    }
}
