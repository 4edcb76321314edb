// The presentation options sheet's rules on its settings.
#include "ui/PptOptionsLogic.h"

#include <cctype>
#include <cstdlib>

#include "platform/StrFormat.h"
#include "platform/VORegistry.h"

namespace ui {

std::string OptionsSheetTitle(const std::string& presentationName)
{
    return StrFormat("%s options", presentationName.empty() ? std::string("Default") : presentationName);
}

bool IsCdaFile(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "cda";
}

bool RemoveMusicFile(CConversionSettings& settings, int index)
{
    if (index < 0 || static_cast<size_t>(index) >= settings.MusicFiles.size())
        return false;
    settings.MusicFiles.erase(settings.MusicFiles.begin() + index);
    return true;
}

int MoveMusicFile(CConversionSettings& settings, int index, int delta)
{
    const int other = index + delta;
    const int count = static_cast<int>(settings.MusicFiles.size());
    if (index < 0 || index >= count || other < 0 || other >= count)
        return -1;
    std::swap(settings.MusicFiles[static_cast<size_t>(index)], settings.MusicFiles[static_cast<size_t>(other)]);
    return other;
}

void ResetToDefaultOptions(CConversionSettings& settings)
{
    CConversionSettings fresh;  // the built-in defaults
    fresh.MusicFiles = settings.MusicFiles;
    settings = fresh;
}

bool ParseTransitionTime(const std::string& text, double& seconds)
{
    const char* begin = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    if (!*begin)
        return false;
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    while (end && std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    if (!end || *end || !(value >= kMinTransitionTime && value <= kMaxTransitionTime))
        return false;
    seconds = value;
    return true;
}

std::string TransitionTimeRangeMessage()
{
    return "Enter a number of seconds from 1 to 1000 for the default transition time.";
}

std::string TransitionTimeText(double seconds)
{
    std::string text = StrFormat("%.3f", seconds);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

uint32_t ReadLastOptionsPage()
{
    CVORegistry key = CVORegistry::App("Settings");
    return key.ReadDword("PptOptionsPage", 0);
}

void StoreLastOptionsPage(uint32_t index)
{
    CVORegistry key = CVORegistry::App("Settings");
    key.WriteDword("PptOptionsPage", index);
    key.Flush();
}

} // namespace ui
