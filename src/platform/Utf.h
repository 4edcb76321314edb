#pragma once
// UTF-8 <-> UTF-16 conversion. Texts are UTF-8 inside the program; UTF-16 only
// where a file format demands it (log, playlists, crash report).
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Decodes the code point at text[i] and advances i past it. A malformed
// sequence yields U+FFFD and i moves past its first byte only, so that the
// bytes after it are decoded on their own.
char32_t NextCodePoint(std::string_view text, size_t& i);

// Lenient conversions: invalid sequences become U+FFFD, nothing is dropped silently.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Strict conversions: nullopt when the input is not well-formed (unpaired
// surrogates, overlong or truncated sequences).
std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view text);
std::optional<std::string> Utf16ToUtf8Strict(std::u16string_view text);

} // namespace platform
