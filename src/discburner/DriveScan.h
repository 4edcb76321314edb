#pragma once
// What xorriso tells about optical drives and the disc in them: the drives
// (/dev/sr*), each drive's identification and writable disc kinds, and the state
// of the inserted disc. The parsers take xorriso's text so they can be checked
// without a drive.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace discburner {

struct DriveInfo {
    std::string vendor;
    std::string product;
    std::string revision;
    uint32_t capabilities = 0;
};

enum class MediaState { NotPresent, Blank, WrittenRewritable, WrittenClosed, Unknown };

// "Drive type   : vendor 'X' product 'Y' revision 'Z'" and "Profile : 0x0011 (...)" lines.
DriveInfo ParseDriveInfo(std::string_view xorrisoOutput);
// "Media current: ..." and "Media status : ..." lines.
MediaState ParseMediaState(std::string_view xorrisoOutput);

// The optical drives of this machine (/dev/sr0, /dev/sr1, ... in order).
std::vector<std::string> ListOpticalDrives();
// Runs xorriso on the drive; empty info (capabilities 0) when it cannot be asked.
DriveInfo QueryDrive(const std::string& device);
MediaState QueryMedia(const std::string& device);

} // namespace discburner
