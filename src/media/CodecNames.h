#pragma once
// Display names of the stored codec ids (the numbering of the libavcodec 52
// generation, which the format catalogue keeps) and the library's encoder names.
#include <cstdint>
#include <string>

// The display text of a stored codec id; "NotFound" for an id outside the table.
std::string GetCodecName(int32_t codecId);

// The codec library's name of the encoder for a stored codec id (for example
// "libmp3lame" for 86017); empty when the library has no encoder for it.
std::string GetEncoderName(int32_t codecId);
