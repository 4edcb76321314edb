#pragma once
// Parameters of one media file: container, codecs (stored ids), picture and
// sound. The writer is created with them; the reader takes them as the
// description of the sound and pictures it is to deliver.
#include <cstdint>
#include <string>

#include "media/CodecIds.h"

struct AVFileParams {
    std::string format = "AVI";      // container name and file extension
    int32_t videoCodec = 0;          // 0 = no video stream
    double frameRate = 25.0;
    int32_t videoBitRate = 400000;   // bit/s
    int32_t width = 640;
    int32_t height = 480;
    int32_t aspectMode = 0;          // 0 from the picture size, 1 = 4:3, 2 = 16:9
    int32_t sourcePixelFormat = 3;   // pixel format of the bitmaps handed to the writer
    int32_t audioCodec = codec_id::MP3;  // codec_id::NONE: no audio stream
    int32_t audioBitRate = 128000;   // bit/s
    int32_t sampleRate = 44100;
    int32_t channels = 2;
    std::string author;
    std::string copyright;
};

// Logs the parameter block ("AV file parameters:" and its lines).
void LogAVFileParams(const AVFileParams& params);
