/*
 * Holds the options for converting one presentation and keeps a copy of them as the user's
 * defaults in the application's settings store under a single key. LoadDefaults first resets every
 * option except the music list to the built-in values, then overlays whatever the store holds, so
 * any value the store lacks keeps its built-in value. SaveAsDefaults writes the same options back,
 * except that RenderShow is stored only when it differs from its default. The transition time
 * travels as the raw bytes of a double rather than as a number. LogSettings writes the current
 * values to the trace log.
 */
#include "VelmoraLib/include/ConversionSettings.h"

#include <cstring>

#include "platform/VORegistry.h"
#include "diagnostics/Log.h"

namespace {
// LoadDefaults and SaveAsDefaults both open this key, so renaming it leaves previously saved
// defaults unread.
constexpr std::string_view kSettingsKey = "Presentation settings";
// How the show becomes video unless the user chose: recorded as it plays (0)
// or rendered (1).
constexpr int32_t kRenderShowDefault = 0;

// Any nonzero flag counts as set, so 2 or -1 print "YES" just as 1 does.
const char* YesNo(int32_t flag)
{
    return flag ? "YES" : "NO";
}

// The current value is passed as the read default, so an absent entry leaves the field unchanged.
// The stored DWORD is reinterpreted as signed, so 0xFFFFFFFF comes back as -1.
int32_t ReadFlag(CVORegistry& reg, std::string_view name, int32_t current)
{
    return static_cast<int32_t>(reg.ReadDword(name, static_cast<uint32_t>(current)));
}

// NoWriteBack doubles as the default and as the "absent" marker. A stored value that happens to
// equal it is therefore treated as absent, and the field keeps its current value.
int32_t ReadOptionalFlag(CVORegistry& reg, std::string_view name, int32_t current)
{
    const uint32_t stored = reg.ReadDword(name, CVORegistry::NoWriteBack);
    return stored == CVORegistry::NoWriteBack ? current : static_cast<int32_t>(stored);
}

void WriteField(CVORegistry& reg, std::string_view name, int32_t value)
{
    reg.WriteDword(name, static_cast<uint32_t>(value));
}
} // namespace

CConversionSettings::CConversionSettings()
{
    SetBuiltInDefaults();
}

CConversionSettings::CConversionSettings(const CConversionSettings& other) = default;

// Copies field by field, including MusicFiles; the self-assignment check returns early so the list
// is never assigned to itself.
CConversionSettings& CConversionSettings::operator=(const CConversionSettings& other)
{
    if (this == &other)
        return *this;
    TimingMode = other.TimingMode;
    TransitionTime = other.TransitionTime;
    RecordNarration = other.RecordNarration;
    OverrideTimings = other.OverrideTimings;
    MusicFiles = other.MusicFiles;   // replaces the list
    LoopAudio = other.LoopAudio;
    IgnorePptAudio = other.IgnorePptAudio;
    KeepAspectRatio = other.KeepAspectRatio;
    DisableAnimation = other.DisableAnimation;
    MuteWhileConversion = other.MuteWhileConversion;
    OverwriteOutputFile = other.OverwriteOutputFile;
    LayoutPercent = other.LayoutPercent;
    SpeakNotes = other.SpeakNotes;
    NotesVoice = other.NotesVoice;
    NotesSubtitles = other.NotesSubtitles;
    NotesChapters = other.NotesChapters;
    RenderShow = other.RenderShow;
    return *this;
}

CConversionSettings::~CConversionSettings() = default;

// MusicFiles is not touched here, so resetting to defaults or loading defaults keeps the playlist
// the user already picked.
void CConversionSettings::SetBuiltInDefaults()
{
    TimingMode = 0;
    // Six seconds lies inside the (0.001, 1000] range that LoadDefaults accepts from the store.
    TransitionTime = 6.0;
    RecordNarration = 1;
    OverrideTimings = 0;
    LoopAudio = 1;
    IgnorePptAudio = 0;
    KeepAspectRatio = 1;
    DisableAnimation = 0;
    MuteWhileConversion = 1;
    OverwriteOutputFile = 0;
    LayoutPercent = 100;
    SpeakNotes = 0;
    NotesVoice.clear();
    NotesSubtitles = 0;
    NotesChapters = 0;
    RenderShow = kRenderShowDefault;
}

