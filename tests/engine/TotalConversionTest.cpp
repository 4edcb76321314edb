/*
 * Tests for CTotalConversion, which converts a list of presentations one after another on a thread
 * of its own. Each test builds a list of presentation files in a temporary folder and turns it
 * into conversion parameters through BuildRun. It then starts the run and waits for both its end
 * report and its thread. ScriptedFactory stands in for the conversions, each scripted by list
 * index to succeed, fail, throw, wait for a cancel or make output. RecordingTaskHandler and
 * RecordingProgress record what the run reports: a 'B' event per conversion started, then 'E' and
 * 'C' with the run's result. The checks then compare that order, the files left in the output and
 * work folders, and the log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "VelmoraLib/include/PPTInfo.h"
#include "diagnostics/Log.h"
#include "platform/Utf.h"
#include "engine/RunBuilder.h"
#include "engine/RunOutputs.h"
#include "engine/TotalConversion.h"
#include "formats/VideoFormat.h"
#include "RunTestSupport.h"

namespace {

using namespace runtest;
using Event = RecordingTaskHandler::Event;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A failure code a scripted conversion returns; the tests expect it back unchanged as the run's
// result. The cast turns the unsigned literal into the signed HRESULT.
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005u);

// A run's world: presentation files, list, format, receivers.
class RunFixture : public ::testing::Test {
protected:
    // Every run uses this AVI format unless a test changes its FormatID, as the DVD test does.
    RunFixture() : format("AVI", FORMAT_AVI, "avi") {}

    // Creates an empty "<name>.odp" in files, which is also the run's output folder, and appends a
    // record for it. The returned record lets a test delete its file or read its path afterwards.
    // timingMode and disableAnimation choose the conversion variant.
    CPPTInfo& AddPresentation(const std::string& name, int timingMode = 0, int disableAnimation = 0)
    {
        auto info = std::make_unique<CPPTInfo>();
        info->Name = name;
        info->Path = files.Touch(name + ".odp").string();
        info->Settings.TimingMode = timingMode;
        info->Settings.DisableAnimation = disableAnimation;
        return list.Add(std::move(info));
    }

    // Names are deck0, deck1, …, so list index i, file "deck<i>" and factory.scripts[i] all refer
    // to the same presentation.
    void AddPresentations(int n)
    {
        for (int i = 0; i < n; ++i)
            AddPresentation("deck" + std::to_string(i));
    }

    // The run's parameters as the run builder makes them for the list.
    ConversionParams Params(CTaskHandler* taskHandler = nullptr, ScriptedFactory* f = nullptr,
                            CPPTInfoArray* presentations = nullptr)
    {
        // Either argument may be null and then falls back to the fixture's own factory, handler or
        // list. Only the parameters of BuildRun's result are kept.
        RunRequest r;
        r.services = (f ? f : &factory)->Services();
        r.format = &format;
        r.outputFolder = files.Str();
        // The work folder is a subfolder of work, so a test can plant a stale file under it and
        // check that the run clears it.
        r.workFolder = (work.Path() / "scratch").string();
        r.presentations = presentations ? presentations : &list;
        r.progress = &progress;
        r.tasks = taskHandler ? taskHandler : &tasks;
        return BuildRun(r).params;
    }

    // Starts a run and waits (bounded) until it has reported its end and its
    // thread has ended.
    void RunToEnd(DvdStep dvdStep = {}) { RunToEnd(Params(), std::move(dvdStep)); }
    // RunToEnd always waits on the fixture's tasks handler, so the params it is given must report
    // to that handler or the wait runs out.
    void RunToEnd(ConversionParams params, DvdStep dvdStep = {})
    {
        // The DVD step is placed in the params before Start, because the run reads its services
        // from the copy it was started with.
        params.Services.dvdStep = std::move(dvdStep);
        auto run = CTotalConversion::Start(params);
        ASSERT_TRUE(run);
        ASSERT_TRUE(tasks.WaitForEnd());
        ASSERT_TRUE(run->Wait(10000));
        // Keeps the work folder the run actually used, which ends with "/", for checks after the
        // run is gone.
        workFolder = run->GetParams().WorkFolder;
    }

    TempDir files, work;
    CBaseVideoFormat format;
    CPPTInfoArray list;
    RecordingProgress progress;
    RecordingTaskHandler tasks;
    ScriptedFactory factory;
    std::string workFolder;
};

TEST_F(RunFixture, ConvertsEveryPresentationInOrderWithSmoothProgress)
{
    // Three conversions, so each owns a third of the progress range.
    AddPresentations(3);
    // A file two levels deep under the work folder; its "old" folder must be gone after the run.
    const auto stale = work.Touch("scratch/old/recording.wav");

    RunToEnd();

    EXPECT_THAT(factory.CreatedIndexes(), ElementsAre(0, 1, 2));
    // One 'B' per conversion carrying TASK_CAPTURE or'ed with its index, then 'E' 0 and 'C' S_OK,
    // the value 'E' carries in every test here that ends with success.
    EXPECT_THAT(tasks.Events(), ElementsAre(Event{'B', TASK_CAPTURE | 0}, Event{'B', TASK_CAPTURE | 1},
                                            Event{'B', TASK_CAPTURE | 2}, Event{'E', 0}, Event{'C', S_OK}));
    EXPECT_EQ(workFolder, (work.Path() / "scratch").string() + "/");
    EXPECT_FALSE(fs::exists(stale.parent_path())) << "the work folder is cleared at the start";
    EXPECT_TRUE(fs::is_directory(workFolder));

    // Each conversion reports half of its own third; the run ends at 100 %.
    const auto reports = progress.Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_NEAR(reports.back(), 100.0, 1e-9);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    // Worked number: conversion 1 starts at 1/3 ≈ 33.3 %, and half of its own third adds 1/6 ≈
    // 16.7 %, giving exactly 50 %.
    EXPECT_NE(std::find_if(reports.begin(), reports.end(), [](double v) { return std::abs(v - 50.0) < 1e-9; }),
              reports.end())
        << "conversion 1 at step 1 of 2 is at 50 %";
    // After the run the test expects one progress range level left.
    EXPECT_EQ(progress.GetRangeDepth(), 1u);
}

TEST_F(RunFixture, SecondOfThreeFailingEndsTheRunAsWindowMessagesAndTheThirdNeverStarts)
{
    // The script goes to presentation 1, so presentation 0 succeeds first and the run must stop
    // before presentation 2.
    struct Case {
        const char* name;
        Script script;
        HRESULT expected;
    };
    // The expected result per case: a failure keeps its own code, a throw becomes E_UNEXPECTED,
    // and a thread that ends without a result becomes E_FAIL.
    const Case cases[] = {
        {"failure", {Action::Fail, kAccessDenied}, kAccessDenied},
        {"exception at the thread's top", {Action::Throw}, E_UNEXPECTED},
        {"thread ending without a result", {Action::EndSilently}, E_FAIL},
    };
    AddPresentations(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFactory f;
        f.scripts[1] = c.script;
        RecordingWindow window;
        // The window handler comes from a shared accessor, and each case subscribes a fresh window
        // to it; the test expects Subscribe to return 1 every time.
        CTaskHandlerForWindows& handler = GetTaskHandlerForWindows();
        ASSERT_EQ(handler.Subscribe(window.Handle()), 1);

        auto run = CTotalConversion::Start(Params(&handler, &f));
        ASSERT_TRUE(run);
        ASSERT_TRUE(window.WaitFor(WM_TASK_END_CONVERSION));
        ASSERT_TRUE(run->Wait(10000));

        EXPECT_THAT(f.CreatedIndexes(), ElementsAre(0, 1));
        const auto m = window.Messages();
        // Four messages: a begin for 0, a begin for 1, an end with wParam 1, and the run's end,
        // whose wParam carries the HRESULT that HResultFromParam reads back.
        ASSERT_EQ(m.size(), 4u);
        EXPECT_EQ(m[0].message, WM_TASK_BEGIN);
        EXPECT_EQ(m[1].message, WM_TASK_BEGIN);
        EXPECT_EQ(m[1].wParam, static_cast<uintptr_t>(TASK_CAPTURE | 1));
        EXPECT_EQ(m[2].message, WM_TASK_END);
        EXPECT_EQ(m[2].wParam, 1u);
        EXPECT_EQ(m[3].message, WM_TASK_END_CONVERSION);
        EXPECT_EQ(HResultFromParam(m[3].wParam), c.expected);
    }
}

// Whatever a conversion or its creation throws, standard or not, ends the run
// with E_UNEXPECTED, reported like any other end; the next one never starts.
TEST_F(RunFixture, AnythingThrownEndsTheRunWithUnexpected)
{
    // Thrown from inside the conversion and from its creator, each as a std::exception and as some
    // other type.
    const std::pair<const char*, Action> cases[] = {
        {"std::exception out of the conversion", Action::Throw},
        {"something else out of the conversion", Action::ThrowOther},
        {"std::exception out of the creation", Action::CreatorThrows},
        {"something else out of the creation", Action::CreatorThrowsOther},
    };
    AddPresentations(3);
    for (const auto& [name, action] : cases) {
        // Failing at index 0 covers the first conversion; failing at index 1 covers one that
        // follows a success.
        for (int failing : {0, 1}) {
            SCOPED_TRACE(testing::Message() << name << ", presentation " << failing);
            ScriptedFactory f;
            f.scripts[failing] = {action};
            RecordingTaskHandler handler;
            auto run = CTotalConversion::Start(Params(&handler, &f));
            ASSERT_TRUE(run);
            ASSERT_TRUE(handler.WaitForEnd());
            ASSERT_TRUE(run->Wait(10000));
            const auto events = handler.Events();
            ASSERT_GE(events.size(), 2u);
            // Only the last two events are checked, since the number of 'B' events before them
            // depends on where the failure happens.
            EXPECT_EQ(events[events.size() - 2], (Event{'E', 1}));
            EXPECT_EQ(events.back(), (Event{'C', E_UNEXPECTED}));
            // The failing index is the last one created, so no later conversion was started.
            EXPECT_EQ(f.CreatedIndexes().back(), failing);
        }
    }
}

TEST_F(RunFixture, CancelEndsTheRunWithAbort)
{
    AddPresentations(2);
    // Conversion 0 blocks until the progress object reports an abort.
    factory.scripts[0] = {Action::WaitForCancel};
    auto run = CTotalConversion::Start(Params());
    ASSERT_TRUE(run);
    // Waiting for conversion 0's begin makes the abort land while it runs, not before the run has
    // started it.
    ASSERT_TRUE(tasks.WaitFor('B', TASK_CAPTURE | 0));
    progress.SetAbort();
    ASSERT_TRUE(tasks.WaitForEnd());
    ASSERT_TRUE(run->Wait(10000));

    EXPECT_THAT(tasks.Events(), ElementsAre(Event{'B', TASK_CAPTURE | 0}, Event{'E', 1}, Event{'C', E_ABORT}));
    EXPECT_THAT(factory.CreatedIndexes(), ElementsAre(0));
}

TEST_F(RunFixture, CancelAfterASuccessfulConversionStopsTheRunBeforeTheNext)
{
    AddPresentations(3);
    // Conversion 0 finishes but sets the abort on its way out. The run must notice it before
    // creating conversion 1 and still end with E_ABORT.
    factory.scripts[0] = {Action::CancelLate};
    RunToEnd();

    EXPECT_THAT(tasks.Events(), ElementsAre(Event{'B', TASK_CAPTURE | 0}, Event{'E', 1}, Event{'C', E_ABORT}));
    EXPECT_THAT(factory.CreatedIndexes(), ElementsAre(0));
}

// The file names in a folder (no folders), sorted.
std::vector<std::string> FileNames(const fs::path& folder)
{
    // The iterator is recursive, so a file in a subfolder shows up as a relative path such as
    // "sub/file". Sorting makes the comparison independent of directory order.
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory())
            names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Contents(const fs::path& file)
{
    // A missing file gives an empty string, because the unopened stream yields no characters.
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The output is made under a name of its own and takes its final name once
// complete; a cancel deletes only what the cancelled run made. Each case: a
// video of the same name from an earlier run is in the output folder, and the
// list still names it as its output (from that run) when the new run starts.
TEST_F(RunFixture, AnEarlierVideoIsReplacedOnlyByAFinishedOneAndACancelKeepsIt)
{
    struct Case {
        const char* name;
        Script script;
        // Copied into OverwriteOutputFile: 1 replaces the earlier video, 0 makes a numbered name
        // beside it.
        int overwrite;
        HRESULT result;
        std::vector<std::string> outputs;  // the output folder afterwards
        const char* earlierVideo;          // what "deck0.avi" holds then
        const char* ownOutput;             // the list's output afterwards
    };
    // In both finished cases the new video is kept; the cancelled and failed cases leave only the
    // earlier video and an empty output entry in the list.
    const Case cases[] = {
        {"finished, overwriting", {Action::MakeOutput}, 1, S_OK, {"deck0.avi", "deck0.odp"}, kNewVideo, "deck0.avi"},
        {"finished, numbering", {Action::MakeOutput}, 0, S_OK, {"deck0.avi", "deck0.odp", "deck0_1.avi"}, "earlier",
         "deck0_1.avi"},
        {"cancelled in the mux step", {Action::MakeOutput, E_FAIL, true}, 1, E_ABORT, {"deck0.avi", "deck0.odp"},
         "earlier", ""},
        {"cancelled before the mux step", {Action::WaitForCancel}, 1, E_ABORT, {"deck0.avi", "deck0.odp"}, "earlier",
         ""},
        {"failed", {Action::Fail}, 1, E_FAIL, {"deck0.avi", "deck0.odp"}, "earlier", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir output;
        CPPTInfoArray runList;
        auto info = std::make_unique<CPPTInfo>();
        info->Name = "deck0";
        info->Path = output.Touch("deck0.odp").string();
        info->Settings.OverwriteOutputFile = c.overwrite;
        // The list names the earlier video, with content "earlier", as its output, just as a
        // previous run would have left it.
        info->OutputFile = output.Touch("deck0.avi", "earlier").string();
        CPPTInfo& record = runList.Add(std::move(info));
        ScriptedFactory f;
        f.scripts[0] = c.script;
        RecordingTaskHandler handler;
        RecordingProgress cancel;
        // Each case has its own output folder, list, handler and progress, so one case's abort or
        // files cannot reach the next.
        ConversionParams params = Params(&handler, &f, &runList);
        params.OutputFolder = output.Str();
        params.pProgressHandler = &cancel;
        auto run = CTotalConversion::Start(params);
        ASSERT_TRUE(run);
        // Only this case needs an abort from outside; the mux-step case is scripted to end
        // cancelled by itself.
        if (c.script.action == Action::WaitForCancel) {
            ASSERT_TRUE(handler.WaitFor('B', TASK_CAPTURE | 0));
            cancel.SetAbort();
        }
        ASSERT_TRUE(handler.WaitForEnd());
        ASSERT_TRUE(run->Wait(10000));
        // Read before the run object is destroyed, so the emptiness of its work folder can be
        // checked afterwards.
        const std::string work = run->GetParams().WorkFolder;
        ASSERT_FALSE(handler.Events().empty());
        EXPECT_EQ(handler.Events().back(), (Event{'C', c.result}));
        // What a front end does after a cancelled run.
        if (c.result == E_ABORT)
            DeleteRunOutputs(runList);

        EXPECT_EQ(FileNames(output.Path()), c.outputs);
        EXPECT_EQ(Contents(output.Path() / "deck0.avi"), c.earlierVideo);
        // Worked example: "finished, numbering" expects output.Str() + "deck0_1.avi", and cases
        // that keep nothing expect an empty string.
        EXPECT_EQ(record.OutputFile, *c.ownOutput ? output.Str() + c.ownOutput : std::string());
        // The picture and sound files in the work folder went with the run.
        EXPECT_THAT(FileNames(work), IsEmpty());
    }
}

// Start returns an empty pointer before any event is reported or any conversion is created.
TEST_F(RunFixture, StartReturnsNoneBeforeAnyThreadWhenAFileIsMissingOrTheListIsEmpty)
{
    // Empty list.
    EXPECT_FALSE(CTotalConversion::Start(Params()));

    AddPresentation("present");
    CPPTInfo& missing = AddPresentation("missing");
    // One missing file is enough, even though the other presentation exists.
    fs::remove(missing.Path);
    EXPECT_FALSE(CTotalConversion::Start(Params()));

    EXPECT_THAT(tasks.Events(), IsEmpty());
    EXPECT_THAT(factory.CreatedConversions(), IsEmpty());
}

TEST_F(RunFixture, VariantFollowsTimingModeThenDisableAnimation)
{
    // TimingMode 1 gives Manual even with DisableAnimation 1. Only with TimingMode 0 does
    // DisableAnimation choose between NoAnimations and WithAnimations.
    AddPresentation("manual", 1, 1);
    AddPresentation("stills", 0, 1);
    AddPresentation("show", 0, 0);
    RunToEnd();
    const auto created = factory.CreatedConversions();
    ASSERT_EQ(created.size(), 3u);
    EXPECT_EQ(created[0].variant, Manual);
    EXPECT_EQ(created[1].variant, NoAnimations);
    EXPECT_EQ(created[2].variant, WithAnimations);
}

TEST_F(RunFixture, AVariantWithoutACreatorFailsTheRun)
{
    AddPresentations(1);
    ConversionParams params = Params();
    // The run still starts but fails before its first 'B', so nothing is created.
    params.Services.creators[WithAnimations] = nullptr;
    RunToEnd(params);
    EXPECT_THAT(tasks.Events(), ElementsAre(Event{'E', 1}, Event{'C', E_FAIL}));
    EXPECT_THAT(factory.CreatedConversions(), IsEmpty());
}

TEST_F(RunFixture, DvdFormatEndsWithTheDvdStepsResult)
{
    // The DVD format id makes the run call the DVD step after the last conversion.
    format.FormatID = FORMAT_CREATE_DVD;
    AddPresentations(2);

    // Without a DVD step the run fails loudly.
    RunToEnd();
    EXPECT_THAT(tasks.Events(), ElementsAre(Event{'B', TASK_CAPTURE | 0}, Event{'B', TASK_CAPTURE | 1},
                                            Event{'E', 1}, Event{'C', kDvdStepMissing}));

    // tasks is reused by RunToEnd, so its first run's events must be cleared. The factory is not
    // cleared, so its indexes accumulate over both runs to 0, 1, 0, 1.
    tasks.Clear();
    std::vector<int> seenConversions;
    RunToEnd([&](CTotalConversion& run) {
        seenConversions = factory.CreatedIndexes();
        // The run's own copy of the chosen format.
        EXPECT_EQ(run.GetParams().pFormat, run.GetParams().RunFormat.get());
        EXPECT_EQ(run.GetParams().pFormat->FormatID, FORMAT_CREATE_DVD);
        // S_FALSE becomes the run's result and still counts as success for 'E'.
        return S_FALSE;
    });
    EXPECT_THAT(seenConversions, ElementsAre(0, 1, 0, 1)) << "the step runs after the last conversion";
    EXPECT_THAT(tasks.Events(), ElementsAre(Event{'B', TASK_CAPTURE | 0}, Event{'B', TASK_CAPTURE | 1},
                                            Event{'E', 0}, Event{'C', S_FALSE}));
}

// The log as UTF-8 text (it is written as UTF-16LE with a byte-order mark).
std::string ReadLog(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string units;
    // Starting at byte 2 skips the byte-order mark. Each pair is read low byte first, and an odd
    // trailing byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return platform::Utf16ToUtf8(units);
}

TEST_F(RunFixture, LogsEveryStepOfTheRun)
{
    const fs::path logPath = work.Path() / "log.txt";
    ASSERT_TRUE(OpenLog(logPath.string()));
    AddPresentations(2);
    const std::string missingPath = AddPresentation("gone").Path;
    fs::remove(missingPath);
    // This failing Start writes the "does not exist" line before the real run begins.
    EXPECT_FALSE(CTotalConversion::Start(Params()));
    // Removing the missing entry leaves two presentations, matching "Total presentations: 2".
    list.RemoveAt(2);
    factory.scripts[1] = {Action::Fail, kAccessDenied};
    RunToEnd();
    CloseLog();

    const std::string log = ReadLog(logPath);
    size_t pos = 0;
    // Each fragment must be found after the end of the previous match, which checks the order.
    // Fragments ending in "0x" stop before the thread id, which differs from run to run.
    for (const std::string& line : {
             "The file " + missingPath + " does not exist.",
             std::string("------------------------------------------------"),
             std::string("Beginning of conversion. Total presentations: 2; ThreadID = 0x"),
             std::string("------ Conversion 0; ThreadID = 0x"),
             std::string("-----------------------------"),
             std::string("SingleConversion thread finished"),
             std::string("------ Conversion 1; ThreadID = 0x"),
             std::string("SingleConversion thread finished"),
             std::string("Exitting thread 0x"),
         }) {
        const size_t found = log.find(line, pos);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << log;
        pos = found + line.size();
    }
}

} // namespace
