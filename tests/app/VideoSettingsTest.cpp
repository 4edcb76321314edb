// The video settings pages and sheet on the real X server: what each page
// class offers (one table), how dependent lists follow a choice (one table),
// and what Apply, OK and Cancel leave in the owner's catalogue.
#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/VideoFormat.h"
#include "media/CodecIds.h"
#include "ui/PageHeader.h"
#include "ui/VelmoraComboBox.h"
#include "ui/VideoPageView.h"
#include "ui/VideoSettingsSheet.h"

using namespace ui;
using namespace codec_id;
using Values = std::vector<int32_t>;

namespace {

Values ComboValues(const CVelmoraComboBox* combo)
{
    Values v;
    for (int i = 0; i < combo->count(); ++i)
        v.push_back(combo->itemData(i).toInt());
    return v;
}

constexpr int32_t S(int32_t w, int32_t h) { return SizeValue(w, h); }

// Every field of every format, to compare catalogues.
std::string Dump(const CVideoSettings& c)
{
    std::ostringstream out;
    out << c.CurrentFormatID << '\n';
    for (size_t i = 0; i < c.GetCount(); ++i) {
        const CBaseVideoFormat& f = c.GetAt(i);
        out << f.FormatID << ' ' << f.VideoCodecID << ' ' << f.VideoWidth << 'x' << f.VideoHeight << ' '
            << f.VideoBitRate << ' ' << f.FrameRate << ' ' << f.AspectRatio << ' ' << f.AudioCodecID << ' '
            << f.AudioBitRate << ' ' << f.SampleRate << ' ' << f.Channels;
        if (auto* m = dynamic_cast<const CMpegVideoFormat*>(&f))
            out << ' ' << m->TVStandard << ' ' << m->VideoStandard;
        out << '\n';
    }
    return out.str();
}

// The sheet opened on a catalogue, shown on the X server.
struct OpenSheet {
    explicit OpenSheet(CVideoSettings& owner) : sheet(owner)
    {
        sheet.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&sheet, 10000));
    }
    ~OpenSheet() { sheet.close(); }
    CVideoPageView* Page(int32_t formatId) const { return sheet.FindPage(formatId); }
    void MoveTo(int32_t formatId)
    {
        for (int i = 0; i < sheet.GetPageCount(); ++i)
            if (sheet.GetPage(i) == Page(formatId)) {
                QListWidget* nav = sheet.GetNavigation();
                QTest::mouseClick(nav->viewport(), Qt::LeftButton, {}, nav->visualItemRect(nav->item(i)).center());
            }
        ASSERT_EQ(sheet.GetActivePage(), Page(formatId));
    }
    // Picks the entry of value as the user does.
    static void Choose(CVideoPageView* page, VideoList list, int32_t value)
    {
        CVelmoraComboBox* combo = page->GetCombo(list);
        const int index = combo->findData(value);
        ASSERT_GE(index, 0) << "value " << value << " not offered";
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    void Click(QDialogButtonBox::StandardButton which) { QTest::mouseClick(sheet.GetButton(which), Qt::LeftButton); }

    CVideoSettingsSheet sheet;
};


const Values kBaseBitRates = {300, 400, 500, 600, 700, 800, 1000, 1600, 2500, 5000, 8000, 9000};
const Values kBaseSizes = {S(160, 120), S(176, 144), S(192, 168), S(240, 180), S(320, 200),
                           S(320, 240), S(352, 288), S(640, 480), S(720, 480), S(720, 576),
                           S(800, 400), S(800, 600), S(1024, 600), S(1024, 768), S(1280, 720)};
const Values kBaseRates = {3000, 4000, 10000, 12000, 15000, 20000, 23976, 24000, 25000, 29970, 30000};
const Values kBaseAudio = {0, MP3, MP2, PCM_S16LE};
const Values kBaseAudioRates = {16000, 32000, 48000, 64000, 96000, 128000, 160000, 192000, 320000};
const Values kBaseSampleRates = {11025, 16000, 22050, 24000, 32000, 44100, 48000};

