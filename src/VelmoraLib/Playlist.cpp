/*
 * Reads and writes the binary playlist format, in which all integers are little-endian. A file
 * starts with a 16-bit entry count, where 0xFFFF announces a 32-bit count. Each entry then has a
 * length prefix, optionally preceded by a marker that switches the entry to UTF-16 code units.
 * ReadPlaylist checks the file, reads it whole under a size cap and hands the bytes to
 * DecodePlaylist. SavePlaylist encodes every path as UTF-16 through EncodePlaylist and writes it
 * to a temporary file that is then renamed over the target.
 */
#include "VelmoraLib/include/Playlist.h"

#include "platform/FileIo.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "VelmoraLib/include/PPTInfo.h"
#include "diagnostics/Log.h"
#include "platform/StrFormat.h"
#include "platform/Utf.h"

namespace {

// A playlist holds paths only; even hundreds of thousands of them stay far below
// this. Anything larger is not a playlist and is not read into memory.
constexpr uint64_t kMaxPlaylistBytes = 64ull * 1024 * 1024;

// A little-endian cursor over a byte string. Each read returns nullopt when too few bytes remain
// and then does not advance. Take expects the caller to have checked Remaining first.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    size_t Remaining() const { return m_bytes.size() - m_pos; }

    std::optional<uint8_t> U8()
    {
        if (Remaining() < 1)
            return std::nullopt;
        return static_cast<uint8_t>(m_bytes[m_pos++]);
    }
    std::optional<uint16_t> U16()
    {
        if (Remaining() < 2)
            return std::nullopt;
        uint16_t v = static_cast<uint16_t>(static_cast<uint8_t>(m_bytes[m_pos]) |
                                           (static_cast<uint8_t>(m_bytes[m_pos + 1]) << 8));
        m_pos += 2;
        return v;
    }
    std::optional<uint32_t> U32()
    {
        if (Remaining() < 4)
            return std::nullopt;
        uint32_t v = 0;
        // Builds the value from the highest byte down: bytes 01 02 03 04 give 0x04030201.
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<uint8_t>(m_bytes[m_pos + static_cast<size_t>(i)]);
        m_pos += 4;
        return v;
    }
    std::string_view Take(size_t n)
    {
        auto s = m_bytes.substr(m_pos, n);
        m_pos += n;
        return s;
    }

private:
    std::string_view m_bytes;
    size_t m_pos = 0;
};

// One entry's length and kind. The marker (0xFF, 0xFFFE) may precede the length
// once and switches the entry to UTF-16 code units.
bool ReadEntryHeader(Reader& in, uint32_t& length, bool& utf16)
{
    utf16 = false;
    for (;;) {
        auto b = in.U8();
        if (!b)
            return false;
        if (*b < 0xFF) {
            length = *b;
            return true;
        }
        auto w = in.U16();
        if (!w)
            return false;
        if (*w == 0xFFFE && !utf16) {
            utf16 = true;
            continue;
        }
        if (*w < 0xFFFF) {
            length = *w;
            return true;
        }
        auto d = in.U32();
        // 0xFFFFFFFF announces a 64-bit length, which no playlist can hold.
        if (!d || *d == 0xFFFFFFFFu)
            return false;
        length = *d;
        return true;
    }
}

void PutU16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& out, uint32_t v)
{
    PutU16(out, static_cast<uint16_t>(v & 0xFFFF));
    PutU16(out, static_cast<uint16_t>(v >> 16));
}

} // namespace

// Ok gives an empty text, since there is nothing to report.
std::string DescribePlaylistStatus(PlaylistStatus status, const std::string& path)
{
    switch (status) {
    case PlaylistStatus::Ok:
        return {};
    case PlaylistStatus::CannotOpen:
        return StrFormat("The playlist \"%s\" cannot be opened.", path);
    case PlaylistStatus::Damaged:
        return StrFormat("The playlist \"%s\" is damaged and cannot be read.", path);
    }
    return {};
}

PlaylistStatus DecodePlaylist(std::string_view bytes, std::vector<std::string>& paths)
{
    // paths is filled only when decoding succeeds, so after Damaged it is empty.
    paths.clear();
    Reader in(bytes);
    auto count16 = in.U16();
    if (!count16)
        return PlaylistStatus::Damaged;
    uint32_t count = *count16;
    if (count == 0xFFFF) {
        auto count32 = in.U32();
        if (!count32)
            return PlaylistStatus::Damaged;
        count = *count32;
    }
    // Every entry takes at least its length byte.
    if (count > in.Remaining())
        return PlaylistStatus::Damaged;

    std::vector<std::string> result;
    result.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        bool utf16 = false;
        if (!ReadEntryHeader(in, length, utf16))
            return PlaylistStatus::Damaged;
        // Computed in 64 bits so that doubling a length near 2^32 cannot wrap around.
        uint64_t size = utf16 ? uint64_t{length} * 2 : uint64_t{length};
        if (size > in.Remaining())
            return PlaylistStatus::Damaged;
        auto raw = in.Take(static_cast<size_t>(size));
        std::string text;
        if (utf16) {
            // The units are assembled little-endian, low byte first.
            std::u16string units(length, u'\0');
            for (uint32_t k = 0; k < length; ++k)
                units[k] = static_cast<char16_t>(static_cast<uint8_t>(raw[2 * k]) |
                                                 (static_cast<uint8_t>(raw[2 * k + 1]) << 8));
            auto utf8 = platform::Utf16ToUtf8Strict(units);
            if (!utf8)
                return PlaylistStatus::Damaged;
            text = std::move(*utf8);
        } else {
            // 8-bit entries are taken as UTF-8, the system's own encoding here.
            if (!platform::Utf8ToUtf16Strict(raw))
                return PlaylistStatus::Damaged;
            text.assign(raw);
        }
        // No path holds a NUL character; a text with one is not a path.
        if (text.find('\0') != std::string::npos)
            return PlaylistStatus::Damaged;
        result.push_back(std::move(text));
    }
    paths = std::move(result);
    return PlaylistStatus::Ok;
}

