// Drive and disc queries through xorriso, and the parsers of its answers.
#include "discburner/DriveScan.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "discburner/DiscBurner.h"
#include "platform/ProcessLines.h"

namespace discburner {

namespace {

std::string Quoted(std::string_view line, std::string_view key)
{
    const size_t at = line.find(key);
    if (at == std::string_view::npos)
        return {};
    const size_t open = line.find('\'', at + key.size());
    if (open == std::string_view::npos)
        return {};
    const size_t close = line.find('\'', open + 1);
    if (close == std::string_view::npos)
        return {};
    return std::string(line.substr(open + 1, close - open - 1));
}

uint32_t ProfileBits(unsigned profile)
{
    switch (profile) {
    case 0x08: return DISCBURNER_CAP_READ_CD;
    case 0x09: return DISCBURNER_CAP_READ_CD | DISCBURNER_CAP_WRITE_CDR;
    case 0x0A: return DISCBURNER_CAP_READ_CD | DISCBURNER_CAP_WRITE_CDRW;
    case 0x10: return DISCBURNER_CAP_READ_DVD;
    case 0x11: case 0x15: return DISCBURNER_CAP_READ_DVD | DISCBURNER_CAP_WRITE_DVDR;
    case 0x12: return DISCBURNER_CAP_READ_DVD | DISCBURNER_CAP_WRITE_DVDRAM;
    case 0x13: case 0x14: return DISCBURNER_CAP_READ_DVD | DISCBURNER_CAP_WRITE_DVDRW;
    case 0x1A: return DISCBURNER_CAP_READ_DVD | DISCBURNER_CAP_WRITE_DVDPRW;
    case 0x1B: return DISCBURNER_CAP_READ_DVD | DISCBURNER_CAP_WRITE_DVDPR;
    case 0x2B: return DISCBURNER_CAP_READ_DVD | DISCBURNER_CAP_WRITE_DVDPR_DL;
    case 0x40: return DISCBURNER_CAP_READ_BD;
    case 0x41: case 0x42: return DISCBURNER_CAP_READ_BD | DISCBURNER_CAP_WRITE_BDR;
    case 0x43: return DISCBURNER_CAP_READ_BD | DISCBURNER_CAP_WRITE_BDRE;
    default: return 0;
    }
}

template <typename F>
void ForEachLine(std::string_view text, F&& f)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        f(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string RunXorriso(const std::vector<std::string>& args)
{
    std::atomic<bool> never{false};
    std::string all;
    std::string tail;
    std::vector<std::string> command{"xorriso"};
    command.insert(command.end(), args.begin(), args.end());
    platform::RunProcessLines(
        command, [&](std::string_view line) { all.append(line).push_back('\n'); }, never, tail);
    return all;
}

} // namespace

DriveInfo ParseDriveInfo(std::string_view text)
{
    DriveInfo info;
    ForEachLine(text, [&](std::string_view line) {
        if (line.find("Drive type") != std::string_view::npos) {
            info.vendor = Quoted(line, "vendor");
            info.product = Quoted(line, "product");
            info.revision = Quoted(line, "revision");
        } else if (line.rfind("Profile", 0) == 0) {
            const size_t hex = line.find("0x");
            if (hex != std::string_view::npos)
                info.capabilities |=
                    ProfileBits(static_cast<unsigned>(std::strtoul(std::string(line.substr(hex)).c_str(), nullptr, 16)));
        }
    });
    return info;
}

MediaState ParseMediaState(std::string_view text)
{
    bool rewritable = false;
    MediaState state = MediaState::Unknown;
    ForEachLine(text, [&](std::string_view line) {
        if (line.rfind("Media current:", 0) == 0) {
            if (line.find("is not present") != std::string_view::npos)
                state = MediaState::NotPresent;
            rewritable = line.find("RW") != std::string_view::npos || line.find("RAM") != std::string_view::npos ||
                         line.find("BD-RE") != std::string_view::npos;
        } else if (line.rfind("Media status :", 0) == 0 && state != MediaState::NotPresent) {
            if (line.find("is blank") != std::string_view::npos)
                state = MediaState::Blank;
            else if (line.find("is not present") != std::string_view::npos)
                state = MediaState::NotPresent;
            else if (line.find("is written") != std::string_view::npos)
                state = MediaState::WrittenClosed;
        }
    });
    if (state == MediaState::WrittenClosed && rewritable)
        state = MediaState::WrittenRewritable;
    return state;
}

std::vector<std::string> ListOpticalDrives()
{
    std::vector<std::string> drives;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 2 && name.compare(0, 2, "sr") == 0 &&
            name.find_first_not_of("0123456789", 2) == std::string::npos)
            drives.push_back(entry.path().string());
    }
    std::sort(drives.begin(), drives.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return drives;
}

DriveInfo QueryDrive(const std::string& device)
{
    return ParseDriveInfo(RunXorriso({"-outdev", device, "-list_profiles", "out"}));
}

MediaState QueryMedia(const std::string& device)
{
    return ParseMediaState(RunXorriso({"-outdev", device, "-toc"}));
}

} // namespace discburner