struct PageCase {
    int32_t formatId;
    const char* className;
    Values codecs, bitRates, sizes, rates, audio, audioRates, sampleRates;
};

} // namespace

TEST(VideoPages, EachPageClassOffersItsLists)
{
    const Values mp4Sizes = {S(128, 96),  S(128, 160), S(160, 120), S(176, 144), S(192, 240), S(240, 176), S(240, 180),
                             S(240, 320), S(320, 176), S(320, 180), S(320, 240), S(352, 240), S(352, 288), S(352, 416),
                             S(368, 208), S(416, 176), S(480, 160), S(480, 368), S(480, 480), S(480, 576), S(512, 384),
                             S(640, 480), S(720, 480), S(720, 576), S(800, 400), S(800, 600)};
    const Values pocket = {S(160, 120), S(320, 180), S(320, 240), S(480, 320), S(480, 368), S(512, 384), S(640, 480)};
    const Values modernSizes = {S(640, 360), S(854, 480), S(1280, 720), S(1920, 1080), S(2560, 1440), S(3840, 2160)};
    const Values modernRates = {1000, 2000, 2500, 3000, 4000, 5000, 6000, 8000, 10000, 12000, 16000, 20000, 30000};
    const Values modernFps = {23976, 24000, 25000, 29970, 30000, 50000, 60000};
    // An empty list stands for the base list.
    const std::vector<PageCase> cases = {
        {FORMAT_AVI, "CAviVideoPage", {MSMPEG4V2, MSMPEG4V3, MPEG4, MJPEG}, {}, {}, {}, {}, {}, {}},
        {FORMAT_WMV, "CWmvVideoPage", {WMV1, WMV2}, {}, {}, {}, {0, WMAV1, WMAV2}, {}, {}},
        {FORMAT_ASF, "CWmvVideoPage", {WMV1, WMV2}, {}, {}, {}, {0, WMAV1, WMAV2}, {}, {}},
        {FORMAT_MP4, "CMp4VideoPage", {MPEG4, H264}, {}, mp4Sizes, {}, {0, AAC}, {}, {}},
        {FORMAT_QUICKTIME, "CMovVideoPage", {MPEG4, H264}, {}, {}, {}, {0, AAC}, {}, {}},
        {FORMAT_IPOD, "CiPodVideoPage", {MPEG4, H264}, {},
         {S(160, 120), S(176, 144), S(192, 168), S(240, 180), S(320, 240), S(352, 288), S(640, 480)}, {}, {0, AAC}, {}, {}},
        {FORMAT_IPHONE, "CiPhoneVideoPage", {MPEG4, H264}, {}, {S(320, 192), S(320, 240), S(480, 320)}, {}, {0, AAC},
         {}, {}},
        {FORMAT_POCKET_PC, "CPPCVideoPage", {WMV1, WMV2}, {}, pocket, {}, {0, WMAV1}, {}, {}},
        {FORMAT_ZUNE, "CZuneVideoPage", {WMV1, WMV2}, {}, pocket, {}, {0, WMAV1}, {}, {}},
        {FORMAT_PSP, "CPSPVideoPage", {MPEG4, H264}, {},
         {S(176, 96), S(240, 176), S(320, 176), S(368, 208), S(384, 160), S(400, 192), S(416, 176), S(480, 160),
          S(480, 368), S(512, 384), S(640, 480)},
         {15000, 29970, 30000}, {0, AAC}, {64000, 96000, 128000}, {24000}},
        {FORMAT_FLV, "CFlashVideoPage", {FLV1}, {}, {}, {}, {0, MP3}, {}, {}},
        {FORMAT_SWF, "CSwfVideoPage", {FLV1}, {300, 400, 500, 600, 700, 800, 1000, 1600},
         {S(160, 120), S(176, 144), S(192, 168), S(240, 180), S(320, 240), S(640, 480), S(800, 600)}, {}, {0, MP3}, {},
         {}},
        {FORMAT_3GP, "C3GPVideoPage", {H263, MPEG4}, {300, 400, 500, 600, 700, 800, 1000},
         {S(128, 96), S(176, 144), S(352, 288), S(704, 576), S(1408, 1152)},
         {2000, 3000, 5000, 1000, 12000, 15000, 20000, 25000}, {0, AAC}, {32000, 48000, 64000, 96000, 128000},
         {8000, 22050, 24000, 32000, 44100, 48000}},
        {FORMAT_YOUTUBE, "CYouTubeVideoPage", {MPEG4, H264}, {300, 400, 500, 600, 700, 800, 1000, 2500, 3200, 5000},
         {S(480, 360), S(640, 480), S(640, 360), S(720, 480), S(1280, 720)}, {}, {}, {}, {}},
        {FORMAT_MPEG2_STANDARD, "CMpeg2stdPage", {MPEG2VIDEO}, {}, {}, {23976, 24000, 25000, 29970, 30000},
         {0, MP2, AC3}, {}, {}},
        // Stored NTSC, high resolution.
        {FORMAT_MPEG1, "CMpeg1VideoPage", {MPEG1VIDEO}, {1150}, {S(704, 480)}, {25000, 29970}, {0, MP2}, {224000},
         {44100}},
        {FORMAT_MPEG2_VCD, "CMpeg2VideoPage", {MPEG2VIDEO}, {6000, 7000, 8000, 9000}, {S(640, 480)}, {25000, 29970},
         {0, MP2}, {224000}, {44100}},
        // Stored NTSC; DVD with AC3 offers 448 kbps, Create DVD with MP2 does not.
        {FORMAT_MPEG2_DVD, "CMpegForDVDVideoPage", {MPEG2VIDEO}, {6000, 7000, 8000, 9000}, {S(720, 480)}, {29970},
         {MP2, AC3}, {224000, 448000}, {44100, 48000}},
        {FORMAT_CREATE_DVD, "CMpegForDVDVideoPage", {MPEG2VIDEO}, {6000, 7000, 8000, 9000}, {S(720, 480)}, {29970},
         {MP2, AC3}, {224000}, {44100, 48000}},
        {FORMAT_MP4_HD720, "CModernVideoPage", {H264}, modernRates, modernSizes, modernFps, {0, AAC},
         {96000, 128000, 160000, 192000, 256000, 320000}, {44100, 48000}},
        {FORMAT_MP4_UHD, "CModernVideoPage", {H264}, modernRates, modernSizes, modernFps, {0, AAC},
         {96000, 128000, 160000, 192000, 256000, 320000}, {44100, 48000}},
        {FORMAT_WEBM, "CModernVideoPage", {VP9}, modernRates, modernSizes, modernFps, {0, OPUS},
         {64000, 96000, 128000, 160000, 192000, 256000}, {48000}},
        // WebM HD 720p: a row of the format table only.
        {27, "CModernVideoPage", {VP9}, modernRates, modernSizes, modernFps, {0, OPUS},
         {64000, 96000, 128000, 160000, 192000, 256000}, {48000}},
    };
    CVideoSettings owner;
    owner.BuildCatalogue();
    OpenSheet s(owner);
    // Every catalogue format has a page.
    EXPECT_EQ(s.sheet.GetPageCount(), static_cast<int>(owner.GetCount()));
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.className + std::string(" ") + std::to_string(c.formatId));
        CVideoPageView* page = s.Page(c.formatId);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->Open());
        EXPECT_STREQ(page->GetPage().ClassName(), c.className);
        auto expect = [&](VideoList list, const Values& want, const Values& base) {
            EXPECT_EQ(ComboValues(page->GetCombo(list)), want.empty() ? base : want) << "list " << list;
        };
        expect(VL_VIDEO_CODEC, c.codecs, {});
        expect(VL_VIDEO_BITRATE, c.bitRates, kBaseBitRates);
        expect(VL_SIZE, c.sizes, kBaseSizes);
        expect(VL_FRAME_RATE, c.rates, kBaseRates);
        expect(VL_ASPECT, {}, {0, 1, 2});
        expect(VL_AUDIO_CODEC, c.audio, kBaseAudio);
        expect(VL_AUDIO_BITRATE, c.audioRates, kBaseAudioRates);
        expect(VL_SAMPLE_RATE, c.sampleRates, kBaseSampleRates);
        expect(VL_CHANNELS, {}, {0, 1});
        // What the page shows first is the format's own value.
        const CBaseVideoFormat& f = *owner.FindFormat(c.formatId);
        EXPECT_EQ(page->GetCombo(VL_VIDEO_CODEC)->GetSelectedData(), f.VideoCodecID);
        EXPECT_EQ(page->GetCombo(VL_SIZE)->GetSelectedData(), SizeValue(f.VideoWidth, f.VideoHeight));
        EXPECT_EQ(page->GetCombo(VL_AUDIO_CODEC)->GetSelectedData(), f.AudioCodecID);
        EXPECT_EQ(page->GetCombo(VL_TV_STANDARD) != nullptr, page->GetPage().IsMpegPage());
        EXPECT_EQ(page->GetCombo(VL_VIDEO_CODEC)->isVisibleTo(page), !page->GetPage().IsMpegPage());
    }
    // Entry texts.
    CVideoPageView* avi = s.Page(FORMAT_AVI);
    EXPECT_EQ(avi->GetCombo(VL_VIDEO_CODEC)->itemText(2), "DIVX");
    EXPECT_EQ(avi->GetCombo(VL_SIZE)->itemText(8), "720x480 (Wide screen)");
    EXPECT_EQ(avi->GetCombo(VL_SIZE)->itemText(9), "720x576");
    EXPECT_EQ(avi->GetCombo(VL_SIZE)->itemText(14), "1280x720 (HD 720)");
    EXPECT_EQ(avi->GetCombo(VL_FRAME_RATE)->itemText(9), "29.970 fps");
    EXPECT_EQ(avi->GetCombo(VL_FRAME_RATE)->itemText(8), "25.0 fps");
    EXPECT_EQ(avi->GetCombo(VL_AUDIO_CODEC)->itemText(0), "No audio");
    EXPECT_EQ(avi->GetCombo(VL_AUDIO_BITRATE)->itemText(5), "128 kbps");
    EXPECT_EQ(avi->GetCombo(VL_SAMPLE_RATE)->itemText(5), "44100 sps");
    ASSERT_TRUE(s.Page(FORMAT_MP4_HD1080)->Open());
    EXPECT_EQ(s.Page(FORMAT_MP4_HD1080)->GetCombo(VL_SIZE)->currentText(), "1920x1080 (Full HD)");
    EXPECT_EQ(s.Page(FORMAT_MPEG1)->GetCombo(VL_TV_STANDARD)->itemText(2), "SECAME");
    EXPECT_EQ(s.Page(FORMAT_MPEG2_VCD)->GetCombo(VL_VIDEO_STANDARD)->itemText(1), "High Resolution SVCD");
}

