// The private LibreOffice instance of this process: its X display, its profile,
// its process group, the UNO connection, and the deadline on every call.
//
// The instance is Korvane's own. It runs with a profile folder that only this
// process uses (a numbered slot under the cache folder, held by a file lock), on
// an Xvfb display that only this process started, and is reached over a named
// pipe whose name only this process knows. A LibreOffice that the user runs is
// never attached to, closed or otherwise disturbed.
#include "office/UnoSupport.h"

#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/XHierarchicalPropertySet.hpp>
#include <com/sun/star/beans/XMultiHierarchicalPropertySet.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/ucb/UniversalContentBroker.hpp>
#include <com/sun/star/ucb/XContentProviderManager.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <com/sun/star/util/XChangesBatch.hpp>
#include <com/sun/star/util/XFlushable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <osl/file.hxx>
#include <rtl/bootstrap.hxx>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <thread>

#include "platform/FileUtils.h"
#include "platform/Ticks.h"
#include "platform/LogSink.h"
#include "platform/BoundChild.h"
#include "platform/StrFormat.h"
#include "platform/UserFolders.h"
#include "office/OfficeDialogs.h"
#include "x11/DialogWatcher.h"
#include "pulse/SoundEndpoint.h"
#include "x11/XvfbServer.h"

extern char** environ;

namespace office {
namespace detail {

namespace fs = std::filesystem;
using namespace css;
using rtl::OUString;

std::string ToUtf8(const OUString& text)
{
    rtl::OString utf8 = rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8);
    return std::string(utf8.getStr(), static_cast<size_t>(utf8.getLength()));
}

OUString FromUtf8(std::string_view text)
{
    return OUString(text.data(), static_cast<sal_Int32>(text.size()), RTL_TEXTENCODING_UTF8);
}

OUString PathToUrl(const std::string& path)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    OUString url;
    if (ec || osl::FileBase::getFileURLFromSystemPath(FromUtf8(absolute.string()), url) != osl::FileBase::E_None)
        return OUString();
    return url;
}

std::string UrlToPath(const OUString& url)
{
    OUString path;
    if (osl::FileBase::getSystemPathFromFileURL(url, path) != osl::FileBase::E_None)
        return std::string();
    return ToUtf8(path);
}

namespace {

// The largest picture the display has been asked to show; its screen is sized
// for it when the display starts (at least for a 1920 x 1080 show).
std::mutex g_pictureMutex;
int g_pictureWidth = 1920;
int g_pictureHeight = 1080;
bool g_displayOpenGl = true;  // its 3D slide transitions draw with OpenGL
std::vector<std::string> g_officeEnvironment;  // wanted besides the office's own
constexpr int kMaxSlots = 64;

std::mutex g_timeoutMutex;
CallTimeouts g_timeouts;

std::string CacheFolder()
{
    const char* xdg = getenv("XDG_CACHE_HOME");
    if (xdg && *xdg == '/')
        return std::string(xdg) + "/korvane/";
    const std::string home = platform::HomeFolder();
    if (!home.empty())
        return home + "/.cache/korvane/";
    return "/tmp/korvane-" + std::to_string(getuid()) + "/";
}

// Empty for a process that has ended (even while its entry was read).
std::string ReadCommandLine(pid_t pid)
{
    std::string text = ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : text)
        if (c == '\0')
            c = ' ';
    return text;
}

// Processes of ours left behind by a Korvane that ended without shutting its
// instance down: they run on the profile slot we have just locked.
void KillOrphansOf(const std::string& profileUrl)
{
    DIR* proc = opendir("/proc");
    if (!proc)
        return;
    std::string marker = "-env:UserInstallation=" + profileUrl;
    uid_t me = getuid();
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == getpid())
            continue;
        struct stat st;
        if (stat(("/proc/" + std::string(entry->d_name)).c_str(), &st) != 0 || st.st_uid != me)
            continue;
        std::string cmd = ReadCommandLine(static_cast<pid_t>(pid));
        // The marker must end at an argument boundary: slot 1 is not slot 10.
        auto at = cmd.find(marker);
        if (at != std::string::npos) {
            size_t after = at + marker.size();
            if (after == cmd.size() || cmd[after] == ' ') {
                platform::SinkTrace("\tEnding orphaned office process %d", static_cast<int>(pid));
                kill(static_cast<pid_t>(pid), SIGKILL);
            }
        }
    }
    closedir(proc);
}

// The display server a Korvane that ended abruptly left running on this slot.
void KillOrphanedDisplay(const std::string& pidFile)
{
    std::ifstream in(pidFile);
    long pid = 0;
    if (!(in >> pid) || pid <= 0 || pid == getpid())
        return;
    struct stat st;
    if (stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0 || st.st_uid != getuid())
        return;
    // Only an orphan (its parent gone, adopted by init): a server whose parent
    // lives belongs to a running program, whatever the file says.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long parent = -1;
    while (std::getline(status, line))
        if (line.rfind("PPid:", 0) == 0)
            parent = strtol(line.c_str() + 5, nullptr, 10);
    std::string cmd = ReadCommandLine(static_cast<pid_t>(pid));
    if (parent == 1 && cmd.find("Xvfb") != std::string::npos && cmd.find("-displayfd") != std::string::npos) {
        platform::SinkTrace("\tEnding orphaned display server %d", static_cast<int>(pid));
        kill(static_cast<pid_t>(pid), SIGTERM);
    }
}

