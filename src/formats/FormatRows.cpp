// The rows of the output formats: ids, names, defaults and settings-page lists,
// in the order of the main window's output-format list.
#include "formats/FormatRows.h"

#include <cctype>
#include <cstdlib>

#include "formats/VideoFormat.h"
#include "media/CodecIds.h"

namespace {

using namespace codec_id;

// Name and value pairs for the TV-standard choice, shared by the MPEG-1 and VCD pages. kDvdPage
// lists only the first two pairs inline, and every TV-standard default in the rows is 0, the first
// pair.
const std::vector<NamedChoice> kTvStandards = {{"NTSC", 0}, {"PAL", 1}, {"SECAME", 2}};

// The video bit-rate list of the 3GP page. Its first entry, 300, is the 3GP row's default video
// bit rate.
const std::vector<int32_t> kBitRates300To1000 = {300, 400, 500, 600, 700, 800, 1000};
// Video bit rates shared by the VCD page and kDvdPage, so both DVD rows offer them too. The 8000
// default of the VCD and DVD rows is one of the entries.
const std::vector<int32_t> kSvcdBitRates = {6000, 7000, 8000, 9000};
// Width and height pairs shared by the Pocket PC and Zune pages. Both rows default to 320x240, the
// third pair.
const std::vector<std::pair<int32_t, int32_t>> kPocketSizes = {{160, 120}, {320, 180}, {320, 240}, {480, 320},
                                                               {480, 368}, {512, 384}, {640, 480}};

// Video bit rates for the H.264 and VP9 pages, from 1000 to 30000. The default of each row using
// them (5000, 8000, 30000, 6000 and 3000) is on the list.
const std::vector<int32_t> kModernBitRates = {1000, 2000, 2500, 3000, 4000, 5000, 6000,
                                              8000, 10000, 12000, 16000, 20000, 30000};
// Sizes for the H.264 and VP9 pages. The defaults 1280x720, 1920x1080 and 3840x2160 of the rows
// using them each appear here.
const std::vector<std::pair<int32_t, int32_t>> kModernSizes = {{640, 360},   {854, 480},   {1280, 720},
                                                               {1920, 1080}, {2560, 1440}, {3840, 2160}};
// Frame rates for the H.264 and VP9 pages. A row default of 25.0 sits beside 25000 here, just as
// kDvdPage's 29970 sits beside the DVD rows' default of 29.97.
const std::vector<int32_t> kModernFrameRates = {23976, 24000, 25000, 29970, 30000, 50000, 60000};

// DVD: NTSC or PAL fix the size and the frame rate; AC3 may take 448 kbps.
const VideoPageData kDvdPage = {.videoCodecs = {MPEG2VIDEO},
                                .videoBitRates = kSvcdBitRates,
                                .audioCodecs = {MP2, AC3},
                                .audioBitRates = {224000},
                                .sampleRates = {44100, 48000},
                                .audioBitRatesByCodec = {{.when = AC3, .values = {224000, 448000}}},
                                .tvStandards = {{"NTSC", 0}, {"PAL", 1}},
                                .videoStandards = {{"Standard DVD", 2}},
                                .standardSizes = {{.tvStandard = 0, .width = 720, .height = 480},
                                                  {.width = 720, .height = 576}},
                                .frameRatesByTvStandard = {{.when = 0, .values = {29970}}, {.values = {25000}}}};

// Shared by the HD 720p, Full HD and 4K rows, which differ only in names and defaults (video bit
// rates 5000, 8000 and 30000; audio 160000 or 192000). Sizes and frame rates are plain lists here,
// not chosen by TV standard as on kDvdPage.
const VideoPageData kModernMp4Page = {.videoCodecs = {H264},
                                      .videoBitRates = kModernBitRates,
                                      .sizes = kModernSizes,
                                      .frameRates = kModernFrameRates,
                                      .audioCodecs = {0, AAC},
                                      .audioBitRates = {96000, 128000, 160000, 192000, 256000, 320000},
                                      .sampleRates = {44100, 48000}};

// Opus takes 48 kHz.
const VideoPageData kWebMPage = {.videoCodecs = {VP9},
                                 .videoBitRates = kModernBitRates,
                                 .sizes = kModernSizes,
                                 .frameRates = kModernFrameRates,
                                 .audioCodecs = {0, OPUS},
                                 .audioBitRates = {64000, 96000, 128000, 160000, 192000, 256000},
                                 .sampleRates = {48000}};

// Builds the table for FormatRows. Row order is list order, so a row inserted in the middle moves
// every later one; lookups go by id or short name, not position. Rows share pages by copying a
// named constant: kDvdPage serves both DVD rows, kModernMp4Page the three H.264 rows and kWebMPage
// both WebM rows, so changing a constant changes every row built from it. Every id is a named
// constant except the last row's plain 27. That id must differ from all the others, since
// FindFormatRow returns the first row with a given id.
std::vector<FormatRow> MakeRows()
{
    // Members left out of a row's initializer keep their default values. Only the MPEG-1, VCD,
    // DVD-MPEG2 and Create DVD rows set .mpeg, and only they set a TV and video standard in their
    // defaults. Only the PSP, 3GP and SWF defaults use channels 0; the rest use 1. The two DVD
    // rows differ only in id, names and audio defaults (AC3 at 448000 against MP2 at 224000), and
    // kDvdPage's AC3 list includes 448000. Two rows use CWmvVideoPage (WMV and ASF) and five use
    // CModernVideoPage.
    return {
        {.id = FORMAT_AVI,
         .shortName = "avi",
         .displayName = "Audio Video Interleaved (*.AVI)",
         .extension = "avi",
         .defaults = {.videoCodec = MSMPEG4V2, .width = 800, .height = 600, .videoBitRate = 2500,
                      .frameRate = 25.0, .audioCodec = MP3, .audioBitRate = 128000,
                      .sampleRate = 44100, .channels = 1},
         .pageClass = "CAviVideoPage",
         // MJPEG takes fewer bit rates.
         .page = {.videoCodecs = {MSMPEG4V2, MSMPEG4V3, MPEG4, MJPEG},
                  .videoBitRatesByCodec = {{.when = MJPEG, .values = {300, 400, 500, 600, 700, 800, 1000, 1600, 2500}}}}},
        {.id = FORMAT_WMV,
         .shortName = "wmv",
         .displayName = "Windows Media Video (*.WMV)",
         .extension = "wmv",
         .defaults = {.videoCodec = WMV1, .width = 800, .height = 600, .videoBitRate = 2500,
                      .frameRate = 25.0, .audioCodec = WMAV2, .audioBitRate = 128000,
                      .sampleRate = 44100, .channels = 1},
         .pageClass = "CWmvVideoPage",
         .page = {.videoCodecs = {WMV1, WMV2}, .audioCodecs = {0, WMAV1, WMAV2}}},
        {.id = FORMAT_MP4,
         .shortName = "mp4",
         .displayName = "MP4 Video (*.MP4)",
         .extension = "mp4",
         .defaults = {.videoCodec = MPEG4, .width = 800, .height = 600, .videoBitRate = 2500,
                      .frameRate = 25.0, .audioCodec = AAC, .audioBitRate = 128000,
                      .sampleRate = 44100, .channels = 1},
         .pageClass = "CMp4VideoPage",
         .page = {.videoCodecs = {MPEG4, H264},
                  .sizes = {{128, 96},  {128, 160}, {160, 120}, {176, 144}, {192, 240}, {240, 176}, {240, 180},
                            {240, 320}, {320, 176}, {320, 180}, {320, 240}, {352, 240}, {352, 288}, {352, 416},
                            {368, 208}, {416, 176}, {480, 160}, {480, 368}, {480, 480}, {480, 576}, {512, 384},
                            {640, 480}, {720, 480}, {720, 576}, {800, 400}, {800, 600}},
                  .audioCodecs = {0, AAC}}},
        {.id = FORMAT_MPEG1,
         .shortName = "mpeg1",
         .displayName = "MPEG-1 (*.mpg)",
         .extension = "mpg",
         .mpeg = true,
         .defaults = {.videoCodec = MPEG1VIDEO, .width = 704, .height = 480, .videoBitRate = 1150,
                      .frameRate = 25.0, .audioCodec = MP2, .audioBitRate = 224000,
                      .sampleRate = 44100, .channels = 1, .tvStandard = 0, .videoStandard = 1},
         .pageClass = "CMpeg1VideoPage",
         // The TV standard and the VCD's resolution fix the size.
         .page = {.videoCodecs = {MPEG1VIDEO},
                  .videoBitRates = {1150},
                  .frameRates = {25000, 29970},
                  .audioCodecs = {0, MP2},
                  .audioBitRates = {224000},
                  .sampleRates = {44100},
                  .tvStandards = kTvStandards,
                  .videoStandards = {{"Standard VCD", 0}, {"High Resolution VCD", 1}},
                  .standardSizes = {{.tvStandard = 0, .videoStandard = 0, .width = 352, .height = 240},
                                    {.tvStandard = 0, .videoStandard = 1, .width = 704, .height = 480},
                                    {.videoStandard = 0, .width = 352, .height = 288},
                                    {.videoStandard = 1, .width = 704, .height = 576}}}},
        {.id = FORMAT_MPEG2_STANDARD,
         .shortName = "mpeg2",
         .displayName = "MPEG-2 Standard (*.mpg)",
         .extension = "mpg",
         .defaults = {.videoCodec = MPEG2VIDEO, .width = 800, .height = 600, .videoBitRate = 2500,
                      .frameRate = 25.0, .audioCodec = MP2, .audioBitRate = 128000,
                      .sampleRate = 44100, .channels = 1},
         .pageClass = "CMpeg2stdPage",
         .page = {.videoCodecs = {MPEG2VIDEO},
                  .frameRates = {23976, 24000, 25000, 29970, 30000},
                  .audioCodecs = {0, MP2, AC3}}},
        {.id = FORMAT_MPEG2_VCD,
         .shortName = "vcd",
         .displayName = "MPEG-2 VCD (*.mpg)",
         .extension = "mpg",
         .mpeg = true,
         .defaults = {.videoCodec = MPEG2VIDEO, .width = 640, .height = 480, .videoBitRate = 8000,
                      .frameRate = 25.0, .audioCodec = MP2, .audioBitRate = 224000,
                      .sampleRate = 44100, .channels = 1, .tvStandard = 0, .videoStandard = 1},
         .pageClass = "CMpeg2VideoPage",
         // Every standard gives the same size.
         .page = {.videoCodecs = {MPEG2VIDEO},
                  .videoBitRates = kSvcdBitRates,
                  .frameRates = {25000, 29970},
                  .audioCodecs = {0, MP2},
                  .audioBitRates = {224000},
                  .sampleRates = {44100},
                  .tvStandards = kTvStandards,
                  .videoStandards = {{"Standard SVCD", 0}, {"High Resolution SVCD", 1}},
                  .standardSizes = {{.width = 640, .height = 480}}}},
        {.id = FORMAT_MPEG2_DVD,
         .shortName = "dvd-mpeg2",
         .displayName = "MPEG-2 for DVD (*.mpg)",
         .extension = "mpg",
         .mpeg = true,
         .defaults = {.videoCodec = MPEG2VIDEO, .width = 720, .height = 480, .videoBitRate = 8000,
                      .frameRate = 29.97, .audioCodec = AC3, .audioBitRate = 448000,
                      .sampleRate = 48000, .channels = 1, .tvStandard = 0, .videoStandard = 2},
         .pageClass = "CMpegForDVDVideoPage",
         .page = kDvdPage},
        {.id = FORMAT_QUICKTIME,
         .shortName = "mov",
         .displayName = "Apple Quicktime (*.MOV)",
         .extension = "mov",
         .defaults = {.videoCodec = MPEG4, .width = 800, .height = 600, .videoBitRate = 2500,
                      .frameRate = 25.0, .audioCodec = AAC, .audioBitRate = 128000,
                      .sampleRate = 44100, .channels = 1},
         .pageClass = "CMovVideoPage",
         .page = {.videoCodecs = {MPEG4, H264}, .audioCodecs = {0, AAC}}},
        {.id = FORMAT_IPOD,
         .shortName = "ipod",
         .displayName = "iPod Movie (*.mp4)",
         .extension = "mp4",
         .defaults = {.videoCodec = MPEG4, .width = 320, .height = 240, .videoBitRate = 700,
                      .frameRate = 25.0, .audioCodec = AAC, .audioBitRate = 128000,
                      .sampleRate = 44100, .channels = 1},
         .pageClass = "CiPodVideoPage",
         .page = {.videoCodecs = {MPEG4, H264},
                  .sizes = {{160, 120}, {176, 144}, {192, 168}, {240, 180}, {320, 240}, {352, 288}, {640, 480}},
                  .audioCodecs = {0, AAC}}},
        {.id = FORMAT_IPHONE,
         .shortName = "iphone",
         .displayName = "iPhone Movie (*.mp4)",
         .extension = "mp4",
         .defaults = {.videoCodec = MPEG4, .width = 480, .height = 320, .videoBitRate = 700,
                      .frameRate = 25.0, .audioCodec = AAC, .audioBitRate = 128000,
                      .sampleRate = 44100, .channels = 1},
         .pageClass = "CiPhoneVideoPage",
         .page = {.videoCodecs = {MPEG4, H264},
                  .sizes = {{320, 192}, {320, 240}, {480, 320}},
                  .audioCodecs = {0, AAC}}},
        {.id = FORMAT_POCKET_PC,
         .shortName = "ppc",
         .displayName = "Pocket PC Movie (*.wmv)",
         .extension = "wmv",
         .defaults = {.videoCodec = WMV1, .width = 320, .height = 240, .videoBitRate = 700,
                      .frameRate = 15.0, .audioCodec = WMAV1, .audioBitRate = 128000,
                      .sampleRate = 44100, .channels = 1},
         .pageClass = "CPPCVideoPage",
         .page = {.videoCodecs = {WMV1, WMV2}, .sizes = kPocketSizes, .audioCodecs = {0, WMAV1}}},
        {.id = FORMAT_ZUNE,
         .shortName = "zune",
         .displayName = "Zune Movie (*.wmv)",
         .extension = "wmv",
         .defaults = {.videoCodec = WMV1, .width = 320, .height = 240, .videoBitRate = 700,
                      .frameRate = 25.0, .audioCodec = WMAV1, .audioBitRate = 128000,
                      .sampleRate = 44100, .channels = 1},
         .pageClass = "CZuneVideoPage",
         .page = {.videoCodecs = {WMV1, WMV2}, .sizes = kPocketSizes, .audioCodecs = {0, WMAV1}}},
        {.id = FORMAT_FLV,
         .shortName = "flv",
         .displayName = "Flash Video (*.flv)",
         .extension = "flv",
         .defaults = {.videoCodec = FLV1, .width = 640, .height = 480, .videoBitRate = 700,
                      .frameRate = 25.0, .audioCodec = MP3, .audioBitRate = 128000,
                      .sampleRate = 44100, .channels = 1},
         .pageClass = "CFlashVideoPage",
         .page = {.videoCodecs = {FLV1}, .audioCodecs = {0, MP3}}},
        {.id = FORMAT_PSP,
         .shortName = "psp",
         .displayName = "PSP Video (*.mp4)",
         .extension = "mp4",
         .defaults = {.videoCodec = MPEG4, .width = 368, .height = 208, .videoBitRate = 700,
                      .frameRate = 29.97, .audioCodec = AAC, .audioBitRate = 128000,
                      .sampleRate = 24000, .channels = 0},
         .pageClass = "CPSPVideoPage",
         .page = {.videoCodecs = {MPEG4, H264},
                  .sizes = {{176, 96},  {240, 176}, {320, 176}, {368, 208}, {384, 160}, {400, 192},
                            {416, 176}, {480, 160}, {480, 368}, {512, 384}, {640, 480}},
                  .frameRates = {15000, 29970, 30000},
                  .audioCodecs = {0, AAC},
                  .audioBitRates = {64000, 96000, 128000},
                  .sampleRates = {24000}}},
        {.id = FORMAT_3GP,
         .shortName = "3gp",
         .displayName = "3GP Video (*.3gp)",
         .extension = "3gp",
         .defaults = {.videoCodec = H263, .width = 176, .height = 144, .videoBitRate = 300,
                      .frameRate = 15.0, .audioCodec = AAC, .audioBitRate = 128000,
                      .sampleRate = 44100, .channels = 0},
         .pageClass = "C3GPVideoPage",
         .page = {.videoCodecs = {H263, MPEG4},
                  .videoBitRates = kBitRates300To1000,
                  .sizes = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}},
                  .frameRates = {2000, 3000, 5000, 1000, 12000, 15000, 20000, 25000},
                  .audioCodecs = {0, AAC},
                  .audioBitRates = {32000, 48000, 64000, 96000, 128000},
                  .sampleRates = {8000, 22050, 24000, 32000, 44100, 48000}}},
        {.id = FORMAT_SWF,
         .shortName = "swf",
         .displayName = "Shockwave Flash (*.swf)",
         .extension = "swf",
         .defaults = {.videoCodec = FLV1, .width = 640, .height = 480, .videoBitRate = 700,
                      .frameRate = 25.0, .audioCodec = MP3, .audioBitRate = 128000,
                      .sampleRate = 44100, .channels = 0},
         .pageClass = "CSwfVideoPage",
         .page = {.videoCodecs = {FLV1},
                  .videoBitRates = {300, 400, 500, 600, 700, 800, 1000, 1600},
                  .sizes = {{160, 120}, {176, 144}, {192, 168}, {240, 180}, {320, 240}, {640, 480}, {800, 600}},
                  .audioCodecs = {0, MP3}}},
        {.id = FORMAT_ASF,
         .shortName = "asf",
         .displayName = "Advanced Systems Format (*.ASF)",
         .extension = "asf",
         .defaults = {.videoCodec = WMV1, .width = 800, .height = 600, .videoBitRate = 2500,
                      .frameRate = 25.0, .audioCodec = WMAV1, .audioBitRate = 128000,
                      .sampleRate = 44100, .channels = 1},
         .pageClass = "CWmvVideoPage",
         .page = {.videoCodecs = {WMV1, WMV2}, .audioCodecs = {0, WMAV1, WMAV2}}},
        {.id = FORMAT_YOUTUBE,
         .shortName = "youtube",
         .displayName = "YouTube (*.avi)",
         .extension = "avi",
         .defaults = {.videoCodec = H264, .width = 480, .height = 360, .videoBitRate = 700,
                      .frameRate = 25.0, .audioCodec = MP3, .audioBitRate = 128000,
                      .sampleRate = 44100, .channels = 1},
         .pageClass = "CYouTubeVideoPage",
         .page = {.videoCodecs = {MPEG4, H264},
                  .videoBitRates = {300, 400, 500, 600, 700, 800, 1000, 2500, 3200, 5000},
                  .sizes = {{480, 360}, {640, 480}, {640, 360}, {720, 480}, {1280, 720}}}},
        {.id = FORMAT_CREATE_DVD,
         .shortName = "dvd",
         .displayName = "Create DVD",
         .extension = "mpg",
         .mpeg = true,
         .defaults = {.videoCodec = MPEG2VIDEO, .width = 720, .height = 480, .videoBitRate = 8000,
                      .frameRate = 29.97, .audioCodec = MP2, .audioBitRate = 224000,
                      .sampleRate = 48000, .channels = 1, .tvStandard = 0, .videoStandard = 2},
         .pageClass = "CMpegForDVDVideoPage",
         .page = kDvdPage},
        // The outputs added after the first nineteen: H.264 or VP9 at today's
        // sizes and rates. Their video bit rate is a ceiling: the encoders run
        // at constant quality, which slides reach with far fewer bits.
        {.id = FORMAT_MP4_HD720,
         .shortName = "hd720",
         .displayName = "MP4 HD 720p (H.264/AAC)",
         .extension = "mp4",
         .defaults = {.videoCodec = H264, .width = 1280, .height = 720, .videoBitRate = 5000,
                      .frameRate = 25.0, .audioCodec = AAC, .audioBitRate = 160000,
                      .sampleRate = 48000, .channels = 1},
         .pageClass = "CModernVideoPage",
         .page = kModernMp4Page},
        {.id = FORMAT_MP4_HD1080,
         .shortName = "hd1080",
         .displayName = "MP4 Full HD 1080p (H.264/AAC)",
         .extension = "mp4",
         .defaults = {.videoCodec = H264, .width = 1920, .height = 1080, .videoBitRate = 8000,
                      .frameRate = 25.0, .audioCodec = AAC, .audioBitRate = 192000,
                      .sampleRate = 48000, .channels = 1},
         .pageClass = "CModernVideoPage",
         .page = kModernMp4Page},
        {.id = FORMAT_MP4_UHD,
         .shortName = "uhd",
         .displayName = "MP4 4K UHD (H.264/AAC)",
         .extension = "mp4",
         .defaults = {.videoCodec = H264, .width = 3840, .height = 2160, .videoBitRate = 30000,
                      .frameRate = 25.0, .audioCodec = AAC, .audioBitRate = 192000,
                      .sampleRate = 48000, .channels = 1},
         .pageClass = "CModernVideoPage",
         .page = kModernMp4Page},
        {.id = FORMAT_WEBM,
         .shortName = "webm",
         .displayName = "WebM (VP9/Opus)",
         .extension = "webm",
         .defaults = {.videoCodec = VP9, .width = 1920, .height = 1080, .videoBitRate = 6000,
                      .frameRate = 25.0, .audioCodec = OPUS, .audioBitRate = 128000,
                      .sampleRate = 48000, .channels = 1},
         .pageClass = "CModernVideoPage",
         .page = kWebMPage},
        // WebM for the web's common player size: a quarter of the bits of
        // Full HD suffices at 720p.
        {.id = 27,
         .shortName = "webm720",
         .displayName = "WebM HD 720p (VP9/Opus)",
         .extension = "webm",
         .defaults = {.videoCodec = VP9, .width = 1280, .height = 720, .videoBitRate = 3000,
                      .frameRate = 25.0, .audioCodec = OPUS, .audioBitRate = 128000,
                      .sampleRate = 48000, .channels = 1},
         .pageClass = "CModernVideoPage",
         .page = kWebMPage},
    };
}

} // namespace

