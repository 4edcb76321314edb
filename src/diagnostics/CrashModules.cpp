// Loaded modules for the crash report (see CrashModules.h).
#include "diagnostics/CrashModules.h"

#include <cstring>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/CrashReportTime.h"
#include "diagnostics/SafeMemory.h"

namespace diagnostics {
namespace {

// Clears the low 12 bits, rounding an address down to a 4096-byte boundary: 0x401234 becomes
// 0x401000.
constexpr uintptr_t kPageMask = ~static_cast<uintptr_t>(4095);

// Copies at most capacity - 1 characters and always terminates; with capacity 0 nothing is
// written.
void CopyText(char* out, size_t capacity, const char* text)
{
    if (capacity == 0)
        return;
    size_t n = 0;
    for (; text[n] != '\0' && n + 1 < capacity; ++n)
        out[n] = text[n];
    out[n] = '\0';
}

// The part after the last '/': "/usr/lib/libc.so.6" gives "libc.so.6", a name without '/' is
// returned whole, and a path ending in '/' gives an empty name.
const char* BaseName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/')
            name = p + 1;
    }
    return name;
}

// The path of a module: the loader's name, or the executable's for the first
// entry, which the loader leaves unnamed. nullptr for modules without a name.
const char* ModulePath(const dl_phdr_info* info, bool first, const ProgramIdentity& program)
{
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
        return info->dlpi_name;
    return first && program.path[0] != '\0' ? program.path : nullptr;
}

struct Extent {
    uintptr_t begin = 0;
    uintptr_t end = 0;
};

// Spans from the lowest start to the highest end of all PT_LOAD segments; with none, the extent
// stays {0, 0}, which ListModule rejects.
Extent ImageExtent(const dl_phdr_info* info)
{
    Extent e;
    bool any = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        uintptr_t end = begin + ph.p_memsz;
        if (!any || begin < e.begin)
            e.begin = begin;
        if (!any || end > e.end)
            e.end = end;
        any = true;
    }
    // Only the start is rounded down to a page, so the size also counts the bytes of the first
    // page below the image.
    e.begin &= kPageMask;
    return e;
}

// Hex text of the GNU build id into out (empty when the module has none).
void BuildId(const dl_phdr_info* info, char* out, size_t capacity, uint32_t& firstWord)
{
    out[0] = '\0';
    firstWord = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE)
            continue;
        // At most the first 1024 bytes of each note segment are read; a segment SafeRead cannot
        // read is skipped.
        unsigned char notes[1024];
        size_t size = ph.p_memsz < sizeof notes ? ph.p_memsz : sizeof notes;
        if (!SafeRead(info->dlpi_addr + ph.p_vaddr, notes, size))
            continue;
        size_t at = 0;
        // Each note begins with a 12-byte header: name size, description size and type.
        while (at + 12 <= size) {
            uint32_t nameSize = 0, descSize = 0, type = 0;
            std::memcpy(&nameSize, notes + at, 4);
            std::memcpy(&descSize, notes + at + 4, 4);
            std::memcpy(&type, notes + at + 8, 4);
            size_t name = at + 12;
            // Name and description are each padded to 4 bytes. For a name of size 4 and a
            // description of 20, they start at at + 12 and at + 16, and the next note at at + 36.
            size_t desc = name + ((nameSize + 3u) & ~3u);
            size_t next = desc + ((descSize + 3u) & ~3u);
            // Stops on a note that runs past the bytes read, or on sizes large enough to wrap next
            // back to or before at.
            if (next > size || next <= at)
                break;
            if (type == NT_GNU_BUILD_ID && nameSize == 4 && std::memcmp(notes + name, "GNU", 4) == 0) {
                static constexpr char kHex[] = "0123456789abcdef";
                size_t n = 0;
                // Two hex characters per byte while a terminator still fits: the 80-byte buffer of
                // ListModule holds at most 39 bytes, that is 78 characters.
                for (size_t k = 0; k < descSize && n + 2 < capacity; ++k) {
                    out[n++] = kHex[notes[desc + k] >> 4];
                    out[n++] = kHex[notes[desc + k] & 0xF];
                }
                out[n] = '\0';
                // The first four id bytes taken in order as one word: 12 34 56 78 gives
                // 0x12345678. ListModule prints it as the checksum.
                for (size_t k = 0; k < 4 && k < descSize; ++k)
                    firstWord = (firstWord << 8) | notes[desc + k];
                // Only the first GNU build-id note is used.
                return;
            }
            at = next;
        }
    }
}

// The numbers after ".so." in a shared object's file name: libavcodec.so.59.37.100
// gives 59.37.100.0. The loader's name is often the soname link; the file it
// points to carries the full version.
void SharedObjectVersion(const char* path, unsigned version[4])
{
    for (int i = 0; i < 4; ++i)
        version[i] = 0;
    char target[512];
    // readlink does not terminate its text, hence the explicit '\0'. When path is not a link, n is
    // negative and the path's own base name is used.
    ssize_t n = ::readlink(path, target, sizeof target - 1);
    const char* name = BaseName(path);
    if (n > 0) {
        target[n] = '\0';
        name = BaseName(target);
    }
    const char* so = nullptr;
    // The loop keeps the last ".so." in the name.
    for (const char* p = name; *p != '\0'; ++p) {
        if (std::strncmp(p, ".so.", 4) == 0)
            so = p + 4;
    }
    if (so == nullptr)
        return;
    for (int i = 0; i < 4 && *so >= '0' && *so <= '9'; ++i) {
        unsigned v = 0;
        while (*so >= '0' && *so <= '9')
            v = v * 10 + static_cast<unsigned>(*so++ - '0');
        version[i] = v;
        if (*so != '.')
            break;
        ++so;
    }
}

