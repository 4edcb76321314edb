// The run builder's decisions: from what a user chose to each presentation's
// variant, the display the run needs, the frame rate its capture keeps and
// what the user is warned of; that the run readies the display it was built
// with; and that the program's services make every variant.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "VelmoraLib/include/PPTInfo.h"
#include "engine/DefaultServices.h"
#include "engine/RunBuilder.h"
#include "engine/TotalConversion.h"
#include "formats/VideoFormat.h"
#include "platform/CaptureWindow.h"
#include "RunTestSupport.h"

namespace {

using namespace runtest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A presentation's own settings, as the window's options sheet leaves them.
struct Own {
    int timingMode = 0;
    int stillPictures = 0;
    int narration = 0;
    int ignoreSound = 0;
    int render = 0;
};

void Fill(CPPTInfoArray& list, const std::vector<Own>& own)
{
    int n = 0;
    for (const Own& o : own) {
        auto info = std::make_unique<CPPTInfo>();
        info->Name = "deck" + std::to_string(n++);
        info->Settings.TimingMode = o.timingMode;
        info->Settings.DisableAnimation = o.stillPictures;
        info->Settings.RecordNarration = o.narration;
        info->Settings.IgnorePptAudio = o.ignoreSound;
        info->Settings.RenderShow = o.render;
        list.Add(std::move(info));
    }
}

std::vector<std::string> Texts(const std::vector<RunWarning>& warnings)
{
    std::vector<std::string> texts;
    for (const RunWarning& w : warnings)
        texts.push_back(std::to_string(w.presentationIndex) + ": " + w.text);
    return texts;
}

class RunBuilder : public ::testing::Test {
protected:
    RunBuilder() : format("MP4", FORMAT_MP4, "mp4")
    {
        format.VideoWidth = 640;
        format.VideoHeight = 480;
        format.FrameRate = 25;
    }
    RunRequest Request(CPPTInfoArray* list)
    {
        RunRequest r;
        r.format = &format;
        r.presentations = list;
        r.services = factory.Services();
        return r;
    }