// Exit codes with which the office asks to be started again (it does so once
// after it has set up a new profile, for example).
constexpr int kRestartCodes[] = {79, 81};
constexpr int kMaxRestarts = 3;
// How long the office may take to tell what a dialog of its says.
constexpr int kDialogReadMs = 5000;
// How long the private display may take to come up.
constexpr int kDisplayStartMs = 15000;

struct Watch {
    std::chrono::steady_clock::time_point deadline;
    uint64_t generation = 0;
    bool fired = false;
    bool dialogs = false;            // dialogs on the display are answered or end the call
    std::string reason;              // why the call was ended early; empty when its time ran out
    std::vector<std::string> notes;  // what the notices acknowledged meanwhile said
};

class CInstance {
public:
    static CInstance& Get()
    {
        // Never destroyed: the instance is shut down by the exit handler, and
        // threads of the UNO bridge may still look at it during exit.
        static CInstance* instance = new CInstance;
        return *instance;
    }

    Connection Connect()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running && !LeaderAlive()) {
            platform::SinkTrace("\tThe office instance has ended; starting a new one");
            StopLocked();
        }
        if (!m_running)
            StartLocked();
        return Connection{m_context, m_desktop, m_generation};
    }

    void Kill(uint64_t generation, const char* reason)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running || (generation != 0 && generation != m_generation))
            return;
        platform::SinkTrace("\tEnding the office instance: %s", reason);
        StopLocked();
    }

    void Shutdown()
    {
        // The watcher's thread may be ending the instance right now: it is
        // stopped before the instance's lock is taken.
        std::unique_ptr<platform::x11::CDialogWatcher> watcher;
        std::vector<std::unique_ptr<platform::x11::CDialogWatcher>> retired;
        {
            std::lock_guard<std::mutex> watchLock(m_watchMutex);
            watcher = std::move(m_dialogWatcher);
            retired.swap(m_retiredWatchers);
            m_watchedDisplay.clear();
        }
        watcher.reset();
        retired.clear();
        std::lock_guard<std::mutex> lock(m_mutex);
        // The office keeps nothing of ours: its settings were written when it
        // started (ConfigureProfile), documents are opened read-only and closed
        // unsaved. It is ended at once instead of being asked to terminate, which
        // kept every exit waiting a second or more; what a polite end removes
        // (its pipe, its temporary files) StopLocked removes.
        StopOfficeAndDisplayLocked();
    }

    bool IsRunning()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_running && LeaderAlive();
    }

    uint64_t Generation()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_running ? m_generation : 0;
    }

    static platform::x11::ScreenSize WantedScreen()
    {
        std::lock_guard<std::mutex> lock(g_pictureMutex);
        return platform::x11::ScreenSizeFor(g_pictureWidth, g_pictureHeight);
    }

    static bool WantedOpenGl()
    {
        std::lock_guard<std::mutex> lock(g_pictureMutex);
        return g_displayOpenGl;
    }

    // A display smaller than wanted, or without the OpenGL wanted, is replaced.
    bool DisplayFitsLocked() const
    {
        const platform::x11::ScreenSize wanted = WantedScreen();
        return m_xvfb.Size().width >= wanted.width && m_xvfb.Size().height >= wanted.height &&
               (m_xvfb.OpenGl() || !WantedOpenGl());
    }

    // A running display that does not fit ends with its office; both start
    // afresh, fitting, on the next use.
    void FitDisplay()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_xvfb.Pid() <= 0 || DisplayFitsLocked())
            return;
        if (m_running) {
            const platform::x11::ScreenSize wanted = WantedScreen();
            platform::SinkTrace("\tEnding the office instance: its display does not fit %dx%d%s", wanted.width,
                                wanted.height, WantedOpenGl() ? " with OpenGL" : "");
        }
        StopOfficeAndDisplayLocked();
    }

    // An office started with other variables than wanted ends; the next use
    // starts one with them.
    void FitEnvironment()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        {
            std::lock_guard<std::mutex> wanted(g_pictureMutex);
            if (!m_running || m_spawnedEnvironment == g_officeEnvironment)
                return;
        }
        platform::SinkTrace("\tEnding the office instance: it runs with another environment than wanted");
        StopLocked();
    }

    bool DisplayOpenGl()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_xvfb.Pid() > 0 && m_xvfb.OpenGl();
    }

    platform::x11::ScreenSize DisplaySize()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_xvfb.Pid() > 0 ? m_xvfb.Size() : platform::x11::ScreenSize{};
    }

    std::string Display()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_running ? m_xvfb.Display() : std::string();
    }

    std::string ProfileFolder()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_profile;
    }

    std::string ProfileUrl()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_profileUrl;
    }

    pid_t OfficePid()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_running && m_leader > 0 ? m_leader : 0;
    }

    Reference<uno::XComponentContext> ContextIfRunning()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_running ? m_context : Reference<uno::XComponentContext>();
    }

    // Deadlines of running calls; a watchdog thread kills the instance when one
    // passes.
    // timeoutMs < 0: no deadline (the watch only looks out for dialogs).
    std::list<Watch>::iterator AddWatch(int timeoutMs, uint64_t generation, bool dialogs)
    {
        std::lock_guard<std::mutex> lock(m_watchMutex);
        if (!m_watchdog.joinable())
            m_watchdog = std::thread([this] { WatchdogLoop(); });
        Watch watch;
        watch.deadline = timeoutMs < 0 ? std::chrono::steady_clock::time_point::max()
                                       : std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        watch.generation = generation;
        watch.dialogs = dialogs;
        m_watches.push_back(std::move(watch));
        UpdateDialogWatchLocked();
        m_watchCv.notify_all();
        return std::prev(m_watches.end());
    }

    Watch RemoveWatch(std::list<Watch>::iterator it)
    {
        std::lock_guard<std::mutex> lock(m_watchMutex);
        Watch watch = std::move(*it);
        m_watches.erase(it);
        UpdateDialogWatchLocked();
        return watch;
    }

