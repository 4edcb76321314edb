// Every format's settings page, made from its row of the format table, offers
// the format's own defaults: opening the page and applying it leaves every
// value as it was. A row whose defaults its page lacks would silently turn
// into the page's first entries the first time the user presses OK.
#include <gtest/gtest.h>

#include "formats/FormatRows.h"
#include "formats/VideoFormat.h"
#include "ui/VideoPageClasses.h"

TEST(VideoPageRows, EachFormatsPageKeepsItsDefaultsThroughApply)
{
    for (const FormatRow& row : FormatRows()) {
        SCOPED_TRACE(row.displayName);
        const std::unique_ptr<CBaseVideoFormat> defaults = CreateVideoFormat(row);
        const std::unique_ptr<CBaseVideoFormat> format = defaults->Clone();
        std::unique_ptr<ui::CDefaultVideoPage> page = ui::CreateVideoPage(*format);
        ASSERT_NE(page, nullptr);
        EXPECT_STREQ(page->ClassName(), row.pageClass);
        ASSERT_TRUE(page->OnInitPage());
        ASSERT_TRUE(page->OnApply());
        EXPECT_EQ(format->VideoCodecID, defaults->VideoCodecID);
        EXPECT_EQ(format->VideoBitRate, defaults->VideoBitRate);
        EXPECT_EQ(format->VideoWidth, defaults->VideoWidth);
        EXPECT_EQ(format->VideoHeight, defaults->VideoHeight);
        EXPECT_DOUBLE_EQ(format->FrameRate, defaults->FrameRate);
        EXPECT_EQ(format->AspectRatio, defaults->AspectRatio);
        EXPECT_EQ(format->AudioCodecID, defaults->AudioCodecID);
        EXPECT_EQ(format->AudioBitRate, defaults->AudioBitRate);
        EXPECT_EQ(format->SampleRate, defaults->SampleRate);
        EXPECT_EQ(format->Channels, defaults->Channels);
        if (row.mpeg) {
            auto& mpeg = dynamic_cast<CMpegVideoFormat&>(*format);
            EXPECT_EQ(mpeg.TVStandard, row.defaults.tvStandard);
            EXPECT_EQ(mpeg.VideoStandard, row.defaults.videoStandard);
        }
    }
}