    CBaseVideoFormat format;
    ScriptedFactory factory;
};

const char* const kByHand = "presented by hand in manual timing: the slide show is recorded, not still pictures";
const char* const kNotRendered = "presented by hand: the slide show is recorded as it plays, not rendered";
const char* const kNoNarration =
    "no narration is recorded: the presentation's sounds are left out of the video";

TEST_F(RunBuilder, OptionsDecideVariantDisplayFrameRateAndWarnings)
{
    struct Case {
        const char* name;
        std::vector<Own> own;
        PresentationChoices choices;
        FormatOverrides overrides;
        int captureMethod;
        std::vector<ConversionVariant> variants;
        DisplayNeeds display;
        double frameRate;
        std::vector<std::string> warnings;
    };
    PresentationChoices still;
    still.stillPictures = true;
    PresentationChoices manual;  // the command line's --manual
    manual.manual = true;
    PresentationChoices automatic;  // the command line without --manual
    automatic.manual = false;
    FormatOverrides hd;
    hd.width = 1280;
    hd.height = 720;
    hd.frameRate = 50;
    const Case cases[] = {
        {"a show as it is set", {{}}, {}, {}, -1, {WithAnimations}, {640, 480, true}, 25, {}},
        {"still pictures as set", {{0, 1}}, {}, {}, -1, {NoAnimations}, {640, 480, false}, 25, {}},
        {"still pictures chosen for all", {{}, {}}, still, {}, -1, {NoAnimations, NoAnimations}, {640, 480, false}, 25,
         {}},
        {"one show among still pictures needs OpenGL", {{0, 1}, {}}, {}, {}, -1, {NoAnimations, WithAnimations},
         {640, 480, true}, 25, {}},
        {"manual timing as set wins over still pictures", {{1, 1}}, {}, {}, -1, {Manual}, {640, 480, true}, 25,
         {std::string("0: ") + kByHand}},
        {"manual chosen clears still pictures", {{0, 1}}, manual, {}, -1, {Manual}, {640, 480, true}, 25, {}},
        {"automatic chosen over a manual setting", {{1, 0}}, automatic, {}, -1, {WithAnimations}, {640, 480, true}, 25,
         {}},
        {"narration with the show's sounds left out", {{}, {1, 0, 1, 1}}, {}, {}, -1, {WithAnimations, Manual},
         {640, 480, true}, 25, {std::string("1: ") + kNoNarration}},
        {"rendering as set", {{0, 0, 0, 0, 1}, {}}, {}, {}, -1, {Rendered, WithAnimations}, {640, 480, true}, 25, {}},
        // The options sheet does not offer rendering to these; what is stored
        // stays unused, without a word.
        {"rendering as set is for automatic timing with animations", {{1, 0, 0, 0, 1}, {0, 1, 0, 0, 1}}, {}, {}, -1,
         {Manual, NoAnimations}, {640, 480, true}, 25, {}},
        {"rendering for the run leaves a manual show recorded", {{}, {1, 0}}, {}, {}, kCaptureRender,
         {Rendered, Manual}, {640, 480, true}, 25, {std::string("1: ") + kNotRendered}},
        {"a grab method for the run records a show set to render", {{0, 0, 0, 0, 1}}, {}, {}, platform::kCaptureBlit,
         {WithAnimations}, {640, 480, true}, 25, {}},
        {"rendering for the run and still pictures", {{}}, still, {}, kCaptureRender, {NoAnimations},
         {640, 480, false}, 25, {}},
        {"size and frame rate for this run", {{}}, {}, hd, -1, {WithAnimations}, {1280, 720, true}, 50, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPPTInfoArray list;
        Fill(list, c.own);
        RunRequest request = Request(&list);
        request.choices = c.choices;
        request.overrides = c.overrides;
        request.captureMethod = c.captureMethod;
        const RunPlan plan = BuildRun(request);
        EXPECT_TRUE(plan.CanRun());
        EXPECT_THAT(plan.params.Variants, ElementsAreArray(c.variants));
        EXPECT_EQ(plan.params.Display, c.display);
        EXPECT_EQ(plan.params.FrameRate, c.frameRate);
        EXPECT_THAT(Texts(plan.warnings), ElementsAreArray(c.warnings));
        EXPECT_EQ(plan.params.CaptureMethod, c.captureMethod);
        // The run's format carries the overrides; the catalogue's is untouched.
        ASSERT_TRUE(plan.params.pFormat);
        EXPECT_EQ(plan.params.pFormat, plan.params.RunFormat.get());
        EXPECT_EQ(plan.params.pFormat->VideoWidth, c.display.width);
        EXPECT_EQ(plan.params.pFormat->FrameRate, c.frameRate);
        EXPECT_EQ(format.VideoWidth, 640);
        EXPECT_EQ(format.FrameRate, 25);
        // The variants are written where the run reads them: the settings agree.
        for (size_t i = 0; i < list.GetCount(); ++i)
            EXPECT_EQ(ChooseVariant(list.GetAt(i).Settings), c.variants[i]);
    }
}

TEST_F(RunBuilder, ChoicesReplaceOnlyWhatIsSet)
{
    CPPTInfoArray list;
    Fill(list, {{}});
    CConversionSettings& s = list.GetAt(0).Settings;
    s.TransitionTime = 3;
    s.LoopAudio = 1;
    s.KeepAspectRatio = 1;
    s.MusicFiles = {"stored.mp3"};
    s.NotesVoice = "de";
    RunRequest request = Request(&list);
    request.choices.transitionSeconds = 7;
    request.choices.keepAspect = false;
    request.choices.music = std::vector<std::string>{};
    request.choices.speakNotes = true;
    request.choices.subtitles = true;
    BuildRun(request);
    EXPECT_EQ(s.TransitionTime, 7);
    EXPECT_EQ(s.KeepAspectRatio, 0);
    EXPECT_THAT(s.MusicFiles, IsEmpty());
    EXPECT_EQ(s.SpeakNotes, 1);
    EXPECT_EQ(s.NotesSubtitles, 1);
    EXPECT_EQ(s.LoopAudio, 1) << "not chosen: the presentation's own";
    EXPECT_EQ(s.NotesVoice, "de") << "not chosen: the presentation's own";
}

// Settings as stored, the run's capture method given or not: what the
// presentation's settings hold after the build (the window keeps them).
TEST_F(RunBuilder, ACaptureMethodForTheRunReplacesTheStoredChoiceOnlyWhenGiven)
{
    const struct {
        int method;
        int32_t stored;
        int32_t after;
    } cases[] = {{-1, 1, 1}, {-1, 0, 0}, {kCaptureRender, 0, 1}, {platform::kCapturePrint, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << ", stored " << c.stored);
        CPPTInfoArray list;
        Fill(list, {{1, 0, 0, 0, c.stored}});  // manual timing: kept, only not used
        RunRequest request = Request(&list);
        request.captureMethod = c.method;
        BuildRun(request);
        EXPECT_EQ(list.GetAt(0).Settings.RenderShow, c.after);
    }
}

// The program's own services make every variant the builder chooses.
TEST(DefaultServices, CreateEveryVariant)
{
    const ConversionServices services = DefaultConversionServices();
    for (size_t v = 0; v < kConversionVariantCount; ++v)
        EXPECT_TRUE(services.HasVariant(static_cast<ConversionVariant>(v))) << GetConversionVariantName(
            static_cast<ConversionVariant>(v));
}

TEST_F(RunBuilder, AVariantThisBuildLacksIsNamedWhateverTheFrontEnd)
{
    // The window once asked only about the capture; a manual show needs its own variant.
    CPPTInfoArray list;
    Fill(list, {{0, 1}, {}, {1, 1}});
    RunRequest request = Request(&list);
    request.services.creators[WithAnimations] = nullptr;
    request.services.creators[Manual] = nullptr;
    const RunPlan plan = BuildRun(request);
    EXPECT_FALSE(plan.CanRun());
    EXPECT_THAT(plan.unavailable, ElementsAre(1, 2));
    EXPECT_THAT(plan.params.Variants, ElementsAre(NoAnimations, WithAnimations, Manual));
}

TEST_F(RunBuilder, DisplayAheadOfTheImportFollowsTheChoices)
{
    std::vector<DisplayNeeds> asked;
    CPPTInfoArray empty;
    RunRequest request = Request(&empty);
    request.services.prepareDisplay = [&](const DisplayNeeds& needs) { asked.push_back(needs); };
    request.overrides.width = 1920;
    request.overrides.height = 1080;
    PrepareDisplayAhead(request);
    request.choices.stillPictures = true;
    PrepareDisplayAhead(request);
    request.choices.manual = true;  // a show presented by hand is a show
    PrepareDisplayAhead(request);
    EXPECT_THAT(asked, ElementsAre(DisplayNeeds{1920, 1080, true}, DisplayNeeds{1920, 1080, false},
                                   DisplayNeeds{1920, 1080, true}));
}

TEST_F(RunBuilder, TheRunReadiesItsDisplayOnceBeforeItsFirstConversion)
{
    TempDir files, work;
    CPPTInfoArray list;
    Fill(list, {{}, {0, 1}});
    for (size_t i = 0; i < list.GetCount(); ++i)
        list.GetAt(i).Path = files.Touch(list.GetAt(i).Name + ".odp").string();
    RecordingTaskHandler tasks;
    RecordingProgress progress;
    RunRequest request = Request(&list);
    request.outputFolder = files.Str();
    request.workFolder = (work.Path() / "scratch").string();
    request.tasks = &tasks;
    request.progress = &progress;
    request.overrides.width = 800;
    request.overrides.height = 600;
    std::mutex lock;
    std::vector<DisplayNeeds> asked;
    size_t conversionsBefore = 99;
    request.services.prepareDisplay = [&](const DisplayNeeds& needs) {
        std::lock_guard guard(lock);
        asked.push_back(needs);
        conversionsBefore = factory.CreatedConversions().size();
    };
    auto run = CTotalConversion::Start(BuildRun(request).params);
    ASSERT_TRUE(run);
    ASSERT_TRUE(tasks.WaitForEnd());
    ASSERT_TRUE(run->Wait(10000));
    std::lock_guard guard(lock);
    EXPECT_THAT(asked, ElementsAre(DisplayNeeds{800, 600, true}));
    EXPECT_EQ(conversionsBefore, 0u);
    const auto created = factory.CreatedConversions();
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0].variant, WithAnimations);
    EXPECT_EQ(created[1].variant, NoAnimations);
}

TEST_F(RunBuilder, ARunWithoutAVariantForEachPresentationIsNotStarted)
{
    TempDir files;
    CPPTInfoArray list;
    Fill(list, {{}, {}});
    for (size_t i = 0; i < list.GetCount(); ++i)
        list.GetAt(i).Path = files.Touch(list.GetAt(i).Name + ".odp").string();
    RecordingTaskHandler tasks;
    ConversionParams params = BuildRun(Request(&list)).params;
    params.pTaskHandler = &tasks;
    params.Variants.pop_back();
    EXPECT_FALSE(CTotalConversion::Start(params));
    EXPECT_THAT(factory.CreatedConversions(), IsEmpty());
}

} // namespace
