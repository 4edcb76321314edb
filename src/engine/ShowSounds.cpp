// The sounds of a rendered slide show, from its slide and sound events.
#include "engine/ShowSounds.h"

#include "media/MediaInfo.h"

CShowSounds::CShowSounds(std::shared_ptr<CMediaHookWriter> writer) : m_writer(std::move(writer)) {}

void CShowSounds::SetTransition(int slide, const std::string& file, bool loop, bool replaces)
{
    if (replaces || !file.empty())
        m_transitions[slide] = Transition{file, loop, true};
}

void CShowSounds::AddShapeSound(int slide, int shape, const std::string& file, bool loop)
{
    m_shapes[slide].push_back(Shape{shape, file, loop});
}

void CShowSounds::SetEffectFile(const std::string& url, const std::string& file)
{
    m_effectFiles[url] = file;
}

void CShowSounds::EndItems(std::vector<int>& items, uint32_t tick)
{
    for (int index : items)
        m_writer->EndItem(index, tick);
    items.clear();
}

void CShowSounds::OnSlide(int slide, uint32_t tick)
{
    if (slide == m_slide)
        return;
    m_slide = slide;
    // What the slide before played ends with it: its shapes, and the sounds
    // of its effects that the show did not report ended yet.
    EndShapes(tick);
    for (auto& [url, items] : m_effectsPlaying)
        EndItems(items, tick);
    m_effectsPlaying.clear();

    if (const auto found = m_transitions.find(slide); found != m_transitions.end()) {
        EndItems(m_transitionPlaying, tick);
        const Transition& t = found->second;
        if (!t.file.empty()) {
            const int index = m_writer->BeginItem(kMediaTypeSound, t.file, tick, {}, t.loop);
            if (index >= 0)
                m_transitionPlaying.push_back(index);
        }
    }
    if (const auto found = m_shapes.find(slide); found != m_shapes.end())
        for (const Shape& shape : found->second)
            StartShape(shape, tick);
}

void CShowSounds::StartShape(const Shape& shape, uint32_t tick)
{
    if (const auto playing = m_shapesPlaying.find(shape.index); playing != m_shapesPlaying.end()) {
        m_writer->EndItem(playing->second, tick);
        m_shapesPlaying.erase(playing);
    }
    const int index = m_writer->BeginItem(kMediaTypeSound, shape.file, tick, {}, shape.loop);
    if (index >= 0)
        m_shapesPlaying[shape.index] = index;
}

void CShowSounds::EndShapes(uint32_t tick)
{
    for (const auto& [shape, index] : m_shapesPlaying)
        m_writer->EndItem(index, tick);
    m_shapesPlaying.clear();
}

bool CShowSounds::OnMediaCommand(int shape, office::MediaCommand command, uint32_t tick)
{
    const auto found = m_shapes.find(m_slide);
    if (found == m_shapes.end())
        return false;
    for (const Shape& s : found->second) {
        if (s.index != shape)
            continue;
        const auto playing = m_shapesPlaying.find(shape);
        const bool stops = command == office::MediaCommand::Stop ||
                           (command == office::MediaCommand::TogglePause && playing != m_shapesPlaying.end());
        if (!stops) {
            StartShape(s, tick);
        } else if (playing != m_shapesPlaying.end()) {
            m_writer->EndItem(playing->second, tick);
            m_shapesPlaying.erase(playing);
        }
        return true;
    }
    return false;
}

void CShowSounds::OnEffectSound(const std::string& url, bool started, uint32_t tick)
{
    if (!started) {
        // The sound of that name that started first ends first.
        const auto playing = m_effectsPlaying.find(url);
        if (playing == m_effectsPlaying.end() || playing->second.empty())
            return;
        m_writer->EndItem(playing->second.front(), tick);
        playing->second.erase(playing->second.begin());
        return;
    }
    const auto file = m_effectFiles.find(url);
    if (file == m_effectFiles.end() || file->second.empty())
        return;
    const int index = m_writer->BeginItem(kMediaTypeSound, file->second, tick);
    if (index >= 0)
        m_effectsPlaying[url].push_back(index);
}

void CShowSounds::Restart(std::shared_ptr<CMediaHookWriter> writer)
{
    m_writer = std::move(writer);
    m_slide = 0;
    m_transitionPlaying.clear();
    m_shapesPlaying.clear();
    m_effectsPlaying.clear();
}

void CShowSounds::End(uint32_t tick)
{
    EndItems(m_transitionPlaying, tick);
    EndShapes(tick);
    for (auto& [url, items] : m_effectsPlaying)
        EndItems(items, tick);
    m_effectsPlaying.clear();
    m_slide = 0;
}
