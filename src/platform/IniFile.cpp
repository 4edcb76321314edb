/*
 * Keeps an INI file as its list of text lines and, after every change, rebuilds an index of the
 * first occurrence of each section together with that section's first-wins key map. Load decodes
 * the bytes and hands them to Parse, which splits the lines and calls Reindex. Lookups go through
 * FindSection and the per-section map. Each edit rewrites m_lines and then calls Reindex, so the
 * index keeps matching the lines. Text joins the lines back with the file's line ending, Save
 * writes them through a temporary file and a rename, and the free profile helpers build a fresh
 * CIniFile for each call.
 */
#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/Utf.h"

namespace platform {

namespace {

// The six ASCII white-space characters, tested directly so that no locale enters.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Folds ASCII letters only; bytes of multi-byte UTF-8 characters pass through unchanged, so
// non-ASCII names still have to match byte for byte.
std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Used by the edit paths to match a key as it is spelled on a line against the caller's key, with
// the same trimming and folding that the index keys get.
bool SameName(std::string_view a, std::string_view b)
{
    return Lower(Trim(a)) == Lower(Trim(b));
}

// The section name of a header line, or nullopt when the line is not a header.
std::optional<std::string_view> HeaderName(std::string_view line)
{
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    // The last ']' closes the name, and a missing ']' still counts as a header: "[ a]b ]" gives
    // "a]b", and "[abc" gives "abc".
    auto close = line.rfind(']');
    if (close != std::string_view::npos)
        line = line.substr(0, close);
    return Trim(line);
}

// Both views point into the line given to SplitKeyLine, so they are valid only while that line is
// unchanged.
struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// Blank lines, comments and headers give nullopt.
std::optional<KeyLine> SplitKeyLine(std::string_view line)
{
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '[')
        return std::nullopt;
    auto eq = line.find('=');
    // A line without '=' is a key with an empty value, so GetString returns "" for it, not the
    // default.
    if (eq == std::string_view::npos)
        return KeyLine {line, {}};
    std::string_view value = Trim(line.substr(eq + 1));
    // Quotes are stripped only when the value has at least two characters and both ends carry the
    // same quote; white space inside them stays: "\" a \"" gives " a ", while "'x\"" is kept as it
    // is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return KeyLine {Trim(line.substr(0, eq)), value};
}

// A UTF-8 byte-order mark is cut off. After a UTF-16LE mark, byte pairs are joined low byte first
// into code units, and a trailing odd byte is dropped. Any other bytes are returned unchanged.
std::string DecodeFileText(std::string bytes)
{
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
        return bytes.substr(3);
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string wide;
        wide.reserve(bytes.size() / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return Utf16ToUtf8(wide);
    }
    return bytes;
}

} // namespace

// Example: "  -0x1F zz" skips the spaces, notes the sign, takes base 16, reads 1 and F into 31,
// stops at the space and returns -31.
int32_t ParseProfileInt(std::string_view text)
{
    size_t i = 0;
    // Every byte up to and including the space is skipped, control characters too; bytes of 0x80
    // and above are compared as unsigned, so they are not skipped.
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    // The prefix counts only when a character follows the '0'. "0x" alone gives base 16, no digits
    // are left, and the result is 0.
    if (i + 1 < text.size() && text[i] == '0') {
        char p = text[i + 1];
        if (p == 'x' || p == 'X')
            base = 16;
        else if (p == 'o' || p == 'O')
            base = 8;
        else if (p == 'b' || p == 'B')
            base = 2;
        if (base != 10)
            i += 2;
    }
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        // Letters are decoded in every base but stop the scan once they are not below it: "12a"
        // gives 12, and "0b2" gives 0.
        if (digit >= base)
            break;
        value = value * base + digit; // wraps modulo 2^32, as the system's parser does
    }
    // Negating in unsigned arithmetic cannot overflow: "-2147483648" gives 2147483648u, and 0u
    // minus it is the same bit pattern, which the cast reads as INT32_MIN.
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

// Each failure path still calls Parse with empty text, so content from an earlier Load never
// survives a failed one. The bytes are read in binary mode, so '\r' reaches Parse.
bool CIniFile::Load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Parse({});
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        Parse({});
        return false;
    }
    Parse(DecodeFileText(std::move(bytes)));
    return true;
}

// m_crlf is set if any CRLF appears anywhere, and Text then writes CRLF after every line. A final
// newline adds no empty line: "a\n\n" gives "a" and "". Text ends every line with a line break, so
// "a\nb" comes back as "a\nb\n".
void CIniFile::Parse(std::string_view text)
{
    m_lines.clear();
    m_crlf = text.find("\r\n") != std::string_view::npos;
    size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        m_lines.emplace_back(line);
        if (nl == std::string_view::npos)
            break;
        start = nl + 1;
    }
    Reindex();
}

// A section's range runs to the next header line, whether or not that header is a duplicate. Lines
// before the first header and lines under a duplicate header belong to no section.
void CIniFile::Reindex()
{
    m_sections.clear();
    m_sectionIndex.clear();
    Section* current = nullptr; // the section the lines belong to, when it is a first occurrence
    Section* last = nullptr;    // to close the previous section's range
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (auto name = HeaderName(m_lines[i])) {
            // The previous range is closed before the push_back below, which may move the vector
            // and would leave last dangling.
            if (last)
                last->end = i;
            last = nullptr;
            current = nullptr;
            // emplace fails for a name that is already known, so the first spelling keeps its
            // slot. The size taken before push_back is the new element's index.
            if (m_sectionIndex.emplace(Lower(*name), m_sections.size()).second) {
                // end starts as the end of the file and is cut back when the next header is found.
                m_sections.push_back(Section {std::string(*name), i, m_lines.size(), {}});
                current = &m_sections.back();
                last = current;
            }
            continue;
        }
        if (!current)
            continue;
        if (auto kv = SplitKeyLine(m_lines[i])) {
            std::string key = Lower(kv->key);
            current->values.emplace(std::move(key), std::string(kv->value)); // first key wins
        }
    }
    if (last)
        last->end = m_lines.size();
}

