/*
 * Converts the text of a hive file into a RegTree and back. ParseRegText first checks the encoding
 * and gets UTF-8 text. A Parser then splits that text into lines and checks the header. It walks
 * the sections and values: sections resolve key paths through RegTree::Obtain and Find, and values
 * land in RegKey::SetValue or RemoveValue. WriteRegText walks the roots depth-first and emits one
 * section per key. Every name comparison goes through FoldName; subkeys stay sorted by folded name
 * so LowerBound can binary-search them, while values keep creation order and are searched
 * linearly.
 */
#include "platform/RegistryFile.h"

#include <algorithm>
#include <clocale>
#include <locale.h>
#include <wctype.h>

#include "platform/Registry.h"
#include "platform/StrFormat.h"
#include "platform/Utf.h"

namespace platform::reg {

namespace {

// Both headers are accepted when reading; only the version 5.00 header is ever written.
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";

// Built once, on the first call, for towupper_l. It tries two spellings of the UTF-8 C locale;
// when neither exists, FoldName copies non-ASCII characters unchanged.
locale_t Utf8CaseLocale()
{
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        if (!l)
            l = newlocale(LC_CTYPE_MASK, "C.utf8", locale_t(nullptr));
        return l;   // null: ASCII letters only
    }();
    return loc;
}

// Encodes one code point as one to four bytes, without checking range or surrogates; e.g. U+00E9
// gives 0xC3 0xA9 (0xC0|0x03, 0x80|0x29).
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool IsUtf8(std::string_view text)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        char32_t c;
        // Lead bytes 0xC0, 0xC1 and 0xF5 and above are rejected here, because they can only start
        // overlong or out-of-range forms; 0xE0 and 0xF0 overlongs are caught after decoding.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            c = b & 0x07;
        } else {
            return false;
        }
        // A multi-byte sequence cut off by the end of the text is malformed.
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (cont & 0x3F);
        }
        // E.g. E0 80 80 decodes to 0, below 0x800, so it is rejected as overlong; ED A0 80 decodes
        // to U+D800, a surrogate.
        if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

// Binary search that is only correct while the vector is sorted by folded name, which ObtainSubkey
// maintains by inserting at this position.
template <typename Vec>
auto LowerBound(Vec& keys, const std::string& folded)
{
    return std::lower_bound(keys.begin(), keys.end(), folded,
                            [](const RegKey& k, const std::string& f) { return k.folded < f; });
}

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

// Also drops '\r', so lines with a stray carriage return compare like clean ones.
std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Only s is lowered, and only for ASCII letters, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted text starting at s[0] == '"'; returns the characters after the
// closing quote, or false when the quote is not closed.
bool ReadQuoted(std::string_view s, std::string& out, std::string_view& rest)
{
    out.clear();
    size_t i = 1;
    while (i < s.size()) {
        char c = s[i];
        if (c == '"') {
            rest = s.substr(i + 1);
            return true;
        }
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out.push_back(s[i + 1]);
            i += 2;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return false;
}


// The text of REG_SZ data when it can be written as a quoted string: exactly one
// terminator at the end, well-formed UTF-16, no line breaks.
bool RegSzAsText(const std::vector<uint8_t>& data, std::string& text)
{
    // E.g. bytes 41 00 00 00 give u"A\0" and the text "A". Data that fails here is written as
    // hex(1), which reproduces the bytes exactly when read back.
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    size_t units = data.size() / 2;
    std::u16string wide;
    wide.reserve(units);
    for (size_t i = 0; i < units; ++i)
        wide.push_back(static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8)));
    if (wide.back() != 0)
        return false;
    wide.pop_back();
    // The terminator was already popped, so any NUL found here is embedded and cannot survive a
    // quoted string.
    if (wide.find_first_of(std::u16string_view(u"\0\r\n", 3)) != std::u16string::npos)
        return false;
    auto utf8 = Utf16ToUtf8Strict(wide);
    if (!utf8)
        return false;
    text = std::move(*utf8);
    return true;
}

