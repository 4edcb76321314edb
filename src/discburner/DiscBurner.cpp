// The C table of the disc burner over the one CBurner of the process.
#include "discburner/DiscBurner.h"

#include <cstddef>

#include "discburner/Burner.h"

// The records keep the layout callers rely on.
static_assert(sizeof(DiscBurnerOptions) == 672);
// The asserts pin the size and field offsets of both records, so any declaration change that moves
// a field stops the build.
static_assert(offsetof(DiscBurnerOptions, reserved128) == 128);
static_assert(offsetof(DiscBurnerOptions, text134) == 134);
static_assert(offsetof(DiscBurnerOptions, joliet) == 654);
static_assert(offsetof(DiscBurnerOptions, reserved660) == 660);
static_assert(offsetof(DiscBurnerOptions, ejectAfterBurn) == 665);
static_assert(offsetof(DiscBurnerOptions, finalize) == 668);
static_assert(sizeof(DiscBurnerDir) == 1072);
static_assert(offsetof(DiscBurnerDir, mask) == 1040);
static_assert(offsetof(DiscBurnerDir, attributes) == 1060);
static_assert(offsetof(DiscBurnerDir, recursive) == 1064);
static_assert(offsetof(DiscBurnerDir, flags) == 1068);

namespace {

// The single burner of the process, built on first use; the language runs the initialization of a
// function-local static once even when threads race, and its destructor at exit aborts and joins
// any burn.
discburner::CBurner& Instance()
{
    static discburner::CBurner burner;
    return burner;
}

} // namespace

extern "C" {

// Returns the same table on every call; each entry is a captureless lambda converted to a plain
// function pointer that forwards to the shared burner.
const DiscBurnerApi* DiscBurner_GetApi(void)
{
    // Initialization is positional, so the lambdas must keep the order of the DiscBurnerApi
    // fields; the options and folder records are passed by value.
    static const DiscBurnerApi api = {
        [] { return Instance().Initialize(); },
        [](const char* f) { return Instance().SetTmpPath(f); },
        [](DiscBurnerFinalizeCallback c, void* u) { return Instance().SetFinalizeEventCallback(c, u); },
        [](DiscBurnerBurnDoneCallback c, void* u) { return Instance().SetBurnDoneEventCallback(c, u); },
        [](DiscBurnerProcessCallback c, void* u) { return Instance().SetProcessEventCallback(c, u); },
        [] { return Instance().ClearAll(); },
        [] { return Instance().DeleteProject(); },
        [](int type) { return Instance().CreateProject(type); },
        [](DiscBurnerOptions* o) { return Instance().GetOptions(o); },
        [](DiscBurnerOptions o) { return Instance().SetOptions(o); },
        [](DiscBurnerDir d) { return Instance().AddDir(d); },
        [](char* b, int32_t* n, int w) { return Instance().GetDevices(b, n, w); },
        [](char letter) { return Instance().SetDevice(letter); },
        [](uint32_t* caps) { return Instance().GetDeviceCapabilities(caps); },
        [](char* v, char* p, char* r) { return Instance().GetDeviceInformation(v, p, r); },
        [] { return Instance().Prepare(); },
        [] { return Instance().Burn(); },
        [] { return Instance().EjectDevice(); },
        [](uint8_t* ready) { return Instance().IsDeviceReady(ready); },
        [](const char* title) { return Instance().EraseDialog(title); },
        [](int code, char* b, int32_t size) { return Instance().GetText(code, b, size); },
        [] { return Instance().Abort(); },
        [](const char* path) { return Instance().AddImageDevice(path); },
        [](DiscBurnerEraseConfirm c, void* u) { return Instance().SetEraseConfirm(c, u); },
        [] { return Instance().GetBurnResult(); },
    };
    // The table is static, so the pointer stays valid after the call returns.
    return &api;
}

} // extern "C"
