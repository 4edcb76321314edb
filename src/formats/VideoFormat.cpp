/*
 * Turns format table rows into format objects with their defaults, and moves their values between
 * those objects and the settings store. CreateVideoFormat makes a CMpegVideoFormat for an MPEG row
 * and a CBaseVideoFormat otherwise. CVideoSettings::BuildCatalogue fills Formats from FormatRows
 * in list order. LoadSettings and SaveSettings then walk Formats, and each format uses a subkey
 * named by its DisplayName under the "Video Settings" key. Integers are stored as DWORDs through
 * ReadInt/WriteInt and frame rates as "%.02f" text; loading reads only into formats already in
 * Formats, so the catalogue must be built first.
 */
#include "formats/VideoFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "formats/FormatRows.h"
#include "platform/VORegistry.h"
#include "platform/StrFormat.h"

namespace {

// The subkey of the application key that the argument-less LoadSettings/SaveSettings open.
constexpr const char* kVideoSettingsKey = "Video Settings";

// Stored values are REG_DWORD; the fields are signed. The bits travel unchanged.
int32_t ReadInt(CVORegistry& key, const char* name, int32_t current)
{
    // The field's current value is passed as the default, so a format starts from its row
    // defaults; a stored 0xFFFFFFFF reads back as -1.
    return static_cast<int32_t>(key.ReadDword(name, static_cast<uint32_t>(current)));
}

void WriteInt(CVORegistry& key, const char* name, int32_t value)
{
    // A negative value such as -1 is stored as 0xFFFFFFFF, which ReadInt turns back into -1.
    key.WriteDword(name, static_cast<uint32_t>(value));
}

} // namespace

std::string FormatFrameRate(double frameRate)
{
    // Two decimals only: 23.976 is stored as "23.98" and reads back as 23.98.
    return StrFormat("%.02f", frameRate);
}

double ParseFrameRate(const std::string& text)
{
    // Like the C library's text-to-number conversion (leading blanks, an optional
    // sign, the longest number prefix, 0.0 when there is none), but independent of
    // the user's locale: a stored "29.97" must not read as 29 under a decimal comma.
    const char* p = text.c_str();
    // from_chars is bounded by the string's size rather than by a terminating NUL.
    const char* end = p + text.size();
    // The same blanks the C library skips in its default locale.
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f'))
        ++p;
    // from_chars does not accept a leading '+', so it is stepped over here; a '-' is left for
    // from_chars, which takes it.
    if (p < end && *p == '+')
        ++p;
    double value = 0.0;
    // The longest number prefix counts: "25.00fps" gives 25.0. No digits ("abc") or an
    // out-of-range value ("1e999") sets ec and gives 0.0.
    auto r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec != std::errc())
        return 0.0;
    // Infinity or NaN would reach the encoder as a frame rate; they are no rate.
    if (!std::isfinite(value))
        return 0.0;
    // A rate near NTSC is snapped: "29.90" and "29.975" both become 29.97, while "29.98" stays
    // 29.98.
    if (value >= 29.9 && value < 29.98)
        value = 29.97;
    return value;
}

std::unique_ptr<CBaseVideoFormat> CreateVideoFormat(const FormatRow& row)
{
    std::unique_ptr<CBaseVideoFormat> f;
    // Only MPEG rows carry the TV and video standards; the two other MPEG fields keep their
    // initial 0.
    if (row.mpeg) {
        auto mpeg = std::make_unique<CMpegVideoFormat>(row.displayName, row.id, row.extension);
        mpeg->TVStandard = row.defaults.tvStandard;
        mpeg->VideoStandard = row.defaults.videoStandard;
        f = std::move(mpeg);
    } else {
        f = std::make_unique<CBaseVideoFormat>(row.displayName, row.id, row.extension);
    }
    const FormatDefaults& d = row.defaults;
    f->VideoCodecID = d.videoCodec;
    f->VideoWidth = d.width;
    f->VideoHeight = d.height;
    f->VideoBitRate = d.videoBitRate;
    f->FrameRate = d.frameRate;
    // The row has no aspect column, so every new format starts at 0; VideoQuality and AudioQuality
    // likewise keep their initial 0.
    f->AspectRatio = 0;
    f->AudioCodecID = d.audioCodec;
    f->AudioBitRate = d.audioBitRate;
    f->SampleRate = d.sampleRate;
    f->Channels = d.channels;
    return f;
}

