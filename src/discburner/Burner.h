#pragma once
// The burner behind the C table: one project (a folder and its options), the
// drives and image files it can write to, and one burn at a time on a thread of
// its own that runs xorriso and reports through the three event callbacks.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discburner/DiscBurner.h"
#include "discburner/DriveScan.h"

namespace discburner {

class CBurner {
public:
    ~CBurner();

    int Initialize();
    int SetTmpPath(const char* folder);
    int SetFinalizeEventCallback(DiscBurnerFinalizeCallback callback, void* userData);
    int SetBurnDoneEventCallback(DiscBurnerBurnDoneCallback callback, void* userData);
    int SetProcessEventCallback(DiscBurnerProcessCallback callback, void* userData);
    int ClearAll();
    int DeleteProject();
    int CreateProject(int type);
    int GetOptions(DiscBurnerOptions* options);
    int SetOptions(const DiscBurnerOptions& options);
    int AddDir(const DiscBurnerDir& dir);
    int GetDevices(char* buffer, int32_t* count, int writersOnly);
    int SetDevice(char letter);
    int GetDeviceCapabilities(uint32_t* capabilities);
    int GetDeviceInformation(char* vendor, char* product, char* revision);
    int Prepare();
    int Burn();
    int EjectDevice();
    int IsDeviceReady(uint8_t* ready);
    int EraseDialog(const char* title);
    int GetText(int code, char* buffer, int32_t size);
    int Abort();
    int AddImageDevice(const char* path);
    int SetEraseConfirm(DiscBurnerEraseConfirm confirm, void* userData);
    int GetBurnResult();

private:
    struct Device {
        std::string name;  // "/dev/sr0" or "stdio:/path/file.iso"
        bool image = false;
        DriveInfo info;
    };

    void ScanDevices();
    const Device* Selected() const;
    void JoinBurnThread();
    void BurnThread(Device device, std::string source, std::string label, bool joliet, bool close, bool eject);
    int ToolFailed(const std::string& detail);

    std::mutex m_lock;
    // Guards the callbacks and is held while one runs, so that a caller that
    // unregisters them knows none is running or will run afterwards. Recursive:
    // a callback may unregister them itself.
    std::recursive_mutex m_callbackLock;
    bool m_initialized = false;
    std::string m_tmpPath;
    DiscBurnerFinalizeCallback m_finalize = nullptr;
    void* m_finalizeData = nullptr;
    DiscBurnerBurnDoneCallback m_burnDone = nullptr;
    void* m_burnDoneData = nullptr;
    DiscBurnerProcessCallback m_process = nullptr;
    void* m_processData = nullptr;
    DiscBurnerEraseConfirm m_eraseConfirm = nullptr;
    void* m_eraseConfirmData = nullptr;

    bool m_project = false;
    DiscBurnerOptions m_options{};
    std::vector<DiscBurnerDir> m_dirs;
    std::vector<std::string> m_imageFiles;
    std::vector<Device> m_devices;
    int m_selected = -1;
    bool m_prepared = false;

    std::thread m_burnThread;
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_burning{false};
    std::string m_lastDetail;
    std::atomic<int> m_burnResult{DISCBURNER_OK};
};

} // namespace discburner
