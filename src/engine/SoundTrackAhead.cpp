// The still-picture conversion's sound track, built while the pictures are encoded (see SoundTrackAhead.h).
#include "engine/SoundTrackAhead.h"

#include <unistd.h>

#include "diagnostics/Log.h"

CSoundTrackAhead::~CSoundTrackAhead()
{
    Cancel();
}

bool CSoundTrackAhead::Start(const SoundTrackAssembler& assembler, const SoundTrackRequest& request,
                             const AVFileParams& params, const std::string& path)
{
    if (!assembler || m_thread.joinable())
        return false;
    if (!m_writer.CreateAudioFile(path, params)) {
        LogTrace("Failed to create audio file '%s'", path);
        return false;
    }
    m_file = m_writer.GetFileName();
    m_request = request;
    m_request.writer = &m_writer;
    m_request.layers = &m_layers;
    m_request.progress = &m_progress;
    m_thread = std::thread([this, assembler] { Build(assembler); });
    return true;
}

void CSoundTrackAhead::Build(SoundTrackAssembler assembler)
{
    LogScopeTimer timer("Sound track alongside the pictures, %I64dms", m_request.duration);
    m_result = assembler(m_request);
    m_writer.Close();
}

HRESULT CSoundTrackAhead::Finish(std::string& file)
{
    file.clear();
    if (!m_thread.joinable())
        return E_FAIL;
    m_thread.join();
    if (m_result == S_OK) {
        file = m_file;
    } else {
        if (FAILED(m_result))
            LogTrace("Failed to assemble audio");
        ::unlink(m_file.c_str());
    }
    m_file.clear();
    return m_result;
}

void CSoundTrackAhead::Cancel()
{
    if (!m_thread.joinable())
        return;
    m_progress.SetAbort();
    m_thread.join();
    ::unlink(m_file.c_str());
    m_file.clear();
}