private:
    CInstance() = default;

    void UpdateDialogWatchLocked()
    {
        if (!m_dialogWatcher)
            return;
        bool any = std::any_of(m_watches.begin(), m_watches.end(), [](const Watch& w) { return w.dialogs; });
        m_dialogWatcher->SetArmed(any);
    }

    // A dialog appeared on the private display while somebody waits on the
    // office. A notice is acknowledged; a question ends what waits at once.
    void OnDialog(const platform::x11::TopLevelWindow& window)
    {
        uint64_t generation = Generation();
        platform::SinkTrace("\tA dialog of the office appeared on its display: '%s'", window.title);
        OfficeDialog dialog = AnswerOfficeDialog(ContextIfRunning(), window.title, kDialogReadMs);
        std::string said = dialog.text.empty() ? dialog.title : dialog.text;
        if (dialog.acknowledged) {
            platform::SinkTrace("\tAcknowledged the office's notice '%s': %s", dialog.title, said);
            std::lock_guard<std::mutex> lock(m_watchMutex);
            for (auto& w : m_watches)
                if (w.dialogs && !w.fired)
                    w.notes.push_back(said);
            return;
        }
        if (said.empty())
            said = "a question without a title";
        std::string reason = "the presentation program asked: " + said;
        if (!dialog.buttons.empty()) {
            std::string buttons;
            for (const auto& b : dialog.buttons)
                buttons += (buttons.empty() ? "" : ", ") + b;
            platform::SinkTrace("\tThe dialog offers: %s", buttons);
        }
        bool waiting = false;
        {
            std::lock_guard<std::mutex> lock(m_watchMutex);
            for (auto& w : m_watches) {
                if (w.dialogs && !w.fired) {
                    w.fired = true;
                    w.reason = reason;
                    waiting = true;
                }
            }
        }
        if (waiting)
            Kill(generation, reason.c_str());
    }

    void WatchdogLoop()
    {
        std::unique_lock<std::mutex> lock(m_watchMutex);
        for (;;) {
            auto now = std::chrono::steady_clock::now();
            auto next = now + std::chrono::hours(1);
            std::vector<uint64_t> expired;
            for (auto& w : m_watches) {
                if (w.fired)
                    continue;
                if (w.deadline <= now) {
                    w.fired = true;
                    expired.push_back(w.generation);
                } else if (w.deadline < next) {
                    next = w.deadline;
                }
            }
            if (!expired.empty()) {
                lock.unlock();
                for (uint64_t g : expired)
                    Kill(g, "a call did not finish in time");
                lock.lock();
                continue;
            }
            m_watchCv.wait_until(lock, next);
        }
    }

    bool LeaderAlive()
    {
        if (m_leader <= 0)
            return false;
        int status = 0;
        pid_t r = waitpid(m_leader, &status, WNOHANG);
        if (r == m_leader || (r < 0 && errno == ECHILD)) {
            if (r == m_leader && WIFEXITED(status))
                m_leaderStatus = WEXITSTATUS(status);
            m_leader = -1;
            return false;
        }
        return true;
    }

    bool AcquireSlot(std::string& error)
    {
        if (m_slotLock >= 0)
            return true;
        std::string base = CacheFolder();
        std::error_code ec;
        fs::create_directories(base, ec);
        if (ec) {
            error = StrFormat("cannot create %s: %s", base, ec.message());
            return false;
        }
        chmod(base.c_str(), 0700);
        for (int slot = 0; slot < kMaxSlots; ++slot) {
            std::string lockPath = StrFormat("%soffice-%d.lock", base, slot);
            int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0)
                continue;
            if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                close(fd);
                continue;
            }
            m_slotLock = fd;
            m_profile = StrFormat("%soffice-%d", base, slot);
            fs::create_directories(m_profile, ec);
            m_profileUrl = ToUtf8(PathToUrl(m_profile));
            KillOrphansOf(m_profileUrl);
            KillOrphanedDisplay(m_profile + "/xvfb.pid");
            return true;
        }
        error = "no free office profile slot";
        return false;
    }

    Reference<uno::XComponentContext> LocalContext()
    {
        if (!m_local.is()) {
            // The office's own UNO set-up: its base types and services, plus the
            // office's types (offapi), which every call across the bridge needs.
            rtl::Bootstrap::set("URE_MORE_TYPES", PathToUrl(std::string(KORVANE_LO_PROGRAM) + "/types/offapi.rdb"));
            OUString ini = PathToUrl(std::string(KORVANE_LO_PROGRAM) + "/unorc");
            m_local = cppu::defaultBootstrap_InitialComponentContext(ini);
        }
        return m_local;
    }

    void StartLocked()
    {
        std::string error;
        int timeoutMs = GetCallTimeouts().start;
        platform::SinkTrace("Starting the office instance...");
        auto started = std::chrono::steady_clock::now();
        if (!AcquireSlot(error))
            throw COfficeError("office profile: " + error);
        // The display outlives an office that is restarted: windows of it that
        // other parts of the program still hold never see their server vanish.
        const platform::x11::ScreenSize wanted = WantedScreen();
        const bool openGl = WantedOpenGl();
        if (m_xvfb.IsRunning() && !DisplayFitsLocked()) {
            // No office runs on it now: a display too small for the pictures
            // asked for, or without the OpenGL asked for, is replaced.
            platform::SinkTrace("\tThe private display is replaced by one of %dx%d%s", wanted.width, wanted.height,
                                openGl ? " with OpenGL" : "");
            m_xvfb.Stop();
        }
        const auto displayDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDisplayStartMs);
        if (!m_xvfb.IsRunning()) {
            // The server is not waited for: the office starts alongside it as
            // soon as the display's number is ours, and its connection is
            // answered once the server is ready.
            if (!m_xvfb.Launch(wanted.width, wanted.height, kDisplayStartMs, error, openGl))
                throw COfficeError("private display: " + error);
            // Noted for a later run, should this process end without stopping it.
            std::ofstream(m_profile + "/xvfb.pid") << m_xvfb.Pid() << "\n";
        }

        static std::atomic<int> counter{0};
        m_pipe = StrFormat("korvane_%d_%d", static_cast<int>(getpid()), counter.fetch_add(1));
        m_restarts = 0;
        if (!SpawnOffice(error))
            throw COfficeError(error);
        m_running = true;
        ++m_generation;
        try {
            // Nothing of ours talks to the display before it is ready.
            if (!m_xvfb.WaitReady(platform::MillisecondsUntil(displayDeadline), error)) {
                unlink((m_profile + "/xvfb.pid").c_str());
                throw COfficeError("private display: " + error);
            }
            WatchDialogsOnDisplay();
            ConnectLocked(timeoutMs);
        } catch (...) {
            StopLocked();
            throw;
        }
        ConfigureProfile();
        CutNetworkAccess();
        static std::once_flag exitHandler;
        std::call_once(exitHandler, [] { std::atexit([] { CInstance::Get().Shutdown(); }); });
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                      .count();
        platform::SinkTrace("\tOffice instance ready on display %s in %d ms (process %d)", m_xvfb.Display(),
                            static_cast<int>(ms), static_cast<int>(m_leader));
    }

    // Dialogs are watched for on the display the office runs on. A display
    // that came back under another number gets a watcher of its own; the one
    // before is disarmed and ends with the instance (its thread may be waiting
    // for the instance's lock right now).
    void WatchDialogsOnDisplay()
    {
        std::lock_guard<std::mutex> watchLock(m_watchMutex);
        if (m_dialogWatcher && m_watchedDisplay == m_xvfb.Display())
            return;
        if (m_dialogWatcher) {
            m_dialogWatcher->SetArmed(false);
            m_retiredWatchers.push_back(std::move(m_dialogWatcher));
        }
        m_watchedDisplay = m_xvfb.Display();
        m_dialogWatcher = std::make_unique<platform::x11::CDialogWatcher>(
            m_watchedDisplay, [this](const platform::x11::TopLevelWindow& w) { OnDialog(w); });
        UpdateDialogWatchLocked();
    }

    // The office program itself is started, not its launcher: the launcher
    // would start it as a grandchild, which outlives us when we are killed.
    // Like every child of ours it ends with this process (BoundChild.h).
    bool SpawnOffice(std::string& error)
    {
        std::string program = std::string(KORVANE_LO_PROGRAM) + "/soffice.bin";
        platform::BoundChildSpec spec;
        spec.program = program;
        spec.args = {program,
                     "--norestore",
                     "--nologo",
                     "--nodefault",
                     "--nolockcheck",
                     "--nofirststartwizard",
                     "-env:UserInstallation=" + m_profileUrl,
                     "--accept=pipe,name=" + m_pipe + ";urp;"};
        {
            std::lock_guard<std::mutex> wanted(g_pictureMutex);
            m_spawnedEnvironment = g_officeEnvironment;
        }
        // Variables wanted besides the office's own replace ours of that name.
        auto overridden = [this](std::string_view entry) {
            const std::string_view name = entry.substr(0, entry.find('=') + 1);
            return std::any_of(m_spawnedEnvironment.begin(), m_spawnedEnvironment.end(),
                               [name](const std::string& wanted) { return wanted.starts_with(name); });
        };
        for (char** e = environ; *e; ++e) {
            std::string_view entry(*e);
            if (overridden(entry))
                continue;
            // Our own display and plug-in; no session manager of the user's.
            if (entry.starts_with("DISPLAY=") || entry.starts_with("SAL_USE_VCLPLUGIN=") ||
                entry.starts_with("SESSION_MANAGER=") || entry.starts_with("WAYLAND_DISPLAY=") ||
                entry.starts_with("XAUTHORITY=") || entry.starts_with("SAL_ENABLE_FILE_LOCKING=") ||
                entry.starts_with("PULSE_SERVER=") || entry.starts_with("PULSE_SINK=") ||
                entry.starts_with("TMPDIR="))
                continue;
            spec.env.emplace_back(entry);
        }
        spec.env.push_back("DISPLAY=" + m_xvfb.Display());
        spec.env.push_back("SAL_USE_VCLPLUGIN=gen");
        spec.env.push_back("SAL_ENABLE_FILE_LOCKING=1");  // as the launcher sets it
        // Its temporary files go into the slot, where nothing else looks and
        // whence they are removed whatever way the office ends.
        ClearTemporaryFolder();
        std::error_code ec;
        fs::create_directories(TemporaryFolder(), ec);
        spec.env.push_back("TMPDIR=" + TemporaryFolder());
        for (const std::string& entry : m_spawnedEnvironment)
            spec.env.push_back(entry);
        // The office plays into the capture sink of this process (see SoundEndpoint.h).
        for (const std::string& entry : pulse::SoundClientEnvironment())
            spec.env.push_back(entry);
        spec.outputPath = m_profile + "/office.log";
        pid_t pid = platform::SpawnBoundChild(spec, error);
        if (pid < 0)
            return false;
        m_leader = pid;
        m_group = pid;
        m_leaderStatus = -1;
        return true;
    }

    void ConnectLocked(int timeoutMs)
    {
        const auto begun = std::chrono::steady_clock::now();
        const auto deadline = begun + std::chrono::milliseconds(timeoutMs);
        Reference<uno::XComponentContext> local;
        try {
            local = LocalContext();
        } catch (const uno::Exception& e) {
            throw COfficeError("UNO bootstrap failed: " + ToUtf8(e.Message));
        } catch (const std::exception& e) {
            throw COfficeError(std::string("UNO bootstrap failed: ") + e.what());
        }
        Reference<bridge::XUnoUrlResolver> resolver(
            local->getServiceManager()->createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local),
            uno::UNO_QUERY_THROW);
        OUString url = FromUtf8("uno:pipe,name=" + m_pipe + ";urp;StarOffice.ComponentContext");
        for (;;) {
            try {
                Reference<uno::XInterface> object = resolver->resolve(url);
                m_context.set(object, uno::UNO_QUERY_THROW);
                m_desktop = frame::Desktop::create(m_context);
                return;
            } catch (const connection::NoConnectException&) {
                // not listening yet
            } catch (const uno::Exception& e) {
                platform::SinkTrace("\tConnecting to the office: %s", ToUtf8(e.Message));
            }
            if (!LeaderAlive()) {
                bool restart = std::find(std::begin(kRestartCodes), std::end(kRestartCodes), m_leaderStatus) !=
                               std::end(kRestartCodes);
                std::string error;
                if (restart && m_restarts < kMaxRestarts) {
                    ++m_restarts;
                    platform::SinkTrace("\tThe office asked to be started again (%d)", m_leaderStatus);
                    if (!SpawnOffice(error))
                        throw COfficeError(error);
                    continue;
                }
                throw COfficeError("the office ended while starting (see " + m_profile + "/office.log)");
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                throw COfficeError("the office did not accept a connection in time");
            // A warm office listens some 200 ms after it was started: asked
            // often at first, the connection is made when it is ready, not up
            // to a tenth of a second later. A failed attempt costs next to nothing.
            std::this_thread::sleep_for(std::chrono::milliseconds(now - begun < std::chrono::seconds(3) ? 2 : 100));
        }
    }

    // Settings of the private profile: nothing may pop up (tips, what's new,
    // recovery, macros), nothing is saved behind our back, nothing linked is
    // fetched.
    void ConfigureProfile()
    {
        struct Setting {
            const char* node;
            const char* name;
            uno::Any value;
        };
        const Setting settings[] = {
            {"/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay", uno::Any(false)},
            {"/org.openoffice.Office.Common/Misc", "FirstRun", uno::Any(false)},
            {"/org.openoffice.Office.Common/Security/Scripting", "MacroSecurityLevel", uno::Any(sal_Int32(3))},
            {"/org.openoffice.Office.Common/Security/Scripting", "DisableMacrosExecution", uno::Any(true)},
            // Content a file links to stays where it is: a conversion shows the
            // file, it fetches nothing from elsewhere.
            {"/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", uno::Any(true)},
            {"/org.openoffice.Office.Common/Save/Document", "CreateBackup", uno::Any(false)},
            // No list of recent documents: the office would draw a thumbnail
            // of each presentation as it is closed, and keep it in the profile.
            {"/org.openoffice.Office.Common/History", "PickListSize", uno::Any(sal_Int32(0))},
            {"/org.openoffice.Office.Common/History", "RecentDocsThumbnail", uno::Any(false)},
            {"/org.openoffice.Office.Recovery/AutoSave", "Enabled", uno::Any(false)},
            {"/org.openoffice.Office.Recovery/RecoveryInfo", "Enabled", uno::Any(false)},
            {"/org.openoffice.Office.Impress/Misc", "StartWithTemplate", uno::Any(false)},
            {"/org.openoffice.Office.Impress/Misc/Start", "EnablePresenterScreen", uno::Any(false)},
            // No slide pane beside a document's view. Its preview queue is not
            // worked off while a show runs, yet re-arms itself every 10 ms at a
            // higher priority than the show's own update timer; with the X11
            // main loop never waiting less than 10 ms it is due at every turn,
            // and a show started before the previews were done stood still on
            // its first slide for good.
            {"/org.openoffice.Office.Impress/MultiPaneGUI/SlideSorterBar/Visible", "ImpressView", uno::Any(false)},
            // Should a slide pane come up all the same, its queue waits long
            // enough between requests to leave the other tasks their turns.
            {"/org.openoffice.Office.Impress/MultiPaneGUI/SlideSorterBar/PreviewCache",
             "TimeBetweenHighPriorityRequests", uno::Any(sal_Int32(100))},
            {"/org.openoffice.Setup/Product", "LastTimeGetInvolvedShown", uno::Any(sal_Int64(0x7FFFFFFF))},
            {"/org.openoffice.Setup/Product", "LastTimeDonateShown", uno::Any(sal_Int64(0x7FFFFFFF))},
        };
        try {
            Reference<lang::XMultiServiceFactory> provider(
                m_context->getServiceManager()->createInstanceWithContext(
                    "com.sun.star.configuration.ConfigurationProvider", m_context),
                uno::UNO_QUERY_THROW);
            // Each component of the configuration is updated once: its settings
            // in one call and one commit (a call and a commit per setting were
            // some fifty round trips on every start).
            std::vector<std::string> components;
            for (const auto& s : settings) {
                const std::string node = s.node;
                const std::string component = node.substr(0, node.find('/', 1));
                if (std::find(components.begin(), components.end(), component) == components.end())
                    components.push_back(component);
            }
            for (const std::string& component : components) {
                try {
                    beans::NamedValue path("nodepath", uno::Any(FromUtf8(component)));
                    Reference<uno::XInterface> root = provider->createInstanceWithArguments(
                        "com.sun.star.configuration.ConfigurationUpdateAccess", Seq<uno::Any>({uno::Any(path)}));
                    Reference<beans::XHierarchicalPropertySet> single(root, uno::UNO_QUERY_THROW);
                    std::vector<OUString> names;
                    std::vector<uno::Any> values;
                    for (const auto& s : settings) {
                        const std::string node = s.node;
                        if (node.compare(0, component.size(), component) != 0 ||
                            (node.size() > component.size() && node[component.size()] != '/'))
                            continue;
                        const std::string inner = node.size() > component.size() ? node.substr(component.size() + 1)
                                                                                 : std::string();
                        names.push_back(FromUtf8(inner.empty() ? s.name : inner + "/" + s.name));
                        values.push_back(s.value);
                    }
                    if (component == "/org.openoffice.Setup") {
                        // No "what's new" bar: the profile has seen this version.
                        names.push_back("Product/ooSetupLastVersion");
                        values.push_back(single->getHierarchicalPropertyValue("Product/ooSetupVersionAboutBox"));
                    }
                    try {
                        Reference<beans::XMultiHierarchicalPropertySet>(root, uno::UNO_QUERY_THROW)
                            ->setHierarchicalPropertyValues(
                                uno::Sequence<OUString>(names.data(), static_cast<sal_Int32>(names.size())),
                                uno::Sequence<uno::Any>(values.data(), static_cast<sal_Int32>(values.size())));
                    } catch (const uno::Exception&) {
                        // A setting this version does not know: the others one by one.
                        for (size_t i = 0; i < names.size(); ++i) {
                            try {
                                single->setHierarchicalPropertyValue(names[i], values[i]);
                            } catch (const uno::Exception&) {
                            }
                        }
                    }
                    Reference<util::XChangesBatch>(root, uno::UNO_QUERY_THROW)->commitChanges();
                } catch (const uno::Exception& e) {
                    platform::SinkTrace("\tOffice settings of %s not applied: %s", component, ToUtf8(e.Message));
                }
            }
            // Written to the profile now: the office is ended without a chance
            // to write them later.
            Reference<util::XFlushable> flushable(provider, uno::UNO_QUERY);
            if (flushable.is())
                flushable->flush();
        } catch (const uno::Exception& e) {
            platform::SinkTrace("\tOffice settings not applied: %s", ToUtf8(e.Message));
        }
    }

    // The instance reaches no network at all: the content providers of network
    // schemes are removed from its content broker. Whatever a file links to
    // on the network (a spreadsheet object, a picture) stays unfetched, even
    // where the office would otherwise fetch it while loading.
    void CutNetworkAccess()
    {
        static const char* const kNetworkSchemes[] = {
            "http", "https", "ftp", "ftps", "sftp", "smb", "dav", "davs", "webdav", "webdavs",
            "vnd.sun.star.webdav", "vnd.sun.star.webdavs", "vnd.libreoffice.cmis"};
        try {
            Reference<ucb::XContentProviderManager> broker(ucb::UniversalContentBroker::create(m_context),
                                                           uno::UNO_QUERY_THROW);
            std::string removed;
            const auto providers = broker->queryContentProviders();
            for (const auto& info : providers) {
                std::string scheme = ToUtf8(info.Scheme);
                std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (std::find(std::begin(kNetworkSchemes), std::end(kNetworkSchemes), scheme) ==
                    std::end(kNetworkSchemes))
                    continue;
                broker->deregisterContentProvider(info.ContentProvider, info.Scheme);
                removed += (removed.empty() ? "" : ", ") + scheme;
            }
            platform::SinkTrace("\tNetwork access of the office removed (%s)", removed);
        } catch (const uno::Exception& e) {
            platform::SinkTrace("\tNetwork access of the office not removed: %s", ToUtf8(e.Message));
        }
    }

    // The office and its display end alongside each other: both are told at
    // once, then each is waited for. The office is killed first: were its
    // display gone while it still ran, it would take the lost connection for a
    // crash of its own.
    void StopOfficeAndDisplayLocked()
    {
        if (m_running && m_group > 0)
            kill(-m_group, SIGKILL);
        m_xvfb.RequestStop();
        if (m_running)
            StopLocked();
        if (m_xvfb.Pid() > 0) {
            m_xvfb.Stop();
            unlink((m_profile + "/xvfb.pid").c_str());
        }
    }

    void StopLocked()
    {
        m_context.clear();
        m_desktop.clear();
        if (m_group > 0) {
            kill(-m_group, SIGKILL);
            if (m_leader > 0) {
                int status = 0;
                waitpid(m_leader, &status, 0);
            }
        }
        m_leader = -1;
        m_group = -1;
        m_running = false;
        RemoveLeftovers();
    }

    // What the office leaves when it does not end by itself: the socket of its
    // pipe (where the office's runtime puts it) and its temporary files.
    void RemoveLeftovers()
    {
        if (!m_pipe.empty())
            for (const char* folder : {"/tmp", "/var/tmp"})
                unlink(StrFormat("%s/OSL_PIPE_%d_%s", folder, static_cast<int>(getuid()), m_pipe).c_str());
        ClearTemporaryFolder();
    }

    // The office's temporary folder, inside the profile slot that only this
    // process uses.
    std::string TemporaryFolder() const { return m_profile + "/tmp"; }

    void ClearTemporaryFolder()
    {
        if (m_profile.empty())
            return;
        std::error_code ec;
        fs::remove_all(TemporaryFolder(), ec);
    }

    std::mutex m_mutex;
    bool m_running = false;
    std::vector<std::string> m_spawnedEnvironment;  // what the running office got of g_officeEnvironment
    uint64_t m_generation = 0;
    pid_t m_leader = -1;
    pid_t m_group = -1;
    int m_leaderStatus = -1;  // exit code of the office program once it has ended by itself
    int m_restarts = 0;
    int m_slotLock = -1;
    std::string m_profile;
    std::string m_profileUrl;
    std::string m_pipe;
    platform::x11::CXvfbServer m_xvfb;
    Reference<uno::XComponentContext> m_local;
    Reference<uno::XComponentContext> m_context;
    Reference<frame::XDesktop2> m_desktop;

    std::mutex m_watchMutex;
    std::condition_variable m_watchCv;
    std::list<Watch> m_watches;
    std::thread m_watchdog;
    std::unique_ptr<platform::x11::CDialogWatcher> m_dialogWatcher;
    std::string m_watchedDisplay;
    std::vector<std::unique_ptr<platform::x11::CDialogWatcher>> m_retiredWatchers;
};

} // namespace

