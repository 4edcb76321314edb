#pragma once
// The conversion run: converts the presentations of the list one after another,
// each by a single conversion on a thread of its own, and for the "Create DVD"
// format ends with the DVD step. The run lives on a thread with a message loop
// and learns the end of each conversion from WM_SINGLE_CONVERSION_FINISHED.
//
// The first failure (or a cancel) ends the run. Everything the user sees arrives
// through the progress handler and the task handler of the params: BeginTask /
// EndTask for the steps, and EndTask then EndConversion(hr) at the end.
#include <memory>

#include "engine/ConversionParams.h"
#include "engine/SingleConversion.h"
#include "progress/ProgressHandler.h"
#include "progress/TaskHandler.h"
#include "platform/HResult.h"
#include "platform/Thread.h"

// Result of a DVD run while no DVD step is installed (the value of E_NOTIMPL).
constexpr HRESULT kDvdStepMissing = static_cast<HRESULT>(0x80004001u);

class CTotalConversion : public platform::CWinThread, public CProgressImpl, public CTaskImpl {
public:
    // Creates and clears the work folder, checks that every presentation file
    // exists and starts the run thread. None on failure (nothing is reported
    // through the task handler then). The caller deletes the run after its
    // thread has ended. The conversions are made by the creators of
    // params.Services, each presentation's by the creator of its variant in
    // params.Variants (a run without a variant for each is not started); a
    // DVD run ends with its DVD step. The run thread first readies the
    // office's display (params.Display).
    static std::unique_ptr<CTotalConversion> Start(const ConversionParams& params);

    // Ends a thread that is still running (it is told to quit and waited for).
    ~CTotalConversion() override;

    // The run's copy of the params, with the created work folder.
    const ConversionParams& GetParams() const { return m_params; }

protected:
    explicit CTotalConversion(const ConversionParams& params);

    bool InitInstance() override;
    int ExitInstance() override;
    bool OnThreadMessage(const platform::Message& msg) override;

    HRESULT StartSingleConversion(int index);
    void OnSingleConversionFinished(HRESULT hr);
    HRESULT CreateDVD();
    void FinishRun(HRESULT hr);

private:
    static bool CheckPresentationFiles(const CPPTInfoArray& list);
    int GetPresentationCount() const;

    ConversionParams m_params;
    std::unique_ptr<CSingleConversion> m_pCurrentConversion;
};
