#pragma once
// Small services of the media layer: sample sizes, library start-up and the
// choice of a free numbered file name.
#include <cstdint>
#include <string>

// Bytes of one sample of a stored sample format (1 = signed 16-bit gives 2); 0
// for an unknown format.
int32_t GetBytesPerSample(int32_t sampleFormat);

// Start-up of the codec libraries: quietens their console output to warnings
// and makes the network layer available. Safe to call any number of times from
// any thread (today's libraries register their codecs and containers on their
// own).
void RegisterMediaLibraries();

// The first "<base>_<n><ext>" (n = 1, 2, ...) that does not exist, where ext is
// the extension of the file name (with its dot) and base the path without it.
// The plain path itself is never returned; a path naming a folder gives "".
std::string GetNumberedFileName(const std::string& path);

// Splits a path into the part before the extension's dot and the extension
// without the dot. Only a dot in the last path component counts, and a leading
// dot (a hidden file) is not an extension.
void SplitExtension(const std::string& path, std::string& base, std::string& extension);
