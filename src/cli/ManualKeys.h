#pragma once
// What a key pressed on the terminal means while a manual conversion waits for
// the presenter: Enter or Space starts the capture and then advances the show,
// "f" finishes it. Ctrl+C cancels through the terminal's interrupt signal.
// "f" before the start finishes nothing: the presenter is told to start first.
#include <cstdint>

#include "platform/HResult.h"

enum class ManualKey { None, Start, Next, Finish, FinishBeforeStart };

inline ManualKey MapManualKey(char key, bool started)
{
    switch (key) {
    case '\n':
    case '\r':
    case ' ':
        return started ? ManualKey::Next : ManualKey::Start;
    case 'f':
    case 'F':
        // Before the start there is nothing to finish.
        return started ? ManualKey::Finish : ManualKey::FinishBeforeStart;
    default:
        return ManualKey::None;
    }
}

// The message a key posts to the manual conversion; 0 for none.
inline uint32_t ManualKeyMessage(ManualKey key)
{
    switch (key) {
    case ManualKey::Start:
        return WM_MANUAL_START;
    case ManualKey::Next:
        return WM_MANUAL_NEXT;
    case ManualKey::Finish:
        return WM_MANUAL_FINISH;
    case ManualKey::None:
    case ManualKey::FinishBeforeStart:
        break;
    }
    return 0;
}
