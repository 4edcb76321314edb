// The speaker notes and the title of a slide, read through UNO (see UnoSlideNotes.h).
//
// The notes are the text of the notes page's body shapes (the notes
// placeholder, and outline shapes placed there). The text is read portion by
// portion: fields and hyperlinks give the text they show. The language of a
// portion is the locale the office keeps for the kind of script its letters
// are written in (CharLocale, CharLocaleAsian, CharLocaleComplex), and the
// notes' language is the one of most letters.
#include "office/UnoSlideNotes.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XPropertySetInfo.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/presentation/XPresentationPage.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextRange.hpp>

#include <map>

namespace office::detail {

using namespace css;
using rtl::OUString;

namespace {

enum class Script { None, Latin, Asian, Complex };

// The kind of script a character belongs to, as the office groups them for
// its three locales; None for digits, spaces and punctuation.
Script ScriptOf(sal_uInt32 c)
{
    if (c < 0x80)
        return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? Script::Latin : Script::None;
    if ((c >= 0x0590 && c <= 0x08FF) ||   // Hebrew, Arabic, Syriac, Thaana, ...
        (c >= 0x0900 && c <= 0x0DFF) ||   // Indic scripts
        (c >= 0x0E00 && c <= 0x0EFF) ||   // Thai, Lao
        (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
        return Script::Complex;
    if ((c >= 0x1100 && c <= 0x11FF) ||   // Hangul Jamo
        (c >= 0x2E80 && c <= 0x9FFF) ||   // CJK radicals, kana, CJK ideographs
        (c >= 0xAC00 && c <= 0xD7AF) ||   // Hangul syllables
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF))
        return Script::Asian;
    if (c >= 0x2000 && c <= 0x2BFF)       // punctuation, symbols, arrows
        return Script::None;
    return Script::Latin;
}

std::string LanguageTag(const lang::Locale& locale)
{
    if (locale.Language.isEmpty() || locale.Language == "zxx")
        return {};
    // Tags the old triple cannot hold come whole in the variant.
    if (locale.Language == "qlt")
        return ToUtf8(locale.Variant);
    std::string tag = ToUtf8(locale.Language);
    if (!locale.Country.isEmpty())
        tag += "-" + ToUtf8(locale.Country);
    return tag;
}

lang::Locale LocaleProperty(const Reference<beans::XPropertySet>& set, const char* name)
{
    lang::Locale locale;
    if (set.is() && set->getPropertySetInfo()->hasPropertyByName(OUString::createFromAscii(name)))
        set->getPropertyValue(OUString::createFromAscii(name)) >>= locale;
    return locale;
}

// The text of a shape's portions; letters are counted per language into languages.
std::string ReadText(const Reference<text::XText>& text, std::map<std::string, size_t>& languages)
{
    std::string result;
    Reference<container::XEnumerationAccess> paragraphs(text, uno::UNO_QUERY);
    if (!paragraphs.is())
        return ToUtf8(text->getString());
    Reference<container::XEnumeration> each = paragraphs->createEnumeration();
    while (each->hasMoreElements()) {
        std::string paragraph;
        Reference<container::XEnumerationAccess> portions(each->nextElement(), uno::UNO_QUERY);
        if (portions.is()) {
            Reference<container::XEnumeration> portion = portions->createEnumeration();
            while (portion->hasMoreElements()) {
                Reference<text::XTextRange> range(portion->nextElement(), uno::UNO_QUERY);
                if (!range.is())
                    continue;
                const OUString part = range->getString();
                paragraph += ToUtf8(part);
                Reference<beans::XPropertySet> set(range, uno::UNO_QUERY);
                size_t counts[4] = {0, 0, 0, 0};
                for (sal_Int32 i = 0; i < part.getLength();)
                    ++counts[static_cast<int>(ScriptOf(part.iterateCodePoints(&i)))];
                const std::pair<Script, const char*> locales[] = {{Script::Latin, "CharLocale"},
                                                                  {Script::Asian, "CharLocaleAsian"},
                                                                  {Script::Complex, "CharLocaleComplex"}};
                for (const auto& [script, name] : locales) {
                    const size_t n = counts[static_cast<int>(script)];
                    if (n == 0)
                        continue;
                    const std::string tag = LanguageTag(LocaleProperty(set, name));
                    if (!tag.empty())
                        languages[tag] += n;
                }
            }
        }
        // Line breaks inside a paragraph read as ends of lines too.
        for (char& c : paragraph)
            if (c == '\r' || c == '\v')
                c = '\n';
        result += paragraph;
        result += '\n';
    }
    return result;
}

bool IsPlaceholderPrompt(const Reference<beans::XPropertySet>& set)
{
    bool empty = false;
    if (set.is() && set->getPropertySetInfo()->hasPropertyByName("IsEmptyPresentationObject"))
        set->getPropertyValue("IsEmptyPresentationObject") >>= empty;
    return empty;
}

// Blank paragraphs at the end go; a text of nothing but white space is none.
std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    if (text.find_first_not_of(" \t\n") == std::string::npos)
        return {};
    return text + '\n';
}

} // namespace

SlideNotes ReadSlideNotes(const Reference<drawing::XDrawPage>& page)
{
    SlideNotes notes;
    for (sal_Int32 i = 0, n = page->getCount(); i < n; ++i) {
        Reference<drawing::XShape> shape(page->getByIndex(i), uno::UNO_QUERY);
        if (!shape.is() || shape->getShapeType() != "com.sun.star.presentation.TitleTextShape")
            continue;
        if (IsPlaceholderPrompt(Reference<beans::XPropertySet>(shape, uno::UNO_QUERY)))
            continue;
        Reference<text::XText> text(shape, uno::UNO_QUERY);
        if (!text.is())
            continue;
        std::string title = ToUtf8(text->getString());
        std::string line;
        for (char c : title) {
            const bool space = c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == ' ';
            if (space && (line.empty() || line.back() == ' '))
                continue;
            line += space ? ' ' : c;
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (!line.empty()) {
            notes.title = line;
            break;
        }
    }

    Reference<presentation::XPresentationPage> withNotes(page, uno::UNO_QUERY);
    Reference<drawing::XDrawPage> notesPage = withNotes.is() ? withNotes->getNotesPage() : nullptr;
    if (!notesPage.is())
        return notes;
    std::map<std::string, size_t> languages;
    std::string text;
    for (sal_Int32 i = 0, n = notesPage->getCount(); i < n; ++i) {
        Reference<drawing::XShape> shape(notesPage->getByIndex(i), uno::UNO_QUERY);
        if (!shape.is())
            continue;
        const OUString type = shape->getShapeType();
        if (type != "com.sun.star.presentation.NotesShape" && type != "com.sun.star.presentation.OutlinerShape")
            continue;
        if (IsPlaceholderPrompt(Reference<beans::XPropertySet>(shape, uno::UNO_QUERY)))
            continue;
        Reference<text::XText> body(shape, uno::UNO_QUERY);
        if (body.is())
            text += Trimmed(ReadText(body, languages));
    }
    notes.text = Trimmed(text);
    size_t most = 0;
    for (const auto& [tag, count] : languages)
        if (count > most) {
            most = count;
            notes.language = tag;
        }
    if (notes.text.empty())
        notes.language.clear();
    return notes;
}

} // namespace office::detail
