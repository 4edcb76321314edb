#pragma once
// Writes the media description file ("MediaHook.ini") that
// CFFMediaInfoArray::LoadMediaHookIni reads: one section per sound or movie the
// slide show played, with its start and end ticks and, for movies, where it was
// shown and whether it loops. The ticks are the moments the items started (the
// file says so: "Sections", "ExactTimes" = 1), so the reader takes them as
// they are. The file is rewritten (atomically) after every change, so that it
// is complete whenever the show stops.
#include <cstdint>
#include <string>

#include "media/MediaInfo.h"
#include "platform/IniFile.h"

class CMediaHookWriter {
public:
    // path: the file to write, usually "<work folder>MediaHook.ini". An existing
    // file is replaced by the first write.
    explicit CMediaHookWriter(std::string path);

    // Notes a media item that started playing at startTick (32-bit millisecond
    // tick, platform/Ticks). mediaType: kMediaTypeSound or kMediaTypeMovie.
    // rect: where a movie is shown, in the coordinates of the capture rectangle
    // later given to LoadMediaHookIni (ignored for sounds); loop: a movie
    // starts over when it ends before its slot does, a sound plays over and
    // over until its item ends. Returns the item's index,
    // or -1 when the file cannot be written.
    int BeginItem(int32_t mediaType, const std::string& mediaPath, uint32_t startTick, const MediaRect& rect = {},
                  bool loop = false);
    // Notes that item index stopped playing at endTick. False for an unknown
    // index or when the file cannot be written.
    bool EndItem(int index, uint32_t endTick);

    int GetItemCount() const { return m_count; }
    const std::string& GetPath() const { return m_path; }

private:
    bool Save();

    std::string m_path;
    platform::CIniFile m_ini;
    int m_count = 0;
};
