// Projects, devices and burning with xorriso.
#include "discburner/Burner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/ProcessLines.h"

namespace fs = std::filesystem;

namespace discburner {

namespace {

// Device names with this prefix are image files; sizeof kImagePrefix - 1, that is 6, is the length
// stripped wherever the file path is needed.
constexpr char kImagePrefix[] = "stdio:";
// Reported for every image device, which stands in for a DVD writer.
constexpr uint32_t kImageCapabilities = DISCBURNER_CAP_READ_DVD | DISCBURNER_CAP_WRITE_DVDR |
                                        DISCBURNER_CAP_WRITE_DVDRW | DISCBURNER_CAP_WRITE_DVDPR |
                                        DISCBURNER_CAP_WRITE_DVDPRW;

// Copies text into a fixed buffer, cut to capacity - 1 bytes and always terminated; a null target
// or zero capacity does nothing.
void CopyText(char* target, size_t capacity, const std::string& text)
{
    if (!target || capacity == 0)
        return;
    // For "é" (bytes C3 A9) and capacity 2, n starts at 1, lands on the continuation byte A9 and
    // backs off to 0, so an empty string is stored.
    size_t n = std::min(text.size(), capacity - 1);
    // Never cut a UTF-8 character in two.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(target, text.data(), n);
    target[n] = '\0';
}

// Reads a fixed char array that may fill all N bytes with no terminator; strnlen stops at N.
template <size_t N>
std::string FieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An image file is blank while it is missing or empty; anything else is a
// written rewritable disc.
MediaState ImageState(const std::string& path)
{
    struct stat st {};
    // A missing file counts as blank, so a new image path can be burned to directly.
    if (::stat(path.c_str(), &st) != 0)
        return MediaState::Blank;
    // A folder or device node at the path cannot be judged.
    if (!S_ISREG(st.st_mode))
        return MediaState::Unknown;
    return st.st_size == 0 ? MediaState::Blank : MediaState::WrittenRewritable;
}

// "... Writing:  1234s  45.6%  fifo ..." -> 45.6
bool ParseWritePercent(std::string_view line, float& percent)
{
    const size_t writing = line.find("Writing:");
    if (writing == std::string_view::npos)
        return false;
    const size_t sign = line.find('%', writing);
    if (sign == std::string_view::npos)
        return false;
    // In "Writing:  1234s  45.6%" the first '%' after "Writing:" is found, then the walk back over
    // digits and dots stops at the space, leaving "45.6".
    size_t start = sign;
    while (start > writing && (std::isdigit(static_cast<unsigned char>(line[start - 1])) || line[start - 1] == '.'))
        --start;
    // No digit right before '%' means the line carries no progress.
    if (start == sign)
        return false;
    // strtof stops at the first character it cannot use, so a stray second dot just ends the
    // number.
    percent = std::strtof(std::string(line.substr(start, sign - start)).c_str(), nullptr);
    return true;
}

} // namespace

// Raises m_abort before joining, because the burn thread's RunProcessLines call is given that
// flag; destruction then waits for the burn thread.
CBurner::~CBurner()
{
    m_abort.store(true);
    JoinBurnThread();
}

void CBurner::JoinBurnThread()
{
    // Skips the join on the burn thread itself, where the done callback runs, since a thread
    // joining itself throws.
    if (m_burnThread.joinable() && m_burnThread.get_id() != std::this_thread::get_id())
        m_burnThread.join();
}

// Only sets the flag that CreateProject and GetDevices require.
int CBurner::Initialize()
{
    std::lock_guard lock(m_lock);
    m_initialized = true;
    return DISCBURNER_OK;
}

int CBurner::SetTmpPath(const char* folder)
{
    // The folder must exist when it is set; the check needs no shared state, so it runs before the
    // lock.
    if (!folder || !IsFolder(folder))
        return DISCBURNER_INVALID_ARGUMENT;
    std::lock_guard lock(m_lock);
    m_tmpPath = folder;
    return DISCBURNER_OK;
}

int CBurner::SetFinalizeEventCallback(DiscBurnerFinalizeCallback callback, void* userData)
{
    std::lock_guard lock(m_callbackLock);
    // A null callback turns the event off: every call site tests for null before calling.
    m_finalize = callback;
    m_finalizeData = userData;
    return DISCBURNER_OK;
}

int CBurner::SetBurnDoneEventCallback(DiscBurnerBurnDoneCallback callback, void* userData)
{
    std::lock_guard lock(m_callbackLock);
    m_burnDone = callback;
    m_burnDoneData = userData;
    return DISCBURNER_OK;
}

int CBurner::SetProcessEventCallback(DiscBurnerProcessCallback callback, void* userData)
{
    std::lock_guard lock(m_callbackLock);
    m_process = callback;
    m_processData = userData;
    return DISCBURNER_OK;
}

int CBurner::ClearAll()
{
    // Refused while burning; afterwards the finished thread is joined, then only the selection,
    // preparation and last error detail are reset.
    if (m_burning.load())
        return DISCBURNER_BUSY;
    JoinBurnThread();
    std::lock_guard lock(m_lock);
    m_selected = -1;
    m_prepared = false;
    m_lastDetail.clear();
    return DISCBURNER_OK;
}

int CBurner::DeleteProject()
{
    // Refused while burning; dropping the project also voids Prepare.
    if (m_burning.load())
        return DISCBURNER_BUSY;
    std::lock_guard lock(m_lock);
    m_project = false;
    m_dirs.clear();
    m_prepared = false;
    return DISCBURNER_OK;
}

int CBurner::CreateProject(int type)
{
    std::lock_guard lock(m_lock);
    if (!m_initialized)
        return DISCBURNER_NOT_INITIALIZED;
    // Only video DVD projects exist; a new project replaces folders and options with defaults:
    // label "DVD_VIDEO", Joliet on, disc finalized.
    if (type != DISCBURNER_PROJECT_VIDEO_DVD)
        return DISCBURNER_INVALID_ARGUMENT;
    m_project = true;
    m_dirs.clear();
    m_options = DiscBurnerOptions{};
    CopyText(m_options.volumeLabel, sizeof m_options.volumeLabel, "DVD_VIDEO");
    m_options.joliet = 1;
    m_options.finalize = 1;
    return DISCBURNER_OK;
}

int CBurner::GetOptions(DiscBurnerOptions* options)
{
    std::lock_guard lock(m_lock);
    if (!m_project)
        return DISCBURNER_NO_PROJECT;
    // Both option calls need a project; SetOptions copies the record whole, with no checks on its
    // fields.
    if (!options)
        return DISCBURNER_INVALID_ARGUMENT;
    *options = m_options;
    return DISCBURNER_OK;
}

int CBurner::SetOptions(const DiscBurnerOptions& options)
{
    std::lock_guard lock(m_lock);
    if (!m_project)
        return DISCBURNER_NO_PROJECT;
    m_options = options;
    return DISCBURNER_OK;
}

int CBurner::AddDir(const DiscBurnerDir& dir)
{
    std::lock_guard lock(m_lock);
    if (!m_project)
        return DISCBURNER_NO_PROJECT;
    // The source folder must exist now; Prepare checks again, as it may be gone by then.
    if (!IsFolder(FieldText(dir.source)))
        return DISCBURNER_SOURCE_MISSING;
    m_dirs.push_back(dir);
    return DISCBURNER_OK;
}

// Registers an image file as a target; it shows up as a device only after the next GetDevices
// scan.
int CBurner::AddImageDevice(const char* path)
{
    if (!path || !*path)
        return DISCBURNER_INVALID_ARGUMENT;
    std::lock_guard lock(m_lock);
    std::string file = path;
    // Accepts the path with or without "stdio:"; the stored form is without it.
    if (file.rfind(kImagePrefix, 0) == 0)
        file.erase(0, sizeof kImagePrefix - 1);
    std::error_code ec;
    const fs::path absolute = fs::absolute(file, ec);
    // If no absolute path can be built the path is kept as given; normalizing makes "a/./b.iso"
    // and "a/b.iso" one entry for the duplicate test.
    if (!ec)
        file = absolute.lexically_normal().string();
    if (std::find(m_imageFiles.begin(), m_imageFiles.end(), file) == m_imageFiles.end())
        m_imageFiles.push_back(file);
    return DISCBURNER_OK;
}

int CBurner::SetEraseConfirm(DiscBurnerEraseConfirm confirm, void* userData)
{
    std::lock_guard lock(m_callbackLock);
    m_eraseConfirm = confirm;
    m_eraseConfirmData = userData;
    return DISCBURNER_OK;
}

// Drives are queried before m_lock is taken, so other calls do not wait on them; drives come
// first, then image files in the order added.
void CBurner::ScanDevices()
{
    std::vector<Device> devices;
    for (const std::string& drive : ListOpticalDrives()) {
        Device d;
        d.name = drive;
        d.info = QueryDrive(drive);
        devices.push_back(std::move(d));
    }
    std::lock_guard lock(m_lock);
    for (const std::string& file : m_imageFiles) {
        Device d;
        d.name = kImagePrefix + file;
        d.image = true;
        d.info.vendor = "Korvane";
        d.info.product = "Image file";
        d.info.revision = "1.0";
        d.info.capabilities = kImageCapabilities;
        devices.push_back(std::move(d));
    }
    // Entries past DISCBURNER_MAX_DEVICES are dropped, and since image files come last they go
    // first.
    if (devices.size() > DISCBURNER_MAX_DEVICES)
        devices.resize(DISCBURNER_MAX_DEVICES);
    m_devices = std::move(devices);
    // A rescan can shift indices, so the selection is cleared and SetDevice must follow each
    // GetDevices.
    m_selected = -1;
}

int CBurner::GetDevices(char* buffer, int32_t* count, int writersOnly)
{
    // buffer takes one slot of DISCBURNER_DEVICE_ENTRY bytes per device, up to
    // DISCBURNER_MAX_DEVICES slots, so it needs that much room.
    if (!buffer || !count)
        return DISCBURNER_INVALID_ARGUMENT;
    {
        std::lock_guard lock(m_lock);
        if (!m_initialized)
            return DISCBURNER_NOT_INITIALIZED;
    }
    // Rescans on every call, which also clears the selection.
    ScanDevices();
    std::lock_guard lock(m_lock);
    int32_t n = 0;
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const Device& d = m_devices[i];
        // Letters follow the scan order, so that SetDevice finds the same drive.
        (void)writersOnly;
        // The second drive /dev/sr0 reads "B: /dev/sr0 (vendor product)"; image entries carry the
        // full "stdio:" name and no vendor.
        std::string entry = std::string(1, static_cast<char>('A' + i)) + ": " + d.name;
        if (!d.image && !d.info.product.empty())
            entry += " (" + d.info.vendor + " " + d.info.product + ")";
        CopyText(buffer + static_cast<size_t>(n) * DISCBURNER_DEVICE_ENTRY, DISCBURNER_DEVICE_ENTRY, entry);
        ++n;
    }
    *count = n;
    return DISCBURNER_OK;
}

