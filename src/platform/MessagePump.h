#pragma once
// Dispatching the messages waiting for the calling thread.

// Takes and dispatches every message waiting for the calling thread: on a
// CWinThread through its message map, on other threads they are dropped. A quit
// request stays for the thread's own loop. Callers are serialised by one
// process-wide lock.
void PumpMessages();