// A function-local static: the first call builds the rows, and C++ runs that initialization once
// even with concurrent first callers. The rows live until exit, so the returned reference and
// every pointer from FindFormatRow stay valid.
const std::vector<FormatRow>& FormatRows()
{
    // The vector is const, so after the first call no caller can add, remove or reorder rows.
    static const std::vector<FormatRow> rows = MakeRows();
    return rows;
}

// Searches the static table in row order. With two rows of the same id the earlier one wins, and
// null comes back when no row has the id. The pointer is into the table itself, not a copy.
const FormatRow* FindFormatRow(int32_t formatId)
{
    for (const FormatRow& row : FormatRows())
        if (row.id == formatId)
            return &row;
    return nullptr;
}

// Maps a name typed by the user to a format id. The case-insensitive short name is tried first, so
// "MP4" and "Mp4" both give the mp4 row. Failing that, a string of one to three digits is read as
// an id and accepted only if a row has it: "27" gives 27, while "0027", "+5" and " 27" give 0.
// Anything else, the empty string included, gives 0.
int FindFormatIdByName(const std::string& text)
{
    std::string lower;
    // tolower gets the byte as an unsigned char, as the C library requires for bytes above 127.
    // The match that follows is exact, so it works only because every shortName is already lower
    // case; a row with a capital in its short name would never match.
    for (char c : text)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Names are checked before the numeric reading. "3gp" starts with a digit but fails
    // find_first_not_of, so it can only ever match as a name.
    for (const FormatRow& row : FormatRows())
        if (lower == row.shortName)
            return row.id;
    // The size limit keeps atoi's input at 999 or less, so the conversion cannot overflow an int.
    if (!lower.empty() && lower.find_first_not_of("0123456789") == std::string::npos && lower.size() < 4) {
        // Leading zeros are allowed within three characters: "007" gives 7 if a row has id 7.
        const int id = std::atoi(lower.c_str());
        if (FindFormatRow(id))
            return id;
    }
    // Unknown names and numbers that no row carries both end here.
    return 0;
}

// Returns the values of the first entry whose when equals the choice or is kAnyChoice. A catch-all
// entry therefore hides every entry after it and belongs last. In kDvdPage's frame rates the
// TV-standard-0 entry comes first, so a choice of 0 gets {29970} before the second entry is
// examined. Null comes back when no entry matches or the list is empty.
const std::vector<int32_t>* FindValuesWhen(const std::vector<ValuesWhen>& entries, int32_t choice)
{
    for (const ValuesWhen& entry : entries)
        if (entry.when == kAnyChoice || entry.when == choice)
            return &entry.values;
    return nullptr;
}

// Joins every row's short name in table order, e.g. "avi, wmv, mp4, …".
std::string FormatShortNames()
{
    std::string names;
    // Goes through FormatRows, so when this is the first call it also builds the table.
    for (const FormatRow& row : FormatRows()) {
        // The separator goes in before every name but the first, so the result neither starts nor
        // ends with ", ".
        if (!names.empty())
            names += ", ";
        names += row.shortName;
    }
    return names;
}
