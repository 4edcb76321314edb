#pragma once
// Where the encoder thread of a capture puts the frames it takes out of the
// queue: the capture writer in a conversion, a recording double in tests.
#include <cstdint>

#include "platform/Bitmap.h"

class CFFWriter;

class CCaptureFrameSink {
public:
    virtual ~CCaptureFrameSink() = default;
    // Encodes one frame; false when it could not be written.
    virtual bool WriteFrame(const platform::Bitmap& frame) = 0;
    // Frames written so far.
    virtual int64_t GetFramesWritten() const = 0;
};

// The capture writer as a frame sink (PutBitmap + EncodePicture).
class CWriterFrameSink : public CCaptureFrameSink {
public:
    explicit CWriterFrameSink(CFFWriter& writer) : m_writer(writer) {}
    bool WriteFrame(const platform::Bitmap& frame) override;
    int64_t GetFramesWritten() const override;

private:
    CFFWriter& m_writer;
};
