#pragma once
// Private-profile ("INI") files with the Windows profile semantics:
// - section and key names are compared without regard to ASCII case and with the
//   white space around them removed; the first section and the first key of a
//   name win, later duplicates are ignored;
// - values lose their surrounding white space and one pair of matching quotes;
// - integers are read like GetPrivateProfileInt: an absent or empty value gives the
//   default, otherwise leading white space, an optional sign, an optional 0x/0o/0b
//   prefix and the digits up to the first other character (no digits: 0), taken
//   modulo 2^32;
// - lines starting with ';' are comments;
// - writing updates the file in place: the key's own line is replaced, a new key is
//   added at the end of its section, a new section at the end of the file, and
//   every other line (comments, order, spelling) stays as it was.
// Files are read as UTF-8 (a UTF-8 byte-order mark is skipped) or as UTF-16LE when
// they start with its byte-order mark; they are written as UTF-8, atomically.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class CIniFile {
public:
    // False when the file cannot be read; the content is then empty.
    bool Load(const std::string& path);
    void Parse(std::string_view text);
    std::string Text() const;
    // Writes through a temporary file in the same folder and a rename, so a
    // reader sees either the old or the new file, never a torn one.
    bool Save(const std::string& path) const;

    bool HasSection(std::string_view section) const;
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    int32_t GetInt(std::string_view section, std::string_view key, int32_t defaultValue) const;

    void SetString(std::string_view section, std::string_view key, std::string_view value);
    void SetInt(std::string_view section, std::string_view key, int32_t value);
    void DeleteKey(std::string_view section, std::string_view key);
    void DeleteSection(std::string_view section);

    // Section names in file order (first spelling of each, duplicates once).
    std::vector<std::string> SectionNames() const;

private:
    struct Section {
        std::string name;
        size_t header = 0; // line index of "[name]"
        size_t end = 0;    // one past the last line that belongs to it
        std::map<std::string, std::string> values; // lower-case key -> value
    };
    void Reindex();
    const Section* FindSection(std::string_view section) const;

    std::vector<std::string> m_lines;
    std::vector<Section> m_sections;             // first occurrence of each name only
    std::map<std::string, size_t> m_sectionIndex; // lower-case name -> m_sections index
    bool m_crlf = false;                          // line ends as the file had them
};

// Parses an integer the way the profile functions do (see above).
int32_t ParseProfileInt(std::string_view text);

// One-call helpers that read (and write) the file each time, as the Windows
// private-profile functions do.
std::string ReadProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              const std::string& path);
int32_t ReadProfileInt(std::string_view section, std::string_view key, int32_t defaultValue, const std::string& path);
bool WriteProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path);

} // namespace platform
