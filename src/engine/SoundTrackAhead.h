#pragma once
// The sound track of a still-picture conversion built on a thread of its own
// while the pictures are encoded. Everything the track needs (the music, its
// length) is known before the first picture; the sound stage then only takes
// the finished file, provided the pictures came out as long as planned.
#include <cstdint>
#include <string>
#include <thread>

#include "engine/ConversionServices.h"
#include "media/AVFileParams.h"
#include "media/FFWriter.h"
#include "media/MediaInfo.h"
#include "platform/HResult.h"
#include "progress/ProgressHandler.h"

class CSoundTrackAhead {
public:
    CSoundTrackAhead() = default;
    // Cancels a track nobody took and removes its file.
    ~CSoundTrackAhead();
    CSoundTrackAhead(const CSoundTrackAhead&) = delete;
    CSoundTrackAhead& operator=(const CSoundTrackAhead&) = delete;

    // Starts building the track of request (its writer, layers and progress
    // are the object's own: no media layers, no progress reports) into a new
    // audio file at path. False when the file could not be made.
    bool Start(const SoundTrackAssembler& assembler, const SoundTrackRequest& request, const AVFileParams& params,
               const std::string& path);
    // The length the track was started for, in ms.
    int64_t GetDuration() const { return m_request.duration; }
    // Waits for the track: the assembler's result, and in file the audio file
    // when one was written (S_OK), else empty (its file is gone).
    HRESULT Finish(std::string& file);
    // Stops the track and removes its file.
    void Cancel();

private:
    // Progress nobody sees; its abort stops the assembly.
    class CQuietProgress : public CProgressHandler {
    public:
        void OnProgress(double) override {}
    };

    void Build(SoundTrackAssembler assembler);

    CQuietProgress m_progress;
    CFFWriter m_writer{&m_progress};
    CFFMediaInfoArray m_layers;
    SoundTrackRequest m_request;
    std::thread m_thread;
    HRESULT m_result = E_FAIL;
    std::string m_file;
};
