#include "media/FFRedirector.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "diagnostics/Log.h"
#include "platform/Process.h"

namespace {

bool IsOverwriteQuestion(const std::string& text)
{
    // Older muxers ask "Overwrite ? [y/N]", today's "Overwrite? [y/N]".
    return text.find("Overwrite ?") != std::string::npos || text.find("Overwrite?") != std::string::npos;
}

} // namespace

CFFRedirector::CFFRedirector(CProgressHandler* progress)
    : CProgressImpl(progress, true)
{
}

CFFRedirector::~CFFRedirector()
{
    // The reader thread calls back into this object: stop it while it is whole.
    Close();
}

int64_t CFFRedirector::ParseProgressTime(const std::string& text)
{
    auto at = text.find("time=");
    if (at == std::string::npos)
        return -1;
    const char* p = text.c_str() + at + 5;
    while (*p == ' ')
        ++p;
    // Either plain seconds or hours:minutes:seconds; the last field may have
    // a fraction. Anything else (for example "N/A" or a negative time) is no
    // usable position.
    double seconds = 0.0;
    for (int field = 0; field < 3; ++field) {
        if (*p < '0' || *p > '9')
            return -1;
        char* end = nullptr;
        double value = std::strtod(p, &end);
        if (end == p || !std::isfinite(value))
            return -1;
        seconds = seconds * 60.0 + value;
        p = end;
        if (*p != ':')
            break;
        ++p;
    }
    double ms = seconds * 1000.0;
    if (ms > 9.0e15)
        return -1;
    return static_cast<int64_t>(ms);
}

void CFFRedirector::OnOutputLine(const std::string& line)
{
    int64_t ms = ParseProgressTime(line);
    if (ms >= 0 && IsProgressEnabled() && GetProgressHandler())
        SetStep(static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX)));
    if (line.find("Child process ended") != std::string::npos)
        m_ended = true;
    if (IsOverwriteQuestion(line))
        m_overwriteAsked = true;
    if (line.find("Could not open") != std::string::npos) {
        LogTrace("Could not open output file");
        m_failed = true;
    }
}

void CFFRedirector::OnChildOutput(const std::string& text)
{
    // The output arrives in pieces of at most 255 bytes that may split a line:
    // whole lines are looked at, and the unfinished rest only for the overwrite
    // question, which waits for an answer without ending its line.
    m_partial += text;
    size_t start = 0;
    while (true) {
        size_t end = m_partial.find_first_of("\r\n", start);
        if (end == std::string::npos)
            break;
        if (end > start)
            OnOutputLine(m_partial.substr(start, end - start));
        start = end + 1;
    }
    m_partial.erase(0, start);
    if (IsOverwriteQuestion(m_partial)) {
        m_overwriteAsked = true;
        m_partial.clear();
    } else if (m_partial.size() > 4096) {
        OnOutputLine(m_partial); // a runaway line is looked at as it stands
        m_partial.clear();
    }
}

void CFFRedirector::OnRedirectError(const std::string& text)
{
    m_failed = true;
    LogTrace("ffmpeg: %s", text);
}

HRESULT CFFRedirector::RunMuxer(const std::string& commandLine, int64_t progressRange, bool answerYes)
{
    return RunMuxer(platform::SplitCommandLine(commandLine), progressRange, answerYes);
}

HRESULT CFFRedirector::RunMuxer(const std::vector<std::string>& args, int64_t progressRange, bool answerYes)
{
    m_failed = false;
    m_ended = false;
    m_overwriteAsked = false;
    m_partial.clear();
    SetSteps(static_cast<uint32_t>(std::clamp<int64_t>(progressRange, 0, UINT32_MAX)));
    StartChild(args);

    auto finish = [this]() -> HRESULT {
        Close();
        // A muxer that ends with an error code (an output it cannot open, a
        // codec it does not have, a signal) has not made the file.
        auto status = GetExitStatus();
        if (status && *status != 0) {
            LogTrace("ffmpeg: exit code %d", *status);
            return E_FAIL;
        }
        return S_OK;
    };

    while (!m_ended) {
        if (IsAborted()) {
            LogTrace("Aborted");
            WriteChildInput("q\r\n");
            Close();
            return E_ABORT;
        }
        if (m_failed) {
            LogTrace("Failed");
            Close();
            return E_FAIL;
        }
        if (m_overwriteAsked) {
            WriteChildInput(StrFormat("%s\r\n", answerYes ? "y" : "n"));
            m_overwriteAsked = false;
            if (!answerYes)
                m_failed = true;
        }
        if (m_ended)
            return finish();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (m_failed) {
        LogTrace("Failed");
        Close();
        return E_FAIL;
    }
    return finish();
}
