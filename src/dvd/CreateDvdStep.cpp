// The run's DVD step.
#include "dvd/CreateDvdStep.h"

#include "diagnostics/Log.h"
#include "dvd/PngResources.h"
#include "platform/WorkFolder.h"
#include "progress/TaskHandler.h"
#include "formats/EncoderParams.h"
#include "formats/VideoFormat.h"

HRESULT CreateDVD(DvdStepContext context)
{
    CTaskImpl task(context.pTaskHandler);
    task.BeginTask(TASK_CREATE_DVD);
    CDvdQuestions* questions = context.Services.questions;
    HRESULT hr = S_OK;
    {
        DVDCreator creator(context.pProgressHandler, std::move(context.Services));
        const AVFileParams params = context.pFormat ? GetEncoderParams(*context.pFormat) : AVFileParams{};
        hr = context.pFormat ? creator.SetVideoFormat(params.width, params.height, params.frameRate,
                                                      context.WorkFolder)
                             : E_INVALIDARG;
        if (SUCCEEDED(hr) && creator.IsAborted()) {
            // A cancel between the last conversion and the image must not read as success.
            hr = E_ABORT;
        } else if (SUCCEEDED(hr)) {
            std::string output = context.OutputFolder;
            if (!output.empty() && output.back() != '/')
                output += '/';
            hr = creator.BuildImage(context.Files, output, IDB_DVD_MENU_BACKGROUND, true);
            if (SUCCEEDED(hr) && hr != S_FALSE && questions &&
                questions->AskYesNo("Burning", "Do you want Korvane to burn the DVD image on disk?")) {
                const HRESULT burned = creator.BurnImage(output + "DVD/VIDEO_TS");
                if (burned == S_OK) {
                    ClearFolder(output + "DVD", "*.*");
                    hr = S_FALSE;
                } else if (FAILED(burned)) {
                    hr = burned;
                }
            }
        }
    }
    task.EndTask(FAILED(hr) ? 1 : 0);
    return hr;
}
