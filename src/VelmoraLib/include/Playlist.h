#pragma once
// The ".pls" playlist: the paths of the presentation list, in list order.
//
// Layout (little-endian, no header): the entry count as a 16-bit number, or
// 0xFFFF followed by a 32-bit count when it is 65535 or more; then each path as
// the byte 0xFF and the 16-bit marker 0xFFFE (UTF-16 text follows), its length
// in code units (one byte up to 254; 0xFF + 16-bit up to 65533; 0xFF, 0xFFFF,
// 32-bit beyond) and the UTF-16LE code units without terminator. Entries without
// the marker hold 8-bit text of the same three length forms; here that text is
// UTF-8.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HResult.h"

class CPPTInfoArray;

enum class PlaylistStatus {
    Ok,
    CannotOpen,  // missing, unreadable, or not a regular file
    Damaged,     // truncated, impossible lengths, invalid text
};

// A text the user interface can show for a failed read ("The playlist ... is damaged").
std::string DescribePlaylistStatus(PlaylistStatus status, const std::string& path);

// Reads the paths of a playlist file. On failure paths is left empty and the
// status says why; a damaged file is reported like one that cannot be opened.
PlaylistStatus ReadPlaylist(const std::string& path, std::vector<std::string>& paths);

// The same on bytes already in memory. Never allocates more than the input can
// hold: every count and length is checked against the bytes that remain.
PlaylistStatus DecodePlaylist(std::string_view bytes, std::vector<std::string>& paths);

// The playlist bytes for these paths (each written as UTF-16). Paths that are
// not valid UTF-8 cannot be written faithfully and are left out.
std::string EncodePlaylist(const std::vector<std::string>& paths);

// Writes the paths of every record to file. An empty list writes no file and
// returns S_OK. The file is written beside the target and renamed over it, so
// a failed save leaves an existing playlist untouched; a file that cannot be
// written returns E_FAIL.
HRESULT SavePlaylist(const CPPTInfoArray& list, const std::string& file);