// Escapes exactly the two characters that ReadQuoted unescapes, so a written name or text reads
// back unchanged.
std::string QuoteText(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Each byte adds two columns, plus one for the comma that follows every byte except the last.
void AppendHex(std::string& out, std::string_view prefix, const std::vector<uint8_t>& data)
{
    // Lines are wrapped below 80 columns as the registry editor does.
    out += prefix;
    size_t column = prefix.size();
    for (size_t i = 0; i < data.size(); ++i) {
        out += StrFormat("%02x", data[i]);
        column += 2;
        if (i + 1 < data.size()) {
            out.push_back(',');
            ++column;
            // With an 8-column prefix such as "X"=hex:, the column is 8+3k after k bytes; 74 after
            // 22 bytes, 77 after 23, so the line breaks after the 23rd comma. A continuation line
            // starts with two spaces, hence column 2.
            if (column > 76) {
                out += "\\\r\n  ";
                column = 2;
            }
        }
    }
    out += "\r\n";
}

void WriteValue(std::string& out, const RegValue& v)
{
    // The unnamed default value is written as @, which ParseValue reads back as an empty name.
    std::string prefix = v.name.empty() ? std::string("@") : QuoteText(v.name);
    prefix.push_back('=');
    std::string text;
    if (v.type == REG_SZ && RegSzAsText(v.data, text)) {
        out += prefix + QuoteText(text) + "\r\n";
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        uint32_t value = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (uint32_t(v.data[3]) << 24);
        out += prefix + StrFormat("dword:%08x", value) + "\r\n";
    } else if (v.type == REG_BINARY) {
        AppendHex(out, prefix + "hex:", v.data);
    } else {
        // Any other type, and REG_SZ that cannot be quoted, uses hex(<type in lower-case hex>);
        // e.g. REG_QWORD gives hex(b):.
        AppendHex(out, prefix + StrFormat("hex(%x):", v.type), v.data);
    }
}

// A root without values gets no section, since a subkey's section recreates the root when read
// back. Every other key gets a section even when empty, so empty keys survive a round trip.
void WriteKey(std::string& out, const RegKey& key, const std::string& path, bool isRoot)
{
    if (!isRoot || !key.values.empty()) {
        out += "[" + path + "]\r\n";
        for (const RegValue& v : key.values)
            WriteValue(out, v);
        out += "\r\n";
    }
    for (const RegKey& sub : key.subkeys)
        WriteKey(out, sub, path + "\\" + sub.name, false);
}

// Lines are views into the text given to Run, which must outlive the parser. tree grows as
// sections are read; error holds the first failure.
struct Parser {
    std::vector<std::string_view> lines;
    RegTree tree;
    std::string error;

    bool Fail(size_t line, std::string_view what)
    {
        error = StrFormat("line %d: %s", static_cast<int>(line + 1), std::string(what));
        return false;
    }

    bool ParseSection(size_t n, std::string_view line, RegKey*& current)
    {
        line = TrimRight(line);
        if (line.size() < 2 || line.back() != ']')
            return Fail(n, "section without closing bracket");
        std::string_view inner = line.substr(1, line.size() - 2);
        // A leading '-' marks a deletion section, e.g. [-HKEY_CURRENT_USER\a].
        bool deletion = !inner.empty() && inner.front() == '-';
        if (deletion)
            inner.remove_prefix(1);
        std::vector<std::string> parts;
        size_t start = 0;
        while (true) {
            size_t end = inner.find('\\', start);
            std::string_view part = inner.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            // Rejects [], doubled backslashes and a trailing backslash.
            if (part.empty())
                return Fail(n, "empty key name in section");
            parts.emplace_back(part);
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
        // Any name starting with hkey_ (in any case) is accepted as a root and kept as a separate
        // root of the tree.
        if (!StartsWithNoCase(parts.front(), "hkey_"))
            return Fail(n, "section outside the registry roots");
        std::string root = parts.front();
        parts.erase(parts.begin());
        if (deletion) {
            // A deletion entry removes the key; values listed under it are ignored.
            if (!parts.empty()) {
                std::string last = parts.back();
                parts.pop_back();
                if (RegKey* parent = tree.Find(root, parts))
                    parent->RemoveSubkey(last);
            }
            // With current null, the values that follow are still checked for syntax but
            // discarded.
            current = nullptr;
            return true;
        }
        current = &tree.Obtain(root, parts, nullptr);
        return true;
    }

    // Parses the value starting at lines[n]; n moves to its last line.
    bool ParseValue(size_t& n, RegKey* current, bool inSection)
    {
        // line is not empty: Run skips blank lines before dispatching here.
        std::string_view line = TrimLeft(lines[n]);
        // inSection stays true after a deletion section, so its values are accepted but land
        // nowhere.
        if (!inSection)
            return Fail(n, "value outside a section");
        std::string name;
        std::string_view rest;
        if (line.front() == '@') {
            rest = line.substr(1);
        } else if (!ReadQuoted(line, name, rest)) {
            return Fail(n, "value name without closing quote");
        }
        rest = TrimLeft(rest);
        if (rest.empty() || rest.front() != '=')
            return Fail(n, "value without '='");
        rest = TrimLeft(rest.substr(1));

        uint32_t type = 0;
        std::vector<uint8_t> data;
        if (!rest.empty() && rest.front() == '"') {
            std::string text;
            std::string_view after;
            if (!ReadQuoted(rest, text, after))
                return Fail(n, "text without closing quote");
            if (!TrimRight(after).empty())
                return Fail(n, "characters after a text value");
            type = REG_SZ;
            // The quoted text was already checked as UTF-8 by ParseRegText, so the conversion sees
            // well-formed input.
            data = TextToRegSz(text);
        } else if (StartsWithNoCase(rest, "dword:")) {
            std::string_view digits = TrimRight(rest.substr(6));
            // Exactly eight digits; e.g. dword:0000001f gives 31, stored little-endian as 1f 00 00
            // 00.
            if (digits.size() != 8)
                return Fail(n, "dword value without eight hex digits");
            uint32_t value = 0;
            for (char c : digits) {
                int d = HexDigit(c);
                if (d < 0)
                    return Fail(n, "bad hex digit in dword value");
                value = (value << 4) | static_cast<uint32_t>(d);
            }
            type = REG_DWORD;
            data = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
        } else if (StartsWithNoCase(rest, "hex")) {
            std::string_view spec = rest.substr(3);
            type = REG_BINARY;
            if (!spec.empty() && spec.front() == '(') {
                size_t close = spec.find(')');
                // close == 1 is an empty "()", and close > 9 means more than eight digits, which
                // would not fit in 32 bits; e.g. hex(b) gives type 11.
                if (close == std::string_view::npos || close == 1 || close > 9)
                    return Fail(n, "bad hex value type");
                type = 0;
                for (char c : spec.substr(1, close - 1)) {
                    int d = HexDigit(c);
                    if (d < 0)
                        return Fail(n, "bad hex value type");
                    type = (type << 4) | static_cast<uint32_t>(d);
                }
                spec = spec.substr(close + 1);
            }
            if (spec.empty() || spec.front() != ':')
                return Fail(n, "hex value without ':'");
            // Join the continuation lines (each ends with a backslash).
            std::string bytes(TrimRight(spec.substr(1)));
            // E.g. "01,02,\" followed by the line "  03" joins to "01,02,03".
            while (!bytes.empty() && bytes.back() == '\\') {
                bytes.pop_back();
                // n is advanced through the continuation lines, so Run resumes after the last one.
                if (++n >= lines.size())
                    return Fail(n - 1, "hex value continues past the end");
                bytes += TrimRight(TrimLeft(lines[n]));
            }
            std::string_view list = bytes;
            // A bare "hex:" gives zero-length data.
            if (!TrimLeft(list).empty()) {
                size_t start = 0;
                while (true) {
                    size_t comma = list.find(',', start);
                    std::string_view item = TrimRight(TrimLeft(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
                    // Every item needs exactly two digits, so "01,,02" and a trailing comma both
                    // fail.
                    if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0)
                        return Fail(n, "bad byte in hex value");
                    data.push_back(static_cast<uint8_t>(HexDigit(item[0]) * 16 + HexDigit(item[1])));
                    if (comma == std::string_view::npos)
                        break;
                    start = comma + 1;
                }
            }
        } else if (TrimRight(rest) == "-") {
            if (current)
                current->RemoveValue(name);
            return true;
        } else {
            return Fail(n, "unknown value kind");
        }
        // A name repeated within a file keeps the data that comes last.
        if (current)
            current->SetValue(name, type, std::move(data));
        return true;
    }

    // Every line must end with '\n'. A final line without one marks the text as cut off, even if
    // that line is complete.
    bool Run(std::string_view text)
    {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos)
                return Fail(lines.size(), "last line has no line end (cut off)");
            std::string_view line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lines.push_back(line);
            start = end + 1;
        }
        if (lines.empty())
            return Fail(0, "empty file");
        std::string_view header = TrimRight(lines[0]);
        // Compared case-sensitively, after trailing blanks are trimmed.
        if (header != kHeader5 && header != kHeader4)
            return Fail(0, "not a registry file");

        RegKey* current = nullptr;
        bool inSection = false;
        // Starts after the header; ParseValue may advance n past continuation lines.
        for (size_t n = 1; n < lines.size(); ++n) {
            std::string_view line = TrimLeft(lines[n]);
            // Blank lines and lines starting with ';' are skipped.
            if (TrimRight(line).empty() || line.front() == ';')
                continue;
            if (line.front() == '[') {
                if (!ParseSection(n, line, current))
                    return false;
                inSection = true;
            } else if (line.front() == '"' || line.front() == '@') {
                if (!ParseValue(n, current, inSection))
                    return false;
            } else {
                return Fail(n, "unexpected line");
            }
        }
        return true;
    }
};

} // namespace

