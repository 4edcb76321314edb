// The sound hook's C interface, loaded with dlopen by the engine: InitDll,
// Mute, EnableCapture and FreeDll (each returns non-zero on success),
// GetHookError with the reason of the last failure and GetHookNotes with what
// InitDll tidied up. Calls may come from different threads; they are served
// one at a time.
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "soundhook/HookSession.h"

namespace {

std::mutex g_lock;
std::unique_ptr<CHookSession> g_session;
std::string g_error;

template <typename Call>
int Guarded(Call call)
{
    std::lock_guard guard(g_lock);
    try {
        std::string error;
        if (call(error))
            return 1;
        g_error = error.empty() ? std::string("unknown failure") : error;
    } catch (const std::exception& e) {
        g_error = e.what();
    } catch (...) {
        g_error = "unknown failure";
    }
    return 0;
}

} // namespace

#define HOOK_EXPORT extern "C" __attribute__((visibility("default")))

HOOK_EXPORT int InitDll(const char* workFolder)
{
    return Guarded([&](std::string& error) {
        g_session.reset();
        if (!workFolder || !*workFolder) {
            error = "no work folder";
            return false;
        }
        auto session = std::make_unique<CHookSession>();
        if (!session->Init(workFolder, error))
            return false;
        g_session = std::move(session);
        return true;
    });
}

HOOK_EXPORT int Mute(int mute)
{
    return Guarded([&](std::string& error) {
        if (!g_session) {
            error = "the sound hook is not initialized";
            return false;
        }
        return g_session->Mute(mute != 0, error);
    });
}

HOOK_EXPORT int EnableCapture(int enable)
{
    return Guarded([&](std::string& error) {
        if (!g_session) {
            error = "the sound hook is not initialized";
            return false;
        }
        return g_session->EnableCapture(enable != 0, error);
    });
}

HOOK_EXPORT int FreeDll()
{
    return Guarded([&](std::string& error) {
        if (!g_session)
            return true;
        const bool ok = g_session->Free(error);
        g_session.reset();
        return ok;
    });
}

// What InitDll did besides its work (leftovers of ended conversions it
// removed), one line each; empty when nothing.
HOOK_EXPORT const char* GetHookNotes()
{
    std::lock_guard guard(g_lock);
    static std::string notes;
    notes.clear();
    if (g_session)
        for (const std::string& line : g_session->Notes())
            notes += line + "\n";
    return notes.c_str();
}

HOOK_EXPORT const char* GetHookError()
{
    std::lock_guard guard(g_lock);
    return g_error.c_str();
}
