#pragma once
// The conversion of one presentation of the list, on a thread of its own.
//
// The run creates one single conversion at a time (through its factory), and
// learns its end from exactly one WM_SINGLE_CONVERSION_FINISHED message, whose
// wParam carries the conversion's HRESULT (its 32-bit pattern). After posting it
// the conversion ends its own message loop. The run deletes the object once the
// thread has ended.
#include <atomic>
#include <exception>

#include "VelmoraLib/include/PPTInfo.h"
#include "diagnostics/Log.h"
#include "engine/ConversionParams.h"
#include "engine/progress/ProgressHandler.h"
#include "engine/progress/TaskHandler.h"
#include "platform/HResult.h"
#include "platform/Thread.h"

// The HRESULT carried in a message parameter, and back.
constexpr uintptr_t HResultToParam(HRESULT hr) { return static_cast<uint32_t>(hr); }
constexpr HRESULT HResultFromParam(uintptr_t param) { return static_cast<HRESULT>(static_cast<uint32_t>(param)); }

class CSingleConversion : public platform::CWinThread, public CProgressImpl, public CTaskImpl {
public:
    // Called on the run thread, which becomes the parent that receives the
    // result. The params are copied; the index must lie inside the list.
    CSingleConversion(const ConversionParams& params, int index)
        : CProgressImpl(params.pProgressHandler, true)
        , CTaskImpl(params.pTaskHandler)
        , m_parentThreadId(platform::GetCurrentThreadId())
        , m_params(params)
        , m_index(index)
        , m_pPresentation(&params.pPresentations->GetAt(static_cast<size_t>(index)))
    {
    }

    int GetIndex() const { return m_index; }
    const ConversionParams& GetParams() const { return m_params; }
    platform::ThreadId GetParentThreadId() const { return m_parentThreadId; }

protected:
    // The variant's work. True enters the message loop (the variant ends it with
    // FinishThread), false ends the thread; a variant that returns false must
    // have called FinishThread already.
    virtual bool Convert() { return false; }

    // Reports the result to the run and ends this thread's loop. Only the first
    // result of a conversion is posted: a second one would be taken by the run
    // as the result of the next conversion.
    void FinishThread(HRESULT hr)
    {
        PostResult(hr);
        PostThreadMessage(WM_QUIT, 0, 0);
    }

    bool PostResult(HRESULT hr)
    {
        if (m_resultPosted.exchange(true))
            return false;
        platform::PostThreadMessage(m_parentThreadId, WM_SINGLE_CONVERSION_FINISHED, HResultToParam(hr), 0);
        return true;
    }

    bool HasPostedResult() const { return m_resultPosted.load(); }

    // No exception leaves the thread: it becomes E_UNEXPECTED for the run.
    bool InitInstance() override
    {
        try {
            return Convert();
        } catch (...) {
            LogTrace("Unhandled exception in InitInstance!");
            PostResult(E_UNEXPECTED);
            return false;
        }
    }

    int Run() override
    {
        try {
            return platform::CWinThread::Run();
        } catch (const std::exception&) {
            LogTrace("Exception in Run !");
        } catch (...) {
            LogTrace("Unhandled exception in Run!");
        }
        PostResult(E_UNEXPECTED);
        return -1;
    }

    int ExitInstance() override
    {
        LogTrace("Exitting single conversion 0x%4x", platform::GetCurrentThreadId());
        // A thread that ends without a result would leave the run waiting forever.
        if (PostResult(E_FAIL))
            LogTrace("\tSingle conversion ended without a result");
        return 0;
    }

    const platform::ThreadId m_parentThreadId;
    ConversionParams m_params;
    const int m_index;
    CPPTInfo* m_pPresentation; // not owned

private:
    std::atomic<bool> m_resultPosted{false};
};