namespace {

struct DependencyCase {
    const char* what;
    int32_t formatId;
    std::function<void(CBaseVideoFormat&)> stored;  // the format before the page opens
    std::vector<std::pair<VideoList, int32_t>> choices;
    VideoList list;           // then this list
    Values offers;            // offers these (empty: not checked)
    int32_t selected;         // with this selected
};

} // namespace

TEST(VideoPages, DependentListsFollowAChoice)
{
    auto mpeg = [](int32_t tv, int32_t standard) {
        return [=](CBaseVideoFormat& f) {
            auto& m = dynamic_cast<CMpegVideoFormat&>(f);
            m.TVStandard = tv;
            m.VideoStandard = standard;
        };
    };
    const std::vector<DependencyCase> cases = {
        {"MJPEG narrows the AVI bit rates", FORMAT_AVI,
         [](CBaseVideoFormat& f) { f.VideoCodecID = MJPEG; f.VideoBitRate = 1600; }, {}, VL_VIDEO_BITRATE,
         {300, 400, 500, 600, 700, 800, 1000, 1600, 2500}, 1600},
        {"DIVX offers them again, keeping the choice", FORMAT_AVI,
         [](CBaseVideoFormat& f) { f.VideoCodecID = MJPEG; f.VideoBitRate = 1600; }, {{VL_VIDEO_CODEC, MPEG4}},
         VL_VIDEO_BITRATE, kBaseBitRates, 1600},
        {"a bit rate MJPEG lacks falls to the first", FORMAT_AVI, [](CBaseVideoFormat& f) { f.VideoBitRate = 9000; },
         {{VL_VIDEO_CODEC, MJPEG}}, VL_VIDEO_BITRATE, {}, 300},
        {"DVD PAL to NTSC: size", FORMAT_MPEG2_DVD, mpeg(1, 2), {{VL_TV_STANDARD, 0}}, VL_SIZE, {S(720, 480)},
         S(720, 480)},
        {"DVD PAL to NTSC: frame rate", FORMAT_MPEG2_DVD, mpeg(1, 2), {{VL_TV_STANDARD, 0}}, VL_FRAME_RATE, {29970},
         29970},
        {"DVD NTSC to PAL: frame rate", FORMAT_MPEG2_DVD, mpeg(0, 2), {{VL_TV_STANDARD, 1}}, VL_FRAME_RATE, {25000},
         25000},
        {"DVD AC3 to MP2 drops 448 kbps", FORMAT_MPEG2_DVD, [](CBaseVideoFormat&) {}, {{VL_AUDIO_CODEC, MP2}},
         VL_AUDIO_BITRATE, {224000}, 224000},
        {"DVD MP2 to AC3 adds 448 kbps", FORMAT_CREATE_DVD, [](CBaseVideoFormat&) {}, {{VL_AUDIO_CODEC, AC3}},
         VL_AUDIO_BITRATE, {224000, 448000}, 224000},
        {"MPEG-1 PAL high resolution", FORMAT_MPEG1, mpeg(0, 0), {{VL_TV_STANDARD, 1}, {VL_VIDEO_STANDARD, 1}}, VL_SIZE,
         {S(704, 576)}, S(704, 576)},
        {"MPEG-1 SECAM standard", FORMAT_MPEG1, mpeg(0, 1), {{VL_TV_STANDARD, 2}, {VL_VIDEO_STANDARD, 0}}, VL_SIZE,
         {S(352, 288)}, S(352, 288)},
        {"MPEG-2 VCD size for every standard", FORMAT_MPEG2_VCD, mpeg(1, 1), {{VL_TV_STANDARD, 0}}, VL_SIZE,
         {S(640, 480)}, S(640, 480)},
        {"29.97 selects 29.970 fps", FORMAT_AVI, [](CBaseVideoFormat& f) { f.FrameRate = 29.97; }, {}, VL_FRAME_RATE,
         {}, 29970},
        {"23.976 selects 23.976 fps", FORMAT_AVI, [](CBaseVideoFormat& f) { f.FrameRate = 23.976; }, {},
         VL_FRAME_RATE, {}, 23976},
        {"a codec the page lacks shows the first", FORMAT_WMV, [](CBaseVideoFormat& f) { f.VideoCodecID = H264; }, {},
         VL_VIDEO_CODEC, {}, WMV1},
    };
    for (const DependencyCase& c : cases) {
        SCOPED_TRACE(c.what);
        CVideoSettings owner;
        owner.BuildCatalogue();
        owner.CurrentFormatID = c.formatId;
        c.stored(*owner.FindFormat(c.formatId));
        OpenSheet s(owner);
        CVideoPageView* page = s.sheet.GetActivePage();
        ASSERT_EQ(page, s.Page(c.formatId));
        for (const auto& [list, value] : c.choices)
            OpenSheet::Choose(page, list, value);
        if (!c.offers.empty()) {
            EXPECT_EQ(ComboValues(page->GetCombo(c.list)), c.offers);
        }
        EXPECT_EQ(page->GetCombo(c.list)->GetSelectedData(-1), c.selected);
        // Apply stores what the page shows.
        if (!c.choices.empty()) {
            EXPECT_TRUE(s.sheet.GetButton(QDialogButtonBox::Apply)->isEnabled());
            s.Click(QDialogButtonBox::Apply);
            const CBaseVideoFormat& f = *owner.FindFormat(c.formatId);
            const int32_t stored = c.list == VL_SIZE ? SizeValue(f.VideoWidth, f.VideoHeight)
                                   : c.list == VL_FRAME_RATE ? int32_t(f.FrameRate * 1000 + 0.5)
                                   : c.list == VL_AUDIO_BITRATE ? f.AudioBitRate
                                                                : f.VideoBitRate;
            EXPECT_EQ(stored, c.selected);
        }
    }
}