Connection Connect()
{
    return CInstance::Get().Connect();
}

std::string InstanceDisplay()
{
    return CInstance::Get().Display();
}

void KillInstance(uint64_t generation, const char* reason)
{
    CInstance::Get().Kill(generation, reason);
}

namespace {

void RunGuarded(const char* what, int timeoutMs, bool dialogs, const std::function<void()>& call,
                std::vector<std::string>* notices)
{
    CInstance& instance = CInstance::Get();
    uint64_t generation = instance.Generation();
    auto handle = instance.AddWatch(timeoutMs, generation, dialogs);
    std::string failure;
    bool bridgeGone = false;
    try {
        call();
    } catch (const lang::DisposedException& e) {
        failure = ToUtf8(e.Message);
        bridgeGone = true;
    } catch (const uno::RuntimeException& e) {
        failure = ToUtf8(e.Message);
        if (failure.empty())
            failure = "runtime error";
    } catch (const uno::Exception& e) {
        failure = ToUtf8(e.Message);
        if (failure.empty())
            failure = "error";
    } catch (const COfficeError& e) {
        failure = e.what();
    }
    Watch watch = instance.RemoveWatch(handle);
    if (notices)
        notices->insert(notices->end(), watch.notes.begin(), watch.notes.end());
    if (watch.fired && !watch.reason.empty())
        throw COfficeError(StrFormat("%s: %s", what, watch.reason));
    if (watch.fired)
        throw COfficeError(StrFormat("%s timed out after %d ms", what, timeoutMs));
    if (bridgeGone) {
        // The connection is gone: the office crashed or was ended. Make sure
        // nothing of it is left, so that the next use starts afresh.
        instance.Kill(generation, "the connection was lost");
        throw COfficeError(StrFormat("%s: the office connection was lost (%s)", what, failure));
    }
    if (!failure.empty()) {
        if (!instance.IsRunning())
            instance.Kill(generation, "the office has ended");
        throw COfficeError(StrFormat("%s: %s", what, failure));
    }
}

} // namespace