// entry counts every module the loader reports, while listed counts only the blocks written, which
// gives the "Module <n>" numbers.
struct ListState {
    CCrashReportFile* file;
    const ProgramIdentity* program;
    int entry = 0;
    int listed = 0;
};

int ListModule(dl_phdr_info* info, size_t, void* data)
{
    auto& state = *static_cast<ListState*>(data);
    bool first = state.entry++ == 0;
    const char* path = ModulePath(info, first, *state.program);
    if (path == nullptr)
        return 0;
    Extent extent = ImageExtent(info);
    unsigned char magic[4] = {};
    // Skipped: an empty extent, an unreadable base, or a base that does not start with the ELF
    // magic.
    if (extent.end <= extent.begin || !SafeRead(extent.begin, magic, sizeof magic)
        || std::memcmp(magic, ELFMAG, SELFMAG) != 0)
        return 0;

    char buildId[80];
    uint32_t checksum = 0;
    BuildId(info, buildId, sizeof buildId, checksum);
    struct stat st {};
    bool haveFile = ::stat(path, &st) == 0;
    char fileTime[40] = "";
    if (haveFile)
        FormatReportTime(static_cast<int64_t>(st.st_mtime), state.program->utcOffset, fileTime, sizeof fileTime);

    // A pointer comparison: true only when ModulePath fell back to program.path for the unnamed
    // first entry.
    const bool own = first && path == state.program->path;
    unsigned version[4];
    if (own)
        std::memcpy(version, state.program->version, sizeof version);
    else
        SharedObjectVersion(path, version);

    CCrashReportFile& f = *state.file;
    f.Format("Module %d\r\n", ++state.listed);
    f.Format("%s\r\n", path);
    f.Format("Image Base: 0x%016llx  Image Size: 0x%08x\r\n", static_cast<uint64_t>(extent.begin),
             static_cast<uint64_t>(extent.end - extent.begin));
    f.Format("Checksum:   0x%08x  Time Stamp: 0x%08x\r\n", checksum,
             haveFile ? static_cast<uint32_t>(st.st_mtime) : 0u);
    f.Format("Build ID:   %s\r\n", buildId);
    f.Format("File Size:  %-10d  File Time:  %s\r\n", haveFile ? static_cast<int64_t>(st.st_size) : int64_t {0},
             fileTime);
    f.Text("Version Information:\r\n");
    // Company, product and description come only from ProgramIdentity; other modules print them
    // empty.
    f.Format("   Company:    %.398s\r\n", own ? state.program->company : "");
    f.Format("   Product:    %.398s\r\n", own ? state.program->product : "");
    f.Format("   FileDesc:   %.398s\r\n", own ? state.program->description : "");
    f.Format("   FileVer:    %d.%d.%d.%d\r\n", version[0], version[1], version[2], version[3]);
    f.Format("   ProdVer:    %d.%d.%d.%d\r\n", version[0], version[1], version[2], version[3]);
    f.Text("\r\n");
    // Returning 0 lets dl_iterate_phdr go on to the next module.
    return 0;
}

struct FindState {
    uintptr_t address;
    const ProgramIdentity* program;
    char* out;
    size_t capacity;
    int entry = 0;
    bool found = false;
};

int FindModule(dl_phdr_info* info, size_t, void* data)
{
    auto& state = *static_cast<FindState*>(data);
    bool first = state.entry++ == 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        // The test address - begin >= p_memsz checks [begin, begin + p_memsz) without computing
        // the end.
        if (ph.p_type != PT_LOAD || state.address < begin || state.address - begin >= ph.p_memsz)
            continue;
        const char* path = ModulePath(info, first, *state.program);
        // An unnamed module holding the address is passed over; the walk goes on, and found stays
        // false unless another module claims it.
        if (path == nullptr)
            return 0;
        CopyText(state.out, state.capacity, BaseName(path));
        state.found = true;
        // A nonzero return stops dl_iterate_phdr at the first match.
        return 1;
    }
    return 0;
}

} // namespace

void ModuleNameAt(uintptr_t address, const ProgramIdentity& program, char* out, size_t capacity)
{
    FindState state {address, &program, out, capacity};
    dl_iterate_phdr(FindModule, &state);
    // When no module matched, or the match had no name, the result is "Unknown".
    if (!state.found)
        CopyText(out, capacity, "Unknown");
}

void WriteModuleList(CCrashReportFile& file, const ProgramIdentity& program)
{
    ListState state {&file, &program};
    dl_iterate_phdr(ListModule, &state);
}

} // namespace diagnostics
