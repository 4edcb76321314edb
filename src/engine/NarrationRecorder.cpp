// The narration recording of the manual conversion: see NarrationRecorder.h.
#include "engine/NarrationRecorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/Log.h"
#include "platform/StrFormat.h"

namespace {

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

NarrationRecorder::~NarrationRecorder()
{
    // A recording nobody saved is of no use to anyone.
    if (device) {
        std::string error;
        device->Stop(0, error);
        ::unlink(path.c_str());
    }
}

std::string MakeNarrationPath(const std::string& workFolder, uint32_t seed)
{
    for (uint32_t n = seed;; ++n) {
        std::string path = StrFormat("%s%u.nar", workFolder, n);
        if (!Exists(path))
            return path;
    }
}

HRESULT StartNarration(NarrationRecorder& recorder, const platform::SoundRecordingOpener& opener,
                       const std::string& path)
{
    if (recorder.IsRecording())
        StopNarration(recorder, 0);
    if (!opener) {
        LogTrace("\tNo sound input for the narration");
        return E_FAIL;
    }
    std::string error;
    std::unique_ptr<platform::CAbstractSoundRecording> device;
    try {
        device = opener(path, error);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "not a standard exception";
    }
    if (!device) {
        LogTrace("\tCould not record the narration: %s", error);
        ::unlink(path.c_str());
        return E_FAIL;
    }
    recorder.device = std::move(device);
    recorder.path = path;
    LogTrace("\tRecording narration into %s", path);
    return S_OK;
}

std::string StopNarration(NarrationRecorder& recorder, uint32_t firstSampleTick)
{
    if (!recorder.IsRecording())
        return {};
    std::string error;
    const bool saved = recorder.device->Stop(firstSampleTick, error);
    recorder.device.reset();
    std::string path;
    path.swap(recorder.path);
    if (!saved) {
        LogTrace("\tCould not save the narration %s: %s", path, error);
        ::unlink(path.c_str());
        return {};
    }
    return Exists(path) ? path : std::string();
}
