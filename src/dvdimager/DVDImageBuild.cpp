// The C functions of the image builder, forwarding to CDvdImageBuilder.
#include "dvdimager/DVDImageBuild.h"

#include <exception>
#include <new>

#include "diagnostics/Log.h"
#include "dvdimager/DvdImageBuilder.h"

// Wraps the C++ builder so that the opaque handle type of the C interface is defined here;
// deleting it runs the builder's destructor, which removes any scratch folder.
struct DVDImageBuilder {
    dvdimager::CDvdImageBuilder builder;
};

namespace {

// Runs one operation; exceptions never cross the C boundary. A failure leaves
// the tool's last words in the program's log.
template <typename F>
int Call(DVDImageBuildHandle handle, const char* name, F&& f)
{
    // A null handle counts as failure and logs nothing.
    if (!handle)
        return 0;
    bool ok = false;
    try {
        // Only std::exception is caught; the lambda's bool becomes 1 or 0.
        ok = f(handle->builder);
    } catch (const std::exception& e) {
        LogTrace("\tDVD image builder: %s: %s", name, e.what());
        return 0;
    }
    // The builder's last error is logged only when the operation failed and left a message.
    if (!ok && !handle->builder.LastError().empty())
        LogTrace("\tDVD image builder: %s: %s", name, handle->builder.LastError());
    return ok ? 1 : 0;
}

} // namespace

extern "C" {

DVDImageBuildHandle DVDImageBuild_Create(void)
{
    // With nothrow, a failed allocation comes back as null instead of an exception.
    return new (std::nothrow) DVDImageBuilder;
}

int DVDImageBuild_SetMenuMPEGFilename(DVDImageBuildHandle handle, const char* path)
{
    return Call(handle, "SetMenuMPEGFilename",
                [&](dvdimager::CDvdImageBuilder& b) { return path && b.SetSingleTitle(path); });
}

int DVDImageBuild_LoadINI(DVDImageBuildHandle handle, const char* path)
{
    return Call(handle, "LoadINI", [&](dvdimager::CDvdImageBuilder& b) { return path && b.LoadMenuIni(path); });
}

int DVDImageBuild_SetOutputFolder(DVDImageBuildHandle handle, const char* folder)
{
    // An empty folder string is refused before the builder sees it.
    return Call(handle, "SetOutputFolder",
                [&](dvdimager::CDvdImageBuilder& b) { return folder && *folder && b.SetOutputFolder(folder); });
}

int DVDImageBuild_SetProgressCallback(DVDImageBuildHandle handle, DVDImageBuildProgressCallback callback,
                                      void* userData)
{
    return Call(handle, "SetProgressCallback",
                [&](dvdimager::CDvdImageBuilder& b) { return b.SetProgressCallback(callback, userData); });
}

int DVDImageBuild_CreateMenuImages(DVDImageBuildHandle handle)
{
    return Call(handle, "CreateMenuImages", [](dvdimager::CDvdImageBuilder& b) { return b.CreateMenuImages(); });
}

int DVDImageBuild_BuildDVD(DVDImageBuildHandle handle)
{
    return Call(handle, "BuildDVD", [](dvdimager::CDvdImageBuilder& b) { return b.Build(); });
}

int DVDImageBuild_StopBuildDVD(DVDImageBuildHandle handle)
{
    // The running build ends early and cleans up after itself in Build; this call reports 0
    // whatever the state.
    if (handle)
        handle->builder.Stop();
    return 0;
}

void DVDImageBuild_Destory(DVDImageBuildHandle handle)
{
    delete handle;
}

} // extern "C"
