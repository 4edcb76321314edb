#pragma once
// Helpers shared by the muxer, layer and sound-track tests: a private folder, a
// captured log, a progress receiver that records what it is told, and small
// scripts that stand in for the muxer program.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/Log.h"
#include "progress/ProgressHandler.h"
#include "platform/Utf.h"

namespace mt_test {

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-mt-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    // The folder with a trailing separator.
    std::string Folder() const { return m_path.string() + "/"; }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// An executable shell script standing in for another program.
inline std::string WriteScript(const std::string& path, const std::string& body)
{
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Opens the process log in a private file for the life of the object.
class LogCapture {
public:
    LogCapture() : m_path(m_dir / "log.txt") { OpenLog(m_path); }
    ~LogCapture() { CloseLog(); }
    // Everything logged so far, as UTF-8 text with "\n" line ends.
    std::string Text() const
    {
        std::string bytes = ReadFile(m_path);
        std::u16string wide;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        std::string text = platform::Utf16ToUtf8(wide);
        std::string out;
        for (char c : text)
            if (c != '\r')
                out += c;
        return out;
    }
    bool Has(const std::string& line) const { return Text().find(line) != std::string::npos; }

private:
    TempDir m_dir;
    std::string m_path;
};

// Records every percentage and status text; can cancel once a condition holds.
class RecordingProgress : public CProgressHandler {
public:
    void OnProgress(double percent) override
    {
        std::lock_guard lock(m_lock);
        percents.push_back(percent);
        if (abortAbove >= 0 && percent > abortAbove)
            SetAbort();
    }
    void OnText(const std::string& text) override
    {
        std::lock_guard lock(m_lock);
        texts.push_back(text);
    }
    std::vector<double> Percents()
    {
        std::lock_guard lock(m_lock);
        return percents;
    }
    std::vector<std::string> Texts()
    {
        std::lock_guard lock(m_lock);
        return texts;
    }

    double abortAbove = -1; // cancel as soon as a report exceeds this
private:
    std::mutex m_lock;
    std::vector<double> percents;
    std::vector<std::string> texts;
};

} // namespace mt_test
