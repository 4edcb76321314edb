// The movies of a captured show: where a movie shape lands on the show's pane,
// and the media description file written from the slide events, read back the
// way the embedding stage reads it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/ShowMovies.h"
#include "engine/SingleConversion.h"
#include "media/MediaInfo.h"

namespace {

office::ShapeInfo Shape(double left, double top, double width, double height)
{
    office::ShapeInfo shape;
    shape.isMedia = true;
    shape.mediaType = office::MediaType::Movie;
    shape.left = left;
    shape.top = top;
    shape.width = width;
    shape.height = height;
    return shape;
}

} // namespace

TEST(ShowMovies, ShapesLandOnTheFittedSlideInsideThePane)
{
    struct Case {
        const char* name;
        office::PageSize page;
        office::ShapeInfo shape;
        MediaRect pane;
        MediaRect expected;
    };
    const Case cases[] = {
        // A 16:9 page of 960 x 540 points in a 320 x 240 pane at (100, 50):
        // scale 1/3, bars of 30 pixels above and below.
        {"letterboxed", {960, 540}, Shape(300, 168.75, 360, 202.5), {100, 50, 420, 290}, {200, 137, 320, 203}},
        // A 4:3 page in a 16:9 pane: bars left and right.
        {"pillarboxed", {720, 540}, Shape(0, 0, 720, 540), {0, 0, 640, 360}, {80, 0, 560, 360}},
        // A shape partly off the slide is cut at the pane's edges.
        {"off the slide", {720, 540}, Shape(-100, 500, 300, 100), {10, 20, 730, 560}, {10, 520, 210, 560}},
        {"no page size", {0, 0}, Shape(10, 10, 10, 10), {5, 6, 100, 100}, {5, 6, 5, 6}},
    };
    for (const Case& c : cases) {
        const MediaRect r = MapShapeToPane(c.shape, c.page, c.pane);
        EXPECT_EQ(r.left, c.expected.left) << c.name;
        EXPECT_EQ(r.top, c.expected.top) << c.name;
        EXPECT_EQ(r.right, c.expected.right) << c.name;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
    }
}

TEST(ShowMovies, EachMoviePlaysFromItsSlideUntilAnotherSlideAppears)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("korvane-show-movies-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string ini = (folder / "MediaHook.ini").string();
    const MediaRect pane {100, 50, 420, 290};
    {
        CShowMovies movies(ini);
        movies.AddMovie(2, "/w/a.mp4", {110, 60, 210, 160});
        movies.AddMovie(2, "/w/b.mp4", {220, 60, 320, 160});
        movies.AddMovie(4, "/w/c.mp4", {100, 50, 420, 290}, true);
        movies.OnSlide(1, 1000);
        EXPECT_FALSE(std::filesystem::exists(ini)) << "nothing played yet";
        movies.OnSlide(2, 3000);
        movies.OnSlide(2, 3500);  // the same slide again (a restart's event)
        movies.OnSlide(3, 6000);
        movies.OnSlide(4, 8000);
        movies.End(9000);
    }
    CFFMediaInfoArray items;
    ASSERT_EQ(items.LoadMediaHookIni(ini, 1000, pane), S_OK);
    ASSERT_EQ(items.GetSize(), 3u);
    EXPECT_EQ(items.GetMovieCount(), 3);
    // Noted as their slides appeared: the stage that reads them keeps them there.
    EXPECT_TRUE(items.AreTimesExact());
    EXPECT_EQ(GetMediaTimeShift(items.AreTimesExact(), items.GetFirstStart()), 0);
    const struct {
        const char* path;
        int64_t start, end;
        int32_t left, top, width, height;
        bool loop;
    } expected[] = {{"/w/a.mp4", 2000, 5000, 10, 10, 100, 100, false},
                    {"/w/b.mp4", 2000, 5000, 120, 10, 100, 100, false},
                    {"/w/c.mp4", 7000, 8000, 0, 0, 320, 240, true}};
    for (size_t i = 0; i < 3; ++i) {
        const CFFMediaInfo& item = *items[i];
        EXPECT_EQ(item.path, expected[i].path);
        EXPECT_EQ(item.mediaType, kMediaTypeMovie);
        EXPECT_EQ(item.start, expected[i].start) << i;
        EXPECT_EQ(item.end, expected[i].end) << i;
        EXPECT_EQ(item.left, expected[i].left) << i;
        EXPECT_EQ(item.top, expected[i].top) << i;
        EXPECT_EQ(item.width, expected[i].width) << i;
        EXPECT_EQ(item.height, expected[i].height) << i;
        EXPECT_EQ(item.loop, expected[i].loop) << i;
    }
    std::filesystem::remove_all(folder);
}
