/*
 * Gathers the machine description for the log by reading Linux text sources (os-release,
 * /proc/cpuinfo, /proc/meminfo, /proc/self/mounts, sysfs) and the X display. Each file is read
 * whole into a string and handed to a parser in the diagnostics namespace that takes only a
 * string_view and returns plain values, so the parsing can be tested without the system files. The
 * Log* functions then format those values and write them with LogTrace. A source that cannot be
 * read leads to a fallback value or a skipped line, never to an error. LogDisplayInfo opens its
 * own X connection and closes it again on each call.
 */
#include "diagnostics/MachineInfo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "diagnostics/Log.h"

// Xlib last: its macros (None, Status, Bool, ...) must not reach other headers.
#include <X11/Xlib.h>

namespace diagnostics {
namespace {

// Streams the file through rdbuf until end of file rather than trusting a reported size, so /proc
// files that report a size of 0 are still read in full. Returns false only when the file cannot be
// opened.
bool ReadTextFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream out;
    out << in.rdbuf();
    text = out.str();
    return true;
}

// Calls f(line) for each line of text.
template <typename F>
void ForEachLine(std::string_view text, F f)
{
    // Example: "a\nb" gives "a" then "b", and "a\n" gives only "a". A last line without '\n' is
    // still passed, and empty text makes no call.
    while (!text.empty()) {
        size_t end = text.find('\n');
        f(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

// Only space, tab and CR are stripped, so a CR LF file trims to the same values as an LF one.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// An os-release value: "double quoted" with backslash escapes, 'single quoted',
// or bare.
std::string Unquote(std::string_view v)
{
    // A single-quoted value is returned verbatim. In a double-quoted one, a backslash makes the
    // next character literal: the value "My \"X\"" becomes My "X". Mismatched or missing quotes
    // leave the value as it stands.
    v = Trim(v);
    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'')
        return std::string(v.substr(1, v.size() - 2));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        std::string out;
        v = v.substr(1, v.size() - 2);
        for (size_t i = 0; i < v.size(); ++i) {
            if (v[i] == '\\' && i + 1 < v.size())
                ++i;
            out.push_back(v[i]);
        }
        return out;
    }
    return std::string(v);
}

// Mount tables write space, tab, newline and backslash as \ooo.
std::string UnescapeMountField(std::string_view field)
{
    // Example: "/media/my\040disk" gives 0*64 + 4*8 + 0 = 32, a space, so the result is "/media/my
    // disk". A backslash not followed by three octal digits is copied unchanged.
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            std::string_view digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// File systems that live on a local disk or a removable medium. Optical media
// (iso9660, udf), network file systems, memory and kernel file systems, and
// overlays are not drives in this sense.
bool IsLocalDiskFileSystem(std::string_view type)
{
    // Matched exactly against the type field of the mount table; "fuseblk" is the type of FUSE
    // file systems that sit on a block device.
    static constexpr std::string_view kTypes[] = {
        "ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "msdos", "exfat", "ntfs", "ntfs3",
        "fuseblk", "f2fs", "jfs", "reiserfs", "hfs", "hfsplus", "nilfs2", "bcachefs",
    };
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

// True when the block device (or the disk a partition belongs to) reports a
// removable medium.
bool IsRemovableDevice(const std::string& device)
{
    // Resolves links such as /dev/disk/by-uuid/... to the real node (e.g. /dev/sdb1), then follows
    // /sys/class/block/sdb1 into the device tree. A partition's directory holds a "partition" file
    // and lies inside its disk's directory, so the parent (…/sdb) is used to read "removable". Any
    // failure counts as not removable, i.e. "Fixed".
    char resolved[PATH_MAX];
    if (::realpath(device.c_str(), resolved) == nullptr)
        return false;
    std::string name = resolved;
    name = name.substr(name.find_last_of('/') + 1);
    std::string sys = "/sys/class/block/" + name;
    char sysResolved[PATH_MAX];
    if (::realpath(sys.c_str(), sysResolved) == nullptr)
        return false;
    std::string dir = sysResolved;
    if (::access((dir + "/partition").c_str(), F_OK) == 0)
        dir = dir.substr(0, dir.find_last_of('/'));
    std::string flag;
    return ReadTextFile(dir + "/removable", flag) && Trim(flag) == "1";
}

// Shifts by 20 bits, so the result is whole MiB rounded down: 1,572,864 bytes gives 1.
int64_t Megabytes(uint64_t bytes)
{
    return static_cast<int64_t>(bytes >> 20);
}

} // namespace

std::string OsPrettyName(std::string_view osRelease)
{
    std::string pretty;
    std::string name;
    ForEachLine(osRelease, [&](std::string_view line) {
        line = Trim(line);
        // rfind with position 0 is a prefix test. If a key appears more than once, the later line
        // wins.
        if (line.rfind("PRETTY_NAME=", 0) == 0)
            pretty = Unquote(line.substr(12));
        else if (line.rfind("NAME=", 0) == 0)
            name = Unquote(line.substr(5));
    });
    // Falls back to NAME; the result is empty when the text has neither key.
    return pretty.empty() ? name : pretty;
}

std::string ArchitectureLine(std::string_view machine)
{
    if (machine == "x86_64" || machine == "amd64")
        return "\tArchitecture: x64 (AMD or Intel)";
    // Accepts i386, i486, i586 and i686: four characters, 'i', a digit from 3 to 6, then "86".
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86" && machine[1] >= '3' && machine[1] <= '6')
        return "\tArchitecture: x86";
    if (machine == "ia64")
        return "\tArchitecture: Intel Itanium Processor Family (IPF)";
    return "\tArchitecture: Unknown architecture.";
}

std::optional<int> CpuMhz(std::string_view cpuinfo)
{
    std::optional<int> mhz;
    ForEachLine(cpuinfo, [&](std::string_view line) {
        // Once a value is found, later lines (other processors) are ignored. "cpu MHz\t: 2400.512"
        // gives 2400, truncated. Negative values, values of INT_MAX or more, and text that is not
        // a number are rejected.
        if (mhz || line.rfind("cpu MHz", 0) != 0)
            return;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        std::string value(Trim(line.substr(colon + 1)));
        char* end = nullptr;
        double v = std::strtod(value.c_str(), &end);
        if (end != value.c_str() && v >= 0 && v < INT_MAX)
            mhz = static_cast<int>(v);
    });
    return mhz;
}

std::optional<MemoryStatus> ParseMemInfo(std::string_view meminfo)
{
    std::optional<uint64_t> total, available, memFree, buffers, cached, swapTotal, swapFree;
    ForEachLine(meminfo, [&](std::string_view line) {
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        std::string_view key = line.substr(0, colon);
        std::string value(Trim(line.substr(colon + 1)));
        char* end = nullptr;
        errno = 0;
        // A line looks like "MemTotal:   16318540 kB"; strtoull stops at " kB". errno is cleared
        // before the call so an out-of-range value can be told apart and skipped.
        unsigned long long kb = std::strtoull(value.c_str(), &end, 10);
        if (end == value.c_str() || errno != 0)
            return;
        // Values are in kB, so they are multiplied by 1024 to give bytes.
        uint64_t bytes = static_cast<uint64_t>(kb) * 1024;
        if (key == "MemTotal") total = bytes;
        else if (key == "MemAvailable") available = bytes;
        else if (key == "MemFree") memFree = bytes;
        else if (key == "Buffers") buffers = bytes;
        else if (key == "Cached") cached = bytes;
        else if (key == "SwapTotal") swapTotal = bytes;
        else if (key == "SwapFree") swapFree = bytes;
    });
    if (!total)
        return std::nullopt;
    MemoryStatus s;
    s.totalPhysical = *total;
    // Kernels before 3.14 have no MemAvailable; free plus caches is the old estimate.
    s.availablePhysical = available ? *available : memFree.value_or(0) + buffers.value_or(0) + cached.value_or(0);
    // The clamp keeps available memory no larger than the total, so the load in MemoryLines stays
    // within 0..100.
    s.availablePhysical = std::min(s.availablePhysical, s.totalPhysical);
    s.totalSwap = swapTotal.value_or(0);
    s.freeSwap = std::min(swapFree.value_or(0), s.totalSwap);
    return s;
}

std::vector<std::string> MemoryLines(const MemoryStatus& s)
{
    int load = 0;
    if (s.totalPhysical > 0)
        load = static_cast<int>(100 - s.availablePhysical * 100 / s.totalPhysical);
    return {
        StrFormat("\tMemory Load: %d %%", load),
        StrFormat("\tTotal Physical Memory: %I64d MB", Megabytes(s.totalPhysical)),
        StrFormat("\tAvailable Pysical Memory: %I64d MB", Megabytes(s.availablePhysical)),
        StrFormat("\tTotal Virtual Memory: %I64d MB", Megabytes(s.totalPhysical + s.totalSwap)),
        // Linux has no extended virtual memory (nor had Windows ever any).
        StrFormat("\tAvailable Extended Virtual: %I64d MB", int64_t {0}),
        StrFormat("\tAvailable Virt Memory: %I64d MB", Megabytes(s.availablePhysical + s.freeSwap)),
        StrFormat("\tTotal Page File: %I64d MB", Megabytes(s.totalSwap)),
        StrFormat("\tAvailable Page File: %I64d MB", Megabytes(s.freeSwap)),
    };
}

std::vector<LocalDrive> LocalDrives(std::string_view mounts)
{
    std::vector<LocalDrive> drives;
    ForEachLine(mounts, [&](std::string_view line) {
        // Fields are split on whitespace before escapes are undone, so a mount point written with
        // \040 stays one field. Only device, mount point and type are read.
        std::istringstream fields {std::string(line)};
        std::string device, mountPoint, type;
        if (!(fields >> device >> mountPoint >> type))
            return;
        // Requiring a /dev/ source excludes tmpfs, proc and similar entries even when their type
        // would match.
        if (device.rfind("/dev/", 0) != 0 || !IsLocalDiskFileSystem(type))
            return;
        LocalDrive drive {UnescapeMountField(device), UnescapeMountField(mountPoint)};
        // A device mounted more than once (bind mounts, subvolumes) keeps its first position and
        // the shortest mount point: /dev/sda2 on /home/u/x and on /home gives /home.
        auto same = std::find_if(drives.begin(), drives.end(), [&](const LocalDrive& d) { return d.device == drive.device; });
        if (same == drives.end())
            drives.push_back(std::move(drive));
        else if (drive.mountPoint.size() < same->mountPoint.size())
            same->mountPoint = std::move(drive.mountPoint);
    });
    return drives;
}

} // namespace diagnostics

using namespace diagnostics;

void LogOSVersionInfo()
{
    LogTrace("--- OS Version Info ---");
    std::string osRelease;
    std::string name;
    // /etc/os-release is tried first and /usr/lib/os-release only when it cannot be opened.
    if (ReadTextFile("/etc/os-release", osRelease) || ReadTextFile("/usr/lib/os-release", osRelease))
        name = OsPrettyName(osRelease);
    struct utsname u {};
    bool haveUname = ::uname(&u) == 0;
    // Without an os-release name, uname's sysname is used, and the literal "Linux" when uname also
    // fails.
    if (name.empty())
        name = haveUname ? u.sysname : "Linux";
    LogTrace("\tOperating system: %s", name);
    if (haveUname) {
        LogTrace("\tBuild: %s", static_cast<const char*>(u.release));
        LogTrace("\tService pack: %s", static_cast<const char*>(u.version));
    }
}

void LogProcessorInfo()
{
    LogTrace("--- Processor info ---");
    struct utsname u {};
    if (::uname(&u) == 0)
        LogTrace("%s", ArchitectureLine(u.machine));
    long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, so at least 1 processor is always reported.
    LogTrace("\tNumber of processors: %d", static_cast<int>(processors > 0 ? processors : 1));
    LogTrace("\tOEM ID: %u", 0u);

    std::string cpuinfo;
    if (!ReadTextFile("/proc/cpuinfo", cpuinfo)) {
        LogTrace("\t%s", GetErrorText(errno));
        return;
    }
    std::optional<int> mhz = CpuMhz(cpuinfo);
    if (!mhz) {
        // Many ARM kernels do not give the clock in cpuinfo; cpufreq does (kHz).
        std::string khz;
        if (ReadTextFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", khz)) {
            // cpufreq gives kHz: "2400000" gives 2400 MHz. An unparsable or non-positive value
            // leaves the speed unknown.
            long long v = std::atoll(khz.c_str());
            if (v > 0)
                mhz = static_cast<int>(v / 1000);
        }
    }
    if (mhz)
        LogTrace("\tProccessor speed: %d MHz", *mhz);
    else
        LogTrace("\t%s", GetErrorText(ENODATA));
}

void LogDisplayInfo()
{
    LogTrace("--- Display info ---");
    const char* name = std::getenv("DISPLAY");
    // With no DISPLAY, an empty one, or a display that fails to open, only a monitor count of 0 is
    // logged.
    Display* display = name != nullptr && name[0] != '\0' ? XOpenDisplay(name) : nullptr;
    if (display == nullptr) {
        LogTrace("\tNumber of monitors: %d", 0);
        return;
    }
    int screen = DefaultScreen(display);
    // The count is the display's X screens; the resolution and depth are those of the default
    // screen.
    LogTrace("\tNumber of monitors: %d", ScreenCount(display));
    LogTrace("\tScreen resolution: %dx%d", DisplayWidth(display, screen), DisplayHeight(display, screen));
    Window root = RootWindow(display, screen);
    Window rootReturn = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // The virtual resolution is the root window's size and is logged only when XGetGeometry
    // succeeds.
    if (XGetGeometry(display, root, &rootReturn, &x, &y, &width, &height, &border, &depth))
        LogTrace("\tVirtual resolution: %dx%d", static_cast<int>(width), static_cast<int>(height));
    LogTrace("\tBits per pixel: %d", DefaultDepth(display, screen));
    XCloseDisplay(display);
}

void LogMemoryInfo()
{
    LogTrace("--- Memory info ---");
    std::string meminfo;
    std::optional<MemoryStatus> status;
    if (ReadTextFile("/proc/meminfo", meminfo))
        status = ParseMemInfo(meminfo);
    // Without /proc/meminfo or its MemTotal the memory lines are skipped, but the drive lines are
    // still written.
    if (status) {
        for (const std::string& line : MemoryLines(*status))
            LogTrace("%s", line);
    }

    std::string mounts;
    if (!ReadTextFile("/proc/self/mounts", mounts))
        return;
    for (const LocalDrive& drive : LocalDrives(mounts)) {
        struct statvfs fs {};
        // A mount point that statvfs cannot query is left out.
        if (::statvfs(drive.mountPoint.c_str(), &fs) != 0)
            continue;
        // f_bavail counts the blocks free to unprivileged users, in units of f_frsize, so their
        // product is bytes.
        uint64_t available = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
        LogTrace("\tDrive %s - %s; Available %I64d MB", drive.mountPoint,
                 IsRemovableDevice(drive.device) ? "Removable" : "Fixed", Megabytes(available));
    }
}
