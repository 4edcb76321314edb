/*
 * Detects and rewrites the Windows length prefixes I64 and I32 in printf-style formats so libfmt's
 * printf support can read them. NeedsNormalizing is a quick substring test that lets callers skip
 * the copy NormalizeFormat builds; it may match text outside a conversion, which NormalizeFormat
 * then leaves as it is.
 */
#include "platform/StrFormat.h"

namespace platform {

bool NeedsNormalizing(std::string_view format)
{
    return format.find("%I") != std::string_view::npos || format.find("%-I") != std::string_view::npos
        || format.find("I64") != std::string_view::npos || format.find("I32") != std::string_view::npos;
}

std::string NormalizeFormat(std::string_view format)
{
    std::string out;
    out.reserve(format.size());
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        out.push_back(c);
        if (c != '%')
            continue;
        // "%%" is copied whole here so that its second '%' is not taken as the start of a new
        // conversion.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        // Copy flags, width and precision, then look at the length prefix.
        size_t j = i + 1;
        while (j < format.size() && std::string_view("-+ #0123456789.*").find(format[j]) != std::string_view::npos)
            out.push_back(format[j++]);
        // For example "%08I64x" becomes "%08llx", and "%I32d" becomes "%d" because the prefix is
        // dropped.
        if (format.compare(j, 3, "I64") == 0) {
            out += "ll";
            j += 3;
        } else if (format.compare(j, 3, "I32") == 0) {
            j += 3;
        }
        // Resumes at j, so the next pass copies the conversion letter like any other character.
        i = j - 1;
    }
    return out;
}

} // namespace platform
