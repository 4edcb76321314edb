// The capture writer as the destination of captured frames.
#include "engine/CaptureFrameSink.h"

#include "media/FFWriter.h"

bool CWriterFrameSink::WriteFrame(const platform::Bitmap& frame)
{
    m_writer.PutBitmap(frame);
    return m_writer.EncodePicture();
}

int64_t CWriterFrameSink::GetFramesWritten() const
{
    return m_writer.GetFramesWritten();
}