// ---- CBaseVideoFormat --------------------------------------------------------

CBaseVideoFormat::CBaseVideoFormat(std::string displayName, int32_t formatId, std::string extension)
    : DisplayName(std::move(displayName)), FormatID(formatId), Extension(std::move(extension))
{
}

CBaseVideoFormat::~CBaseVideoFormat() = default;

void CBaseVideoFormat::LoadSettings(CVORegistry& videoSettingsKey)
{
    // The subkey is named by DisplayName, so renaming a row's displayName leaves values stored
    // under the old name unread.
    CVORegistry key(videoSettingsKey, DisplayName);
    VideoCodecID = ReadInt(key, "VideoCodecID", VideoCodecID);
    VideoWidth = ReadInt(key, "VideoWidth", VideoWidth);
    VideoHeight = ReadInt(key, "VideoHeight", VideoHeight);
    VideoQuality = ReadInt(key, "VideoQuality", VideoQuality);
    VideoBitRate = ReadInt(key, "VideoBitRate", VideoBitRate);
    // The default is the current rate as text, so a missing value gives the current rate rounded
    // to two decimals, e.g. 23.976 becomes 23.98.
    FrameRate = ParseFrameRate(key.ReadString("FrameRate", FormatFrameRate(FrameRate).c_str()));
    AspectRatio = ReadInt(key, "AspectRatio", AspectRatio);
    AudioCodecID = ReadInt(key, "AudioCodecID", AudioCodecID);
    AudioQuality = ReadInt(key, "AudioQuality", AudioQuality);
    AudioBitRate = ReadInt(key, "AudioBitRate", AudioBitRate);
    SampleRate = ReadInt(key, "SampleRate", SampleRate);
    Channels = ReadInt(key, "Channels", Channels);
    // A stored extension replaces the one the row gave.
    Extension = key.ReadString("Extension", Extension.c_str());
}

void CBaseVideoFormat::SaveSettings(CVORegistry& videoSettingsKey) const
{
    // The same subkey LoadSettings reads, so a save followed by a load gives back the same values,
    // the frame rate rounded to two decimals.
    CVORegistry key(videoSettingsKey, DisplayName);
    WriteInt(key, "VideoCodecID", VideoCodecID);
    WriteInt(key, "VideoWidth", VideoWidth);
    WriteInt(key, "VideoHeight", VideoHeight);
    WriteInt(key, "VideoQuality", VideoQuality);
    WriteInt(key, "VideoBitRate", VideoBitRate);
    // Text rather than a DWORD, because the rate has a fraction.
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
    // DisplayName and FormatID are copied too, so the target takes the other's identity and subkey
    // while keeping its own class.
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
    // Constructed with this class so that CopyFrom fills a base object; the MPEG override does the
    // same for its class.
    auto copy = std::make_unique<CBaseVideoFormat>(DisplayName, FormatID, Extension);
    copy->CopyFrom(*this);
    return copy;
}

// ---- CMpegVideoFormat --------------------------------------------------------

void CMpegVideoFormat::LoadSettings(CVORegistry& videoSettingsKey)
{
    // Base values first; the MPEG values then go into the same DisplayName subkey through a second
    // key object.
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
    // The base part is taken whatever class the other has.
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
    // A CMpegVideoFormat target, so CopyFrom's cast succeeds and the four MPEG fields come along.
    auto copy = std::make_unique<CMpegVideoFormat>(DisplayName, FormatID, Extension);
    copy->CopyFrom(*this);
    return copy;
}

// ---- CVideoSettings ----------------------------------------------------------

CVideoSettings::CVideoSettings() = default;
CVideoSettings::~CVideoSettings() = default;

void CVideoSettings::BuildCatalogue()
{
    // Drops the owned formats; pointers from FindFormat or GetAt no longer point to live objects.
    Formats.clear();
    // The AVI id, 1, the same value the member initializer gives.
    CurrentFormatID = FORMAT_AVI;
    // One format per row, so index i of Formats is entry i of the main window's list.
    for (const FormatRow& row : FormatRows())
        Formats.push_back(CreateVideoFormat(row));
}