void Guarded(const char* what, int timeoutMs, const std::function<void()>& call)
{
    RunGuarded(what, timeoutMs, false, call, nullptr);
}

void GuardedWithDialogs(const char* what, int timeoutMs, const std::function<void()>& call,
                        std::vector<std::string>& notices)
{
    RunGuarded(what, timeoutMs, true, call, &notices);
}

std::shared_ptr<void> WatchDialogs()
{
    CInstance& instance = CInstance::Get();
    auto handle = instance.AddWatch(-1, instance.Generation(), true);
    return std::shared_ptr<void>(nullptr, [handle](void*) {
        Watch watch = CInstance::Get().RemoveWatch(handle);
        (void)watch;
    });
}

} // namespace detail

void FitDisplayTo(int pictureWidth, int pictureHeight)
{
    {
        std::lock_guard<std::mutex> lock(detail::g_pictureMutex);
        detail::g_pictureWidth = std::max(detail::g_pictureWidth, pictureWidth);
        detail::g_pictureHeight = std::max(detail::g_pictureHeight, pictureHeight);
    }
    detail::CInstance::Get().FitDisplay();
}

void SetDisplayOpenGl(bool needed)
{
    {
        std::lock_guard<std::mutex> lock(detail::g_pictureMutex);
        detail::g_displayOpenGl = needed;
    }
    detail::CInstance::Get().FitDisplay();
}

