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
