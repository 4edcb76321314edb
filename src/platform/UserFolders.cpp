// The user's home and data folders (see UserFolders.h).
#include "platform/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    // sysconf returns -1 when the system has no suggested size, and then 16384 bytes are used.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // When the account has no passwd entry or the lookup fails, HomeFolder returns an empty
    // string.
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

std::string DataHomeFolder()
{
    std::string base;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // Only an absolute path is taken; a relative or empty value falls back to the home folder.
    if (dataHome != nullptr && dataHome[0] == '/')
        base = dataHome;
    else
        base = HomeFolder() + "/.local/share";
    // "/data//" becomes "/data", while "/" alone is kept.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

} // namespace platform