// The pointer goes into m_sections, which Reindex clears, so each edit uses it only before it
// calls Reindex.
const CIniFile::Section* CIniFile::FindSection(std::string_view section) const
{
    auto it = m_sectionIndex.find(Lower(Trim(section)));
    return it == m_sectionIndex.end() ? nullptr : &m_sections[it->second];
}

std::string CIniFile::Text() const
{
    std::string out;
    for (const auto& l : m_lines) {
        out += l;
        out += m_crlf ? "\r\n" : "\n";
    }
    return out;
}

// mkstemp fills in the X's of temp in place. The temporary file sits beside path, so the rename
// stays within one file system.
bool CIniFile::Save(const std::string& path) const
{
    std::string temp = path + ".tmpXXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    std::string text = Text();
    const char* p = text.data();
    size_t left = text.size();
    bool ok = true;
    // Loops over short writes and retries writes interrupted by a signal.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // mkstemp creates the file readable by its owner only, so the mode is set before the rename;
    // fsync puts the data on disk before the name points to it.
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    // close comes first in the expression, so it runs even after an earlier failure.
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = std::rename(temp.c_str(), path.c_str()) == 0;
    // On any failure the temporary file is removed and path is left as it was.
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}

bool CIniFile::HasSection(std::string_view section) const
{
    return FindSection(section) != nullptr;
}

std::optional<std::string> CIniFile::Find(std::string_view section, std::string_view key) const
{
    const Section* s = FindSection(section);
    if (!s)
        return std::nullopt;
    auto it = s->values.find(Lower(Trim(key)));
    if (it == s->values.end())
        return std::nullopt;
    return it->second;
}

std::string CIniFile::GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    auto v = Find(section, key);
    return v ? *v : std::string(defaultValue);
}

// An absent or empty value gives the default; text without digits, such as "abc", gives 0.
int32_t CIniFile::GetInt(std::string_view section, std::string_view key, int32_t defaultValue) const
{
    auto v = Find(section, key);
    if (!v || v->empty())
        return defaultValue;
    return ParseProfileInt(*v);
}

// The value is written verbatim, so surrounding white space or quotes are lost when it is read
// back: writing " x " reads as "x".
void CIniFile::SetString(std::string_view section, std::string_view key, std::string_view value)
{
    std::string line = std::string(Trim(key)) + "=" + std::string(value);
    const Section* s = FindSection(section);
    if (!s) {
        // A blank line separates a new section from a non-blank last line.
        if (!m_lines.empty() && !Trim(m_lines.back()).empty())
            m_lines.emplace_back();
        m_lines.push_back("[" + std::string(Trim(section)) + "]");
        m_lines.push_back(std::move(line));
        Reindex();
        return;
    }
    // New keys go after the section's last key line, or right after the header when it has none,
    // so comments and blank lines that follow the keys stay below: in "[s]", "k=1", ";c" a new key
    // lands before ";c".
    size_t insertAt = s->header + 1;
    for (size_t i = s->header + 1; i < s->end; ++i) {
        auto kv = SplitKeyLine(m_lines[i]);
        if (!kv)
            continue;
        // The first matching line is the one the index shows, because the first key wins.
        if (SameName(kv->key, key)) {
            // Keep the key's spelling as the file has it.
            m_lines[i] = std::string(kv->key) + "=" + std::string(value);
            Reindex();
            return;
        }
        insertAt = i + 1;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
    Reindex();
}

void CIniFile::SetInt(std::string_view section, std::string_view key, int32_t value)
{
    SetString(section, key, std::to_string(value));
}

// Only the first matching line is removed, so a later duplicate of the key becomes the visible
// value.
void CIniFile::DeleteKey(std::string_view section, std::string_view key)
{
    const Section* s = FindSection(section);
    if (!s)
        return;
    for (size_t i = s->header + 1; i < s->end; ++i) {
        auto kv = SplitKeyLine(m_lines[i]);
        if (kv && SameName(kv->key, key)) {
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
            Reindex();
            return;
        }
    }
}

// Removes the header and every line up to the next header, comments and blank lines included. A
// later duplicate of the section survives and becomes the first occurrence after Reindex.
void CIniFile::DeleteSection(std::string_view section)
{
    const Section* s = FindSection(section);
    if (!s)
        return;
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(s->header),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(s->end));
    Reindex();
}

std::vector<std::string> CIniFile::SectionNames() const
{
    std::vector<std::string> names;
    names.reserve(m_sections.size());
    for (const auto& s : m_sections)
        names.push_back(s.name);
    return names;
}

// Load's result is ignored, so a missing file gives the default.
std::string ReadProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              const std::string& path)
{
    CIniFile ini;
    ini.Load(path);
    return ini.GetString(section, key, defaultValue);
}

int32_t ReadProfileInt(std::string_view section, std::string_view key, int32_t defaultValue, const std::string& path)
{
    CIniFile ini;
    ini.Load(path);
    return ini.GetInt(section, key, defaultValue);
}

// Load's result is not checked: when the file cannot be read, the saved file holds only this
// section and key.
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path)
{
    CIniFile ini;
    ini.Load(path);
    ini.SetString(section, key, value);
    return ini.Save(path);
}

} // namespace platform
