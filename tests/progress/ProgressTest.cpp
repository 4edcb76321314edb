#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "progress/ProgressHandler.h"

namespace {

class RecordingProgress : public CProgressHandler {
public:
    void OnProgress(double percent) override { reports.push_back(percent); }
    void OnText(const std::string& text) override { texts.push_back(text); }
    void OnWarning(int index, const std::string& text) override
    {
        warnings.push_back(std::to_string(index) + ": " + text);
    }

    std::vector<double> TakeReports()
    {
        auto r = std::move(reports);
        reports.clear();
        return r;
    }

    std::vector<double> reports;
    std::vector<std::string> texts;
    std::vector<std::string> warnings;
};

using ::testing::DoubleEq;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ProgressRanges, NestedRangesMoveSmoothlyAcrossTheRun)
{
    RecordingProgress h;
    CProgressImpl p(&h);
    EXPECT_THAT(h.reports, IsEmpty()) << "a fresh handler reports nothing";

    p.SetSteps(4); // four presentations
    EXPECT_THAT(h.TakeReports(), ElementsAre(DoubleEq(0.0)));

    p.PushSubrange(); // presentation 0 covers [0, 25]
    p.SetSteps(5);    // five stages
    EXPECT_THAT(h.TakeReports(), ElementsAre(DoubleEq(0.0))) << "v <= 0.001 always reports";
    p.SetStep(2);
    EXPECT_THAT(h.TakeReports(), ElementsAre(DoubleEq(10.0)));

    p.PushSubrange(); // stage 2 covers [10, 15]
    p.SetSteps(2);
    EXPECT_THAT(h.TakeReports(), IsEmpty()) << "same value as the last report";
    p.SetStep(1);
    EXPECT_THAT(h.TakeReports(), ElementsAre(DoubleEq(12.5)));
    p.PopSubrange(); // stage done: parent at step 3 of 5
    EXPECT_THAT(h.TakeReports(), ElementsAre(DoubleEq(15.0)));
    p.PopSubrange(); // presentation done: run at step 1 of 4
    EXPECT_THAT(h.TakeReports(), ElementsAre(DoubleEq(25.0)));

    p.PushSubrange(); // presentation 1 covers [25, 50]
    p.PushSubrange(); // undivided parent: zero width at its start
    p.SetSteps(10);
    p.SetStep(7);
    EXPECT_THAT(h.TakeReports(), IsEmpty());
    EXPECT_EQ(h.GetRangeDepth(), 3u);
}

// Steps of given shares: a step that takes longer gets more of the bar, the
// part of a step done moves the bar within it, and a step past the last one
// stays at the range's end instead of running into the next range.
TEST(ProgressRanges, StepsWithSharesFollowTheirShares)
{
    RecordingProgress h;
    CProgressImpl p(&h);
    p.SetSteps(2);  // two presentations: [0, 50], [50, 100]
    p.PushSubrange();
    p.SetStepShares({6, 1, 0, 3});  // capture, sound, nothing, final file
    h.TakeReports();
    p.SetStep(0, 0.5);
    EXPECT_THAT(h.TakeReports(), ElementsAre(DoubleEq(15.0)));
    p.SetStep(1);
    EXPECT_THAT(h.TakeReports(), ElementsAre(DoubleEq(30.0)));
    p.PushSubrange();  // the sound: [30, 35]
    p.SetSteps(2);
    p.SetStep(1);
    EXPECT_THAT(h.TakeReports(), ElementsAre(DoubleEq(32.5)));
    p.PopSubrange();
    EXPECT_THAT(h.TakeReports(), ElementsAre(DoubleEq(35.0)));
    p.PushSubrange();  // a step of no share: zero width
    p.SetSteps(4);
    p.SetStep(3);
    EXPECT_THAT(h.TakeReports(), IsEmpty());
    p.PopSubrange();
    p.PushSubrange();  // the final file: [35, 50]
    p.PopSubrange();
    EXPECT_THAT(h.TakeReports(), ElementsAre(DoubleEq(50.0)));
    p.PushSubrange();  // past the last step: nothing beyond this presentation's end
    p.SetSteps(2);
    p.SetStep(1);
    EXPECT_THAT(h.TakeReports(), IsEmpty());
    p.PopSubrange();
    p.PopSubrange();
    EXPECT_THAT(h.TakeReports(), IsEmpty());

    // Shares that are no shares divide equally; within is kept to 0..1.
    EXPECT_THAT(ProgressShareBounds({0, -1, std::nan("")}),
                ElementsAre(DoubleEq(0), DoubleEq(1.0 / 3), DoubleEq(2.0 / 3), DoubleEq(1)));
    EXPECT_THAT(ProgressShareBounds({}), ElementsAre(DoubleEq(0)));
    RecordingProgress q;
    CProgressImpl r(&q);
    r.SetStepShares({1, 1});
    r.SetStep(0, 7.0);
    EXPECT_THAT(q.TakeReports(), ElementsAre(DoubleEq(0.0), DoubleEq(50.0)));
}

