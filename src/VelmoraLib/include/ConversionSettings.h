#pragma once
// The conversion options of one presentation, with their defaults kept in the
// registry key "Presentation settings" of the application key.
#include <cstdint>
#include <string>
#include <vector>

class CConversionSettings {
public:
    // Starts with the built-in defaults; LoadDefaults applies the stored ones.
    CConversionSettings();
    CConversionSettings(const CConversionSettings& other);
    CConversionSettings& operator=(const CConversionSettings& other);
    virtual ~CConversionSettings();

    // Sets every field except MusicFiles from the stored defaults, creating the
    // missing ones. Always 1.
    int LoadDefaults();
    // Stores every field except MusicFiles as the defaults. Always 1.
    int SaveAsDefaults();
    // Writes the settings block to the log.
    void LogSettings() const;

    int32_t TimingMode;           // 0 automatic, 1 manual
    double TransitionTime;        // seconds
    int32_t RecordNarration;      // flags: 0 or 1, tested for non-zero
    int32_t OverrideTimings;
    std::vector<std::string> MusicFiles;   // full paths, in playing order; never stored
    int32_t LoopAudio;
    int32_t IgnorePptAudio;
    int32_t KeepAspectRatio;
    int32_t DisableAnimation;
    int32_t MuteWhileConversion;
    int32_t OverwriteOutputFile;
    int32_t LayoutPercent;
    // The speaker notes: read aloud (with NotesVoice when their language has no
    // voice; empty: English), shown as subtitles, slides as chapters. Off by
    // default, and off when stored by a version that did not know them.
    int32_t SpeakNotes;
    std::string NotesVoice;
    int32_t NotesSubtitles;
    int32_t NotesChapters;
    // How the slide show becomes video in automatic timing: 0 recorded as it
    // plays (in real time), 1 rendered frame by frame on the office's own
    // clock. Not used where a person presents (manual timing) or where the
    // video is made from still pictures. Stored only when it is not the
    // built-in default; absent (also from settings stored by a version that
    // did not know it), the built-in default.
    int32_t RenderShow;

private:
    void SetBuiltInDefaults();
};
