// The sounds of a rendered show: which sound is noted in the media description
// file, from when to when, as the show's slide and sound events come; read
// back the way the sound stage reads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/ShowSounds.h"
#include "media/MediaInfo.h"

TEST(ShowSounds, EachSoundPlaysFromWhereTheShowStartsItUntilWhatStopsIt)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("korvane-show-sounds-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string ini = (folder / "MediaHook.ini").string();
    {
        CShowSounds sounds(std::make_shared<CMediaHookWriter>(ini));
        sounds.SetTransition(2, "/w/a.wav", false, true);
        sounds.SetTransition(4, "/w/b.wav", true, true);
        sounds.SetTransition(5, "", false, true);         // a transition that stops the sound
        sounds.SetTransition(6, "", false, false);        // nothing at all: changes nothing
        sounds.SetTransition(7, "/w/d.wav", false, true);
        sounds.AddShapeSound(3, 2, "/w/s.wav", true);
        sounds.SetEffectFile("file:///e.wav", "/w/e.wav");
        sounds.SetEffectFile("file:///gone.wav", "");      // cannot be read
        EXPECT_FALSE(sounds.IsEmpty());

        sounds.OnSlide(1, 1000);
        EXPECT_FALSE(std::filesystem::exists(ini)) << "nothing played yet";
        sounds.OnSlide(2, 3000);
        sounds.OnSlide(2, 3200);  // the same slide again (a restart's event)
        sounds.OnEffectSound("file:///e.wav", true, 3500);
        sounds.OnEffectSound("file:///e.wav", false, 3800);
        // The same sound twice at once: the first to start ends first.
        sounds.OnEffectSound("file:///e.wav", true, 4000);
        sounds.OnEffectSound("file:///e.wav", true, 4100);
        sounds.OnEffectSound("file:///e.wav", false, 4200);
        sounds.OnEffectSound("file:///gone.wav", true, 4300);
        sounds.OnEffectSound("file:///gone.wav", false, 4400);
        sounds.OnEffectSound("file:///never.wav", false, 4500);
        // No transition sound of its own: the one playing goes on; the
        // effect's sound that was not reported ended ends with its slide.
        sounds.OnSlide(3, 5000);
        sounds.OnSlide(4, 7000);
        sounds.OnSlide(5, 9000);
        sounds.OnSlide(6, 10000);
        sounds.OnSlide(7, 11000);
        sounds.End(12000);
    }
    CFFMediaInfoArray items;
    ASSERT_EQ(items.LoadMediaHookIni(ini, 1000, MediaRect {0, 0, 320, 240}), S_OK);
    EXPECT_TRUE(items.AreTimesExact());
    EXPECT_EQ(items.GetMovieCount(), 0);
    const struct {
        const char* path;
        int64_t start, end;
        bool loop;
    } expected[] = {
        {"/w/a.wav", 2000, 6000, false},  // until slide 4 brings its own
        {"/w/e.wav", 2500, 2800, false},
        {"/w/e.wav", 3000, 3200, false},
        {"/w/e.wav", 3100, 4000, false},  // ends with its slide
        {"/w/s.wav", 4000, 6000, true},   // the shape's slide
        {"/w/b.wav", 6000, 8000, true},   // until the stop
        {"/w/d.wav", 10000, 11000, false},
    };
    ASSERT_EQ(items.GetSize(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const CFFMediaInfo& item = *items[i];
        EXPECT_EQ(item.mediaType, kMediaTypeSound) << i;
        EXPECT_EQ(item.path, expected[i].path) << i;
        EXPECT_EQ(item.start, expected[i].start) << i;
        EXPECT_EQ(item.end, expected[i].end) << i;
        EXPECT_EQ(item.loop, expected[i].loop) << i;
    }
    std::filesystem::remove_all(folder);
}

TEST(ShowSounds, ASoundShapePlaysWithItsSlideAndAsItsEffectsSay)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("korvane-show-sound-shapes-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string ini = (folder / "MediaHook.ini").string();
    {
        CShowSounds sounds(std::make_shared<CMediaHookWriter>(ini));
        sounds.AddShapeSound(1, 2, "/w/s.mp3", false);
        sounds.AddShapeSound(2, 5, "/w/t.mp3", false);
        using office::MediaCommand;
        sounds.OnSlide(1, 1000);
        EXPECT_TRUE(sounds.OnMediaCommand(2, MediaCommand::Play, 3000));  // from its beginning again
        EXPECT_FALSE(sounds.OnMediaCommand(3, MediaCommand::Play, 3100)) << "not a sound shape";
        EXPECT_TRUE(sounds.OnMediaCommand(2, MediaCommand::TogglePause, 3500));  // pauses
        EXPECT_TRUE(sounds.OnMediaCommand(2, MediaCommand::TogglePause, 4000));  // resumes
        EXPECT_TRUE(sounds.OnMediaCommand(2, MediaCommand::Stop, 4500));
        EXPECT_TRUE(sounds.OnMediaCommand(2, MediaCommand::Stop, 4600));  // stopped already
        sounds.OnSlide(2, 6000);
        EXPECT_FALSE(sounds.OnMediaCommand(2, MediaCommand::Play, 6500)) << "a shape of another slide";
        sounds.End(8000);
    }
    CFFMediaInfoArray items;
    ASSERT_EQ(items.LoadMediaHookIni(ini, 1000, MediaRect {0, 0, 320, 240}), S_OK);
    const struct {
        const char* path;
        int64_t start, end;
    } expected[] = {{"/w/s.mp3", 0, 2000}, {"/w/s.mp3", 2000, 2500}, {"/w/s.mp3", 3000, 3500}, {"/w/t.mp3", 5000, 7000}};
    ASSERT_EQ(items.GetSize(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(items[i]->path, expected[i].path) << i;
        EXPECT_EQ(items[i]->start, expected[i].start) << i;
        EXPECT_EQ(items[i]->end, expected[i].end) << i;
    }
    std::filesystem::remove_all(folder);
}
