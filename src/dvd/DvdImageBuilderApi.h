#pragma once
// The image builder's functions as a table, so that DVDCreator can be handed the
// real builder or a scripted one.
#include "dvdimager/DVDImageBuild.h"

struct DvdImageBuilderApi {
    DVDImageBuildHandle (*DVDImageBuild_Create)();
    int (*DVDImageBuild_SetMenuMPEGFilename)(DVDImageBuildHandle, const char*);
    int (*DVDImageBuild_LoadINI)(DVDImageBuildHandle, const char*);
    int (*DVDImageBuild_SetOutputFolder)(DVDImageBuildHandle, const char*);
    int (*DVDImageBuild_SetProgressCallback)(DVDImageBuildHandle, DVDImageBuildProgressCallback, void*);
    int (*DVDImageBuild_CreateMenuImages)(DVDImageBuildHandle);
    int (*DVDImageBuild_BuildDVD)(DVDImageBuildHandle);
    int (*DVDImageBuild_StopBuildDVD)(DVDImageBuildHandle);
    void (*DVDImageBuild_Destory)(DVDImageBuildHandle);
};

// The library's own functions.
const DvdImageBuilderApi& GetDvdImageBuilderApi();
