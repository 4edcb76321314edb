// Burning of an authored image: drive choice, blank-disc prompt, erase loop,
// progress 10-90 % and the wait for the burn to complete.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "diagnostics/Log.h"
#include "dvd/DVDCreator.h"
#include "platform/MessagePump.h"
#include "platform/NoCase.h"

namespace {

// Any kind of writable DVD (or CD/BD) marks a burner.
constexpr uint32_t kWriterCapabilities = 0x3FCF8;

template <size_t N>
void SetField(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

} // namespace

void DVDCreator::OnFinalizeEvent(void* userData)
{
    auto* self = static_cast<DVDCreator*>(userData);
    if (!self || !self->IsValid())
        return;
    LogTrace("OnFinalizeEvent: 0x%08x", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(userData)));
    self->SetText("Finalizing...");
}

void DVDCreator::OnBurnDoneEvent(const char* text, void* userData)
{
    auto* self = static_cast<DVDCreator*>(userData);
    if (!self || !self->IsValid())
        return;
    LogTrace("OnBurnDoneEvent: %s, 0x%08x", text ? text : "", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(userData)));
    self->SetBurnDone();
    self->SetStep(100);
}

void DVDCreator::OnProcessEvent(float percent, int, int, int, int, int, int, void* userData)
{
    auto* self = static_cast<DVDCreator*>(userData);
    if (!self || !self->IsValid())
        return;
    if (self->IsAborted()) {
        self->m_burner.Abort();
        self->UnregisterBurnCallbacks();
    }
    if (self->IsProgressEnabled())
        self->SetStep(static_cast<uint32_t>(std::floor(percent * 0.8 + 10)));
}

int DVDCreator::OnEraseConfirm(const char* title, void* userData)
{
    auto* self = static_cast<DVDCreator*>(userData);
    if (!self || !self->IsValid())
        return 0;
    return self->m_questions->ConfirmErase(title ? title : "") ? 1 : 0;
}

void DVDCreator::UnregisterBurnCallbacks()
{
    m_burner.SetFinalizeEventCallback(nullptr, nullptr);
    m_burner.SetBurnDoneEventCallback(nullptr, nullptr);
    m_burner.SetProcessEventCallback(nullptr, nullptr);
}

void DVDCreator::SetBurnDone()
{
    std::lock_guard lock(m_eventLock);
    m_burnDone = true;
    m_eventSignal.notify_all();
}

bool DVDCreator::WaitBurnDone(int milliseconds)
{
    std::unique_lock lock(m_eventLock);
    return m_eventSignal.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_burnDone; });
}

void DVDCreator::ResetBurnDone()
{
    std::lock_guard lock(m_eventLock);
    m_burnDone = false;
}

HRESULT DVDCreator::BurnError(int code)
{
    char text[2048] = {};
    m_burner.GetText(code, text, sizeof text);
    LogTrace("Burning error: %s", text);
    return E_FAIL;
}

std::vector<std::string> DVDCreator::FindBurnDevices()
{
    std::vector<std::string> found;
    LogTrace("Finding burning devices...");
    char buffer[DISCBURNER_MAX_DEVICES * DISCBURNER_DEVICE_ENTRY] = {};
    int32_t count = 0;
    if (m_burner.GetDevices(buffer, &count, 1) != 0) {
        LogTrace("Error getting devices");
        return found;
    }
    if (count <= 0) {
        LogTrace("No burner devices found");
        return found;
    }
    count = std::min<int32_t>(count, DISCBURNER_MAX_DEVICES);
    for (int32_t i = 0; i < count; ++i) {
        const char* entry = buffer + static_cast<size_t>(i) * DISCBURNER_DEVICE_ENTRY;
        const std::string name(entry, strnlen(entry, DISCBURNER_DEVICE_ENTRY));
        if (name.empty())
            continue;
        if (m_burner.SetDevice(name[0]) != 0) {
            LogTrace("Could not set device");
            break;
        }
        uint32_t caps = 0;
        if (m_burner.GetDeviceCapabilities(&caps) != 0) {
            LogTrace("Could not get device caps");
            break;
        }
        LogTrace("Device %d: %s; Caps: 0x%x", i, name, caps);
        if (caps & kWriterCapabilities) {
            found.push_back(name);
            char vendor[DISCBURNER_INFO_TEXT] = {}, product[DISCBURNER_INFO_TEXT] = {},
                 revision[DISCBURNER_INFO_TEXT] = {};
            m_burner.GetDeviceInformation(vendor, product, revision);
            LogTrace("DeviceInformation: VID = %s; PID = %s; Rev = %s ", vendor, product, revision);
        }
    }
    return found;
}

