#pragma once
// "korvane convert --manual": the user presents each slide show on the
// terminal. While a manual conversion waits, keys read from standard input
// post Start, Next and Finish to it (see ManualKeys.h); no preview is shown.
// Without a terminal the same characters are read from the input as it comes;
// when the input ends, a show not yet started is cancelled and a started one
// finished.
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "cli/TerminalMode.h"
#include "progress/ManualControlHandler.h"

class CTerminalPresenter : public CManualControlHandler {
public:
    // say: prints a line for the user (on the main thread); cancel: cancels
    // the run.
    CTerminalPresenter(int inputFd, std::function<void(const std::string&)> say, std::function<void()> cancel);
    ~CTerminalPresenter() override;

    // CManualControlHandler (engine thread).
    void SetManualThread(platform::ThreadId thread) override { m_thread.store(thread); }
    void OnManualMode(int manual) override { m_manual.store(manual != 0); }
    void OnPreviewFrame(const platform::Bitmap&) override {}
    bool WantsPreviewFrames() const override { return false; }

    // On the main thread: while a manual conversion waits, reads keys for up to
    // timeoutMs and passes them on, then returns true; false at once when none
    // waits (the terminal is back in its own mode then).
    bool Poll(int timeoutMs);

private:
    void Enter();
    void Leave();
    void Handle(char key);

    const int m_fd;
    std::function<void(const std::string&)> m_say;
    std::function<void()> m_cancel;
    std::atomic<platform::ThreadId> m_thread{0};
    std::atomic<bool> m_manual{false};
    bool m_presenting = false;  // main thread: the terminal is ours
    bool m_started = false;
    bool m_inputEnded = false;
    std::unique_ptr<CSingleKeyTerminal> m_terminal;
};
