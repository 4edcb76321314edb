#pragma once
// Window handles that know whether their window is alive.
//
// A window (a Qt widget, a test's recorder, ...) registers the function that
// queues a message for it and gets a handle. Posting through a handle calls that
// function; once the window is destroyed the handle is dead for good: IsWindow
// is false and posts fail. Handles are never reused, so a stale handle can never
// reach a newer window.
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/Thread.h"

namespace platform {

using HWND = uint64_t; // 0 = none

// The function must only queue the message (it is called on the posting thread,
// and DestroyWindow waits for a call in progress).
HWND RegisterWindow(std::function<void(const Message&)> post);

// After this returns IsWindow is false, posts fail and no call of the window's
// post function is in progress (unless DestroyWindow is called from inside it).
void DestroyWindow(HWND window);

bool IsWindow(HWND window);

// False for a dead handle.
bool PostMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// A message number unique to the name within the process (0xC000 to 0xFFFF); the
// same name always gives the same number. 0 for an empty name or when the range
// is used up.
uint32_t RegisterWindowMessage(std::string_view name);

} // namespace platform
