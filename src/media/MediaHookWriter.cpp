/*
 * Keeps the whole description in an in-memory ini and saves it to m_path after each BeginItem and
 * EndItem. Items are numbered in call order, and EndItem later adds the end tick to a section that
 * BeginItem made.
 */
#include "media/MediaHookWriter.h"

#include <utility>

#include "platform/StrFormat.h"

CMediaHookWriter::CMediaHookWriter(std::string path) : m_path(std::move(path)) {}

int CMediaHookWriter::BeginItem(int32_t mediaType, const std::string& mediaPath, uint32_t startTick,
                                const MediaRect& rect, bool loop)
{
    // Indexes come from m_count, so sections are numbered 0, 1, 2 in call order.
    const int index = m_count;
    const std::string section = StrFormat("Section %d", index);
    m_ini.SetInt(section, "MediaType", mediaType);
    m_ini.SetString(section, "Path", mediaPath);
    // Ticks are unsigned 32-bit; the reader takes the value modulo 2^32.
    m_ini.SetString(section, "StartTick", StrFormat("%u", startTick));
    if (mediaType == kMediaTypeMovie) {
        m_ini.SetInt(section, "Left", rect.left);
        m_ini.SetInt(section, "Top", rect.top);
        m_ini.SetInt(section, "Width", rect.right - rect.left);
        m_ini.SetInt(section, "Height", rect.bottom - rect.top);
        m_ini.SetInt(section, "Loop", loop ? 1 : 0);
    } else if (loop) {
        m_ini.SetInt(section, "Loop", 1);
    }
    // Count and ExactTimes are rewritten on every call, so each save covers every item begun so
    // far.
    m_ini.SetInt("Sections", "Count", index + 1);
    m_ini.SetInt("Sections", "ExactTimes", 1);
    // The count advances even when Save fails, so the section stays in memory and is written by
    // the next successful save.
    m_count = index + 1;
    return Save() ? index : -1;
}

bool CMediaHookWriter::EndItem(int index, uint32_t endTick)
{
    // Only indexes that BeginItem has handed out are accepted.
    if (index < 0 || index >= m_count)
        return false;
    m_ini.SetString(StrFormat("Section %d", index), "EndTick", StrFormat("%u", endTick));
    return Save();
}

bool CMediaHookWriter::Save()
{
    return m_ini.Save(m_path);
}
