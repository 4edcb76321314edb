#include "formats/VideoFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/VORegistry.h"
#include "media/CodecIds.h"
#include "platform/StrFormat.h"

namespace {

constexpr const char* kVideoSettingsKey = "Video Settings";

// Stored values are REG_DWORD; the fields are signed. The bits travel unchanged.
int32_t ReadInt(CVORegistry& key, const char* name, int32_t current)
{
    return static_cast<int32_t>(key.ReadDword(name, static_cast<uint32_t>(current)));
}

void WriteInt(CVORegistry& key, const char* name, int32_t value)
{
    key.WriteDword(name, static_cast<uint32_t>(value));
}

template <typename Format>
std::unique_ptr<CBaseVideoFormat> Make(const char* name, int32_t id, const char* ext, int32_t videoCodec,
                                       int32_t width, int32_t height, int32_t videoBitRate, double frameRate,
                                       int32_t audioCodec, int32_t audioBitRate, int32_t sampleRate,
                                       int32_t channels)
{
    auto f = std::make_unique<Format>(name, id, ext);
    f->VideoCodecID = videoCodec;
    f->VideoWidth = width;
    f->VideoHeight = height;
    f->VideoBitRate = videoBitRate;
    f->FrameRate = frameRate;
    f->AspectRatio = 0;
    f->AudioCodecID = audioCodec;
    f->AudioBitRate = audioBitRate;
    f->SampleRate = sampleRate;
    f->Channels = channels;
    return f;
}

std::unique_ptr<CBaseVideoFormat> MakeMpeg(const char* name, int32_t id, int32_t videoCodec, int32_t width,
                                           int32_t height, int32_t videoBitRate, double frameRate,
                                           int32_t audioCodec, int32_t audioBitRate, int32_t sampleRate,
                                           int32_t tvStandard, int32_t videoStandard)
{
    auto f = Make<CMpegVideoFormat>(name, id, "mpg", videoCodec, width, height, videoBitRate, frameRate,
                                    audioCodec, audioBitRate, sampleRate, 1);
    auto& m = static_cast<CMpegVideoFormat&>(*f);
    m.TVStandard = tvStandard;
    m.VideoStandard = videoStandard;
    return f;
}

} // namespace

std::string FormatFrameRate(double frameRate)
{
    return StrFormat("%.02f", frameRate);
}

double ParseFrameRate(const std::string& text)
{
    // Like the C library's text-to-number conversion (leading blanks, an optional
    // sign, the longest number prefix, 0.0 when there is none), but independent of
    // the user's locale: a stored "29.97" must not read as 29 under a decimal comma.
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f'))
        ++p;
    if (p < end && *p == '+')
        ++p;
    double value = 0.0;
    auto r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec != std::errc())
        return 0.0;
    // Infinity or NaN would reach the encoder as a frame rate; they are no rate.
    if (!std::isfinite(value))
        return 0.0;
    if (value >= 29.9 && value < 29.98)
        value = 29.97;
    return value;
}

// ---- CBaseVideoFormat --------------------------------------------------------

CBaseVideoFormat::CBaseVideoFormat(std::string displayName, int32_t formatId, std::string extension)
    : DisplayName(std::move(displayName)), FormatID(formatId), Extension(std::move(extension))
{
}

CBaseVideoFormat::~CBaseVideoFormat() = default;

void CBaseVideoFormat::LoadSettings(CVORegistry& videoSettingsKey)
{
    CVORegistry key(videoSettingsKey, DisplayName);
    VideoCodecID = ReadInt(key, "VideoCodecID", VideoCodecID);
    VideoWidth = ReadInt(key, "VideoWidth", VideoWidth);
    VideoHeight = ReadInt(key, "VideoHeight", VideoHeight);
    VideoQuality = ReadInt(key, "VideoQuality", VideoQuality);
    VideoBitRate = ReadInt(key, "VideoBitRate", VideoBitRate);
    FrameRate = ParseFrameRate(key.ReadString("FrameRate", FormatFrameRate(FrameRate).c_str()));
    AspectRatio = ReadInt(key, "AspectRatio", AspectRatio);
    AudioCodecID = ReadInt(key, "AudioCodecID", AudioCodecID);
    AudioQuality = ReadInt(key, "AudioQuality", AudioQuality);
    AudioBitRate = ReadInt(key, "AudioBitRate", AudioBitRate);
    SampleRate = ReadInt(key, "SampleRate", SampleRate);
    Channels = ReadInt(key, "Channels", Channels);
    Extension = key.ReadString("Extension", Extension.c_str());
}

