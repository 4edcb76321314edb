// What a conversion run leaves in the output folder (see RunOutputs.h).
#include "engine/RunOutputs.h"

#include <fcntl.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "VelmoraLib/include/PPTInfo.h"
#include "diagnostics/Log.h"
#include "media/MediaUtils.h"
#include "platform/StrFormat.h"

namespace {

bool Exists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool IsHtmlPage(const std::string& path)
{
    const size_t dot = path.find_last_of("./");
    return dot != std::string::npos && path[dot] == '.' && ::strcasecmp(path.c_str() + dot, ".html") == 0;
}

// Renames without replacing a file that exists: false with errno EEXIST then.
bool RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot promise it: the check and the rename are two steps.
    if (Exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

std::string PartialOutputName(const std::string& finalPath)
{
    const size_t slash = finalPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    std::string base, extension;
    SplitExtension(name, base, extension);
    const std::string partial = StrFormat("%s.%s.partial-%d", folder, base, static_cast<int>(::getpid()));
    return extension.empty() ? partial : partial + "." + extension;
}

HRESULT PlaceFinishedFile(const std::string& partial, std::string& finalPath, bool overwrite)
{
    if (overwrite) {
        if (::rename(partial.c_str(), finalPath.c_str()) == 0)
            return S_OK;
        LogTrace("\tCould not give '%s' its name '%s': %s", partial, finalPath, std::strerror(errno));
        return E_FAIL;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (RenameNoReplace(partial, finalPath))
            return S_OK;
        if (errno != EEXIST)
            break;
        // Another file took the name meanwhile: it stays.
        const std::string next = GetNumberedFileName(finalPath);
        if (next.empty())
            break;
        finalPath = next;
    }
    LogTrace("\tCould not give '%s' its name '%s': %s", partial, finalPath, std::strerror(errno));
    return E_FAIL;
}

void ClearRunOutputs(CPPTInfoArray& list)
{
    for (const auto& record : list) {
        record->OutputFile.clear();
        record->SideFiles.clear();
    }
}

void DeleteRunOutputs(CPPTInfoArray& list)
{
    for (const auto& record : list) {
        const std::string path = record->OutputFile;
        std::vector<std::string> sideFiles;
        sideFiles.swap(record->SideFiles);
        record->OutputFile.clear();
        for (const std::string& file : sideFiles)
            if (::unlink(file.c_str()) == 0)
                LogTrace("Deleted %s", file);
        if (!Exists(path))
            continue;
        if (IsHtmlPage(path)) {
            const std::string movie = path.substr(0, path.size() - 5) + ".swf";
            if (::unlink(movie.c_str()) == 0)
                LogTrace("Deleted %s", movie);
        }
        if (::unlink(path.c_str()) == 0)
            LogTrace("Deleted %s", path);
    }
}
