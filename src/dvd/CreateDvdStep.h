#pragma once
// The conversion run's DVD step: authors the image from all converted files,
// asks whether to burn it and burns it.
#include <string>
#include <vector>

#include "dvd/DVDCreator.h"
#include "platform/HResult.h"

class CBaseVideoFormat;
class CTaskHandler;

struct DvdStepContext {
    const CBaseVideoFormat* pFormat = nullptr; // the "Create DVD" format
    std::string OutputFolder;                  // ends with '/'
    std::string WorkFolder;                    // the run's work folder
    std::vector<std::string> Files;            // the presentations' output files, in list order
    CProgressHandler* pProgressHandler = nullptr;
    CTaskHandler* pTaskHandler = nullptr;
    DvdCreatorServices Services;               // questions, builder, burner
};

// Negative on error; 0 when the image was authored and not burned; 1 when
// nothing was authored or when the image was burned (and then removed).
HRESULT CreateDVD(DvdStepContext context);
