#include "engine/SoundHook.h"

#include <dlfcn.h>
#include <unistd.h>

#include <utility>

#include "diagnostics/Log.h"
#include "platform/Process.h"
#include "platform/WorkFolder.h"

namespace {

class CDlLibraryLoader : public CAbstractLibraryLoader {
public:
    ~CDlLibraryLoader() override { Unload(); }

    bool Load(const std::string& path) override
    {
        Unload();
        m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        m_error.clear();
        if (!m_handle) {
            const char* reason = ::dlerror();
            m_error = reason ? reason : "";
            LogTrace("\t%s", m_error);
        }
        return m_handle != nullptr;
    }
    std::string LastError() const override { return m_error; }

    void* GetProc(const char* name) override { return m_handle ? ::dlsym(m_handle, name) : nullptr; }

    void Unload() override
    {
        if (m_handle)
            ::dlclose(m_handle);
        m_handle = nullptr;
    }

private:
    void* m_handle = nullptr;
    std::string m_error;
};

bool IsFile(const std::string& path)
{
    return ::access(path.c_str(), R_OK) == 0;
}

} // namespace

std::unique_ptr<CAbstractLibraryLoader> CreateDlLibraryLoader()
{
    return std::make_unique<CDlLibraryLoader>();
}

std::string FindSoundHookLibrary()
{
    const std::string own = platform::GetExecutableFolder();
    if (!own.empty()) {
        for (const std::string& candidate : {own + kSoundHookLibraryName, own + "../lib/korvane/" + kSoundHookLibraryName})
            if (IsFile(candidate))
                return candidate;
    }
    return kSoundHookLibraryName;
}

CSoundHook::CSoundHook(std::unique_ptr<CAbstractLibraryLoader> loader, std::string libraryPath,
                       std::string workFolderBase)
    : m_loader(loader ? std::move(loader) : CreateDlLibraryLoader()),
      m_libraryPath(libraryPath.empty() ? FindSoundHookLibrary() : std::move(libraryPath)),
      m_workFolderBase(std::move(workFolderBase))
{
}

CSoundHook::~CSoundHook()
{
    if (m_loaded)
        FreeDll();
}

namespace {

// The library's own account of its last failure (logged), or empty.
std::string LogHookError(CAbstractLibraryLoader& loader)
{
    try {
        if (auto proc = reinterpret_cast<SoundHookErrorProc>(loader.GetProc("GetHookError")))
            if (const char* text = proc(); text && *text) {
                LogTrace("\t%s", text);
                return text;
            }
    } catch (...) {
    }
    return {};
}

} // namespace

void CSoundHook::NoteHookError(const std::string& fallback)
{
    const std::string own = LogHookError(*m_loader);
    m_lastError = own.empty() ? fallback : own;
}

int CSoundHook::LoadSoundHook()
{
    if (m_loaded)
        return 1;
    LogTrace("Initializing sound...");
    if (!m_loader->Load(m_libraryPath)) {
        LogTrace("\tError loading quenfar.dll");
        const std::string reason = m_loader->LastError();
        m_lastError = "the sound hook " + m_libraryPath + " could not be loaded" + (reason.empty() ? "" : ": " + reason);
        return 0;
    }
    auto init = reinterpret_cast<SoundHookInitProc>(m_loader->GetProc("InitDll"));
    if (!init) {
        LogTrace("\tCould not get proc address");
        m_lastError = "the sound hook " + m_libraryPath + " has no InitDll";
        m_loader->Unload();
        return 0;
    }
    std::string folder;
    if (!CreateWorkFolder(folder, m_workFolderBase)) {
        LogTrace("\tCould not create the work folder '%s'", folder);
        m_lastError = "the work folder " + folder + " could not be made";
        m_loader->Unload();
        return 0;
    }
    ClearFolder(folder, "*.wav");
    bool ok = false;
    try {
        ok = init(folder.c_str()) != 0;
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        LogTrace("Error initializing quenfar.dll");
        NoteHookError("the sound hook could not start");
        m_loader->Unload();
        return 0;
    }
    try {
        if (auto notes = reinterpret_cast<SoundHookNotesProc>(m_loader->GetProc("GetHookNotes")))
            if (const char* text = notes(); text && *text) {
                const std::string all = text;
                for (size_t at = 0; at < all.size();) {
                    const size_t end = all.find('\n', at);
                    const std::string line = all.substr(at, (end == std::string::npos ? all.size() : end) - at);
                    if (!line.empty())
                        LogTrace("\tSound hook: %s", line);
                    at = end == std::string::npos ? all.size() : end + 1;
                }
            }
    } catch (...) {
    }
    m_workFolder = folder;
    m_loaded = true;
    return 1;
}

namespace {

HRESULT CallFlag(CAbstractLibraryLoader& loader, bool loaded, const char* name, int flag, const char* missingLine,
                 const char* failureLine, std::string& lastError)
{
    if (!loaded) {
        LogTrace("\tDLL not hooked");
        lastError = "the sound hook is not loaded";
        return E_INVALIDARG;
    }
    auto proc = reinterpret_cast<SoundHookFlagProc>(loader.GetProc(name));
    if (!proc) {
        LogTrace(missingLine);
        lastError = std::string("the sound hook has no ") + name;
        return E_FAIL;
    }
    bool ok = false;
    try {
        ok = proc(flag) != 0;
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        LogTrace(failureLine);
        const std::string own = LogHookError(loader);
        lastError = own.empty() ? std::string("the sound hook's ") + name + " failed" : own;
        return E_UNEXPECTED;
    }
    return S_OK;
}

} // namespace

HRESULT CSoundHook::Mute(bool mute)
{
    return CallFlag(*m_loader, m_loaded, "Mute", mute ? 1 : 0, "\tCould not get Mute proc address",
                    "Exception while calling Mute Proc", m_lastError);
}

HRESULT CSoundHook::EnableCapture(bool enable)
{
    return CallFlag(*m_loader, m_loaded, "EnableCapture", enable ? 1 : 0,
                    "\tCould not get EnableCapture proc address", "Error while calling Enable Capture Proc",
                    m_lastError);
}

HRESULT CSoundHook::FreeDll()
{
    if (!m_loaded)
        return S_OK;
    auto proc = reinterpret_cast<SoundHookFreeProc>(m_loader->GetProc("FreeDll"));
    if (!proc) {
        LogTrace("\tCould not get FreeDll proc address");
        m_lastError = "the sound hook has no FreeDll";
        return E_FAIL;
    }
    bool ok = false;
    try {
        ok = proc() != 0;
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        LogTrace("Exception while calling FreeDll Mute Proc");
        NoteHookError("the sound hook's FreeDll failed");
        return E_UNEXPECTED;
    }
    m_loader->Unload();
    m_loaded = false;
    return S_OK;
}