// The caller holds m_lock; null when nothing is selected or the index is past the list.
const CBurner::Device* CBurner::Selected() const
{
    if (m_selected < 0 || static_cast<size_t>(m_selected) >= m_devices.size())
        return nullptr;
    return &m_devices[static_cast<size_t>(m_selected)];
}

int CBurner::SetDevice(char letter)
{
    std::lock_guard lock(m_lock);
    // Letters are case-insensitive: 'c' gives index 2; characters below 'A' give a negative index
    // and are rejected.
    const int index = std::toupper(static_cast<unsigned char>(letter)) - 'A';
    if (index < 0 || static_cast<size_t>(index) >= m_devices.size())
        return DISCBURNER_NO_DEVICE;
    m_selected = index;
    // A new drive voids any earlier Prepare.
    m_prepared = false;
    return DISCBURNER_OK;
}

int CBurner::GetDeviceCapabilities(uint32_t* capabilities)
{
    std::lock_guard lock(m_lock);
    const Device* d = Selected();
    if (!d)
        return DISCBURNER_NO_DEVICE;
    if (!capabilities)
        return DISCBURNER_INVALID_ARGUMENT;
    *capabilities = d->info.capabilities;
    return DISCBURNER_OK;
}

int CBurner::GetDeviceInformation(char* vendor, char* product, char* revision)
{
    std::lock_guard lock(m_lock);
    const Device* d = Selected();
    if (!d)
        return DISCBURNER_NO_DEVICE;
    // Each output buffer must hold DISCBURNER_INFO_TEXT bytes; CopyText skips a null one.
    CopyText(vendor, DISCBURNER_INFO_TEXT, d->info.vendor);
    CopyText(product, DISCBURNER_INFO_TEXT, d->info.product);
    CopyText(revision, DISCBURNER_INFO_TEXT, d->info.revision);
    return DISCBURNER_OK;
}

