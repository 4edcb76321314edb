#pragma once
// Runs the ffmpeg program as a child process: reads its progress ("time="),
// answers its overwrite question, notices its failures and asks it to quit ("q")
// when the user cancels.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "progress/ProgressHandler.h"
#include "media/Redirector.h"
#include "platform/HResult.h"

class CFFRedirector : public CRedirector, public CProgressImpl {
public:
    explicit CFFRedirector(CProgressHandler* progress);
    ~CFFRedirector() override;

    // Runs the muxer and supervises it every 100 ms until it ends. Progress goes
    // from 0 to progressRange milliseconds of output. Returns S_OK when the child
    // ended normally (exit code 0), E_FAIL when it could not be started, reported
    // an error or ended with another exit code, E_ABORT when the user cancelled.
    virtual HRESULT RunMuxer(const std::vector<std::string>& args, int64_t progressRange, bool answerYes);
    HRESULT RunMuxer(const std::string& commandLine, int64_t progressRange, bool answerYes);

    // Milliseconds of output in a progress text ("time=12.34" or
    // "time=00:00:12.34"); -1 when the text holds no usable time.
    static int64_t ParseProgressTime(const std::string& text);

protected:
    void OnChildOutput(const std::string& text) override;
    void OnRedirectError(const std::string& text) override;

private:
    void OnOutputLine(const std::string& line);

    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_overwriteAsked{false};
    std::string m_partial; // reader thread only: output after the last line end
};
