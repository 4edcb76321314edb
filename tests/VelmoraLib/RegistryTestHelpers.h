#pragma once
// A private settings folder for one test: the hives live in a fresh temporary
// folder, and the store forgets what it cached from other tests.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/LogTestSupport.h"
#include "platform/Utf.h"

#include "platform/Registry.h"
#include "platform/RegistryHive.h"

namespace korvane_test {

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The lines of a UTF-16LE log file, as UTF-8 texts without their line ends.
inline std::vector<std::string> ReadLogLines(const std::string& path) { return logtest::ReadLog(path).lines; }

inline bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class ScopedRegistryFolder {
public:
    ScopedRegistryFolder()
    {
        char pattern[] = "/tmp/korvane-registry-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        folder = made ? made : "";
        platform::SetRegistryFolder(folder);
        platform::reg::DropHiveCache();
    }
    ~ScopedRegistryFolder()
    {
        platform::SetRegistryFolder({});
        platform::reg::DropHiveCache();
        std::error_code ec;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(folder, ec);
    }
    ScopedRegistryFolder(const ScopedRegistryFolder&) = delete;
    ScopedRegistryFolder& operator=(const ScopedRegistryFolder&) = delete;

    std::string UserHive() const { return folder + "/user.reg"; }
    std::string MachineHive() const { return folder + "/machine.reg"; }

    // Replaces the user hive by hand, as another program would.
    void WriteUserHive(const std::string& text) const { WriteWholeFile(UserHive(), text); }

    std::string folder;
};

} // namespace korvane_test
