#pragma once
// One presentation of the list and the list itself. The list owns its records;
// its order is the display and the conversion order.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoraLib/include/ConversionSettings.h"
#include "platform/Bitmap.h"

class CPPTInfo {
public:
    CPPTInfo();
    virtual ~CPPTInfo();
    CPPTInfo(const CPPTInfo&) = delete;
    CPPTInfo& operator=(const CPPTInfo&) = delete;

    CConversionSettings Settings;
    std::string Name;        // without extension
    std::string Path;        // full path; the identity of the entry
    int32_t HasExternalAudio = 0;
    int32_t HasVideos = 0;
    std::vector<platform::Bitmap> SlidePictures;  // one per slide, slide order
    std::atomic<int32_t> SlideCount{0};          // read by the window while an import runs
    std::string OutputFile;  // set by a finished conversion
    // Files a finished conversion wrote beside its output (subtitles, chapters).
    std::vector<std::string> SideFiles;
};

class CPPTInfoArray {
public:
    CPPTInfoArray();
    ~CPPTInfoArray();
    CPPTInfoArray(const CPPTInfoArray&) = delete;
    CPPTInfoArray& operator=(const CPPTInfoArray&) = delete;

    size_t GetCount() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }
    CPPTInfo& GetAt(size_t index) { return *m_items.at(index); }
    const CPPTInfo& GetAt(size_t index) const { return *m_items.at(index); }
    CPPTInfo& operator[](size_t index) { return GetAt(index); }
    const CPPTInfo& operator[](size_t index) const { return GetAt(index); }

    // Appends (or inserts before index) and takes ownership; returns the record.
    CPPTInfo& Add(std::unique_ptr<CPPTInfo> info);
    CPPTInfo& InsertAt(size_t index, std::unique_ptr<CPPTInfo> info);
    // Destroys the record at index.
    void RemoveAt(size_t index);
    // Takes the record at index out of the list without destroying it.
    std::unique_ptr<CPPTInfo> Detach(size_t index);
    // Exchanges two entries (moving an entry up or down the list).
    void Swap(size_t a, size_t b);

    // True when some record's path equals path, compared without regard to case.
    bool Contains(std::string_view path) const;
    // Destroys the records from the last to the first and empties the list.
    void DeleteAll();
    // The paths of all records, in list order.
    std::vector<std::string> GetPaths() const;

    // Writes the record's description and settings block to the log.
    static void LogInfo(const CPPTInfo& info);

    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<std::unique_ptr<CPPTInfo>> m_items;
};

// Equality of two paths without regard to case (simple Unicode case mapping of
// every character; texts that are not UTF-8 compare byte for byte).
bool PathsEqualNoCase(std::string_view a, std::string_view b);
