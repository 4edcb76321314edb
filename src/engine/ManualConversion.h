#pragma once
// The manual conversion: the slide show is prepared and captured like the
// slide-show capture, but the user presents it. After the show has started it
// is paused, and the handler (the conversion window, or the terminal) is told
// to wait for the user. Start begins the capture (and the narration, when the
// presentation records one); each Next advances the show one step; the capture
// ends after the last slide, on Finish, on a cancel or a failed capture. The
// narration is mixed into the sound track by the common sound stage.
#include <cstdint>

#include "engine/ConversionWithAnimations.h"
#include "engine/ManualControlImpl.h"
#include "engine/NarrationRecorder.h"

class CManualConversion : public CConversionWithAnimations, public CManualControlImpl {
public:
    CManualConversion(const ConversionParams& params, int index);
    ~CManualConversion() override;

protected:
    bool Convert() override;
    void EndCapture() override;
    bool OnThreadMessage(const platform::Message& msg) override;

    void OnStart();
    void OnNext();
    void OnFinish();

private:
    bool RecordsNarration() const;

    std::unique_ptr<NarrationRecorder> m_pNarration;
    bool m_started = false;
    bool m_captureEnded = false;
};
