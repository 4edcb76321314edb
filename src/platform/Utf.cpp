/*
 * Converts text between UTF-8 and UTF-16. The lenient pair puts U+FFFD in place of each bad
 * sequence, and the strict pair rejects the whole input instead. Both directions decode one code
 * point at a time into a char32_t and then encode it for the other form. Overlong forms, surrogate
 * code points and values above U+10FFFF count as malformed.
 */
#include "platform/Utf.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i]; advances i. Returns nullopt on a malformed
// sequence (i then points past the offending byte).
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& i)
{
    auto b0 = static_cast<unsigned char>(text[i++]);
    if (b0 < 0x80)
        return b0;
    int extra;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) { extra = 1; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { extra = 2; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { extra = 3; cp = b0 & 0x07; min = 0x10000; }
    else return std::nullopt;
    for (int k = 0; k < extra; ++k) {
        if (i >= text.size())
            return std::nullopt;
        auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80)
            return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    // Rejects overlong encodings: for example C0 80 decodes to 0, which is below its minimum of
    // 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    return cp;
}

void AppendUtf16(std::u16string& out, char32_t cp)
{
    // For example U+1F600 becomes 0xF600 after the subtraction, giving D83D then DE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::optional<char32_t> DecodeUtf16(std::u16string_view text, size_t& i)
{
    char16_t u = text[i++];
    if (u < 0xD800 || u > 0xDFFF)
        return u;
    // A lone low surrogate, or a high surrogate at the very end, is malformed; i has already moved
    // past it.
    if (u >= 0xDC00 || i >= text.size())
        return std::nullopt;
    char16_t v = text[i];
    // The unit after an unpaired high surrogate is not consumed, so it is decoded on its own next.
    if (v < 0xDC00 || v > 0xDFFF)
        return std::nullopt;
    ++i;
    return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00);
}

} // namespace

char32_t NextCodePoint(std::string_view text, size_t& i)
{
    size_t next = i;
    if (auto cp = DecodeUtf8(text, next)) {
        i = next;
        return *cp;
    }
    // On failure the decoder moves on exactly one byte from where it started, so a valid sequence
    // that follows a bad lead byte is still read.
    ++i;
    return kReplacement;
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        AppendUtf16(out, NextCodePoint(text, i));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    // The reserve is only an estimate, and the string grows if the text needs more.
    out.reserve(text.size() * 3 / 2);
    for (size_t i = 0; i < text.size();)
        AppendUtf8(out, DecodeUtf16(text, i).value_or(kReplacement));
    return out;
}

std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // Any malformed sequence makes the whole result nullopt, with no partial output.
        auto cp = DecodeUtf8(text, i);
        if (!cp)
            return std::nullopt;
        AppendUtf16(out, *cp);
    }
    return out;
}

std::optional<std::string> Utf16ToUtf8Strict(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 3 / 2);
    for (size_t i = 0; i < text.size();) {
        auto cp = DecodeUtf16(text, i);
        if (!cp)
            return std::nullopt;
        AppendUtf8(out, *cp);
    }
    return out;
}

} // namespace platform
