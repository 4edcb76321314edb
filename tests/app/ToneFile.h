#pragma once
// Sound files made by the tests themselves: a sine tone as a WAV file, and the
// loudest sample of a recorded WAV file.
#include <filesystem>

namespace desktop_test {

// 440 Hz at half scale, 44.1 kHz stereo, signed 16-bit.
std::filesystem::path MakeTone(const std::filesystem::path& path, double seconds);

// The largest absolute sample value in the data of a 16-bit WAV file; -1 when
// it cannot be read.
int PeakOfWav(const std::filesystem::path& path);

} // namespace desktop_test
