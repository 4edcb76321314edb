#pragma once
// The page classes of the output formats: most only replace some base lists;
// AVI refills its bit rates when the video codec changes (MJPEG takes fewer);
// the MPEG family adds the TV and video standards that fix the size (and, for
// DVD, the frame rate), and DVD refills its audio bit rates when the audio
// codec changes. Every value, and which choice gives which, comes from the
// format's row (formats/FormatRows.h); the classes say when a list is refilled.
// CreateVideoPage picks the class its format's row names.
#include <memory>

#include "ui/VideoPage.h"

namespace ui {

// A page that only replaces lists: one class per format family, told apart by
// the name its rows give.
class CListVideoPage : public CDefaultVideoPage {
public:
    CListVideoPage(const char* className, CBaseVideoFormat* format, VideoPageData data)
        : CDefaultVideoPage(format, std::move(data)), m_className(className)
    {
    }
    const char* ClassName() const override { return m_className; }

private:
    const char* m_className;
};

class CAviVideoPage : public CDefaultVideoPage {
public:
    CAviVideoPage(CBaseVideoFormat* format, VideoPageData data);
    const char* ClassName() const override { return "CAviVideoPage"; }
    void FillVideoBitRates() override;
    void OnSelChange(VideoList list, int index) override;
};

class CMpeg1VideoPage : public CDefaultVideoPage {
public:
    CMpeg1VideoPage(CBaseVideoFormat* format, VideoPageData data);
    const char* ClassName() const override { return "CMpeg1VideoPage"; }
    bool IsMpegPage() const override { return true; }
    // Sizes are filled from the TV and video standard when the format is shown.
    void FillAllLists() override;
    void FillVideoSizes() override;
    void FillFrameRates() override;
    bool ExchangeValues(bool toFormat) override;
    void OnSelChange(VideoList list, int index) override;
    virtual void FillTVStandards();
    virtual void FillVideoStandards();

protected:
    // The TV and video standard the size list is filled for.
    int32_t m_tvStandard = 0;
    int32_t m_videoStandard = 0;
};

class CMpeg2VideoPage : public CMpeg1VideoPage {
public:
    CMpeg2VideoPage(CBaseVideoFormat* format, VideoPageData data);
    const char* ClassName() const override { return "CMpeg2VideoPage"; }
};

class CMpegForDVDVideoPage : public CMpeg1VideoPage {
public:
    CMpegForDVDVideoPage(CBaseVideoFormat* format, VideoPageData data);
    const char* ClassName() const override { return "CMpegForDVDVideoPage"; }
    void FillAudioBitRates() override;
    bool ExchangeValues(bool toFormat) override;
    void OnSelChange(VideoList list, int index) override;
};

// The page of a format, or null for a format without one.
std::unique_ptr<CDefaultVideoPage> CreateVideoPage(CBaseVideoFormat& format);

} // namespace ui
