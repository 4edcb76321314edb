#include "platform/MessagePump.h"

#include <cstdint>
#include <mutex>

#include "platform/HResult.h"
#include "platform/Thread.h"

void PumpMessages()
{
    // Recursive like the critical section it stands for: a handler may pump again.
    static std::recursive_mutex pumpLock;
    std::lock_guard lock(pumpLock);
    platform::CWinThread* thread = platform::CWinThread::GetCurrent();
    platform::Message msg;
    while (platform::PeekMessage(msg, true)) {
        if (msg.message == WM_QUIT) {
            // Taking the quit here would leave the thread's loop running forever.
            platform::PostQuitMessage(static_cast<int>(static_cast<intptr_t>(msg.wParam)));
            break;
        }
        if (thread)
            thread->DispatchThreadMessage(msg);
    }
}