// Gate for Burn: needs a project with at least one folder, a selected device and every source
// folder still present.
int CBurner::Prepare()
{
    std::lock_guard lock(m_lock);
    if (!m_project || m_dirs.empty())
        return DISCBURNER_NO_PROJECT;
    if (!Selected())
        return DISCBURNER_NO_DEVICE;
    for (const DiscBurnerDir& dir : m_dirs)
        if (!IsFolder(FieldText(dir.source)))
            return DISCBURNER_SOURCE_MISSING;
    m_prepared = true;
    return DISCBURNER_OK;
}

// Records detail for GetText(DISCBURNER_TOOL_FAILED) and returns that code, so callers can return
// it directly.
int CBurner::ToolFailed(const std::string& detail)
{
    std::lock_guard lock(m_lock);
    m_lastDetail = detail;
    return DISCBURNER_TOOL_FAILED;
}

// Settings are copied under m_lock and the media check and burn work on the copies, so later
// project changes do not reach a running burn.
int CBurner::Burn()
{
    if (m_burning.load())
        return DISCBURNER_BUSY;
    JoinBurnThread();
    Device device;
    std::string source;
    std::string label;
    bool joliet = true, close = true, eject = false;
    {
        std::lock_guard lock(m_lock);
        if (!m_prepared)
            return DISCBURNER_NO_PROJECT;
        device = *Selected();
        // The disc gets one VIDEO_TS folder at its root, whichever way the folder
        // was given.
        source = FieldText(m_dirs.front().source);
        label = FieldText(m_options.volumeLabel);
        joliet = m_options.joliet != 0;
        close = m_options.finalize != 0;
        eject = m_options.ejectAfterBurn == 1;
    }
    const MediaState state = device.image ? ImageState(device.name.substr(sizeof kImagePrefix - 1))
                                          : QueryMedia(device.name);
    // Only blank media go ahead: a written rewritable disc or non-empty image must pass through
    // EraseDialog first, and a closed or missing disc cannot be written.
    switch (state) {
    case MediaState::Blank:
        break;
    case MediaState::WrittenRewritable:
        return DISCBURNER_MUST_ERASE;
    case MediaState::NotPresent:
    case MediaState::WrittenClosed:
        return DISCBURNER_NO_DISC;
    case MediaState::Unknown:
        return ToolFailed("the state of the disc in " + device.name + " cannot be read");
    }
    // m_burning is set before the thread starts, so a second Burn returns DISCBURNER_BUSY, and
    // GetBurnResult reports DISCBURNER_BUSY until the thread stores its code.
    m_abort.store(false);
    m_burnResult.store(DISCBURNER_BUSY);
    m_burning.store(true);
    m_burnThread = std::thread(&CBurner::BurnThread, this, std::move(device), std::move(source), std::move(label),
                               joliet, close, eject);
    return DISCBURNER_OK;
}

