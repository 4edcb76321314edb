#include "engine/TotalConversion.h"

#include <sys/stat.h>

#include <exception>

#include "VelmoraLib/include/PPTInfo.h"
#include "diagnostics/Log.h"
#include "engine/RunOutputs.h"
#include "platform/WorkFolder.h"
#include "formats/VideoFormat.h"

namespace {

bool FileExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Starts the thread of a freshly constructed conversion; null (and the object
// destroyed) when the thread cannot be created.
CSingleConversion* StartConversionThread(std::unique_ptr<CSingleConversion> conversion)
{
    if (!conversion || !conversion->CreateThread(true))
        return nullptr;
    conversion->ResumeThread();
    return conversion.release();
}

} // namespace

CTotalConversion::CTotalConversion(const ConversionParams& params)
    : CProgressImpl(params.pProgressHandler, true)
    , CTaskImpl(params.pTaskHandler)
    , m_params(params)
{
}

CTotalConversion::~CTotalConversion()
{
    // The creator normally deletes the run after its thread has ended. Should it
    // still run, end it here: the thread uses this object's members.
    uint32_t code = 0;
    if (GetExitCodeThread(code) && code == STILL_ACTIVE) {
        PostThreadMessage(WM_QUIT, 0, 0);
        Wait();
    }
    m_pCurrentConversion.reset();
}

bool CTotalConversion::CheckPresentationFiles(const CPPTInfoArray& list)
{
    for (const auto& info : list) {
        if (!FileExists(info->Path)) {
            LogTrace("The file %s does not exist.", info->Path);
            return false;
        }
    }
    return true;
}

std::unique_ptr<CTotalConversion> CTotalConversion::Start(const ConversionParams& params)
{
    std::string workFolder;
    if (!CreateWorkFolder(workFolder, params.WorkFolder)) {
        LogTrace("Error creating temporary folder");
        return nullptr;
    }
    ClearFolder(workFolder, "*.*");

    // The run needs at least one presentation: with none there is nothing that
    // could ever report the end of the run.
    if (!params.pPresentations || params.pPresentations->IsEmpty()) {
        LogTrace("No presentations to convert");
        return nullptr;
    }
    if (!CheckPresentationFiles(*params.pPresentations))
        return nullptr;
    if (params.Variants.size() != params.pPresentations->GetCount()) {
        LogTrace("No conversion variant chosen for every presentation (%d of %d)",
                 static_cast<int>(params.Variants.size()), static_cast<int>(params.pPresentations->GetCount()));
        return nullptr;
    }

    // Outputs named from here on are this run's own (a cancel deletes them).
    ClearRunOutputs(*params.pPresentations);

    std::unique_ptr<CTotalConversion> run(new CTotalConversion(params));
    run->m_params.WorkFolder = workFolder;
    run->m_bAutoDelete = false;
    if (!run->CreateThread(true)) {
        LogTrace("Could not create the conversion thread");
        return nullptr;
    }
    run->ResumeThread();
    return run;
}

int CTotalConversion::GetPresentationCount() const
{
    return static_cast<int>(m_params.pPresentations->GetCount());
}

bool CTotalConversion::InitInstance()
{
    platform::SetThreadName("total_conversion");
    LogTrace("------------------------------------------------");
    LogTrace("Beginning of conversion. Total presentations: %d; ThreadID = 0x%4x", GetPresentationCount(),
             GetThreadId());
    SetSteps(static_cast<uint32_t>(GetPresentationCount()));
    // A show's pane gets the picture's size: the office's display must be
    // large enough to show it whole, and offer OpenGL to a show.
    if (m_params.Services.prepareDisplay)
        m_params.Services.prepareDisplay(m_params.Display);
    if (const HRESULT hr = StartSingleConversion(0); FAILED(hr)) {
        EndTask(1);
        EndConversion(hr);
        platform::PostQuitMessage(0);
    }
    // The loop always runs; after a failed start it ends at once.
    return true;
}

int CTotalConversion::ExitInstance()
{
    LogTrace("Exitting thread 0x%04x", GetThreadId());
    return 0;
}

bool CTotalConversion::OnThreadMessage(const platform::Message& msg)
{
    if (msg.message != WM_SINGLE_CONVERSION_FINISHED)
        return false;
    OnSingleConversionFinished(HResultFromParam(msg.wParam));
    return true;
}

HRESULT CTotalConversion::StartSingleConversion(int index)
{
    LogTrace("------ Conversion %d; ThreadID = 0x%4x --------", index, GetThreadId());
    if (index < 0 || index >= GetPresentationCount())
        return E_FAIL;

    const CPPTInfo& info = m_params.pPresentations->GetAt(static_cast<size_t>(index));
    CPPTInfoArray::LogInfo(info);
    LogTrace("-----------------------------");

    PushSubrange();

    const ConversionVariant variant = m_params.Variants.at(static_cast<size_t>(index));

    const ConversionServices& services = m_params.Services;
    if (!services.HasVariant(variant)) {
        LogTrace("Conversion variant %s is not available", GetConversionVariantName(variant));
        return E_FAIL;
    }
    try {
        m_pCurrentConversion.reset(StartConversionThread(services.creators[variant](&m_params, index)));
    } catch (const std::exception& e) {
        LogTrace("\tCould not create the conversion: %s", e.what());
        m_pCurrentConversion.reset();
        return E_UNEXPECTED;
    } catch (...) {
        LogTrace("\tCould not create the conversion: not a standard exception");
        m_pCurrentConversion.reset();
        return E_UNEXPECTED;
    }
    return m_pCurrentConversion ? S_OK : E_FAIL;
}

void CTotalConversion::OnSingleConversionFinished(HRESULT hr)
{
    if (!m_pCurrentConversion) {
        LogTrace("Invalid conversion thread pointer");
        EndTask(1);
        EndConversion(E_FAIL);
        platform::PostQuitMessage(0);
        return;
    }

    const int index = m_pCurrentConversion->GetIndex();
    const int count = GetPresentationCount();
    uint32_t exitCode = 0;
    if (!m_pCurrentConversion->GetExitCodeThread(exitCode)) {
        LogTrace("Failed to get exit code");
        EndTask(1);
        EndConversion(E_FAIL);
        platform::PostQuitMessage(0);
        return;
    }
    // It has posted its result and is leaving its loop.
    if (exitCode == STILL_ACTIVE)
        m_pCurrentConversion->Wait(platform::INFINITE);

    LogTrace("SingleConversion thread finished");
    m_pCurrentConversion.reset();

    PopSubrange();

    if (SUCCEEDED(hr)) {
        if (index < count - 1) {
            // A cancel that came after the last check of the finished conversion
            // must not start the next one.
            if (IsAborted()) {
                hr = E_ABORT;
            } else {
                hr = StartSingleConversion(index + 1);
                if (SUCCEEDED(hr))
                    return;
            }
        } else {
            hr = S_OK;
            if (m_params.pFormat && m_params.pFormat->FormatID == FORMAT_CREATE_DVD) {
                hr = CreateDVD();
                if (FAILED(hr))
                    LogTrace("Error creating DVD");
            }
        }
    }
    FinishRun(hr);
}

HRESULT CTotalConversion::CreateDVD()
{
    const DvdStep& dvdStep = m_params.Services.dvdStep;
    if (!dvdStep) {
        LogTrace("\tDVD authoring is not available: no DVD step is installed");
        return kDvdStepMissing;
    }
    try {
        return dvdStep(*this);
    } catch (const std::exception& e) {
        LogTrace("\tException in the DVD step: %s", e.what());
    } catch (...) {
        LogTrace("\tException in the DVD step");
    }
    return E_UNEXPECTED;
}

void CTotalConversion::FinishRun(HRESULT hr)
{
    // The run's work files go with it, whatever its end (a failed or
    // cancelled conversion leaves its capture and sound files there).
    ClearFolder(m_params.WorkFolder, "*.*");
    EndTask(FAILED(hr) ? 1 : 0);
    EndConversion(hr);
    platform::PostQuitMessage(0);
}