PlaylistStatus ReadPlaylist(const std::string& path, std::vector<std::string>& paths)
{
    paths.clear();
    // O_CLOEXEC keeps the descriptor from leaking into child processes.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        LogTrace("\tCould not open playlist %s: %s", path, std::strerror(errno));
        return PlaylistStatus::CannotOpen;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        LogTrace("\tPlaylist %s is not a regular file", path);
        return PlaylistStatus::CannotOpen;
    }
    // The size is checked up front and again while reading, since the file can grow after fstat.
    if (static_cast<uint64_t>(st.st_size) > kMaxPlaylistBytes) {
        ::close(fd);
        LogTrace("\tPlaylist %s is too large (%I64d bytes)", path, static_cast<int64_t>(st.st_size));
        return PlaylistStatus::Damaged;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal is retried rather than treated as an error.
            if (errno == EINTR)
                continue;
            ::close(fd);
            LogTrace("\tCould not read playlist %s: %s", path, std::strerror(errno));
            return PlaylistStatus::CannotOpen;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
        if (bytes.size() > kMaxPlaylistBytes) {
            ::close(fd);
            return PlaylistStatus::Damaged;
        }
    }
    ::close(fd);
    auto status = DecodePlaylist(bytes, paths);
    if (status != PlaylistStatus::Ok)
        LogTrace("\tPlaylist %s is damaged", path);
    return status;
}

// Every entry is written in the UTF-16 form with the marker, whatever its content. Paths that are
// not valid UTF-8 are left out, and the count covers only the entries kept.
std::string EncodePlaylist(const std::vector<std::string>& paths)
{
    std::vector<std::u16string> entries;
    entries.reserve(paths.size());
    for (const auto& p : paths) {
        auto units = platform::Utf8ToUtf16Strict(p);
        if (!units) {
            LogTrace("\tPath left out of the playlist (not UTF-8): %s", p);
            continue;
        }
        entries.push_back(std::move(*units));
    }

    std::string out;
    // 0xFFFF is reserved to announce a 32-bit count, so 65535 entries or more use the longer form.
    if (entries.size() < 0xFFFF) {
        PutU16(out, static_cast<uint16_t>(entries.size()));
    } else {
        PutU16(out, 0xFFFF);
        PutU32(out, static_cast<uint32_t>(entries.size()));
    }
    for (const auto& e : entries) {
        out.push_back(static_cast<char>(0xFF));
        PutU16(out, 0xFFFE);
        size_t length = e.size();
        // 0xFF is the escape byte, so one byte covers up to 254 units. In 16 bits, 0xFFFE is the
        // marker and 0xFFFF the 32-bit escape, so that form stops at 0xFFFD. Example: 300 units
        // give FF, 2C 01.
        if (length <= 254) {
            out.push_back(static_cast<char>(length));
        } else if (length <= 0xFFFD) {
            out.push_back(static_cast<char>(0xFF));
            PutU16(out, static_cast<uint16_t>(length));
        } else {
            out.push_back(static_cast<char>(0xFF));
            PutU16(out, 0xFFFF);
            PutU32(out, static_cast<uint32_t>(length));
        }
        for (char16_t u : e)
            PutU16(out, static_cast<uint16_t>(u));
    }
    return out;
}

// An empty list writes nothing, leaves any existing file as it is, and returns S_OK.
HRESULT SavePlaylist(const CPPTInfoArray& list, const std::string& file)
{
    auto paths = list.GetPaths();
    if (paths.empty())
        return S_OK;
    const std::string bytes = EncodePlaylist(paths);

    // Written next to the target and renamed over it: the user's existing list
    // survives a full disk or a crash half-way.
    std::string temp = file + ".XXXXXX";
    // mkstemp replaces the X characters inside temp, which then names the file to rename or
    // delete. Creating it beside the target keeps the rename on the same file system.
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        LogTrace("\tCould not create playlist %s: %s", file, std::strerror(errno));
        return E_FAIL;
    }
    bool ok = platform::WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // errno is saved before umask and fchmod run, so the logged reason is that of the failed write
    // or sync.
    int err = errno;
    // mkstemp creates the file 0600; a playlist is an ordinary document.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    // A close error only counts when everything before it succeeded, so the first error is the one
    // reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // rename replaces the target in one step, so readers see either the old playlist or the new
    // one.
    if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        LogTrace("\tCould not write playlist %s: %s", file, std::strerror(err));
        return E_FAIL;
    }
    return S_OK;
}