// Runs xorriso to write source as /VIDEO_TS with the given label, Joliet and closing settings,
// turning its output lines into progress and finalize events and its outcome into the done event.
void CBurner::BurnThread(Device device, std::string source, std::string label, bool joliet, bool close, bool eject)
{
    // An image file is written beside its final name and renamed when complete.
    std::string target = device.name;
    std::string finalImage;
    if (device.image) {
        finalImage = device.name.substr(sizeof kImagePrefix - 1);
        target = kImagePrefix + finalImage + ".partial";
        // Drops any partial file left behind by an earlier run.
        std::remove((finalImage + ".partial").c_str());
    }
    std::vector<std::string> args{"xorriso", "-outdev", target, "-volid", label, "-joliet", joliet ? "on" : "off",
                                  "-close", close ? "on" : "off", "-map", source, "/VIDEO_TS", "-commit"};
    if (eject && !device.image)
        args.insert(args.end(), {"-eject", "all"});
    bool finalizing = false;
    std::string tail;
    const platform::ProcessResult result = platform::RunProcessLines(
        args,
        [&](std::string_view line) {
            // The percent is clamped to 0-100; the other numeric arguments are always 0.
            float percent = 0;
            if (ParseWritePercent(line, percent)) {
                std::lock_guard lock(m_callbackLock);
                if (m_process)
                    m_process(std::clamp(percent, 0.0f, 100.0f), 0, 0, 0, 0, 0, 0, m_processData);
            } else if (!finalizing && (line.find("ISO image produced") != std::string_view::npos ||
                                       line.find("Closing") != std::string_view::npos)) {
                // The finalize event fires at most once per burn, on the first line showing the
                // image is done or the disc being closed.
                finalizing = true;
                std::lock_guard lock(m_callbackLock);
                if (m_finalize)
                    m_finalize(m_finalizeData);
            }
        },
        m_abort, tail);

    std::string text;
    // Only a completed run is renamed to the final name; any other outcome deletes the partial
    // file, so an unfinished image never takes the final name.
    if (result == platform::ProcessResult::Done && device.image) {
        std::error_code ec;
        fs::rename(finalImage + ".partial", finalImage, ec);
        if (ec)
            text = "Burn failed: cannot rename the image: " + ec.message();
    }
    if (result != platform::ProcessResult::Done && device.image)
        std::remove((finalImage + ".partial").c_str());
    if (text.empty()) {
        if (result == platform::ProcessResult::Done)
            text = "Burn completed";
        else if (result == platform::ProcessResult::Stopped)
            text = "Burn aborted";
        else
            text = "Burn failed: " + tail;
    }
    // A stop through m_abort gives DISCBURNER_ABORTED; a tool failure or failed rename records its
    // text for GetText and gives DISCBURNER_TOOL_FAILED.
    int code = DISCBURNER_OK;
    if (result == platform::ProcessResult::Stopped)
        code = DISCBURNER_ABORTED;
    else if (result != platform::ProcessResult::Done || text != "Burn completed")
        code = ToolFailed(text);
    // The code is stored before m_burning is cleared, so once no burn is seen running the result
    // is final; the done callback comes after both.
    m_burnResult.store(code);
    m_burning.store(false);

    std::lock_guard lock(m_callbackLock);
    if (m_burnDone)
        m_burnDone(text.c_str(), m_burnDoneData);
}

