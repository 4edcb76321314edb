#include "cli/FormatTable.h"

#include <algorithm>
#include <array>
#include <vector>

#include "formats/CodecIds.h"
#include "formats/VideoFormat.h"
#include "platform/StrFormat.h"

std::string CodecName(int32_t codecId)
{
    using namespace codec_id;
    switch (codecId) {
    case NONE: return "none";
    case MPEG1VIDEO: return "MPEG1VIDEO";
    case MPEG2VIDEO: return "MPEG2VIDEO";
    case H263: return "H.263";
    case MJPEG: return "MJPEG";
    case MPEG4: return "DIVX";
    case MSMPEG4V2: return "MSMPEG4V2";
    case MSMPEG4V3: return "MSMPEG4V3";
    case WMV1: return "WMV 7";
    case WMV2: return "WMV 8";
    case FLV1: return "FLV1";
    case H264: return "H.264";
    case PCM_S16LE: return "PCM S16LE";
    case MP2: return "MP2";
    case MP3: return "MP3";
    case AAC: return "AAC";
    case AC3: return "AC3";
    case WMAV1: return "WMAV1";
    case WMAV2: return "WMAV2";
    default: return StrFormat("%d", codecId);
    }
}

namespace {

constexpr size_t kColumns = 11;
using Row = std::array<std::string, kColumns>;

// Display width of a UTF-8 text: its count of characters.
size_t Width(const std::string& s)
{
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

} // namespace

std::string FormatTable(const CVideoSettings& catalogue, bool tsv)
{
    std::vector<Row> rows;
    rows.push_back({"ID", "Name", "Ext", "Video codec", "Size", "Video kbit/s", "FPS", "Audio codec",
                    "Audio bit/s", "Sample rate", "Channels"});
    for (const auto& f : catalogue.Formats) {
        rows.push_back({StrFormat("%d", f->FormatID), f->DisplayName, f->Extension, CodecName(f->VideoCodecID),
                        StrFormat("%dx%d", f->VideoWidth, f->VideoHeight), StrFormat("%d", f->VideoBitRate),
                        FormatFrameRate(f->FrameRate), CodecName(f->AudioCodecID), StrFormat("%d", f->AudioBitRate),
                        StrFormat("%d", f->SampleRate), f->Channels ? "stereo" : "mono"});
    }

    std::string out;
    if (tsv) {
        for (size_t r = 1; r < rows.size(); ++r) {
            for (size_t c = 0; c < kColumns; ++c) {
                if (c)
                    out += '\t';
                out += rows[r][c];
            }
            out += '\n';
        }
        return out;
    }

    std::array<size_t, kColumns> widths{};
    for (const auto& row : rows)
        for (size_t c = 0; c < kColumns; ++c)
            widths[c] = std::max(widths[c], Width(row[c]));
    // Numbers are right-aligned, texts left-aligned.
    constexpr std::array<bool, kColumns> right = {true, false, false, false, false, true, true, false, true, true, false};
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < kColumns; ++c) {
            if (c)
                line += "  ";
            std::string pad(widths[c] - Width(row[c]), ' ');
            line += right[c] ? pad + row[c] : row[c] + pad;
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line;
        out += '\n';
    }
    return out;
}