// E.g. "A" gives 41 00 00 00, and empty text gives just the terminator 00 00.
std::vector<uint8_t> TextToRegSz(std::string_view text)
{
    std::u16string wide = Utf8ToUtf16(text);
    std::vector<uint8_t> data;
    data.reserve((wide.size() + 1) * 2);
    for (char16_t c : wide) {
        data.push_back(static_cast<uint8_t>(c & 0xFF));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

// ASCII-only names take the first loop alone and are upper-cased in place. At the first non-ASCII
// byte the copy is cut there and the rest is decoded character by character; e.g. U+00E9 becomes
// U+00C9 (C3 89) where the locale upper-cases it.
std::string FoldName(std::string_view name)
{
    std::string out(name);
    size_t i = 0;
    for (; i < out.size(); ++i) {
        char c = out[i];
        if (static_cast<unsigned char>(c) >= 0x80)
            break;
        if (c >= 'a' && c <= 'z')
            out[i] = static_cast<char>(c - 'a' + 'A');
    }
    if (i == out.size())
        return out;
    out.resize(i);
    locale_t loc = Utf8CaseLocale();
    while (i < name.size()) {
        unsigned char b = static_cast<unsigned char>(name[i]);
        if (b < 0x80) {
            out.push_back(b >= 'a' && b <= 'z' ? static_cast<char>(b - 'a' + 'A') : static_cast<char>(b));
            ++i;
            continue;
        }
        // The length comes from the lead byte alone; a stray continuation byte counts as length 1
        // and is copied as it is, like a sequence running past the end.
        size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (!loc || len == 1 || i + len > name.size()) {
            out.append(name.substr(i, len));
            i += len;
            continue;
        }
        // 0x3F >> (len - 1) keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four.
        char32_t c = b & (0x3F >> (len - 1));
        for (size_t k = 1; k < len; ++k)
            c = (c << 6) | (static_cast<unsigned char>(name[i + k]) & 0x3F);
        AppendUtf8(out, static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc)));
        i += len;
    }
    return out;
}

