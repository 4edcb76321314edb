#include "cli/FormatTable.h"

#include <algorithm>
#include <array>
#include <vector>

#include "formats/FormatRows.h"
#include "formats/VideoFormat.h"
#include "media/CodecNames.h"
#include "platform/StrFormat.h"

namespace {

constexpr size_t kColumns = 12;
using Row = std::array<std::string, kColumns>;

// Display width of a UTF-8 text: its count of characters.
size_t Width(const std::string& s)
{
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The name "korvane convert -f" takes for a format: its row's.
std::string ShortName(int32_t formatId)
{
    const FormatRow* row = FindFormatRow(formatId);
    return row ? row->shortName : "";
}

} // namespace

std::string FormatTable(const CVideoSettings& catalogue, bool tsv)
{
    std::vector<Row> rows;
    rows.push_back({"ID", "Name", "Ext", "Video codec", "Size", "Video kbit/s", "FPS", "Audio codec",
                    "Audio bit/s", "Sample rate", "Channels", "Short name"});
    for (const auto& f : catalogue.Formats) {
        rows.push_back({StrFormat("%d", f->FormatID), f->DisplayName, f->Extension, GetCodecName(f->VideoCodecID),
                        StrFormat("%dx%d", f->VideoWidth, f->VideoHeight), StrFormat("%d", f->VideoBitRate),
                        FormatFrameRate(f->FrameRate), GetCodecName(f->AudioCodecID), StrFormat("%d", f->AudioBitRate),
                        StrFormat("%d", f->SampleRate), f->Channels ? "stereo" : "mono", ShortName(f->FormatID)});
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
    constexpr std::array<bool, kColumns> right = {true,  false, false, false, false, true,
                                                  true,  false, true,  true,  false, false};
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
