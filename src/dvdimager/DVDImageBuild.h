#pragma once
// C interface of the DVD image builder: authors a DVD-Video folder
// ("DVD/VIDEO_TS" below an output folder) from MPEG-2 program streams, either one
// title played at once or several titles behind a menu described by an INI file.
//
// Every function but DVDImageBuild_Create, DVDImageBuild_StopBuildDVD and
// DVDImageBuild_Destory returns non-zero for success. Paths are UTF-8.
#ifdef __cplusplus
extern "C" {
#endif

typedef struct DVDImageBuilder* DVDImageBuildHandle;

// Called during DVDImageBuild_BuildDVD on the thread that runs it: percent of
// the current step (0..100), the step's index and the index of the last step.
// The return value is ignored; to stop, call DVDImageBuild_StopBuildDVD.
typedef int (*DVDImageBuildProgressCallback)(void* userData, float percent, int step, int lastStep);

// A new builder; null when it cannot be created.
DVDImageBuildHandle DVDImageBuild_Create(void);
// One title, no menu: the image plays this file.
int DVDImageBuild_SetMenuMPEGFilename(DVDImageBuildHandle handle, const char* path);
// Several titles behind a menu: [Infos] Selections, menu; sections "0", "1", ...
// with TopLeft, RightBottom ("x,y"), Width, Height, file and LineWidth.
int DVDImageBuild_LoadINI(DVDImageBuildHandle handle, const char* path);
// The image is written to "<folder>/DVD/VIDEO_TS".
int DVDImageBuild_SetOutputFolder(DVDImageBuildHandle handle, const char* folder);
int DVDImageBuild_SetProgressCallback(DVDImageBuildHandle handle, DVDImageBuildProgressCallback callback,
                                      void* userData);
// Draws the button highlights of the menu (nothing to do for one title).
int DVDImageBuild_CreateMenuImages(DVDImageBuildHandle handle);
// Authors the image; returns when it is complete or stopped. A stopped build
// leaves no image and no scratch files behind and still returns non-zero.
int DVDImageBuild_BuildDVD(DVDImageBuildHandle handle);
// Makes a running DVDImageBuild_BuildDVD end early (any thread, also from the
// progress callback). Returns 0.
int DVDImageBuild_StopBuildDVD(DVDImageBuildHandle handle);
// Releases the builder (null is accepted).
void DVDImageBuild_Destory(DVDImageBuildHandle handle);

#ifdef __cplusplus
}
#endif