bool IsValidName(std::string_view name)
{
    if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return false;
    return IsUtf8(name);
}

// The folded name is looked up with a binary search, so this costs O(log n) comparisons.
RegKey* RegKey::FindSubkey(std::string_view name)
{
    std::string folded = FoldName(name);
    auto it = LowerBound(subkeys, folded);
    return it != subkeys.end() && it->folded == folded ? &*it : nullptr;
}

const RegKey* RegKey::FindSubkey(std::string_view name) const
{
    // Only the non-const overload holds the code; it does not modify the key, so delegating
    // through const_cast is allowed.
    return const_cast<RegKey*>(this)->FindSubkey(name);
}

// A new subkey is inserted at its sorted position and keeps the spelling it was first given. The
// insert can move the other subkeys, so pointers to them taken earlier no longer hold.
RegKey& RegKey::ObtainSubkey(std::string_view name, bool* created)
{
    std::string folded = FoldName(name);
    auto it = LowerBound(subkeys, folded);
    if (it != subkeys.end() && it->folded == folded) {
        if (created)
            *created = false;
        return *it;
    }
    RegKey key;
    key.name = std::string(name);
    key.folded = std::move(folded);
    if (created)
        *created = true;
    return *subkeys.insert(it, std::move(key));
}

bool RegKey::RemoveSubkey(std::string_view name)
{
    std::string folded = FoldName(name);
    auto it = LowerBound(subkeys, folded);
    if (it == subkeys.end() || it->folded != folded)
        return false;
    subkeys.erase(it);
    return true;
}

