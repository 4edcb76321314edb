// Finding the programs we start (see ProgramSearch.h).
#include "platform/ProgramSearch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace platform {

namespace {

// stat follows links, so a link to an executable file counts; S_ISREG shuts out folders, which
// access with X_OK would also accept.
bool IsExecutableFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string GetExecutableFolder()
{
    std::string buffer(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return {};
    buffer.resize(static_cast<size_t>(n));
    auto slash = buffer.rfind('/');
    if (slash == std::string::npos)
        return {};
    // The trailing slash is kept: /opt/app/bin/tool gives /opt/app/bin/.
    return buffer.substr(0, slash + 1);
}

std::string FindProgram(const std::string& name)
{
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return IsExecutableFile(name) ? name : std::string();
    std::string own = GetExecutableFolder();
    // The own folder wins over PATH, so a program shipped beside the executable is preferred to
    // one of the same name elsewhere.
    if (!own.empty() && IsExecutableFile(own + name))
        return own + name;
    const char* path = std::getenv("PATH");
    // Without a PATH variable, a fixed list of system folders is searched.
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        if (dir.empty())
            dir = "."; // an empty PATH entry means the current folder
        std::string candidate;
        candidate.reserve(dir.size() + 1 + name.size());
        candidate.append(dir).append("/").append(name);
        if (IsExecutableFile(candidate))
            return candidate;
        // The last entry has no colon after it, so the loop ends after trying it; the list a::b
        // tries a, then the current folder, then b.
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

} // namespace platform
