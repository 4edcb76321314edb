#pragma once
// Helpers of the DVD tests: a private folder per test, short DVD titles made with
// the media writer, tools' output captured, and the menu buttons read back from
// an authored menu's first navigation pack.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "diagnostics/Log.h"
#include "progress/ProgressHandler.h"
#include "formats/EncoderParams.h"
#include "formats/VideoFormat.h"
#include "media/AVFileParams.h"
#include "media/FFWriter.h"
#include "platform/Bitmap.h"
#include "platform/ProcessLines.h"

namespace dvdtest {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane-dvd-XXXXXX";
        if (::mkdtemp(templ.data()))
            m_path = templ + "/";
    }
    // KORVANE_KEEP_TEST_FILES=1 keeps the folder for a look at what was made.
    ~TempFolder()
    {
        std::error_code ec;
        if (!m_path.empty() && !std::getenv("KORVANE_KEEP_TEST_FILES"))
            fs::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The writer parameters of the "Create DVD" format at the given height (480
// NTSC 29.97, 576 PAL 25).
inline AVFileParams DvdParams(int32_t height)
{
    CVideoSettings catalogue;
    catalogue.BuildCatalogue();
    AVFileParams params = GetEncoderParams(*catalogue.FindFormat(FORMAT_CREATE_DVD));
    params.height = height;
    params.frameRate = height == 576 ? 25.0 : 29.97;
    return params;
}

// A title of the given length: one colour, silent sound.
inline std::string WriteTitle(const std::string& path, double seconds, int32_t height, uint8_t shade)
{
    const AVFileParams params = DvdParams(height);
    CFFWriter writer;
    if (!writer.Create(params, 320, 240, path, true, true))
        return {};
    platform::Bitmap picture(320, 240);
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            uint8_t* p = picture.Row(y) + x * 3;
            p[0] = shade;
            p[1] = static_cast<uint8_t>(255 - shade);
            p[2] = static_cast<uint8_t>(x);
        }
    writer.PutBitmap(picture);
    const auto frames = static_cast<int64_t>(seconds * params.frameRate + 0.5);
    for (int64_t i = 0; i < frames; ++i)
        if (!writer.EncodePicture())
            return {};
    writer.Close();
    return writer.GetFileName();
}

// Standard output and error of a tool.
inline std::string RunTool(const std::vector<std::string>& args)
{
    std::atomic<bool> never{false};
    std::string all, tail;
    platform::RunProcessLines(args, [&](std::string_view line) { all.append(line).push_back('\n'); }, never, tail);
    return all;
}

// "key=value" of ffprobe's -show_entries output.
inline std::string ProbeValue(const std::string& probe, const std::string& key)
{
    const std::string wanted = key + "=";
    size_t at = 0;
    while ((at = probe.find(wanted, at)) != std::string::npos) {
        if (at == 0 || probe[at - 1] == '\n') {
            const size_t end = probe.find('\n', at);
            return probe.substr(at + wanted.size(), end == std::string::npos ? std::string::npos : end - at - wanted.size());
        }
        at += wanted.size();
    }
    return {};
}

struct ButtonRect {
    int x0, y0, x1, y1;
    bool operator==(const ButtonRect&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ButtonRect& r)
{
    return os << "(" << r.x0 << "," << r.y0 << ")-(" << r.x1 << "," << r.y1 << ")";
}

// The buttons of the highlight information in the presentation control packet of
// the first navigation pack of a menu VOB.
inline std::vector<ButtonRect> ReadMenuButtons(const std::string& vob)
{
    std::ifstream in(vob, std::ios::binary);
    std::vector<unsigned char> d(2048);
    in.read(reinterpret_cast<char*>(d.data()), 2048);
    std::vector<ButtonRect> buttons;
    if (in.gcount() != 2048 || d[0] != 0 || d[1] != 0 || d[2] != 1 || d[3] != 0xBA)
        return buttons;
    size_t off = 14; // MPEG-2 pack header
    if (!(d[off] == 0 && d[off + 1] == 0 && d[off + 2] == 1 && d[off + 3] == 0xBB))
        return buttons;
    off += 6 + ((d[off + 4] << 8) | d[off + 5]);
    if (!(d[off] == 0 && d[off + 1] == 0 && d[off + 2] == 1 && d[off + 3] == 0xBF && d[off + 6] == 0x00))
        return buttons;
    const unsigned char* pci = &d[off + 7];
    const unsigned char* hli = pci + 0x60;
    const int count = hli[17];
    const unsigned char* table = hli + 22 + 24;
    for (int i = 0; i < count && i < 36; ++i) {
        const unsigned char* b = table + i * 18;
        buttons.push_back({((b[0] & 0x3F) << 4) | (b[1] >> 4), ((b[3] & 0x3F) << 4) | (b[4] >> 4),
                           ((b[1] & 0x03) << 8) | b[2], ((b[4] & 0x03) << 8) | b[5]});
    }
    return buttons;
}

// Records the reported percentages and status texts; can cancel once the
// progress reaches a percentage.
class RecordingProgress : public CProgressHandler {
public:
    void OnProgress(double percent) override
    {
        std::lock_guard lock(m_lock);
        percents.push_back(percent);
        if (cancelAtPercent >= 0 && percent >= cancelAtPercent)
            SetAbort();
    }
    void OnText(const std::string& t) override
    {
        std::lock_guard lock(m_lock);
        text = t;
        texts.push_back(t);
    }
    std::vector<double> Percents()
    {
        std::lock_guard lock(m_lock);
        return percents;
    }

    double cancelAtPercent = -1;
    std::string text;
    std::vector<std::string> texts;
    std::vector<double> percents;

private:
    std::mutex m_lock;
};

// Opens the log in folder for the test and reads it back as text.
class LogCapture {
public:
    explicit LogCapture(const std::string& folder) : m_path(folder + "test_log.txt") { OpenLog(m_path); }
    ~LogCapture() { CloseLog(); }
    std::string Text() const
    {
        std::ifstream in(m_path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string ascii; // the log is UTF-16LE: the tests look for ASCII lines
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            if (bytes[i + 1] == 0)
                ascii.push_back(bytes[i]);
        return ascii;
    }

private:
    std::string m_path;
};

} // namespace dvdtest
