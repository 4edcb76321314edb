#pragma once
// Joins the picture-only video file and the sound track into the output file with
// the external ffmpeg program.
#include <cstdint>
#include <string>
#include <vector>

#include "media/AVFileParams.h"
#include "platform/HResult.h"

class CProgressHandler;

// What a probe of a media file found.
struct MediaStreamsInfo {
    int64_t duration = 0;  // milliseconds
    int32_t audioStream = -1;
    int32_t videoStream = -1; // -1 = none
    int32_t frameRate = 0;    // integer part of the video stream's real frame rate
    int32_t sampleRate = 0;
};

// Probes a file. E_FAIL when it cannot be opened; S_OK otherwise, also when its
// stream information cannot be read (the indexes then stay as they were).
// Cover pictures attached to sound files do not count as video streams.
HRESULT GetMediaStreams(MediaStreamsInfo& info, const std::string& file);

// The muxer's arguments, in the order of its command line:
// ffmpeg -i <audio> -i <video> -map 1:<video stream> -map 0:<audio stream>
//        -vcodec <encoder> -acodec <encoder> -vb <bit/s> -ab <bit/s> -ac <n> -ar <Hz> <output>
std::vector<std::string> BuildMuxerArguments(const std::string& videoFile, const std::string& audioFile,
                                             const std::string& outputFile, int32_t videoStream, int32_t audioStream,
                                             const AVFileParams& params);

// Subtitles and chapters that go into the output beside picture and sound.
struct MuxTextTracks {
    std::string subtitleFile;   // WebVTT; empty: none
    std::string subtitleCodec;  // the container's text codec ("mov_text", "webvtt")
    std::string chaptersFile;   // FFmpeg metadata with chapters; empty: none
    bool Any() const { return !subtitleFile.empty() || !chaptersFile.empty(); }
};

// What a container (by its extension: "mp4", "webm", ...) carries of them: the
// codec of its text subtitles (empty: none) and whether it holds chapters.
struct TextTrackSupport {
    std::string subtitleCodec;
    bool chapters = false;
};
TextTrackSupport GetTextTrackSupport(const std::string& extension);

// Adds the text tracks to muxer arguments: their files as further inputs
// after the last input, and their streams, codec and chapters before the
// output (the last argument). The inputs already there keep their numbers.
void AddTextTrackArguments(std::vector<std::string>& args, const MuxTextTracks& tracks);

// Puts the text tracks into a finished file: the file's streams are copied as
// they are into a new file beside it, which then replaces it. S_OK, E_FAIL
// (the file stays as it was) or E_ABORT.
HRESULT AddTextTracksToFile(const std::string& file, const MuxTextTracks& tracks, CProgressHandler* progress);

// The progress range of a mux: the sound's length when it is known and shorter
// than the picture's, else the picture's.
int64_t GetMuxProgressRange(int64_t videoDuration, int64_t audioDuration);

// Probes both inputs and runs the muxer. E_FAIL when an input cannot be probed or
// lacks its stream ("Failed to get info for '%s'"), otherwise the muxer's result
// (S_OK, E_FAIL or E_ABORT). The two input files are never touched.
// tracks (when given) adds subtitles and chapters.
HRESULT Mux(const std::string& videoFile, CProgressHandler* progress, const std::string& audioFile,
            const std::string& outputFile, const AVFileParams& params, const MuxTextTracks* tracks = nullptr);
