#pragma once
// The movies a captured slide show plays, noted in the media description file
// ("MediaHook.ini") from the show's slide events: each movie of a slide plays
// from the moment its slide appears until another slide appears (once, or over
// and over when the deck says it loops), at the movie's place on the slide in
// capture coordinates. The office plays movies
// where the sound hook cannot see them; this is how the embedding stage learns
// where and when to paste them.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/MediaHookWriter.h"
#include "media/MediaInfo.h"
#include "office/Office.h"

// Where a shape of a page of the given size (points) appears when the page is
// shown fitted and centred in the pane (screen pixels, keeping the page's
// aspect ratio, as the office shows a slide in its window).
MediaRect MapShapeToPane(const office::ShapeInfo& shape, const office::PageSize& page, const MediaRect& pane);

class CShowMovies {
public:
    // iniPath: the file to write ("<work folder>MediaHook.ini"); nothing is
    // written while no movie plays.
    explicit CShowMovies(std::string iniPath);
    // Notes the movies with a writer shared with the show's sounds.
    explicit CShowMovies(std::shared_ptr<CMediaHookWriter> writer);

    // A movie of slide (1-based): its file, where it is shown, whether it loops.
    void AddMovie(int slide, const std::string& file, const MediaRect& rect, bool loop = false);
    bool IsEmpty() const { return m_movies.empty(); }

    // The show shows slide from tick on: the movies of the slide shown before
    // end, the movies of this slide begin. The same slide again changes nothing.
    void OnSlide(int slide, uint32_t tick);
    // The show (or its capture) ended at tick: the movies playing end.
    void End(uint32_t tick);

private:
    struct Movie {
        std::string file;
        MediaRect rect;
        bool loop = false;
    };
    std::shared_ptr<CMediaHookWriter> m_writer;
    std::map<int, std::vector<Movie>> m_movies;
    int m_slide = 0;
    std::vector<int> m_playing;  // items of the writer
};