HRESULT DVDCreator::BurnImage(const std::string& folder)
{
    LogTrace("Burning DVD Image...");
    SetText("Burning DVD disk...");

    m_burner.Initialize();
    SetSteps(100);
    m_burner.SetTmpPath(m_workFolder.c_str());
    m_burner.SetFinalizeEventCallback(&DVDCreator::OnFinalizeEvent, this);
    m_burner.SetBurnDoneEventCallback(&DVDCreator::OnBurnDoneEvent, this);
    m_burner.SetProcessEventCallback(&DVDCreator::OnProcessEvent, this);
    m_burner.SetEraseConfirm(&DVDCreator::OnEraseConfirm, this);
    m_burner.ClearAll();
    m_burner.DeleteProject();
    int code = m_burner.CreateProject(DISCBURNER_PROJECT_VIDEO_DVD);
    if (code != 0)
        return BurnError(code);

    DiscBurnerOptions options;
    std::memset(&options, 0, sizeof options);
    SetField(options.volumeLabel, "BS_NDEF");
    options.reserved128 = -1;
    options.reserved132 = 255;
    options.reserved133 = 255;
    SetField(options.text134, "BS_NDEF");
    options.joliet = 255;
    std::memset(options.reserved655, 255, sizeof options.reserved655);
    options.reserved660 = -1;
    options.reserved664 = 255;
    options.ejectAfterBurn = 255;
    options.finalize = -1;
    m_burner.GetOptions(&options);
    SetField(options.volumeLabel, "Video DVD");
    options.joliet = 1;
    options.ejectAfterBurn = 0;
    options.finalize = 1;
    m_burner.SetOptions(options);

    DiscBurnerDir dir;
    std::memset(&dir, 0, sizeof dir);
    std::string source = folder;
    while (source.size() > 1 && source.back() == '/')
        source.pop_back();
    SetField(dir.source, source);
    const size_t slash = source.rfind('/');
    const std::string last = slash == std::string::npos ? source : source.substr(slash + 1);
    const bool toRoot = platform::EqualsNoCase(last, "Video_Ts");
    SetField(dir.destination, toRoot ? "/" : "/VIDEO_TS/");
    SetField(dir.mask, "*.*");
    dir.attributes = 0x3F;
    dir.recursive = 0;
    dir.flags = toRoot ? 2 : 0;
    code = m_burner.AddDir(dir);
    if (code != 0)
        return BurnError(code);

    const std::vector<std::string> drives = FindBurnDevices();
    std::string drive;
    if (drives.empty()) {
        LogTrace("No burning device found.");
        m_questions->ShowMessage("No DVD Burner found.");
        return E_FAIL;
    }
    if (drives.size() > 1) {
        const int chosen =
            m_questions->ChooseDrive("Burning DVD", "Please choose which burning device to use:", drives);
        if (chosen < 0 || static_cast<size_t>(chosen) >= drives.size())
            return E_ABORT;
        drive = drives[static_cast<size_t>(chosen)];
    } else {
        drive = drives.front();
    }

    LogTrace("Using drive '%s'", drive);
    code = m_burner.SetDevice(drive[0]);
    if (code != 0)
        return BurnError(code);
    m_deviceName = drive;
    code = m_burner.Prepare();
    if (code != 0)
        return BurnError(code);
    SetStep(10);

    code = m_burner.Burn();
    for (;;) {
        if (code == DISCBURNER_NO_DISC) {
            m_burner.EjectDevice();
            if (!m_questions->InsertBlankDisc("Message", "Please insert a blank DVD and click OK.")) {
                LogTrace("Burning cancelled by user");
                return E_ABORT;
            }
            uint8_t ready = 0;
            for (int attempt = 0; attempt <= 20; ++attempt) {
                if (attempt > 0)
                    m_sleep(500);
                ready = 0;
                m_burner.IsDeviceReady(&ready);
                if (ready)
                    break;
            }
            code = m_burner.Burn();
        } else if (code == DISCBURNER_MUST_ERASE) {
            const int erased = m_burner.EraseDialog("Erase DVD Disk");
            if (erased != 0) {
                code = erased;
                break;
            }
            code = m_burner.Burn();
        } else {
            break;
        }
    }

    if (IsAborted()) {
        LogTrace("Burning cancelled by user");
        if (code == 0)
            m_burner.Abort();
        UnregisterBurnCallbacks();
        return E_ABORT;
    }
    if (code != 0)
        return BurnError(code);

    while (!WaitBurnDone(40)) {
        if (IsAborted())
            break;
        PumpMessages();
    }
    ResetBurnDone();

    if (IsAborted()) {
        m_burner.Abort();
        UnregisterBurnCallbacks();
        return E_ABORT;
    }
    // A burn that ended without writing the disc is no success.
    code = m_burner.GetBurnResult();
    if (code != 0)
        return BurnError(code);
    return S_OK;
}
