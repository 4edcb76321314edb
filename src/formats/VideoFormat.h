#pragma once
// The output formats a conversion can produce and the catalogue that holds them.
// Each format carries its complete set of encoding parameters, starting from
// its row of the format table (FormatRows.h); the catalogue keeps them in the
// order of the main window's output-format list, remembers the current one and
// persists everything under the "Video Settings" key.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CVORegistry;
struct FormatRow;

// The ids of the formats the code names. The format table (FormatRows.cpp)
// holds every format; a format added there needs no name here. 3, 11 and 12
// are not used by any format.
enum VideoFormatId : int32_t {
    FORMAT_AVI = 1,
    FORMAT_WMV = 2,
    FORMAT_MPEG2_VCD = 4,
    FORMAT_MPEG1 = 5,
    FORMAT_QUICKTIME = 6,
    FORMAT_FLV = 7,
    FORMAT_MP4 = 8,
    FORMAT_3GP = 9,
    FORMAT_POCKET_PC = 10,
    FORMAT_ZUNE = 13,
    FORMAT_IPOD = 14,
    FORMAT_IPHONE = 15,
    FORMAT_PSP = 16,
    FORMAT_MPEG2_DVD = 17,
    FORMAT_SWF = 18,
    FORMAT_ASF = 19,
    FORMAT_YOUTUBE = 20,
    FORMAT_CREATE_DVD = 21,
    FORMAT_MPEG2_STANDARD = 22,
    // Outputs added after the first nineteen.
    FORMAT_MP4_HD720 = 23,
    FORMAT_MP4_HD1080 = 24,
    FORMAT_MP4_UHD = 25,
    FORMAT_WEBM = 26,
};

class CBaseVideoFormat {
public:
    CBaseVideoFormat(std::string displayName, int32_t formatId, std::string extension);
    virtual ~CBaseVideoFormat();

    // Formats are copied only through CopyFrom / Clone, which keep the class.
    CBaseVideoFormat(const CBaseVideoFormat&) = delete;
    CBaseVideoFormat& operator=(const CBaseVideoFormat&) = delete;

    // Reads the format's values from its subkey (named by DisplayName) of the
    // given "Video Settings" key; every missing value is written back with the
    // current field as default.
    virtual void LoadSettings(CVORegistry& videoSettingsKey);
    // Writes every value to the format's subkey of the "Video Settings" key.
    virtual void SaveSettings(CVORegistry& videoSettingsKey) const;
    // Copies every field, texts included. Copying onto itself does nothing.
    virtual void CopyFrom(const CBaseVideoFormat& other);
    // A new object of the same class carrying the same values.
    virtual std::unique_ptr<CBaseVideoFormat> Clone() const;

    std::string DisplayName;
    int32_t FormatID = 0;
    std::string Extension;
    int32_t VideoCodecID = 0;
    int32_t VideoWidth = 0;
    int32_t VideoHeight = 0;
    int32_t VideoQuality = 0;
    int32_t VideoBitRate = 0;  // kbit/s
    double FrameRate = 0.0;
    int32_t AspectRatio = 0;   // 0 auto, 1 4:3, 2 16:9
    int32_t AudioCodecID = 0;  // 0 = no audio
    int32_t AudioQuality = 0;
    int32_t AudioBitRate = 0;  // bit/s
    int32_t SampleRate = 0;
    int32_t Channels = 0;      // 1 stereo, 0 mono
};

class CMpegVideoFormat : public CBaseVideoFormat {
public:
    using CBaseVideoFormat::CBaseVideoFormat;

    void LoadSettings(CVORegistry& videoSettingsKey) override;
    void SaveSettings(CVORegistry& videoSettingsKey) const override;
    // Copies the base part; the four MPEG fields only when other is MPEG too.
    void CopyFrom(const CBaseVideoFormat& other) override;
    std::unique_ptr<CBaseVideoFormat> Clone() const override;

    int32_t TVStandard = 0;      // 0 NTSC, 1 PAL, 2 SECAM
    int32_t VideoStandard = 0;   // 0 standard VCD/SVCD, 1 high-resolution VCD/SVCD, 2 standard DVD
    int32_t CreateDVDImage = 0;
    int32_t BurnDVDImage = 0;
};

// A new format with the defaults of its row: a CMpegVideoFormat for an MPEG row.
std::unique_ptr<CBaseVideoFormat> CreateVideoFormat(const FormatRow& row);

// The "%.02f" text under which a frame rate is stored ("25.00", "29.97").
std::string FormatFrameRate(double frameRate);
// The stored text back to a frame rate: a text that does not parse gives 0.0,
// and anything in [29.9, 29.98) is taken as exactly 29.97.
double ParseFrameRate(const std::string& text);

class CVideoSettings {
public:
    CVideoSettings();
    virtual ~CVideoSettings();
    CVideoSettings(const CVideoSettings&) = delete;
    CVideoSettings& operator=(const CVideoSettings&) = delete;

    // Sets CurrentFormatID to 1 and appends a format for every row of the
    // format table, with its defaults, in list order. Formats already present
    // are dropped first.
    virtual void BuildCatalogue();

    // A new format with the defaults of the row of this id; null for an id no
    // row has.
    std::unique_ptr<CBaseVideoFormat> CreateFormat(int32_t formatId) const;
    // The factories by name, one per format, each returning a new format with
    // the defaults of its row.
    virtual std::unique_ptr<CBaseVideoFormat> CreateAVI() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateWMV() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateMP4() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateMPEG1() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateMPEG2VCD() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateMPEG2Standard() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateMPEG2DVD() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateQuickTime() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateIPod() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateIPhone() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreatePocketPC() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateZune() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateFlashVideo() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreatePSP() const;
    virtual std::unique_ptr<CBaseVideoFormat> Create3GP() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateShockwaveFlash() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateASF() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateYouTube() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateDVD() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateMP4HD720() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateMP4HD1080() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateMP4UHD() const;
    virtual std::unique_ptr<CBaseVideoFormat> CreateWebM() const;

    // Loads from / saves to the "Video Settings" subkey of the application key.
    void LoadSettings();
    void SaveSettings() const;
    // The same against an already opened "Video Settings" key.
    void LoadSettings(CVORegistry& videoSettingsKey);
    void SaveSettings(CVORegistry& videoSettingsKey) const;

    // The first format in list order with this id, or nullptr.
    CBaseVideoFormat* FindFormat(int32_t formatId);
    const CBaseVideoFormat* FindFormat(int32_t formatId) const;

    // Takes the other's CurrentFormatID and replaces every own format by a clone
    // of the other's, in order. Copying onto itself does nothing.
    void CopyFrom(const CVideoSettings& other);
    std::unique_ptr<CVideoSettings> Clone() const;

    size_t GetCount() const { return Formats.size(); }
    CBaseVideoFormat& GetAt(size_t index) { return *Formats.at(index); }
    const CBaseVideoFormat& GetAt(size_t index) const { return *Formats.at(index); }

    int32_t CurrentFormatID = 1;
    std::vector<std::unique_ptr<CBaseVideoFormat>> Formats;  // owned, list order
};