int CBurner::EjectDevice()
{
    Device device;
    {
        std::lock_guard lock(m_lock);
        const Device* d = Selected();
        if (!d)
            return DISCBURNER_NO_DEVICE;
        device = *d;
    }
    if (device.image)
        return DISCBURNER_OK;
    // RunProcessLines needs an abort flag; this local one is never set, so Abort does not reach an
    // eject.
    std::atomic<bool> never{false};
    std::string tail;
    if (platform::RunProcessLines({"xorriso", "-outdev", device.name, "-eject", "all"}, nullptr, never, tail) !=
        platform::ProcessResult::Done)
        return ToolFailed(tail);
    return DISCBURNER_OK;
}

int CBurner::IsDeviceReady(uint8_t* ready)
{
    if (!ready)
        return DISCBURNER_INVALID_ARGUMENT;
    Device device;
    {
        std::lock_guard lock(m_lock);
        const Device* d = Selected();
        if (!d)
            return DISCBURNER_NO_DEVICE;
        device = *d;
    }
    *ready = device.image || QueryMedia(device.name) != MediaState::NotPresent ? 1 : 0;
    return DISCBURNER_OK;
}

int CBurner::EraseDialog(const char* title)
{
    Device device;
    {
        std::lock_guard lock(m_lock);
        const Device* d = Selected();
        if (!d)
            return DISCBURNER_NO_DEVICE;
        device = *d;
    }
    {
        std::lock_guard lock(m_callbackLock);
        // Without a confirm callback, or when it answers false, nothing is erased.
        if (!m_eraseConfirm || !m_eraseConfirm(title ? title : "", m_eraseConfirmData))
            return DISCBURNER_ERASE_DECLINED;
    }
    if (device.image) {
        const std::string file = device.name.substr(sizeof kImagePrefix - 1);
        // Truncating to zero makes ImageState report blank; a missing file already counts as
        // blank, so ENOENT is success.
        if (::truncate(file.c_str(), 0) != 0 && errno != ENOENT)
            return ToolFailed("cannot erase " + file + ": " + std::strerror(errno));
        return DISCBURNER_OK;
    }
    std::atomic<bool> never{false};
    std::string tail;
    if (platform::RunProcessLines({"xorriso", "-outdev", device.name, "-blank", "as_needed"}, nullptr, never, tail) !=
        platform::ProcessResult::Done)
        return ToolFailed(tail);
    return DISCBURNER_OK;
}

