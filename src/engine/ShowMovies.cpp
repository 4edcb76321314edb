// The movies of a captured slide show, from its slide events.
#include "engine/ShowMovies.h"

#include <algorithm>
#include <cmath>

MediaRect MapShapeToPane(const office::ShapeInfo& shape, const office::PageSize& page, const MediaRect& pane)
{
    const double paneWidth = pane.right - pane.left;
    const double paneHeight = pane.bottom - pane.top;
    if (!(page.width > 0) || !(page.height > 0) || paneWidth <= 0 || paneHeight <= 0)
        return MediaRect{pane.left, pane.top, pane.left, pane.top};
    const double scale = std::min(paneWidth / page.width, paneHeight / page.height);
    const double originX = pane.left + (paneWidth - page.width * scale) / 2.0;
    const double originY = pane.top + (paneHeight - page.height * scale) / 2.0;
    // Rounded inwards to whole pixels and kept inside the pane, so that the
    // rectangle never reaches past the capture area.
    auto clampX = [&](double x) { return static_cast<int32_t>(std::clamp<double>(x, pane.left, pane.right)); };
    auto clampY = [&](double y) { return static_cast<int32_t>(std::clamp<double>(y, pane.top, pane.bottom)); };
    MediaRect rect;
    rect.left = clampX(std::ceil(originX + shape.left * scale - 1e-6));
    rect.top = clampY(std::ceil(originY + shape.top * scale - 1e-6));
    rect.right = std::max(rect.left, clampX(std::floor(originX + (shape.left + shape.width) * scale + 1e-6)));
    rect.bottom = std::max(rect.top, clampY(std::floor(originY + (shape.top + shape.height) * scale + 1e-6)));
    return rect;
}

CShowMovies::CShowMovies(std::string iniPath) : m_writer(std::make_shared<CMediaHookWriter>(std::move(iniPath))) {}

CShowMovies::CShowMovies(std::shared_ptr<CMediaHookWriter> writer) : m_writer(std::move(writer)) {}

void CShowMovies::AddMovie(int slide, const std::string& file, const MediaRect& rect, bool loop)
{
    m_movies[slide].push_back(Movie{file, rect, loop});
}

void CShowMovies::OnSlide(int slide, uint32_t tick)
{
    if (slide == m_slide)
        return;
    End(tick);
    m_slide = slide;
    const auto found = m_movies.find(slide);
    if (found == m_movies.end())
        return;
    for (const Movie& movie : found->second) {
        const int index = m_writer->BeginItem(kMediaTypeMovie, movie.file, tick, movie.rect, movie.loop);
        if (index >= 0)
            m_playing.push_back(index);
    }
}

void CShowMovies::End(uint32_t tick)
{
    for (int index : m_playing)
        m_writer->EndItem(index, tick);
    m_playing.clear();
    m_slide = 0;
}