RegValue* RegKey::FindValue(std::string_view name)
{
    std::string folded = FoldName(name);
    for (RegValue& v : values)
        if (v.folded == folded)
            return &v;
    return nullptr;
}

const RegValue* RegKey::FindValue(std::string_view name) const
{
    return const_cast<RegKey*>(this)->FindValue(name);
}

// Returning false for an identical type and data lets callers skip a write. An existing value
// keeps its original spelling.
bool RegKey::SetValue(std::string_view name, uint32_t type, std::vector<uint8_t> data)
{
    if (RegValue* v = FindValue(name)) {
        if (v->type == type && v->data == data)
            return false;
        v->type = type;
        v->data = std::move(data);
        return true;
    }
    RegValue v;
    v.name = std::string(name);
    v.folded = FoldName(name);
    v.type = type;
    v.data = std::move(data);
    values.push_back(std::move(v));
    return true;
}

bool RegKey::RemoveValue(std::string_view name)
{
    std::string folded = FoldName(name);
    auto it = std::find_if(values.begin(), values.end(), [&](const RegValue& v) { return v.folded == folded; });
    if (it == values.end())
        return false;
    values.erase(it);
    return true;
}

const RegKey* RegTree::Find(std::string_view root, const std::vector<std::string>& path) const
{
    return const_cast<RegTree*>(this)->Find(root, path);
}

// An empty path returns the root itself; a missing root or a missing part gives null.
RegKey* RegTree::Find(std::string_view root, const std::vector<std::string>& path)
{
    std::string folded = FoldName(root);
    RegKey* key = nullptr;
    for (RegKey& r : roots)
        if (r.folded == folded)
            key = &r;
    for (const std::string& part : path) {
        if (!key)
            return nullptr;
        key = key->FindSubkey(part);
    }
    return key;
}

// made is overwritten at every level by ObtainSubkey, so it ends up describing only the last key,
// or the root when path is empty.
RegKey& RegTree::Obtain(std::string_view root, const std::vector<std::string>& path, bool* created)
{
    std::string folded = FoldName(root);
    RegKey* key = nullptr;
    for (RegKey& r : roots)
        if (r.folded == folded)
            key = &r;
    bool made = false;
    if (!key) {
        RegKey r;
        r.name = std::string(root);
        r.folded = std::move(folded);
        // push_back can move existing roots, so references returned by earlier calls to Obtain or
        // Find no longer hold.
        roots.push_back(std::move(r));
        key = &roots.back();
        made = true;
    }
    for (const std::string& part : path)
        key = &key->ObtainSubkey(part, &made);
    if (created)
        *created = made;
    return *key;
}

RegParseResult ParseRegText(std::string_view bytes)
{
    RegParseResult result;
    std::string converted;
    std::string_view text = bytes;
    // The byte-order mark FF FE selects UTF-16LE; anything else is taken as UTF-8.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // An odd count would leave a half code unit at the end.
        if (bytes.size() % 2 != 0) {
            result.error = "UTF-16 text with an odd number of bytes";
            return result;
        }
        std::u16string wide;
        // Starts at 2 to skip the byte-order mark.
        for (size_t i = 2; i < bytes.size(); i += 2)
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        auto utf8 = Utf16ToUtf8Strict(wide);
        if (!utf8) {
            result.error = "malformed UTF-16 text";
            return result;
        }
        converted = std::move(*utf8);
        text = converted;
    } else {
        // A UTF-8 byte-order mark is dropped so that the header compares equal.
        if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);
        if (!IsUtf8(text)) {
            result.error = "malformed UTF-8 text";
            return result;
        }
    }
    // Checked after any conversion, so NUL is refused in both encodings.
    if (text.find('\0') != std::string_view::npos) {
        result.error = "NUL character in text";
        return result;
    }
    Parser parser;
    if (!parser.Run(text)) {
        result.error = std::move(parser.error);
        return result;
    }
    result.ok = true;
    result.tree = std::move(parser.tree);
    return result;
}

// The header is followed by one empty line; the roots are then written in the order they first
// appeared.
std::string WriteRegText(const RegTree& tree)
{
    std::string out(kHeader5);
    out += "\r\n\r\n";
    for (const RegKey& root : tree.roots)
        WriteKey(out, root, root.name, true);
    return out;
}

} // namespace platform::reg
