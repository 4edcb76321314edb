#pragma once
// Notifications of a manual conversion to the window that lets the user present
// the slide show.
#include "platform/Bitmap.h"

class CManualControlHandler {
public:
    virtual ~CManualControlHandler() = default;
    // TRUE: the manual conversion waits for the user; FALSE: back to the normal view.
    virtual void OnManualMode(int manual) = 0;
    // A new preview picture of the slide show; the receiver draws it and keeps
    // no reference to it.
    virtual void OnPreviewFrame(const platform::Bitmap& frame) = 0;
};

// Mix-in of the manual conversion: forwards to the handler, nothing without one.
class CManualControlImpl {
public:
    CManualControlImpl() = default;
    explicit CManualControlImpl(CManualControlHandler* handler) : m_pManualControlHandler(handler) {}

    void SetManualControlHandler(CManualControlHandler* handler) { m_pManualControlHandler = handler; }
    CManualControlHandler* GetManualControlHandler() const { return m_pManualControlHandler; }

    void OnManualMode(int manual)
    {
        if (m_pManualControlHandler)
            m_pManualControlHandler->OnManualMode(manual);
    }
    void OnPreviewFrame(const platform::Bitmap& frame)
    {
        if (m_pManualControlHandler)
            m_pManualControlHandler->OnPreviewFrame(frame);
    }

private:
    CManualControlHandler* m_pManualControlHandler = nullptr;
};