TEST(ProgressRanges, OutermostRangeIsNeverPopped)
{
    RecordingProgress h;
    CProgressImpl p(&h);
    p.SetSteps(2);
    p.SetStep(1);
    h.TakeReports();

    p.PopSubrange();
    p.PopSubrange();
    EXPECT_EQ(h.GetRangeDepth(), 1u);
    EXPECT_THAT(h.TakeReports(), IsEmpty());

    // The outermost range still works as before.
    p.SetStep(2);
    EXPECT_THAT(h.TakeReports(), ElementsAre(DoubleEq(100.0)));
}

TEST(ProgressRanges, ReportsOnlyChangesOfAtLeastOneHundredthOfAPointOrNearZero)
{
    struct Case {
        uint32_t step; // of 1000000 steps: step / 10000 percent
        bool reported;
    };
    // Applied in order; each compares with the last reported value.
    const Case cases[] = {
        {5, true},          // 0.0005: at or below 0.001 always reports
        {5, true},          // ... even when unchanged
        {50, false},        // 0.005: above 0.001, moved less than 0.01
        {500000, true},     // 50
        {500090, false},    // +0.009
        {499910, false},    // -0.009
        {500110, true},     // +0.011
        {500020, false},    // -0.009 from 50.011
        {499990, true},     // -0.012
        {1000000, true},    // 100 is inside the range
        {1000010, false},   // above 100 is never reported
        {0, true},          // back to 0
    };
    RecordingProgress h;
    CProgressImpl p(&h);
    p.SetSteps(1000000);
    h.TakeReports();
    double last = 0.0;
    for (const Case& c : cases) {
        p.SetStep(c.step);
        auto r = h.TakeReports();
        if (c.reported) {
            ASSERT_EQ(r.size(), 1u) << "step " << c.step;
            EXPECT_NEAR(r[0], c.step / 10000.0, 1e-9);
            last = r[0];
        } else {
            EXPECT_THAT(r, IsEmpty()) << "step " << c.step;
        }
        EXPECT_NEAR(h.GetLastReported(), last, 1e-9) << "step " << c.step;
    }
}

TEST(ProgressImpl, WithoutHandlerOrDisabledDoesNothing)
{
    CProgressImpl none;
    none.SetSteps(3);
    none.PushSubrange();
    none.PopSubrange();
    none.SetText("%d", 1);
    none.Warn(0, "nothing to tell it to");
    EXPECT_FALSE(none.IsAborted());

    RecordingProgress h;
    CProgressImpl disabled(&h, false);
    disabled.SetSteps(2);
    disabled.PushSubrange();
    EXPECT_EQ(h.GetRangeDepth(), 1u) << "push is ignored while disabled";
    disabled.SetStep(1);
    disabled.PopSubrange();
    EXPECT_THAT(h.TakeReports(), ElementsAre(DoubleEq(0.0), DoubleEq(50.0)));
    // What a video lacks is told even where the progress bar is not moved.
    disabled.Warn(2, "no sound");
    EXPECT_THAT(h.warnings, ElementsAre("2: no sound"));
}

TEST(ProgressImpl, CancelSurvivesTheNextStagesSetSteps)
{
    RecordingProgress h;
    CProgressImpl p(&h);
    EXPECT_FALSE(p.IsAborted());
    h.SetAbort();
    EXPECT_TRUE(p.IsAborted());
    p.SetSteps(7);
    EXPECT_TRUE(p.IsAborted());
}

TEST(ProgressImpl, SetTextFormatsAndCutsLongTextsAtACharacterBoundary)
{
    RecordingProgress h;
    CProgressImpl p(&h);
    p.SetText("Embedding multimedia...");
    p.SetText("Slide %d of %d: %s", 3, 12, "Intro");
    p.SetText("%s", std::string(400, 'a'));
    // 258 ASCII characters then a two-byte character: 259 characters fit.
    p.SetText("%s\xC3\xA9\xC3\xA9", std::string(258, 'b'));
    ASSERT_EQ(h.texts.size(), 4u);
    EXPECT_EQ(h.texts[0], "Embedding multimedia...");
    EXPECT_EQ(h.texts[1], "Slide 3 of 12: Intro");
    EXPECT_EQ(h.texts[2], std::string(259, 'a'));
    EXPECT_EQ(h.texts[3], std::string(258, 'b') + "\xC3\xA9");
}

} // namespace