// Always returns 1; a missing key or missing values only leave the built-in values in place.
int CConversionSettings::LoadDefaults()
{
    CVORegistry reg = CVORegistry::App(kSettingsKey);
    // The reset must come before the reads: each read falls back to the field's present value,
    // which must be the built-in one and not a leftover from earlier use of this object.
    SetBuiltInDefaults();

    TimingMode = ReadFlag(reg, "TimingMode", TimingMode);
    RecordNarration = ReadFlag(reg, "RecordNarration", RecordNarration);
    OverwriteOutputFile = ReadFlag(reg, "OverwriteOutputFile", OverwriteOutputFile);
    OverrideTimings = ReadFlag(reg, "OverrideTimings", OverrideTimings);
    LoopAudio = ReadFlag(reg, "LoopAudio", LoopAudio);
    DisableAnimation = ReadFlag(reg, "DisableAnimation", DisableAnimation);
    IgnorePptAudio = ReadFlag(reg, "IgnorePptAudio", IgnorePptAudio);
    KeepAspectRatio = ReadFlag(reg, "KeepAspectRatio", KeepAspectRatio);
    MuteWhileConversion = ReadFlag(reg, "MuteWhileConversion", MuteWhileConversion);
    LayoutPercent = ReadFlag(reg, "LayoutPercent", LayoutPercent);
    // Values that earlier versions did not store: absent, they keep their
    // built-in defaults and are not written back (only SaveAsDefaults stores
    // them).
    SpeakNotes = ReadOptionalFlag(reg, "SpeakNotes", SpeakNotes);
    // Unlike the flags, the voice has no fallback argument, so it takes whatever ReadString yields
    // for this name.
    NotesVoice = reg.ReadString("NotesVoice");
    NotesSubtitles = ReadOptionalFlag(reg, "NotesSubtitles", NotesSubtitles);
    NotesChapters = ReadOptionalFlag(reg, "NotesChapters", NotesChapters);
    RenderShow = ReadOptionalFlag(reg, "RenderShow", RenderShow);

    // The transition time is kept as the raw little-endian double; anything else
    // than 8 bytes, or a time outside (0.001, 1000] seconds, counts as absent
    // (1000 s is the largest time the options sheet takes).
    std::vector<uint8_t> raw;
    // Example: a stored 0.0005 s passes the size check but fails the range check, so the built-in
    // 6.0 s stays.
    if (reg.ReadBinary("TransitionTime", raw) && raw.size() == sizeof(double)) {
        double stored = 0;
        // memcpy avoids reading a double through a byte pointer that may not be suitably aligned.
        std::memcpy(&stored, raw.data(), sizeof stored);
        if (stored > 0.001 && stored <= 1000.0)
            TransitionTime = stored;
    }
    reg.Close();
    return 1;
}

// Always returns 1. MusicFiles is not stored, so defaults never carry a playlist.
int CConversionSettings::SaveAsDefaults()
{
    CVORegistry reg = CVORegistry::App(kSettingsKey);
    WriteField(reg, "RecordNarration", RecordNarration);
    WriteField(reg, "TimingMode", TimingMode);
    WriteField(reg, "OverwriteOutputFile", OverwriteOutputFile);
    WriteField(reg, "OverrideTimings", OverrideTimings);
    WriteField(reg, "LoopAudio", LoopAudio);
    WriteField(reg, "DisableAnimation", DisableAnimation);
    WriteField(reg, "IgnorePptAudio", IgnorePptAudio);
    WriteField(reg, "KeepAspectRatio", KeepAspectRatio);
    WriteField(reg, "MuteWhileConversion", MuteWhileConversion);
    WriteField(reg, "LayoutPercent", LayoutPercent);
    WriteField(reg, "SpeakNotes", SpeakNotes);
    reg.WriteString("NotesVoice", NotesVoice);
    WriteField(reg, "NotesSubtitles", NotesSubtitles);
    WriteField(reg, "NotesChapters", NotesChapters);
    // Kept only when it differs from the built-in default, so that a change
    // of that default reaches every user who did not choose otherwise.
    if (RenderShow != kRenderShowDefault)
        WriteField(reg, "RenderShow", RenderShow);
    else
        reg.DeleteValue("RenderShow");
    // The raw bytes of the double are stored, so the value read back is bit for bit the one saved;
    // LoadDefaults expects exactly sizeof(double) bytes.
    reg.WriteBinary("TransitionTime", &TransitionTime, sizeof TransitionTime);
    reg.Close();
    return 1;
}

void CConversionSettings::LogSettings() const
{
    LogTrace("Presentation settings:");
    LogTrace("\tMode: %s", TimingMode ? "Manual" : "Automatic");
    // Narration recording matters only for manual timing, so it is logged only in that mode.
    if (TimingMode)
        LogTrace("\tRecord Narration: %s", YesNo(RecordNarration));
    LogTrace("\tOverwrite output file: %s", YesNo(OverwriteOutputFile));
    LogTrace("\tLoop audio playlist: %s", YesNo(LoopAudio));
    LogTrace("\tDisable animations: %s", YesNo(DisableAnimation));
    LogTrace("\tDefault transition time: %.2f sec", TransitionTime);
    LogTrace("\tOverride default transition time: %s", YesNo(OverrideTimings));
    LogTrace("\tMute during conversion: %s", YesNo(MuteWhileConversion));
    LogTrace("\tKeep aspect ratio: %s", YesNo(KeepAspectRatio));
    LogTrace("\tIgnore powerpoint audio: %s", YesNo(IgnorePptAudio));
    LogTrace("\tLayout percent: %d%%", LayoutPercent);
    // Only when used: the block stays as it was for conversions without them.
    if (SpeakNotes)
        LogTrace("\tRead the speaker notes aloud: YES (voice: %s)", NotesVoice.empty() ? "en" : NotesVoice);
    if (NotesSubtitles)
        LogTrace("\tSubtitles from the notes: YES");
    if (NotesChapters)
        LogTrace("\tChapters: YES");
    // Rendering is reported only for automatic timing with animations left on; in any other
    // combination the flag is kept but not logged.
    if (RenderShow && !TimingMode && !DisableAnimation)
        LogTrace("\tRender the slide show: YES");
    if (!MusicFiles.empty()) {
        LogTrace("\t Background audio playlist:");
        // Entries are numbered from 1 in the log.
        int position = 1;
        for (const std::string& file : MusicFiles)
            LogTrace("\tMusic File %d: '%s'", position++, file);
    }
}
