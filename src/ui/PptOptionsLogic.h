#pragma once
// What the presentation options sheet does to the settings it edits, apart
// from its controls: the title, the music list's editing rules, the transition
// time's text, Reset, and the page shown last.
#include <cstdint>
#include <string>

#include "VelmoraLib/include/ConversionSettings.h"

namespace ui {

// "%s options" with the presentation's name, "Default options" without one.
std::string OptionsSheetTitle(const std::string& presentationName);

// Audio CD tracks (".cda", any case) cannot be read as files.
bool IsCdaFile(const std::string& path);

// Removes the music file at index (IgnorePptAudio is the user's own choice
// and stays). False for an index outside the list.
bool RemoveMusicFile(CConversionSettings& settings, int index);
// Swaps the music file at index with its neighbour (delta -1 up, +1 down). The
// file's new index, or -1 when there is no such neighbour.
int MoveMusicFile(CConversionSettings& settings, int index, int delta);

// The defaults of a fresh settings record; the music list is kept.
void ResetToDefaultOptions(CConversionSettings& settings);

// A transition time typed by the user: a decimal number of seconds from
// kMinTransitionTime to kMaxTransitionTime, both included.
constexpr double kMinTransitionTime = 1.0;
constexpr double kMaxTransitionTime = 1000.0;
bool ParseTransitionTime(const std::string& text, double& seconds);
// What the user is told when the text is refused.
std::string TransitionTimeRangeMessage();
std::string TransitionTimeText(double seconds);

// "PptOptionsPage" of "Settings": the index of the page shown last.
uint32_t ReadLastOptionsPage();
void StoreLastOptionsPage(uint32_t index);

} // namespace ui
