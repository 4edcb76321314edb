#pragma once
// C interface of the disc burner: writes a folder to a blank DVD (or to an image
// file standing in for one) with xorriso. The operations are reached through a
// table of function pointers, so that callers can be handed another table.
//
// Every operation returns 0 for success and an error code otherwise; GetText
// turns a code into a text. Burn returns 23 when there is no usable disc and 21
// when the disc must be erased first. Texts are UTF-8.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DISCBURNER_OK = 0,
    DISCBURNER_NOT_INITIALIZED = 1,
    DISCBURNER_ERASE_DECLINED = 2,
    DISCBURNER_INVALID_ARGUMENT = 3,
    DISCBURNER_NO_PROJECT = 4,
    DISCBURNER_NO_DEVICE = 5,
    DISCBURNER_SOURCE_MISSING = 6,
    DISCBURNER_TOOL_FAILED = 7,
    DISCBURNER_BUSY = 8,
    DISCBURNER_ABORTED = 9,
    DISCBURNER_MUST_ERASE = 21,
    DISCBURNER_NO_DISC = 23,
};

// Project type of a DVD-Video disc.
#define DISCBURNER_PROJECT_VIDEO_DVD 5
// Entries of the device list and the size of one entry in bytes.
#define DISCBURNER_MAX_DEVICES 26
#define DISCBURNER_DEVICE_ENTRY 100
// Capacity of each text GetDeviceInformation fills.
#define DISCBURNER_INFO_TEXT 64

// Capability bits of a drive: reading, and writing of each kind of disc.
#define DISCBURNER_CAP_READ_CD 0x1u
#define DISCBURNER_CAP_READ_DVD 0x2u
#define DISCBURNER_CAP_READ_BD 0x4u
#define DISCBURNER_CAP_WRITE_CDR 0x8u
#define DISCBURNER_CAP_WRITE_CDRW 0x10u
#define DISCBURNER_CAP_WRITE_DVDR 0x400u
#define DISCBURNER_CAP_WRITE_DVDRW 0x800u
#define DISCBURNER_CAP_WRITE_DVDPR 0x1000u
#define DISCBURNER_CAP_WRITE_DVDPRW 0x2000u
#define DISCBURNER_CAP_WRITE_DVDRAM 0x4000u
#define DISCBURNER_CAP_WRITE_DVDPR_DL 0x8000u
#define DISCBURNER_CAP_WRITE_BDR 0x10000u
#define DISCBURNER_CAP_WRITE_BDRE 0x20000u

// Project options (672 bytes). Fields the burner does not know keep what the
// caller put there.
typedef struct DiscBurnerOptions {
    char volumeLabel[128];   // 0
    int32_t reserved128;     // 128
    uint8_t reserved132;     // 132
    uint8_t reserved133;     // 133
    char text134[520];       // 134
    uint8_t joliet;          // 654: 1 = also write Joliet names
    uint8_t reserved655[3];  // 655..657
    uint8_t pad658[2];
    int32_t reserved660;     // 660
    uint8_t reserved664;     // 664
    uint8_t ejectAfterBurn;  // 665: 0 = leave the tray closed
    uint8_t pad666[2];
    int32_t finalize;        // 668: 1 = close the disc
} DiscBurnerOptions;

// A folder of the project (1072 bytes).
typedef struct DiscBurnerDir {
    char source[520];        // folder on this machine
    char destination[520];   // "/" (the folder itself goes to the root) or "/VIDEO_TS/" (its contents go there)
    char mask[20];           // "*.*"
    int32_t attributes;      // 1060
    uint8_t recursive;       // 1064
    uint8_t pad1065[3];
    int32_t flags;           // 1068: 2 when the destination is the root
} DiscBurnerDir;

typedef void (*DiscBurnerFinalizeCallback)(void* userData);
typedef void (*DiscBurnerBurnDoneCallback)(const char* text, void* userData);
// Percent of the write first, the user data eighth; the six in between are 0.
typedef void (*DiscBurnerProcessCallback)(float percent, int, int, int, int, int, int, void* userData);
// Asked by EraseDialog before a disc is erased; non-zero to erase.
typedef int (*DiscBurnerEraseConfirm)(const char* title, void* userData);

typedef struct DiscBurnerApi {
    int (*Initialize)(void);
    int (*SetTmpPath)(const char* folder);
    int (*SetFinalizeEventCallback)(DiscBurnerFinalizeCallback callback, void* userData);
    int (*SetBurnDoneEventCallback)(DiscBurnerBurnDoneCallback callback, void* userData);
    int (*SetProcessEventCallback)(DiscBurnerProcessCallback callback, void* userData);
    int (*ClearAll)(void);
    int (*DeleteProject)(void);
    int (*CreateProject)(int type);
    int (*GetOptions)(DiscBurnerOptions* options);
    int (*SetOptions)(DiscBurnerOptions options);
    int (*AddDir)(DiscBurnerDir dir);
    // buffer: DISCBURNER_MAX_DEVICES entries of DISCBURNER_DEVICE_ENTRY bytes, each
    // a text whose first character is the drive's letter; writersOnly is 1.
    int (*GetDevices)(char* buffer, int32_t* count, int writersOnly);
    int (*SetDevice)(char letter);
    int (*GetDeviceCapabilities)(uint32_t* capabilities);
    int (*GetDeviceInformation)(char* vendor, char* product, char* revision);
    int (*Prepare)(void);
    // 0 when the burn has started; its end is reported by the burn-done callback.
    int (*Burn)(void);
    int (*EjectDevice)(void);
    int (*IsDeviceReady)(uint8_t* ready);
    int (*EraseDialog)(const char* title);
    int (*GetText)(int code, char* buffer, int32_t size);
    int (*Abort)(void);
    // Not a drive: an image file written as if it were a blank rewritable DVD.
    // It is listed by GetDevices after the drives ("stdio:<path>").
    int (*AddImageDevice)(const char* path);
    // The question EraseDialog asks (none: erasing is declined).
    int (*SetEraseConfirm)(DiscBurnerEraseConfirm confirm, void* userData);
    // The result of the last burn once the burn-done callback has come: 0 when
    // the disc was written, DISCBURNER_ABORTED after Abort, another code on failure.
    int (*GetBurnResult)(void);
} DiscBurnerApi;

// The burner of this library (one per process).
const DiscBurnerApi* DiscBurner_GetApi(void);

#ifdef __cplusplus
}
#endif