int CBurner::GetBurnResult()
{
    return m_burnResult.load();
}

// Only raises the flag; the outcome arrives through the done callback and GetBurnResult.
int CBurner::Abort()
{
    m_abort.store(true);
    return DISCBURNER_OK;
}

int CBurner::GetText(int code, char* buffer, int32_t size)
{
    if (!buffer || size <= 0)
        return DISCBURNER_INVALID_ARGUMENT;
    std::string text;
    switch (code) {
    case DISCBURNER_OK: text = "No error"; break;
    case DISCBURNER_NOT_INITIALIZED: text = "The burner is not initialised"; break;
    case DISCBURNER_ERASE_DECLINED: text = "The disc was not erased"; break;
    case DISCBURNER_INVALID_ARGUMENT: text = "Invalid argument"; break;
    case DISCBURNER_NO_PROJECT: text = "No project or nothing to burn"; break;
    case DISCBURNER_NO_DEVICE: text = "No such device"; break;
    case DISCBURNER_SOURCE_MISSING: text = "The folder to burn does not exist"; break;
    case DISCBURNER_BUSY: text = "A burn is in progress"; break;
    case DISCBURNER_ABORTED: text = "The burn was aborted"; break;
    case DISCBURNER_MUST_ERASE: text = "The disc must be erased first"; break;
    case DISCBURNER_NO_DISC: text = "No usable disc in the drive"; break;
    case DISCBURNER_TOOL_FAILED: {
        std::lock_guard lock(m_lock);
        // The text is the last detail stored by ToolFailed, such as the tail of xorriso's output.
        text = m_lastDetail.empty() ? "xorriso failed" : m_lastDetail;
        break;
    }
    default: text = "Unknown error " + std::to_string(code); break;
    }
    // Trailing newlines and spaces are trimmed: "write error\n" becomes "write error".
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    CopyText(buffer, static_cast<size_t>(size), text);
    return DISCBURNER_OK;
}

} // namespace discburner
