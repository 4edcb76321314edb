/*
 * Test helpers for file work: TempFolder makes a new private folder under the system temporary
 * directory and removes it with everything in it when destroyed, and operator/ builds paths inside
 * it. ReadBytes and WriteBytes read or replace a whole file's bytes.
 */
#pragma once
// A private temporary folder per test, and whole-file reads.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace records_test {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-records-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer with a unique name and creates the folder
        // there, so the pattern must be a writable copy.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    // trunc drops any earlier content, so the file holds exactly these bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace records_test
