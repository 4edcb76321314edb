#pragma once
// Notifications of a manual conversion to whoever lets the user present the
// slide show (the conversion window, the command line's terminal).
#include "platform/Bitmap.h"
#include "platform/Thread.h"

class CManualControlHandler {
public:
    virtual ~CManualControlHandler() = default;
    // The thread of the manual conversion, which the Start, Next and Finish
    // messages go to; told before each OnManualMode.
    virtual void SetManualThread(platform::ThreadId thread) = 0;
    // TRUE: the manual conversion waits for the user; FALSE: back to the normal view.
    virtual void OnManualMode(int manual) = 0;
    // A new preview picture of the slide show; the receiver draws it and keeps
    // no reference to it.
    virtual void OnPreviewFrame(const platform::Bitmap& frame) = 0;
    // False for a receiver that shows no preview: the conversion then grabs no
    // preview pictures.
    virtual bool WantsPreviewFrames() const { return true; }
};
