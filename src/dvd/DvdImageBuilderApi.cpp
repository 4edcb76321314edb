// The table of the real image builder.
#include "dvd/DvdImageBuilderApi.h"

const DvdImageBuilderApi& GetDvdImageBuilderApi()
{
    // Aggregate initialisation is positional, so these entries must stay in the member order of
    // DvdImageBuilderApi; the table is built once, on the first call.
    static const DvdImageBuilderApi api = {
        DVDImageBuild_Create,          DVDImageBuild_SetMenuMPEGFilename, DVDImageBuild_LoadINI,
        DVDImageBuild_SetOutputFolder, DVDImageBuild_SetProgressCallback, DVDImageBuild_CreateMenuImages,
        DVDImageBuild_BuildDVD,        DVDImageBuild_StopBuildDVD,        DVDImageBuild_Destory,
    };
    return api;
}
