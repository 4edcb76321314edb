#pragma once
// One deck captured (320x240, 25 fps, MP4) by the real office whose opened
// presentation a test wraps (tests/engine/OfficeWrappers.h): the whole run,
// from the run builder to the end of the conversion, and what it ended with.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VelmoraLib/include/PPTInfo.h"
#include "engine/DefaultServices.h"
#include "engine/OfficeWrappers.h"
#include "engine/RunBuilder.h"
#include "engine/RunTestSupport.h"
#include "engine/TotalConversion.h"
#include "formats/VideoFormat.h"
#include "office/Office.h"

namespace officewrap {

struct CaptureEnd {
    bool started = false;      // the run was started
    bool ended = false;        // its end was reported within the wait
    HRESULT result = E_UNEXPECTED;
    std::vector<std::string> warnings;  // what the user was told
};

// Converts deck (slides long) by capture into outFolder/<name>.mp4 on the real
// office, each presentation it opens wrapped by wrap.
inline CaptureEnd CaptureOnWrappedOffice(const std::string& deck, const std::string& name, int slides,
                                         const std::filesystem::path& root, WrappingApplication::Wrap wrap)
{
    using namespace std::chrono_literals;
    std::filesystem::create_directories(root / "out");

    CVideoSettings catalogue;
    catalogue.BuildCatalogue();
    std::unique_ptr<CBaseVideoFormat> format = catalogue.FindFormat(FORMAT_MP4)->Clone();
    format->VideoWidth = 320;
    format->VideoHeight = 240;
    format->FrameRate = 25;

    CPPTInfoArray list;
    auto info = std::make_unique<CPPTInfo>();
    info->Path = deck;
    info->Name = name;
    info->SlideCount = slides;
    info->Settings.TimingMode = 0;
    info->Settings.DisableAnimation = 0;
    info->Settings.OverwriteOutputFile = 1;
    info->Settings.MusicFiles.clear();
    list.Add(std::move(info));

    runtest::RecordingProgress progress;
    runtest::RecordingTaskHandler tasks;
    RunRequest request;
    request.services = DefaultConversionServices();
    request.services.officeFactory = [wrap](std::string& error) -> PowerPointApplication {
        std::shared_ptr<office::CAbstractOfficeApplication> real = office::CreateOfficeApplication(error);
        if (!real)
            return nullptr;
        return std::make_shared<WrappingApplication>(real, wrap);
    };
    request.format = format.get();
    request.outputFolder = (root / "out").string() + "/";
    request.workFolder = (root / "work").string();
    request.presentations = &list;
    request.progress = &progress;
    request.tasks = &tasks;

    CaptureEnd end;
    std::unique_ptr<CTotalConversion> run = CTotalConversion::Start(BuildRun(request).params);
    if (!run)
        return end;
    end.started = true;
    end.ended = tasks.WaitForEnd(300s);
    run->Wait();
    run.reset();
    for (const auto& e : tasks.Events())
        if (e.kind == 'C')
            end.result = static_cast<HRESULT>(e.value);
    end.warnings = progress.Warnings();
    return end;
}

} // namespace officewrap