void SetOfficeEnvironment(const std::vector<std::string>& entries)
{
    {
        std::lock_guard<std::mutex> lock(detail::g_pictureMutex);
        detail::g_officeEnvironment = entries;
    }
    detail::CInstance::Get().FitEnvironment();
}

bool DisplayHasOpenGl()
{
    return detail::CInstance::Get().DisplayOpenGl();
}

platform::x11::ScreenSize GetDisplaySize()
{
    return detail::CInstance::Get().DisplaySize();
}

void ShutdownOffice()
{
    detail::CInstance::Get().Shutdown();
}

void EndOffice(const std::string& reason)
{
    detail::CInstance::Get().Kill(0, reason.c_str());
}

bool IsOfficeRunning()
{
    return detail::CInstance::Get().IsRunning();
}

pid_t GetOfficeProcessId()
{
    return detail::CInstance::Get().OfficePid();
}

std::string GetOfficeProfileFolder()
{
    return detail::CInstance::Get().ProfileFolder();
}

std::string GetOfficeProfileUrl()
{
    return detail::CInstance::Get().ProfileUrl();
}

void SetCallTimeouts(const CallTimeouts& timeouts)
{
    std::lock_guard<std::mutex> lock(detail::g_timeoutMutex);
    detail::g_timeouts = timeouts;
}

CallTimeouts GetCallTimeouts()
{
    std::lock_guard<std::mutex> lock(detail::g_timeoutMutex);
    return detail::g_timeouts;
}

} // namespace office
