#pragma once
// The sounds and movies that the sound hook saw the slide show play, read from
// its media description file ("MediaHook.ini"), with their times on the video
// timeline and, for movies, their place in the captured picture.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/HResult.h"

namespace platform {
class CIniFile;
}

// Media types of the description file (the presentation program's numbering).
constexpr int32_t kMediaTypeNone = 0;
constexpr int32_t kMediaTypeSound = 2;
constexpr int32_t kMediaTypeMovie = 3;

// A rectangle in screen pixels: left and top inside, right and bottom outside.
struct MediaRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class CFFMediaInfo {
public:
    virtual ~CFFMediaInfo() = default;

    std::string path;
    int32_t mediaType = kMediaTypeNone;
    int32_t top = 0;    // movies: relative to the capture rectangle
    int32_t left = 0;
    int32_t width = 0;
    int32_t height = 0;
    int64_t start = 0;  // milliseconds on the video timeline
    int64_t end = 0;
    // Movies: started over when they end before their slot does; otherwise
    // played once, their last picture staying until the slot ends. Sounds:
    // played over and over until their end; otherwise once.
    bool loop = true;
};

class CFFMediaInfoArray {
public:
    CFFMediaInfoArray() = default;
    CFFMediaInfoArray(const CFFMediaInfoArray&) = delete;
    CFFMediaInfoArray& operator=(const CFFMediaInfoArray&) = delete;

    size_t GetSize() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }
    CFFMediaInfo* GetAt(size_t index) const { return m_items[index].get(); }
    CFFMediaInfo* operator[](size_t index) const { return m_items[index].get(); }
    void Add(std::unique_ptr<CFFMediaInfo> item) { m_items.push_back(std::move(item)); }
    void RemoveAll();

    // Reads the description file. Sections that are invalid are logged and
    // skipped; loading itself never fails and returns S_OK. baseTick is the
    // tick the item times are measured from; capture is where the slide show lay
    // on the screen.
    HRESULT LoadMediaHookIni(const std::string& path, uint32_t baseTick, const MediaRect& capture);
    HRESULT LoadMediaHookIni(const platform::CIniFile& ini, uint32_t baseTick, const MediaRect& capture);

    // Adds offset to start and end of every item.
    void ShiftTimes(int64_t offset);
    // Orders the items by start; equal starts keep their order.
    void SortByStart();

    int32_t GetItemCount() const { return m_itemCount; }
    int32_t GetMovieCount() const { return m_movieCount; }
    // Smallest start among the sections read (media type 0 included); -1 = none.
    int64_t GetFirstStart() const { return m_firstStart; }
    // The file says its ticks are the moments the items started ("Sections",
    // "ExactTimes" = 1, as our own writer notes them), not noted late.
    bool AreTimesExact() const { return m_exactTimes; }

private:
    std::vector<std::unique_ptr<CFFMediaInfo>> m_items;
    int32_t m_itemCount = 0;
    int32_t m_movieCount = 0;
    int64_t m_firstStart = -1;
    bool m_exactTimes = false;
};

// Milliseconds of a file's first audio stream; for a file without sound the
// container's duration when useContainerWithoutAudio is set, else 0. 0 when the
// file is not a regular file or cannot be opened.
int64_t GetMediaFileDuration(const std::string& path, bool useContainerWithoutAudio);
