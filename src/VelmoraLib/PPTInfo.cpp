/*
 * Keeps the list of imported presentations, each record owned through a unique_ptr and reached by
 * index. Add and InsertAt return a reference to the stored record, and Detach hands ownership back
 * to the caller. Contains looks for a path by comparing without regard to case: both strings are
 * converted from UTF-8 to UTF-16, surrogate pairs are joined into code points, and each code point
 * is lowered with the C.UTF-8 locale, so the result does not depend on the user's locale.
 */
#include "VelmoraLib/include/PPTInfo.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include "diagnostics/Log.h"
#include "platform/Utf.h"

CPPTInfo::CPPTInfo() = default;
CPPTInfo::~CPPTInfo() = default;

CPPTInfoArray::CPPTInfoArray() = default;

CPPTInfoArray::~CPPTInfoArray()
{
    DeleteAll();
}

CPPTInfo& CPPTInfoArray::Add(std::unique_ptr<CPPTInfo> info)
{
    m_items.push_back(std::move(info));
    return *m_items.back();
}

CPPTInfo& CPPTInfoArray::InsertAt(size_t index, std::unique_ptr<CPPTInfo> info)
{
    // An index past the end appends instead of failing.
    if (index > m_items.size())
        index = m_items.size();
    auto it = m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(index), std::move(info));
    return **it;
}

void CPPTInfoArray::RemoveAt(size_t index)
{
    Detach(index);
}

std::unique_ptr<CPPTInfo> CPPTInfoArray::Detach(size_t index)
{
    // at() throws for an index out of range before anything is removed, so the list stays
    // unchanged.
    auto info = std::move(m_items.at(index));
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    return info;
}

void CPPTInfoArray::Swap(size_t a, size_t b)
{
    std::swap(m_items.at(a), m_items.at(b));
}

bool CPPTInfoArray::Contains(std::string_view path) const
{
    for (const auto& info : m_items)
        if (PathsEqualNoCase(info->Path, path))
            return true;
    return false;
}

void CPPTInfoArray::DeleteAll()
{
    while (!m_items.empty())
        m_items.pop_back();
}

std::vector<std::string> CPPTInfoArray::GetPaths() const
{
    std::vector<std::string> paths;
    paths.reserve(m_items.size());
    for (const auto& info : m_items)
        paths.push_back(info->Path);
    return paths;
}

// Logs the record and then its conversion settings.
void CPPTInfoArray::LogInfo(const CPPTInfo& info)
{
    LogTrace("--- Presentation Info ---");
    LogTrace("\tName: %s", info.Name);
    LogTrace("\tPath: %s", info.Path);
    LogTrace("\tSlides: %d", info.SlideCount.load());
    LogTrace("\tHas External Audio: %s", info.HasExternalAudio ? "YES" : "NO");
    LogTrace("\tHas Videos: %s", info.HasVideos ? "YES" : "NO");
    info.Settings.LogSettings();
}

namespace {

// Case mapping of the C.UTF-8 locale, independent of the user's own locale.
locale_t CaseLocale()
{
    static locale_t loc = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        // Falls back to the plain C locale when C.UTF-8 is not available.
        return l ? l : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return loc;
}

std::u32string Fold(const std::u16string& units)
{
    std::u32string out;
    out.reserve(units.size());
    locale_t loc = CaseLocale();
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size()) {
            // Joins a surrogate pair into one code point: 0xD83D followed by 0xDE00 gives 0x1F600.
            // A high surrogate in the last position is kept as it is.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        // Without any locale the code points are compared unchanged, so the comparison becomes
        // case-sensitive.
        out.push_back(static_cast<char32_t>(loc ? ::towlower_l(static_cast<wint_t>(cp), loc) : cp));
    }
    return out;
}

} // namespace

bool PathsEqualNoCase(std::string_view a, std::string_view b)
{
    // Identical bytes match at once. A string that is not valid UTF-8 only matches a
    // byte-identical one.
    if (a == b)
        return true;
    auto ua = platform::Utf8ToUtf16Strict(a);
    auto ub = platform::Utf8ToUtf16Strict(b);
    if (!ua || !ub)
        return false;
    return Fold(*ua) == Fold(*ub);
}
