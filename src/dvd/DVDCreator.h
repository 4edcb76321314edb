#pragma once
// The DVD step's worker: authors a DVD-Video image from the converted MPEG-2
// files (with a menu when there are several) through the image builder, and
// burns it to a disc through the disc burner. Used on the conversion run's
// thread; the builder's and burner's callbacks may come from other threads.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "discburner/DiscBurner.h"
#include "dvd/DvdImageBuilderApi.h"
#include "dvd/DvdQuestions.h"
#include "progress/ProgressHandler.h"
#include "platform/HResult.h"

// What DVDCreator works with; every member left empty means the real thing.
struct DvdCreatorServices {
    const DvdImageBuilderApi* imageBuilder = nullptr;
    const DiscBurnerApi* burner = nullptr;
    // Null: nobody is asked (every question gets its cancelling answer).
    CDvdQuestions* questions = nullptr;
    // Bytes available to the user on the volume of a folder; empty when unknown.
    std::function<std::optional<uint64_t>(const std::string& folder)> freeSpace;
    // Waits between the drive-ready queries.
    std::function<void(int milliseconds)> sleep;
};

// Bytes available to the user on the volume of folder (statvfs).
std::optional<uint64_t> GetFreeDiskSpace(const std::string& folder);

class DVDCreator : public CProgressImpl {
public:
    explicit DVDCreator(CProgressHandler* progress, DvdCreatorServices services = {});
    ~DVDCreator();
    DVDCreator(const DVDCreator&) = delete;
    DVDCreator& operator=(const DVDCreator&) = delete;

    // 0, or E_INVALIDARG for a frame size other than 720 x 480 / 720 x 576.
    HRESULT SetVideoFormat(int32_t width, int32_t height, double frameRate, const std::string& workFolder);

    // Authors "DVD/VIDEO_TS" below outputFolder. 0 authored; 1 nothing authored
    // (no files, or given up for lack of space); E_INVALIDARG, E_FAIL, E_ABORT or
    // E_UNEXPECTED on failure. The files are deleted only after success and
    // only when deleteSources is set.
    HRESULT BuildImage(const std::vector<std::string>& files, const std::string& outputFolder, int menuResource,
                       bool deleteSources);

    // Writes the menu video "menu.mpg" into the work folder and the menu
    // description to iniPath. True when both are complete.
    bool BuildMenu(const std::vector<std::string>& files, int menuResource, const std::string& iniPath);

    // Burns folder (the image's VIDEO_TS folder) to a blank disc: 0 written,
    // E_ABORT cancelled, E_FAIL on any failure.
    HRESULT BurnImage(const std::string& folder);

    // Names of the drives that can write DVDs (logged as they are found).
    std::vector<std::string> FindBurnDevices();

    const std::string& GetDeviceName() const { return m_deviceName; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    double GetFrameRate() const { return m_frameRate; }
    const std::string& GetWorkFolder() const { return m_workFolder; }

    // The burner's callbacks (public for the C function pointers).
    static int OnBuildProgress(void* userData, float percent, int step, int lastStep);
    static void OnFinalizeEvent(void* userData);
    static void OnBurnDoneEvent(const char* text, void* userData);
    static void OnProcessEvent(float percent, int, int, int, int, int, int, void* userData);
    static int OnEraseConfirm(const char* title, void* userData);

private:
    bool IsValid() const { return m_magic == kMagic; }
    HRESULT BuildImageOnce(const std::vector<std::string>& files, const std::string& outputFolder, int menuResource,
                           bool deleteSources, bool& retry);
    HRESULT BurnError(int code);
    void UnregisterBurnCallbacks();
    void SetBurnDone();
    bool WaitBurnDone(int milliseconds);
    void ResetBurnDone();

    static constexpr uint32_t kMagic = 0x44564443; // "DVDC"
    uint32_t m_magic = kMagic;
    const DvdImageBuilderApi& m_imager;
    const DiscBurnerApi& m_burner;
    CDvdQuestions* m_questions;
    CDvdNoQuestions m_noQuestions;
    std::function<std::optional<uint64_t>(const std::string&)> m_freeSpace;
    std::function<void(int)> m_sleep;

    std::atomic<DVDImageBuildHandle> m_builder{nullptr};
    int32_t m_width = 720;
    int32_t m_height = 480;
    double m_frameRate = 29.97;
    std::string m_workFolder;
    std::string m_deviceName;

    // The burn-done event (manual reset, initially not signalled).
    std::mutex m_eventLock;
    std::condition_variable m_eventSignal;
    bool m_burnDone = false;
};
