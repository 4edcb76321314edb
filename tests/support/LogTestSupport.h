#pragma once
// Helpers of the log tests: a private folder per test and the log file read back
// as UTF-8 lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/Log.h"
#include "platform/Utf.h"

namespace logtest {

inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct LogContent {
    bool bom = false;
    bool validUtf16 = false;
    bool onlyCrLf = false; // every LF preceded by CR, no other CR
    int boms = 0;          // U+FEFF anywhere in the file
    std::vector<std::string> lines;
    std::string text;
};

inline LogContent ReadLog(const std::filesystem::path& path)
{
    LogContent c;
    std::string bytes = ReadBytes(path);
    c.bom = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    for (char16_t u : units)
        c.boms += u == 0xFEFF;
    std::u16string_view body(units);
    if (c.bom)
        body.remove_prefix(1);
    auto strict = platform::Utf16ToUtf8Strict(body);
    c.validUtf16 = strict.has_value() && bytes.size() % 2 == 0;
    c.text = strict.value_or(platform::Utf16ToUtf8(body));
    c.onlyCrLf = true;
    for (size_t i = 0; i < c.text.size(); ++i) {
        if (c.text[i] == '\r' && (i + 1 >= c.text.size() || c.text[i + 1] != '\n'))
            c.onlyCrLf = false;
        if (c.text[i] == '\n' && (i == 0 || c.text[i - 1] != '\r'))
            c.onlyCrLf = false;
    }
    size_t start = 0;
    for (size_t i = 0; i < c.text.size(); ++i) {
        if (c.text[i] == '\n') {
            size_t end = i > start && c.text[i - 1] == '\r' ? i - 1 : i;
            c.lines.push_back(c.text.substr(start, end - start));
            start = i + 1;
        }
    }
    if (start < c.text.size())
        c.lines.push_back(c.text.substr(start));
    return c;
}

// A fresh folder per test; closes the log and restores the timestamp flag after.
class LogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path()
            / ("korvane-log-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        logPath = (dir / "Korvane_log.txt").string();
    }
    void TearDown() override
    {
        CloseLog();
        SetLogTimestamps(false);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::filesystem::path dir;
    std::string logPath;
};

// Waits up to timeout for pred() to hold.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Writes an executable shell script that appends each argument on a line of its
// own to outFile.
inline void WriteArgvRecorder(const std::filesystem::path& script, const std::filesystem::path& outFile)
{
    std::ofstream s(script);
    s << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" << outFile.string() << ".tmp'\n"
      << "mv '" << outFile.string() << ".tmp' '" << outFile.string() << "'\n";
    s.close();
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

inline std::vector<std::string> ReadLines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace logtest
