// Packing of an error report into a zip archive with libarchive (see ReportArchive.h).
#include "reportsender/ReportArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

namespace reportsender {
namespace {

namespace fs = std::filesystem;

struct ArchiveDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;
using EntryPtr = std::unique_ptr<archive_entry, EntryDeleter>;

struct Attachment {
    std::string name; // inside the archive
    std::string data;
    struct stat info {};
};

bool ReadAttachment(const std::string& path, Attachment& out, std::string& problem)
{
    if (::stat(path.c_str(), &out.info) != 0) {
        problem = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(out.info.st_mode)) {
        problem = "not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = std::strerror(errno);
        return false;
    }
    out.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        problem = "read error";
        return false;
    }
    return true;
}

// "name.txt", then "name (2).txt", "name (3).txt", ...
std::string UniqueName(const std::string& name, std::set<std::string>& taken)
{
    if (taken.insert(name).second)
        return name;
    fs::path p(name);
    std::string stem = p.stem().string();
    std::string ext = p.extension().string();
    for (int n = 2;; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
        if (taken.insert(candidate).second)
            return candidate;
    }
}

// Creates the archive file exclusively; returns its descriptor and path.
int CreateArchiveFile(const std::string& appName, const std::string& folder, std::string& path)
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string base = (fs::path(folder) / (appName + "-error-report-" + stamp)).string();
    for (int n = 1; n < 1000; ++n) {
        path = n == 1 ? base + ".zip" : base + "-" + std::to_string(n) + ".zip";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

PackResult PackReport(const std::string& appName, const std::vector<std::string>& attachments,
                      const std::string& folder)
{
    PackResult result;
    std::vector<Attachment> files;
    std::set<std::string> taken;
    for (const std::string& path : attachments) {
        Attachment a;
        std::string problem;
        if (!ReadAttachment(path, a, problem)) {
            result.problems.push_back(path + ": " + problem);
            continue;
        }
        a.name = UniqueName(fs::path(path).filename().string(), taken);
        files.push_back(std::move(a));
        result.packed.push_back(path);
    }
    if (files.empty()) {
        result.packed.clear();
        return result;
    }

    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string path;
    int fd = CreateArchiveFile(appName.empty() ? "report" : appName, folder, path);
    if (fd < 0) {
        result.problems.push_back(folder + ": " + std::strerror(errno));
        result.packed.clear();
        return result;
    }

    ArchivePtr zip(archive_write_new());
    bool ok = zip && archive_write_set_format_zip(zip.get()) == ARCHIVE_OK
        && archive_write_open_fd(zip.get(), fd) == ARCHIVE_OK;
    for (size_t i = 0; ok && i < files.size(); ++i) {
        const Attachment& a = files[i];
        EntryPtr entry(archive_entry_new());
        archive_entry_set_pathname_utf8(entry.get(), a.name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(a.data.size()));
        archive_entry_set_mtime(entry.get(), a.info.st_mtime, 0);
        ok = archive_write_header(zip.get(), entry.get()) == ARCHIVE_OK
            && archive_write_data(zip.get(), a.data.data(), a.data.size()) == static_cast<la_ssize_t>(a.data.size())
            && archive_write_finish_entry(zip.get()) == ARCHIVE_OK;
    }
    ok = ok && archive_write_close(zip.get()) == ARCHIVE_OK;
    if (!ok && zip)
        result.problems.push_back(path + ": " + (archive_error_string(zip.get()) ? archive_error_string(zip.get()) : "write error"));
    zip.reset();
    if (::close(fd) != 0)
        ok = false;
    if (!ok) {
        ::unlink(path.c_str());
        result.packed.clear();
        return result;
    }
    result.archive = path;
    return result;
}

} // namespace reportsender
