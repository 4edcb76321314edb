#pragma once
// The sound-hook library as the capturing conversions use it: loads it with the
// work folder it records into, and calls its exports ("InitDll", "Mute",
// "EnableCapture", "FreeDll") with the log lines and results the engine relies
// on. Every call into the library is guarded: nothing it throws escapes.
//
// The library records what the office plays into "<tick>.wav" files (tick = the
// 32-bit millisecond tick of platform/Ticks at which the recording starts) in
// the work folder. Its exports return non-zero on success; a zero result counts
// like an exception of the library, and the library's own reason (its optional
// "GetHookError" export) is logged after the line.
#include <memory>
#include <string>

#include "platform/HResult.h"

// How the library is opened and its exports found. The real one uses dlopen and
// dlsym; tests pass a scripted one.
class CAbstractLibraryLoader {
public:
    virtual ~CAbstractLibraryLoader() = default;
    // False when the library cannot be loaded.
    virtual bool Load(const std::string& path) = 0;
    // The export of that name; nullptr when the library has none.
    virtual void* GetProc(const char* name) = 0;
    virtual void Unload() = 0;
    // Why the last Load failed; empty when the loader cannot tell.
    virtual std::string LastError() const { return {}; }
};

// dlopen/dlsym/dlclose.
std::unique_ptr<CAbstractLibraryLoader> CreateDlLibraryLoader();

// File name of the sound-hook library.
constexpr const char* kSoundHookLibraryName = "libquenfar.so";

// Where the library is: beside the running executable first (build tree), then
// the installed library folder. The name alone (left to the loader's search)
// when neither has it.
std::string FindSoundHookLibrary();

// Signatures of the exports (C calling convention).
using SoundHookInitProc = int (*)(const char* workFolder);
using SoundHookFlagProc = int (*)(int flag);
using SoundHookFreeProc = int (*)();
// Optional export "GetHookError": what went wrong in the last failed call.
using SoundHookErrorProc = const char* (*)();
// Optional export "GetHookNotes": what "InitDll" tidied up, one line each.
using SoundHookNotesProc = const char* (*)();

class CSoundHook {
public:
    // loader: nullptr = CreateDlLibraryLoader(). libraryPath: empty =
    // FindSoundHookLibrary(). workFolderBase: the base handed to
    // CreateWorkFolder; empty = the default work folder.
    explicit CSoundHook(std::unique_ptr<CAbstractLibraryLoader> loader = nullptr, std::string libraryPath = {},
                        std::string workFolderBase = {});
    CSoundHook(const CSoundHook&) = delete;
    CSoundHook& operator=(const CSoundHook&) = delete;
    // Frees the library when it is still loaded.
    ~CSoundHook();

    // When not loaded: logs "Initializing sound...", loads the library, finds
    // "InitDll", takes the work folder, deletes its "*.wav" files and calls
    // "InitDll" with it. 1 when loaded (also when it already was), 0 on failure
    // (logged; the library is then not loaded).
    int LoadSoundHook();
    bool IsLoaded() const { return m_loaded; }
    // The folder the library records into (ends with '/'); empty before loading.
    const std::string& GetWorkFolder() const { return m_workFolder; }

    // S_OK; E_INVALIDARG when not loaded ("\tDLL not hooked"); E_FAIL when the
    // export is missing; E_UNEXPECTED when the library fails.
    HRESULT Mute(bool mute);
    HRESULT EnableCapture(bool enable);
    // Completes the recordings and unloads the library: S_OK (also when not
    // loaded). E_FAIL (export missing) and E_UNEXPECTED (library failed) leave
    // it loaded.
    HRESULT FreeDll();

    // Why the last call that failed did so (the library's own account when it
    // gives one), for the user; empty while nothing failed.
    const std::string& GetLastError() const { return m_lastError; }

private:
    // Notes the reason of a failure: the library's own account when it gives
    // one, otherwise fallback. Logs the library's account.
    void NoteHookError(const std::string& fallback);

    std::unique_ptr<CAbstractLibraryLoader> m_loader;
    std::string m_libraryPath;
    std::string m_workFolderBase;
    std::string m_workFolder;
    bool m_loaded = false;
    std::string m_lastError;
};
