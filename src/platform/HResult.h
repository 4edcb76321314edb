#pragma once
// Result codes of the engine: 32-bit HRESULT values as the rest of the program
// expects them (negative = failure), and the message numbers the threads and
// windows exchange.
#include <cstdint>

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Exit code of a thread that has not ended yet.
constexpr uint32_t STILL_ACTIVE = 259;

// Message numbers.
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_APP = 0x8000;

constexpr uint32_t WM_TASK_END_CONVERSION = WM_APP + 1;
constexpr uint32_t WM_TASK_BEGIN = WM_APP + 2;
constexpr uint32_t WM_TASK_END = WM_APP + 3;

constexpr uint32_t WM_SLIDESHOW_BEGIN = WM_APP + 100;
constexpr uint32_t WM_SLIDESHOW_NEXT_BUILD = WM_APP + 101;
constexpr uint32_t WM_SLIDESHOW_NEXT_SLIDE = WM_APP + 102;
constexpr uint32_t WM_SLIDESHOW_END = WM_APP + 103;

constexpr uint32_t WM_CAPTURE_FAILED = WM_APP + 200;
constexpr uint32_t WM_SINGLE_CONVERSION_FINISHED = WM_APP + 201;
constexpr uint32_t WM_SHOW_STANDS_STILL = WM_APP + 202;
constexpr uint32_t WM_CAPTURE_PROGRESS = WM_APP + 203;
constexpr uint32_t WM_RENDER_FRAME = WM_APP + 204;  // the rendered show's next frame
constexpr uint32_t WM_SLIDE_DUE = WM_APP + 205;     // a paced slide's time is over
constexpr uint32_t WM_RETRY_SHOW = WM_APP + 206;    // the show starts once more on a fresh office

constexpr uint32_t WM_MANUAL_START = WM_APP + 300;
constexpr uint32_t WM_MANUAL_NEXT = WM_APP + 301;
constexpr uint32_t WM_MANUAL_FINISH = WM_APP + 302;

// Message-box results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