void CBaseVideoFormat::SaveSettings(CVORegistry& videoSettingsKey) const
{
    CVORegistry key(videoSettingsKey, DisplayName);
    WriteInt(key, "VideoCodecID", VideoCodecID);
    WriteInt(key, "VideoWidth", VideoWidth);
    WriteInt(key, "VideoHeight", VideoHeight);
    WriteInt(key, "VideoQuality", VideoQuality);
    WriteInt(key, "VideoBitRate", VideoBitRate);
    key.WriteString("FrameRate", FormatFrameRate(FrameRate));
    WriteInt(key, "AspectRatio", AspectRatio);
    WriteInt(key, "AudioCodecID", AudioCodecID);
    WriteInt(key, "AudioQuality", AudioQuality);
    WriteInt(key, "AudioBitRate", AudioBitRate);
    WriteInt(key, "SampleRate", SampleRate);
    WriteInt(key, "Channels", Channels);
    key.WriteString("Extension", Extension);
}

void CBaseVideoFormat::CopyFrom(const CBaseVideoFormat& other)
{
    if (&other == this)
        return;
    DisplayName = other.DisplayName;
    FormatID = other.FormatID;
    Extension = other.Extension;
    VideoCodecID = other.VideoCodecID;
    VideoWidth = other.VideoWidth;
    VideoHeight = other.VideoHeight;
    VideoQuality = other.VideoQuality;
    VideoBitRate = other.VideoBitRate;
    FrameRate = other.FrameRate;
    AspectRatio = other.AspectRatio;
    AudioCodecID = other.AudioCodecID;
    AudioQuality = other.AudioQuality;
    AudioBitRate = other.AudioBitRate;
    SampleRate = other.SampleRate;
    Channels = other.Channels;
}

std::unique_ptr<CBaseVideoFormat> CBaseVideoFormat::Clone() const
{
    auto copy = std::make_unique<CBaseVideoFormat>(DisplayName, FormatID, Extension);
    copy->CopyFrom(*this);
    return copy;
}

// ---- CMpegVideoFormat --------------------------------------------------------

void CMpegVideoFormat::LoadSettings(CVORegistry& videoSettingsKey)
{
    CBaseVideoFormat::LoadSettings(videoSettingsKey);
    CVORegistry key(videoSettingsKey, DisplayName);
    TVStandard = ReadInt(key, "TVStandard", TVStandard);
    VideoStandard = ReadInt(key, "VideoStandard", VideoStandard);
    CreateDVDImage = ReadInt(key, "CreateDVDImage", CreateDVDImage);
    BurnDVDImage = ReadInt(key, "BurnDVDImage", BurnDVDImage);
}

void CMpegVideoFormat::SaveSettings(CVORegistry& videoSettingsKey) const
{
    CBaseVideoFormat::SaveSettings(videoSettingsKey);
    CVORegistry key(videoSettingsKey, DisplayName);
    WriteInt(key, "TVStandard", TVStandard);
    WriteInt(key, "VideoStandard", VideoStandard);
    WriteInt(key, "CreateDVDImage", CreateDVDImage);
    WriteInt(key, "BurnDVDImage", BurnDVDImage);
}

void CMpegVideoFormat::CopyFrom(const CBaseVideoFormat& other)
{
    if (&other == this)
        return;
    CBaseVideoFormat::CopyFrom(other);
    // A base format has no MPEG part to take over; reading one from it would
    // read past the object.
    if (auto* mpeg = dynamic_cast<const CMpegVideoFormat*>(&other)) {
        TVStandard = mpeg->TVStandard;
        VideoStandard = mpeg->VideoStandard;
        CreateDVDImage = mpeg->CreateDVDImage;
        BurnDVDImage = mpeg->BurnDVDImage;
    }
}

std::unique_ptr<CBaseVideoFormat> CMpegVideoFormat::Clone() const
{
    auto copy = std::make_unique<CMpegVideoFormat>(DisplayName, FormatID, Extension);
    copy->CopyFrom(*this);
    return copy;
}

// ---- CVideoSettings ----------------------------------------------------------

CVideoSettings::CVideoSettings() = default;
CVideoSettings::~CVideoSettings() = default;