TEST(VideoSettingsSheet, OpensOnTheCurrentFormatAndOkAtOnceChangesNothing)
{
    CVideoSettings owner;
    owner.BuildCatalogue();
    owner.CurrentFormatID = FORMAT_MPEG2_DVD;
    const std::string before = Dump(owner);
    {
        OpenSheet s(owner);
        EXPECT_EQ(s.sheet.windowTitle(), "Video Settings");
        EXPECT_EQ(s.sheet.GetHeader()->GetTitle(), "MPEG-2 for DVD (*.mpg)");
        EXPECT_EQ(s.sheet.GetNavigation()->currentItem()->text(), "MPEG-2 for DVD (*.mpg)");
        EXPECT_FALSE(s.sheet.GetButton(QDialogButtonBox::Apply)->isEnabled());
        s.Click(QDialogButtonBox::Ok);
        EXPECT_EQ(s.sheet.result(), QDialog::Accepted);
    }
    EXPECT_EQ(Dump(owner), before);
}

TEST(VideoSettingsSheet, OkMakesTheShownFormatCurrent)
{
    CVideoSettings owner;
    owner.BuildCatalogue();
    {
        OpenSheet s(owner);
        s.MoveTo(FORMAT_ZUNE);
        OpenSheet::Choose(s.Page(FORMAT_ZUNE), VL_SIZE, S(480, 320));
        // Moving on marks the page shown; OK commits both.
        s.MoveTo(FORMAT_POCKET_PC);
        s.MoveTo(FORMAT_ZUNE);
        s.Click(QDialogButtonBox::Ok);
    }
    EXPECT_EQ(owner.CurrentFormatID, FORMAT_ZUNE);
    EXPECT_EQ(owner.FindFormat(FORMAT_ZUNE)->VideoWidth, 480);
    EXPECT_EQ(owner.FindFormat(FORMAT_ZUNE)->VideoHeight, 320);
    EXPECT_EQ(owner.FindFormat(FORMAT_POCKET_PC)->VideoWidth, 320);
}

