#pragma once
// The contents of one hive file: a tree of keys with typed values, and its text
// form in the registry editor's export format (see platform/Registry.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::reg {

// Upper-cases a UTF-8 name for comparisons without regard to case.
std::string FoldName(std::string_view name);

struct RegValue {
    std::string name;       // as first written
    std::string folded;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

struct RegKey {
    std::string name;       // as first written
    std::string folded;
    std::vector<RegValue> values;    // in the order they were created
    std::vector<RegKey> subkeys;     // sorted by folded name

    RegKey* FindSubkey(std::string_view name);
    const RegKey* FindSubkey(std::string_view name) const;
    // Finds or creates the subkey; created tells which.
    RegKey& ObtainSubkey(std::string_view name, bool* created);
    bool RemoveSubkey(std::string_view name);

    RegValue* FindValue(std::string_view name);
    const RegValue* FindValue(std::string_view name) const;
    // Sets the value; false when it already held exactly this type and data.
    bool SetValue(std::string_view name, uint32_t type, std::vector<uint8_t> data);
    bool RemoveValue(std::string_view name);
};

// The roots found in (or added to) a file, e.g. "HKEY_CURRENT_USER". A hive file
// normally holds one root; sections of other roots are kept as they are.
struct RegTree {
    std::vector<RegKey> roots;   // in order of first appearance

    const RegKey* Find(std::string_view root, const std::vector<std::string>& path) const;
    RegKey* Find(std::string_view root, const std::vector<std::string>& path);
    // Finds or creates the key and its parents; created is true when the key
    // itself was missing.
    RegKey& Obtain(std::string_view root, const std::vector<std::string>& path, bool* created);
};

struct RegParseResult {
    bool ok = false;
    std::string error;      // why the text is not a hive, with the line number
    RegTree tree;
};

// Reads the text of a hive file. Accepts UTF-8 (with or without byte-order
// mark) and UTF-16LE with byte-order mark, the "Windows Registry Editor Version
// 5.00" and "REGEDIT4" headers, CR LF or LF line ends, comments (';'), string,
// dword, hex and hex(<type>) values with line continuations, and deletion
// entries (which are ignored). Anything else, including a last line without a
// line end (a cut-off file), makes the whole text unreadable.
RegParseResult ParseRegText(std::string_view bytes);

// Writes the tree as UTF-8 text with CR LF line ends.
std::string WriteRegText(const RegTree& tree);

// Checks a key or value name: well-formed UTF-8 without line breaks or NULs.
bool IsValidName(std::string_view name);

// A text as REG_SZ data: UTF-16LE code units with the terminator.
std::vector<uint8_t> TextToRegSz(std::string_view text);

} // namespace platform::reg
