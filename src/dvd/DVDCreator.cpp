// DVD image authoring: free-space check, the menu and the image builder calls.
#include "dvd/DVDCreator.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <thread>

#include "diagnostics/Log.h"
#include "dvd/MenuLayout.h"
#include "dvd/MenuPicture.h"
#include "dvd/PngResources.h"
#include "media/FFReader.h"
#include "media/FFWriter.h"
#include "platform/IniFile.h"

namespace {

uint64_t FileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
}

std::string WithSeparator(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// Releases a builder exactly once, on every path.
struct BuilderRelease {
    const DvdImageBuilderApi* api;
    void operator()(DVDImageBuilder* handle) const { api->DVDImageBuild_Destory(handle); }
};

} // namespace

std::optional<uint64_t> GetFreeDiskSpace(const std::string& folder)
{
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
}

DVDCreator::DVDCreator(CProgressHandler* progress, DvdCreatorServices services)
    : CProgressImpl(progress, true)
    , m_imager(services.imageBuilder ? *services.imageBuilder : GetDvdImageBuilderApi())
    , m_burner(services.burner ? *services.burner : *DiscBurner_GetApi())
    , m_questions(services.questions)
    , m_freeSpace(services.freeSpace ? std::move(services.freeSpace) : GetFreeDiskSpace)
    , m_sleep(services.sleep ? std::move(services.sleep)
                             : [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); })
{
    if (!m_questions)
        m_questions = &m_noQuestions;
}

DVDCreator::~DVDCreator()
{
    m_magic = 0;
}

HRESULT DVDCreator::SetVideoFormat(int32_t width, int32_t height, double frameRate, const std::string& workFolder)
{
    LogTrace("Initializing DVD Creator...");
    m_workFolder = WithSeparator(workFolder);
    if (width != 720) {
        LogTrace("\tInvalid width: %d", width);
        return E_INVALIDARG;
    }
    if (height != 480 && height != 576) {
        LogTrace("\tInvalid height: %d", height);
        return E_INVALIDARG;
    }
    m_width = width;
    m_height = height;
    m_frameRate = frameRate;
    return S_OK;
}

int DVDCreator::OnBuildProgress(void* userData, float percent, int step, int lastStep)
{
    auto* self = static_cast<DVDCreator*>(userData);
    if (!self || !self->IsValid())
        return 0;
    if (self->IsAborted()) {
        DVDImageBuildHandle handle = self->m_builder.load();
        return handle ? self->m_imager.DVDImageBuild_StopBuildDVD(handle) : 0;
    }
    const unsigned k = step < 0 ? 0u : static_cast<unsigned>(step);
    const unsigned n = lastStep < 0 ? 0u : static_cast<unsigned>(lastStep);
    const unsigned p = percent <= 0 ? 0u : static_cast<unsigned>(percent);
    self->SetStep((k * 100u + p) / (n + 1u));
    return 0;
}

HRESULT DVDCreator::BuildImage(const std::vector<std::string>& files, const std::string& outputFolder,
                               int menuResource, bool deleteSources)
{
    for (;;) {
        bool retry = false;
        const HRESULT hr = BuildImageOnce(files, outputFolder, menuResource, deleteSources, retry);
        if (!retry)
            return hr;
    }
}

HRESULT DVDCreator::BuildImageOnce(const std::vector<std::string>& files, const std::string& outputFolder,
                                   int menuResource, bool deleteSources, bool& retry)
{
    std::unique_ptr<DVDImageBuilder, BuilderRelease> builder(nullptr, BuilderRelease{&m_imager});
    struct HandleReset {
        std::atomic<DVDImageBuildHandle>& handle;
        ~HandleReset() { handle.store(nullptr); }
    } handleReset{m_builder};

    try {
        LogTrace("Creating DVD Image...");
        SetText("Creating DVD Image...");
        if (files.empty()) {
            LogTrace("No files selected");
            return S_FALSE;
        }

        // Space for the image and its scratch files: half as much again as the titles.
        uint64_t total = 0;
        for (const std::string& file : files)
            total += FileSize(file);
        const auto needed = static_cast<uint64_t>(static_cast<double>(total) * 1.5);
        uint64_t free = 0;
        if (const auto known = m_freeSpace(outputFolder))
            free = *known;
        else
            LogTrace("Could not get free space");
        if (needed > free) {
            LogTrace("Not enough free space to create DVD image.");
            const std::string text = StrFormat(
                "Not enough hard disk space to create DVD image. %I64dMB needed and you have only %I64dMB of free space",
                static_cast<int64_t>(needed >> 20), static_cast<int64_t>(free >> 20));
            if (m_questions->RetryLowSpace(text)) {
                retry = true;
                return S_FALSE;
            }
            return S_FALSE;
        }

        builder.reset(m_imager.DVDImageBuild_Create());
        if (!builder) {
            LogTrace("\tCould not create the DVD image builder");
            return E_FAIL;
        }
        m_builder.store(builder.get());
        SetSteps(100);
        SetText("Authoring in progress...");

        if (files.size() == 1) {
            if (!m_imager.DVDImageBuild_SetMenuMPEGFilename(builder.get(), files.front().c_str())) {
                LogTrace("Could not set menu file");
                return E_FAIL;
            }
        } else {
            if (menuResource == 0) {
                LogTrace("More than one output video and no menu resource specified");
                return E_INVALIDARG;
            }
            const std::string ini = m_workFolder + "foxdvdmenu.ini";
            if (!BuildMenu(files, menuResource, ini)) {
                LogTrace("Can't build menu!");
                return E_FAIL;
            }
            if (!m_imager.DVDImageBuild_LoadINI(builder.get(), ini.c_str())) {
                LogTrace("Failed to load INI %s", ini);
                return E_FAIL;
            }
        }

        // An earlier image in the folder stays until the new one is complete:
        // the builder authors beside it and replaces it only then, so a
        // cancel or a failure leaves it as it was.
        const std::string output = WithSeparator(outputFolder);
        if (!m_imager.DVDImageBuild_SetOutputFolder(builder.get(), output.c_str())) {
            LogTrace("Could not set the output folder");
            return E_FAIL;
        }
        if (!m_imager.DVDImageBuild_SetProgressCallback(builder.get(), &DVDCreator::OnBuildProgress, this)) {
            LogTrace("Could not set the progress callback");
            return E_FAIL;
        }
        if (!m_imager.DVDImageBuild_CreateMenuImages(builder.get())) {
            LogTrace("Error: Could not create DVD menu");
            return E_FAIL;
        }
        if (!m_imager.DVDImageBuild_BuildDVD(builder.get())) {
            LogTrace("Error building DVD Image");
            return E_FAIL;
        }
        if (IsAborted())
            return E_ABORT;

        builder.reset();
        if (deleteSources) {
            for (const std::string& file : files)
                std::remove(file.c_str());
        }
        return S_OK;
    } catch (...) {
        LogTrace("Authoring Exception !!!");
        return E_UNEXPECTED;
    }
}