std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateFormat(int32_t formatId) const
{
    const FormatRow* row = FindFormatRow(formatId);
    // An id with no row, such as 3, gives null.
    return row ? CreateVideoFormat(*row) : nullptr;
}

// The factories by name: each makes the format of its row.
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateAVI() const { return CreateFormat(FORMAT_AVI); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateWMV() const { return CreateFormat(FORMAT_WMV); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateMP4() const { return CreateFormat(FORMAT_MP4); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateMPEG1() const { return CreateFormat(FORMAT_MPEG1); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateMPEG2VCD() const { return CreateFormat(FORMAT_MPEG2_VCD); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateMPEG2Standard() const { return CreateFormat(FORMAT_MPEG2_STANDARD); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateMPEG2DVD() const { return CreateFormat(FORMAT_MPEG2_DVD); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateQuickTime() const { return CreateFormat(FORMAT_QUICKTIME); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateIPod() const { return CreateFormat(FORMAT_IPOD); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateIPhone() const { return CreateFormat(FORMAT_IPHONE); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreatePocketPC() const { return CreateFormat(FORMAT_POCKET_PC); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateZune() const { return CreateFormat(FORMAT_ZUNE); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateFlashVideo() const { return CreateFormat(FORMAT_FLV); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreatePSP() const { return CreateFormat(FORMAT_PSP); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::Create3GP() const { return CreateFormat(FORMAT_3GP); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateShockwaveFlash() const { return CreateFormat(FORMAT_SWF); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateASF() const { return CreateFormat(FORMAT_ASF); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateYouTube() const { return CreateFormat(FORMAT_YOUTUBE); }
// Uses FORMAT_CREATE_DVD (21); the MPEG-2 DVD format (17) comes from CreateMPEG2DVD.
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateDVD() const { return CreateFormat(FORMAT_CREATE_DVD); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateMP4HD720() const { return CreateFormat(FORMAT_MP4_HD720); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateMP4HD1080() const { return CreateFormat(FORMAT_MP4_HD1080); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateMP4UHD() const { return CreateFormat(FORMAT_MP4_UHD); }
std::unique_ptr<CBaseVideoFormat> CVideoSettings::CreateWebM() const { return CreateFormat(FORMAT_WEBM); }

void CVideoSettings::LoadSettings()
{
    // Opens the application's "Video Settings" subkey and passes it to the overload that takes a
    // key.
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
    // A stored 0 is ignored and the current id kept; no format id is 0, since the ids start at 1.
    if (stored != 0)
        CurrentFormatID = stored;
    // Each format reads from its own subkey; with an empty Formats only the current id is read.
    for (auto& f : Formats)
        f->LoadSettings(videoSettingsKey);
}

void CVideoSettings::SaveSettings(CVORegistry& videoSettingsKey) const
{
    // The current id lives in the "Video Settings" key itself, beside the per-format subkeys.
    videoSettingsKey.WriteDword("CurrentFormatID", static_cast<uint32_t>(CurrentFormatID));
    for (const auto& f : Formats)
        f->SaveSettings(videoSettingsKey);
}

CBaseVideoFormat* CVideoSettings::FindFormat(int32_t formatId)
{
    // A linear search in list order; the first format with the id wins.
    for (auto& f : Formats)
        if (f->FormatID == formatId)
            return f.get();
    return nullptr;
}

const CBaseVideoFormat* CVideoSettings::FindFormat(int32_t formatId) const
{
    // Reuses the non-const search, which changes nothing.
    return const_cast<CVideoSettings*>(this)->FindFormat(formatId);
}

void CVideoSettings::CopyFrom(const CVideoSettings& other)
{
    if (&other == this)
        return;
    CurrentFormatID = other.CurrentFormatID;
    // The old formats are destroyed before the clones are added, so pointers into them become
    // invalid.
    Formats.clear();
    Formats.reserve(other.Formats.size());
    for (const auto& f : other.Formats)
        Formats.push_back(f->Clone());
}

std::unique_ptr<CVideoSettings> CVideoSettings::Clone() const
{
    // A new catalogue starts with CurrentFormatID 1 and no formats; CopyFrom then fills both.
    auto copy = std::make_unique<CVideoSettings>();
    copy->CopyFrom(*this);
    return copy;
}
