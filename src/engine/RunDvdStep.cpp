// Hands a run's format, folders, output files and handlers to the DVD step.
#include "engine/RunDvdStep.h"

#include "VelmoraLib/include/PPTInfo.h"
#include "dvd/CreateDvdStep.h"
#include "engine/TotalConversion.h"

DvdStep MakeDvdStep(CDvdQuestions* questions)
{
    return [questions](CTotalConversion& run) {
        const ConversionParams& params = run.GetParams();
        DvdStepContext context;
        context.pFormat = params.pFormat;
        context.OutputFolder = params.OutputFolder;
        context.WorkFolder = params.WorkFolder;
        if (params.pPresentations)
            for (const auto& record : *params.pPresentations)
                context.Files.push_back(record->OutputFile);
        context.pProgressHandler = params.pProgressHandler;
        context.pTaskHandler = params.pTaskHandler;
        context.Services.questions = questions;
        return CreateDVD(std::move(context));
    };
}