bool DVDCreator::BuildMenu(const std::vector<std::string>& files, int menuResource, const std::string& iniPath)
{
    LogTrace("Creating DVD Menu");
    const int count = static_cast<int>(files.size());
    int32_t tw = 0, th = 0;
    GetThumbnailSize(m_width, tw, th);
    if (menuResource == 0)
        return false;
    std::remove(iniPath.c_str());
    if (count > kMaxMenuTitles) {
        LogTrace("Too many video files: %d. Maximum allowed: %d", count, kMaxMenuTitles);
        return false;
    }

    // The background picture goes through the media reader like any picture file.
    std::vector<uint8_t> png;
    const std::string pngPath = m_workFolder + "menu-background.png";
    bool loaded = LoadPngResource(menuResource, png);
    if (loaded) {
        std::ofstream out(pngPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        loaded = static_cast<bool>(out.flush());
    }
    CFFReader background;
    if (loaded)
        loaded = SUCCEEDED(background.Open(pngPath)) && background.HasVideo();
    if (!loaded) {
        LogTrace("Failed to load background PNG");
        std::remove(pngPath.c_str());
        return false;
    }

    AVFileParams params;
    params.format = "mpg";
    params.videoCodec = 2;
    params.frameRate = m_frameRate;
    params.width = m_width;
    params.height = m_height;
    params.videoBitRate = 9000000;
    params.sourcePixelFormat = 3;
    params.audioCodec = 86016;
    const std::string menuPath = m_workFolder + "menu.mpg";
    CFFWriter writer;
    if (!writer.Create(params, background.GetDescription().width, background.GetDescription().height, menuPath, true,
                       true)) {
        LogTrace("Failed to create background DVD menu video %s", menuPath);
        std::remove(pngPath.c_str());
        return false;
    }

    // The background in the encoder's own picture format and size.
    CFFImage composed;
    {
        background.Close();
        AVFileParams wanted = params;
        wanted.sourcePixelFormat = writer.GetPixelFormat();
        wanted.audioCodec = 0;
        CFFImagePtr picture;
        if (SUCCEEDED(background.Open(pngPath, &wanted)))
            picture = background.ReadVideoFrame(false);
        if (!picture || picture->IsEmpty()) {
            LogTrace("Failed to load background PNG");
            background.Close();
            writer.Close();
            std::remove(pngPath.c_str());
            return false;
        }
        composed = *picture;
        background.Close();
        std::remove(pngPath.c_str());
    }

    platform::WriteProfileString("Infos", "Selections", StrFormat("%d", count), iniPath);
    platform::WriteProfileString("Infos", "menu", menuPath, iniPath);

    const std::vector<MenuThumbnail> layout = LayoutMenu(count, m_width, m_height);
    for (int i = 0; i < count; ++i) {
        const MenuThumbnail& t = layout[static_cast<size_t>(i)];
        const std::string section = StrFormat("%d", i);
        platform::WriteProfileString(section, "TopLeft", StrFormat("%d,%d", t.x, t.y), iniPath);
        platform::WriteProfileString(section, "RightBottom", StrFormat("%d,%d", t.x + tw, t.y + th), iniPath);
        platform::WriteProfileString(section, "Width", StrFormat("%d", tw), iniPath);
        platform::WriteProfileString(section, "Height", StrFormat("%d", th), iniPath);
        platform::WriteProfileString(section, "file", files[static_cast<size_t>(i)], iniPath);
        platform::WriteProfileString(section, "LineWidth", "2", iniPath);

        // A title from which no picture can be read gets no thumbnail.
        CFFReader reader;
        AVFileParams wanted = params;
        wanted.width = tw;
        wanted.height = th;
        wanted.sourcePixelFormat = writer.GetPixelFormat();
        wanted.audioCodec = 0;
        if (SUCCEEDED(reader.Open(files[static_cast<size_t>(i)], &wanted))) {
            CFFImagePtr first = reader.ReadVideoFrame(false);
            if (first && !first->IsEmpty())
                PasteImage(composed, *first, t.x, t.y);
            reader.Close();
        }
    }

    const auto frames = static_cast<int32_t>(m_frameRate * 15000 / 1000);
    const bool written = writer.WriteImage(composed, frames);
    writer.Close();
    if (!written) {
        LogTrace("Failed to create background DVD menu video %s", menuPath);
        return false;
    }
    return true;
}