void CVideoSettings::BuildCatalogue()
{
    Formats.clear();
    CurrentFormatID = FORMAT_AVI;
    Formats.push_back(CreateAVI());
    Formats.push_back(CreateWMV());
    Formats.push_back(CreateMP4());
    Formats.push_back(CreateMPEG1());
    Formats.push_back(CreateMPEG2Standard());
    Formats.push_back(CreateMPEG2VCD());
    Formats.push_back(CreateMPEG2DVD());
    Formats.push_back(CreateQuickTime());
    Formats.push_back(CreateIPod());
    Formats.push_back(CreateIPhone());
    Formats.push_back(CreatePocketPC());
    Formats.push_back(CreateZune());
    Formats.push_back(CreateFlashVideo());
    Formats.push_back(CreatePSP());
    Formats.push_back(Create3GP());
    Formats.push_back(CreateShockwaveFlash());
    Formats.push_back(CreateASF());
    Formats.push_back(CreateYouTube());
    Formats.push_back(CreateDVD());
    Formats.push_back(CreateMP4HD720());
    Formats.push_back(CreateMP4HD1080());
    Formats.push_back(CreateMP4UHD());
    Formats.push_back(CreateWebM());
}

using namespace codec_id;

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateAVI() const
{
    return Make<CBaseVideoFormat>("Audio Video Interleaved (*.AVI)", FORMAT_AVI, "avi", MSMPEG4V2, 800, 600, 2500,
                                  25.0, MP3, 128000, 44100, 1);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateWMV() const
{
    return Make<CBaseVideoFormat>("Windows Media Video (*.WMV)", FORMAT_WMV, "wmv", WMV1, 800, 600, 2500, 25.0,
                                  WMAV2, 128000, 44100, 1);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateMP4() const
{
    return Make<CBaseVideoFormat>("MP4 Video (*.MP4)", FORMAT_MP4, "mp4", MPEG4, 800, 600, 2500, 25.0, AAC, 128000,
                                  44100, 1);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateMPEG1() const
{
    return MakeMpeg("MPEG-1 (*.mpg)", FORMAT_MPEG1, MPEG1VIDEO, 704, 480, 1150, 25.0, MP2, 224000, 44100, 0, 1);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateMPEG2VCD() const
{
    return MakeMpeg("MPEG-2 VCD (*.mpg)", FORMAT_MPEG2_VCD, MPEG2VIDEO, 640, 480, 8000, 25.0, MP2, 224000, 44100, 0,
                    1);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateMPEG2Standard() const
{
    return Make<CBaseVideoFormat>("MPEG-2 Standard (*.mpg)", FORMAT_MPEG2_STANDARD, "mpg", MPEG2VIDEO, 800, 600, 2500,
                                  25.0, MP2, 128000, 44100, 1);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateMPEG2DVD() const
{
    return MakeMpeg("MPEG-2 for DVD (*.mpg)", FORMAT_MPEG2_DVD, MPEG2VIDEO, 720, 480, 8000, 29.97, AC3, 448000,
                    48000, 0, 2);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateQuickTime() const
{
    return Make<CBaseVideoFormat>("Apple Quicktime (*.MOV)", FORMAT_QUICKTIME, "mov", MPEG4, 800, 600, 2500, 25.0,
                                  AAC, 128000, 44100, 1);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateIPod() const
{
    return Make<CBaseVideoFormat>("iPod Movie (*.mp4)", FORMAT_IPOD, "mp4", MPEG4, 320, 240, 700, 25.0, AAC, 128000,
                                  44100, 1);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateIPhone() const
{
    return Make<CBaseVideoFormat>("iPhone Movie (*.mp4)", FORMAT_IPHONE, "mp4", MPEG4, 480, 320, 700, 25.0, AAC,
                                  128000, 44100, 1);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreatePocketPC() const
{
    return Make<CBaseVideoFormat>("Pocket PC Movie (*.wmv)", FORMAT_POCKET_PC, "wmv", WMV1, 320, 240, 700, 15.0,
                                  WMAV1, 128000, 44100, 1);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateZune() const
{
    return Make<CBaseVideoFormat>("Zune Movie (*.wmv)", FORMAT_ZUNE, "wmv", WMV1, 320, 240, 700, 25.0, WMAV1, 128000,
                                  44100, 1);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateFlashVideo() const
{
    return Make<CBaseVideoFormat>("Flash Video (*.flv)", FORMAT_FLV, "flv", FLV1, 640, 480, 700, 25.0, MP3, 128000,
                                  44100, 1);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreatePSP() const
{
    return Make<CBaseVideoFormat>("PSP Video (*.mp4)", FORMAT_PSP, "mp4", MPEG4, 368, 208, 700, 29.97, AAC, 128000,
                                  24000, 0);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::Create3GP() const
{
    return Make<CBaseVideoFormat>("3GP Video (*.3gp)", FORMAT_3GP, "3gp", H263, 176, 144, 300, 15.0, AAC, 128000,
                                  44100, 0);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateShockwaveFlash() const
{
    return Make<CBaseVideoFormat>("Shockwave Flash (*.swf)", FORMAT_SWF, "swf", FLV1, 640, 480, 700, 25.0, MP3,
                                  128000, 44100, 0);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateASF() const
{
    return Make<CBaseVideoFormat>("Advanced Systems Format (*.ASF)", FORMAT_ASF, "asf", WMV1, 800, 600, 2500, 25.0,
                                  WMAV1, 128000, 44100, 1);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateYouTube() const
{
    return Make<CBaseVideoFormat>("YouTube (*.avi)", FORMAT_YOUTUBE, "avi", H264, 480, 360, 700, 25.0, MP3, 128000,
                                  44100, 1);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateDVD() const
{
    return MakeMpeg("Create DVD", FORMAT_CREATE_DVD, MPEG2VIDEO, 720, 480, 8000, 29.97, MP2, 224000, 48000, 0, 2);
}

// The video bit rate of the H.264 and VP9 outputs is a ceiling: their encoders
// run at constant quality, which still slides reach with far fewer bits.
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateMP4HD720() const
{
    return Make<CBaseVideoFormat>("MP4 HD 720p (H.264/AAC)", FORMAT_MP4_HD720, "mp4", H264, 1280, 720, 5000, 25.0,
                                  AAC, 160000, 48000, 1);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateMP4HD1080() const
{
    return Make<CBaseVideoFormat>("MP4 Full HD 1080p (H.264/AAC)", FORMAT_MP4_HD1080, "mp4", H264, 1920, 1080, 8000,
                                  25.0, AAC, 192000, 48000, 1);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateMP4UHD() const
{
    return Make<CBaseVideoFormat>("MP4 4K UHD (H.264/AAC)", FORMAT_MP4_UHD, "mp4", H264, 3840, 2160, 30000, 25.0,
                                  AAC, 192000, 48000, 1);
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateWebM() const
{
    return Make<CBaseVideoFormat>("WebM (VP9/Opus)", FORMAT_WEBM, "webm", VP9, 1920, 1080, 6000, 25.0, OPUS,
                                  128000, 48000, 1);
}

void CVideoSettings::LoadSettings()
{
    CVORegistry key = CVORegistry::App(kVideoSettingsKey);
    LoadSettings(key);
}

void CVideoSettings::SaveSettings() const
{
    CVORegistry key = CVORegistry::App(kVideoSettingsKey);
    SaveSettings(key);
}

void CVideoSettings::LoadSettings(CVORegistry& videoSettingsKey)
{
    auto stored = static_cast<int32_t>(
        videoSettingsKey.ReadDword("CurrentFormatID", static_cast<uint32_t>(CurrentFormatID)));
    if (stored != 0)
        CurrentFormatID = stored;
    for (auto& f : Formats)
        f->LoadSettings(videoSettingsKey);
}

void CVideoSettings::SaveSettings(CVORegistry& videoSettingsKey) const
{
    videoSettingsKey.WriteDword("CurrentFormatID", static_cast<uint32_t>(CurrentFormatID));
    for (const auto& f : Formats)
        f->SaveSettings(videoSettingsKey);
}

CBaseVideoFormat* CVideoSettings::FindFormat(int32_t formatId)
{
    for (auto& f : Formats)
        if (f->FormatID == formatId)
            return f.get();
    return nullptr;
}

const CBaseVideoFormat* CVideoSettings::FindFormat(int32_t formatId) const
{
    return const_cast<CVideoSettings*>(this)->FindFormat(formatId);
}

void CVideoSettings::CopyFrom(const CVideoSettings& other)
{
    if (&other == this)
        return;
    CurrentFormatID = other.CurrentFormatID;
    Formats.clear();
    Formats.reserve(other.Formats.size());
    for (const auto& f : other.Formats)
        Formats.push_back(f->Clone());
}

std::unique_ptr<CVideoSettings> CVideoSettings::Clone() const
{
    auto copy = std::make_unique<CVideoSettings>();
    copy->CopyFrom(*this);
    return copy;
}