TEST(VideoSettingsSheet, CancelAfterApplyKeepsWhatWasApplied)
{
    CVideoSettings owner;
    owner.BuildCatalogue();
    owner.CurrentFormatID = FORMAT_WMV;
    {
        OpenSheet s(owner);
        s.MoveTo(FORMAT_AVI);
        OpenSheet::Choose(s.Page(FORMAT_AVI), VL_FRAME_RATE, 15000);
        s.Click(QDialogButtonBox::Apply);
        EXPECT_EQ(owner.CurrentFormatID, FORMAT_AVI);
        s.MoveTo(FORMAT_WMV);
        OpenSheet::Choose(s.Page(FORMAT_WMV), VL_AUDIO_CODEC, 0);
        s.Click(QDialogButtonBox::Cancel);
        EXPECT_EQ(s.sheet.result(), QDialog::Rejected);
    }
    EXPECT_EQ(owner.CurrentFormatID, FORMAT_AVI);
    EXPECT_EQ(owner.FindFormat(FORMAT_AVI)->FrameRate, 15.0);
    EXPECT_EQ(owner.FindFormat(FORMAT_WMV)->AudioCodecID, WMAV2);
}

TEST(VideoSettingsSheet, CancelWithoutApplyLeavesTheOwnerAlone)
{
    CVideoSettings owner;
    owner.BuildCatalogue();
    const std::string before = Dump(owner);
    {
        OpenSheet s(owner);
        s.MoveTo(FORMAT_3GP);
        OpenSheet::Choose(s.Page(FORMAT_3GP), VL_FRAME_RATE, 1000);
        s.Click(QDialogButtonBox::Cancel);
    }
    EXPECT_EQ(Dump(owner), before);
}
