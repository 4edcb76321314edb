#include "media/MediaInfo.h"

#include <algorithm>
#include <filesystem>
#include <map>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "diagnostics/Log.h"
#include "media/FFHandles.h"
#include "media/MediaUtils.h"
#include "platform/IniFile.h"
#include "platform/StrFormat.h"

namespace {

// The number d of a section named "Section %d" (compared as the profile
// functions compare names), or -1 for any other name.
int64_t SectionNumber(const std::string& name)
{
    static constexpr std::string_view kPrefix = "section ";
    if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 10)
        return -1;
    for (size_t i = 0; i < kPrefix.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kPrefix[i])
            return -1;
    }
    std::string_view digits(name.c_str() + kPrefix.size(), name.size() - kPrefix.size());
    if (digits.size() > 1 && digits.front() == '0')
        return -1; // "Section 05" is not what "Section %d" makes of 5
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value <= INT32_MAX ? value : -1;
}

} // namespace

int64_t GetMediaFileDuration(const std::string& path, bool useContainerWithoutAudio)
{
    // Only regular files are opened: a device or a named pipe could block forever.
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return 0;
    RegisterMediaLibraries();
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) != 0)
        return 0;
    const ff::InputPtr context(opened);
    int64_t duration = 0;
    if (avformat_find_stream_info(context.get(), nullptr) >= 0) {
        const AVStream* audio = nullptr;
        for (unsigned i = 0; i < context->nb_streams && !audio; ++i)
            if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                audio = context->streams[i];
        if (audio && audio->duration != AV_NOPTS_VALUE && audio->duration > 0 && audio->time_base.den > 0)
            duration = av_rescale_rnd(audio->duration, static_cast<int64_t>(audio->time_base.num) * 1000,
                                      audio->time_base.den, AV_ROUND_DOWN);
        else if ((audio || useContainerWithoutAudio) && context->duration != AV_NOPTS_VALUE && context->duration > 0)
            duration = context->duration / 1000; // the stream does not know its length
    }
    return duration;
}

void CFFMediaInfoArray::RemoveAll()
{
    m_items.clear();
    m_itemCount = 0;
    m_movieCount = 0;
    m_firstStart = -1;
}

HRESULT CFFMediaInfoArray::LoadMediaHookIni(const std::string& path, uint32_t baseTick, const MediaRect& capture)
{
    platform::CIniFile ini;
    ini.Load(path);
    return LoadMediaHookIni(ini, baseTick, capture);
}

HRESULT CFFMediaInfoArray::LoadMediaHookIni(const platform::CIniFile& ini, uint32_t baseTick, const MediaRect& capture)
{
    const int32_t count = ini.GetInt("Sections", "Count", 0);
    m_firstStart = -1;
    m_exactTimes = ini.GetInt("Sections", "ExactTimes", 0) == 1;
    if (count <= 0)
        return S_OK;

    // Only sections that exist are visited, so that a huge count costs nothing.
    // A missing section reads as all defaults (StartTick 0, media type 0): it
    // adds no item, and only counts as a start of 0 when the base tick is 0.
    std::map<int64_t, std::string> sections;
    for (const auto& name : ini.SectionNames()) {
        int64_t d = SectionNumber(name);
        if (d >= 0 && d < count)
            sections.emplace(d, name);
    }
    if (baseTick == 0 && static_cast<int64_t>(sections.size()) < count)
        m_firstStart = 0;

    const int64_t captureWidth = static_cast<int64_t>(capture.right) - capture.left;
    const int64_t captureHeight = static_cast<int64_t>(capture.bottom) - capture.top;

    for (const auto& [d, sectionName] : sections) {
        const std::string section = StrFormat("Section %d", d);
        const int32_t mediaType = ini.GetInt(section, "MediaType", 0);
        const uint32_t startTick = static_cast<uint32_t>(ini.GetInt(section, "StartTick", 0));
        // The tick counter wraps after 49.7 days: a start counts as after the
        // base tick when it lies less than half the counter's range after it,
        // also when the counter wrapped in between.
        const uint32_t startOffset = startTick - baseTick;
        if (startOffset >= 0x80000000u)
            continue;
        const int64_t relativeStart = static_cast<int64_t>(startOffset);
        if (m_firstStart == -1 || m_firstStart > relativeStart)
            m_firstStart = relativeStart;
        if (mediaType == kMediaTypeNone)
            continue;

        auto item = std::make_unique<CFFMediaInfo>();
        item->mediaType = mediaType;
        item->path = ini.GetString(section, "Path", "");
        item->start = relativeStart;
        if (item->path.empty()) {
            LogTrace("Empty path in %s", section);
            continue;
        }
        const uint32_t endTick = static_cast<uint32_t>(ini.GetInt(section, "EndTick", 0));
        if (endTick != 0) {
            item->end = static_cast<int64_t>(static_cast<int32_t>(endTick - baseTick));
        } else {
            // A movie without sound still plays for its own length.
            item->end = item->start + GetMediaFileDuration(item->path, mediaType == kMediaTypeMovie);
        }

        if (mediaType == kMediaTypeMovie) {
            const int64_t top = static_cast<int64_t>(ini.GetInt(section, "Top", 0)) - capture.top;
            const int64_t left = static_cast<int64_t>(ini.GetInt(section, "Left", 0)) - capture.left;
            const int64_t width = ini.GetInt(section, "Width", 0);
            const int64_t height = ini.GetInt(section, "Height", 0);
            const bool valid = top >= 0 && top <= captureHeight && left >= 0 && left <= captureWidth && width >= 0 &&
                               width <= captureWidth - left && height >= 0 && height <= captureHeight - top;
            if (!valid) {
                LogTrace("Incorrect video parameters in section %s: Top: %d; Left: %d; Width: %d; Height:%d", section,
                         top, left, width, height);
                continue;
            }
            item->top = static_cast<int32_t>(top);
            item->left = static_cast<int32_t>(left);
            item->width = static_cast<int32_t>(width);
            item->height = static_cast<int32_t>(height);
            item->loop = ini.GetInt(section, "Loop", 1) != 0;
        } else {
            item->loop = ini.GetInt(section, "Loop", 0) != 0;
        }
        m_items.push_back(std::move(item));
        ++m_itemCount;
        if (mediaType == kMediaTypeMovie)
            ++m_movieCount;
    }
    return S_OK;
}

void CFFMediaInfoArray::ShiftTimes(int64_t offset)
{
    for (auto& item : m_items) {
        item->start += offset;
        item->end += offset;
    }
}

void CFFMediaInfoArray::SortByStart()
{
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const auto& a, const auto& b) { return a->start < b->start; });
}
