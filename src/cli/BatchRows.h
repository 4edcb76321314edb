#pragma once
// The rows of a batch manifest checked against "korvane convert" itself: the
// format is one that convert takes, every further column is one of convert's
// long options with a value it accepts, and the deck is one file. Each row
// becomes the work of one convert child with those options.
#include <functional>
#include <string>
#include <vector>

#include "batch/Manifest.h"
#include "batch/RowWork.h"

// The file extension the catalogue gives a format id ("mp4"); empty when unknown.
using FormatExtension = std::function<std::string(int formatId)>;

// One RowWork per manifest row, in order. A row that cannot be converted
// carries its reason in error; a row that would write the same video as an
// earlier row fails and has no video name (its record would be the other's).
std::vector<batch::RowWork> CheckBatchRows(const batch::Manifest& manifest, const FormatExtension& extensionOf);

// The arguments after "korvane" that convert the row into stagingFolder: a
// flag set to yes as "--name", every other option as "--name=value".
std::vector<std::string> ConvertArguments(const batch::RowWork& work, const std::string& stagingFolder);
