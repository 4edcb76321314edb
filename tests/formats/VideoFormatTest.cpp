/*
 * Tests for the video format catalogue CVideoSettings and the formats it holds. The areas covered
 * are the build in list order with each format's defaults, lookup by id, the frame-rate text,
 * copies and clones, and saving to and loading from the settings store. kCatalogue holds the
 * expected defaults, and ExpectDefaults compares one format against one row. The store tests point
 * the platform registry at a fresh temporary folder before each test. They then read the raw typed
 * values back to check exactly what was written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/VORegistry.h"
#include "media/CodecIds.h"
#include "formats/VideoFormat.h"
#include "platform/Registry.h"

namespace fs = std::filesystem;
using namespace codec_id;

namespace {

// One catalogue row. mpeg marks a format whose dynamic class is CMpegVideoFormat; tv and vstd are
// checked only for those. vbitrate uses the same unit as the format's VideoBitRate field.
struct Expected {
    int32_t id;
    const char* name;
    const char* ext;
    bool mpeg;
    int32_t vcodec, width, height, vbitrate;
    double fps;
    int32_t acodec, abitrate, samplerate, channels;
    int32_t tv, vstd;
};

// The whole catalogue in list order.
const Expected kCatalogue[] = {
    {1, "Audio Video Interleaved (*.AVI)", "avi", false, MSMPEG4V2, 800, 600, 2500, 25.0, MP3, 128000, 44100, 1, 0, 0},
    {2, "Windows Media Video (*.WMV)", "wmv", false, WMV1, 800, 600, 2500, 25.0, WMAV2, 128000, 44100, 1, 0, 0},
    {8, "MP4 Video (*.MP4)", "mp4", false, MPEG4, 800, 600, 2500, 25.0, AAC, 128000, 44100, 1, 0, 0},
    {5, "MPEG-1 (*.mpg)", "mpg", true, MPEG1VIDEO, 704, 480, 1150, 25.0, MP2, 224000, 44100, 1, 0, 1},
    {22, "MPEG-2 Standard (*.mpg)", "mpg", false, MPEG2VIDEO, 800, 600, 2500, 25.0, MP2, 128000, 44100, 1, 0, 0},
    {4, "MPEG-2 VCD (*.mpg)", "mpg", true, MPEG2VIDEO, 640, 480, 8000, 25.0, MP2, 224000, 44100, 1, 0, 1},
    {17, "MPEG-2 for DVD (*.mpg)", "mpg", true, MPEG2VIDEO, 720, 480, 8000, 29.97, AC3, 448000, 48000, 1, 0, 2},
    {6, "Apple Quicktime (*.MOV)", "mov", false, MPEG4, 800, 600, 2500, 25.0, AAC, 128000, 44100, 1, 0, 0},
    {14, "iPod Movie (*.mp4)", "mp4", false, MPEG4, 320, 240, 700, 25.0, AAC, 128000, 44100, 1, 0, 0},
    {15, "iPhone Movie (*.mp4)", "mp4", false, MPEG4, 480, 320, 700, 25.0, AAC, 128000, 44100, 1, 0, 0},
    {10, "Pocket PC Movie (*.wmv)", "wmv", false, WMV1, 320, 240, 700, 15.0, WMAV1, 128000, 44100, 1, 0, 0},
    {13, "Zune Movie (*.wmv)", "wmv", false, WMV1, 320, 240, 700, 25.0, WMAV1, 128000, 44100, 1, 0, 0},
    {7, "Flash Video (*.flv)", "flv", false, FLV1, 640, 480, 700, 25.0, MP3, 128000, 44100, 1, 0, 0},
    {16, "PSP Video (*.mp4)", "mp4", false, MPEG4, 368, 208, 700, 29.97, AAC, 128000, 24000, 0, 0, 0},
    {9, "3GP Video (*.3gp)", "3gp", false, H263, 176, 144, 300, 15.0, AAC, 128000, 44100, 0, 0, 0},
    {18, "Shockwave Flash (*.swf)", "swf", false, FLV1, 640, 480, 700, 25.0, MP3, 128000, 44100, 0, 0, 0},
    {19, "Advanced Systems Format (*.ASF)", "asf", false, WMV1, 800, 600, 2500, 25.0, WMAV1, 128000, 44100, 1, 0, 0},
    {20, "YouTube (*.avi)", "avi", false, H264, 480, 360, 700, 25.0, MP3, 128000, 44100, 1, 0, 0},
    {21, "Create DVD", "mpg", true, MPEG2VIDEO, 720, 480, 8000, 29.97, MP2, 224000, 48000, 1, 0, 2},
    {23, "MP4 HD 720p (H.264/AAC)", "mp4", false, H264, 1280, 720, 5000, 25.0, AAC, 160000, 48000, 1, 0, 0},
    {24, "MP4 Full HD 1080p (H.264/AAC)", "mp4", false, H264, 1920, 1080, 8000, 25.0, AAC, 192000, 48000, 1, 0, 0},
    {25, "MP4 4K UHD (H.264/AAC)", "mp4", false, H264, 3840, 2160, 30000, 25.0, AAC, 192000, 48000, 1, 0, 0},
    {26, "WebM (VP9/Opus)", "webm", false, VP9, 1920, 1080, 6000, 25.0, OPUS, 128000, 48000, 1, 0, 0},
    {27, "WebM HD 720p (VP9/Opus)", "webm", false, VP9, 1280, 720, 3000, 25.0, OPUS, 128000, 48000, 1, 0, 0},
};

// The qualities and aspect ratio start at 0 for every format, so they are not part of the row.
void ExpectDefaults(const CBaseVideoFormat& f, const Expected& e)
{
    SCOPED_TRACE(e.name);
    EXPECT_EQ(f.FormatID, e.id);
    EXPECT_EQ(f.DisplayName, e.name);
    EXPECT_EQ(f.Extension, e.ext);
    EXPECT_EQ(f.VideoCodecID, e.vcodec);
    EXPECT_EQ(f.VideoWidth, e.width);
    EXPECT_EQ(f.VideoHeight, e.height);
    EXPECT_EQ(f.VideoQuality, 0);
    EXPECT_EQ(f.VideoBitRate, e.vbitrate);
    EXPECT_DOUBLE_EQ(f.FrameRate, e.fps);
    EXPECT_EQ(f.AspectRatio, 0);
    EXPECT_EQ(f.AudioCodecID, e.acodec);
    EXPECT_EQ(f.AudioQuality, 0);
    EXPECT_EQ(f.AudioBitRate, e.abitrate);
    EXPECT_EQ(f.SampleRate, e.samplerate);
    EXPECT_EQ(f.Channels, e.channels);
    auto* m = dynamic_cast<const CMpegVideoFormat*>(&f);
    // A wrong class stops the check here, before the MPEG-only fields are read.
    ASSERT_EQ(m != nullptr, e.mpeg);
    if (m) {
        EXPECT_EQ(m->TVStandard, e.tv);
        EXPECT_EQ(m->VideoStandard, e.vstd);
        EXPECT_EQ(m->CreateDVDImage, 0);
        EXPECT_EQ(m->BurnDVDImage, 0);
    }
}

// A folder with a unique name under the system temporary directory, removed with all its contents
// when the object goes away.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "korvane-formats-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer of pattern.
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Each test gets a store of its own in a fresh folder.
class VideoSettingsStore : public ::testing::Test {
protected:
    // Each test starts with an empty store, so the first load writes the whole tree.
    void SetUp() override { platform::SetRegistryFolder(folder_.path().string()); }
    // Resetting the registry folder keeps later code from writing into the folder the TempFolder
    // removes.
    void TearDown() override { platform::SetRegistryFolder(""); }

    static CVORegistry VideoKey() { return CVORegistry::App("Video Settings"); }
    // A format's key is named by its display name, under "Video Settings".
    static CVORegistry FormatKey(const std::string& name) { return CVORegistry::App("Video Settings\\" + name); }

    // The raw type and bytes of a stored value.
    static bool Query(const std::string& key, const std::string& value, uint32_t& type, std::vector<uint8_t>& data)
    {
        HKEY h = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, "software\\Velmora\\Korvane\\" + key, &h) != ERROR_SUCCESS)
            return false;
        LSTATUS st = RegQueryValueEx(h, value, &type, &data);
        RegCloseKey(h);
        return st == ERROR_SUCCESS;
    }

    // A missing or wrongly typed value fails the test but still returns 0. Only 4-byte data is
    // copied, in host byte order.
    static uint32_t StoredDword(const std::string& key, const std::string& value)
    {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        EXPECT_TRUE(Query(key, value, type, data)) << key << " / " << value;
        EXPECT_EQ(type, REG_DWORD) << key << " / " << value;
        uint32_t v = 0;
        if (data.size() == 4)
            std::memcpy(&v, data.data(), 4);
        return v;
    }

    // The data is read as UTF-16 units, low byte first, up to the first zero unit.
    static std::string StoredText(const std::string& key, const std::string& value)
    {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        EXPECT_TRUE(Query(key, value, type, data)) << key << " / " << value;
        EXPECT_EQ(type, REG_SZ) << key << " / " << value;
        std::string text;
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            char16_t u = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
            if (u == 0)
                break;
            text.push_back(static_cast<char>(u));  // the stored texts here are ASCII
        }
        return text;
    }

    TempFolder folder_;
};

} // namespace

TEST(VideoCatalogue, BuildsEveryFormatWithItsDefaultsInListOrder)
{
    CVideoSettings catalogue;
    // A non-default current id set beforehand shows that BuildCatalogue resets it to 1, the AVI
    // format's id.
    catalogue.CurrentFormatID = 7;
    catalogue.BuildCatalogue();
    EXPECT_EQ(catalogue.CurrentFormatID, 1);
    ASSERT_EQ(catalogue.GetCount(), std::size(kCatalogue));
    for (size_t i = 0; i < std::size(kCatalogue); ++i)
        ExpectDefaults(catalogue.GetAt(i), kCatalogue[i]);

    // Building again starts over instead of appending.
    catalogue.BuildCatalogue();
    EXPECT_EQ(catalogue.GetCount(), std::size(kCatalogue));
}

TEST(VideoCatalogue, FindFormatByIdIncludingLookalikesAndUnusedIds)
{
    CVideoSettings catalogue;
    catalogue.BuildCatalogue();
    for (const auto& e : kCatalogue) {
        // Every id in the table must resolve to the format with the matching display name.
        const CBaseVideoFormat* f = catalogue.FindFormat(e.id);
        ASSERT_NE(f, nullptr) << e.id;
        EXPECT_EQ(f->DisplayName, e.name);
    }
    // Pocket PC and Zune share everything but the frame rate.
    EXPECT_DOUBLE_EQ(catalogue.FindFormat(FORMAT_POCKET_PC)->FrameRate, 15.0);
    EXPECT_DOUBLE_EQ(catalogue.FindFormat(FORMAT_ZUNE)->FrameRate, 25.0);
    // 0, 3, 11 and 12 lie inside the id range but are not used, and 28 lies past the highest id;
    // all give null.
    for (int32_t unused : {0, 3, 11, 12, 28, -1})
        EXPECT_EQ(catalogue.FindFormat(unused), nullptr) << unused;
}

TEST(VideoCatalogue, FrameRateTextAndSnapping)
{
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"29.90", 29.97}, {"29.9", 29.97},  {"29.97", 29.97}, {"29.979", 29.97}, {"29.98", 29.98},
        {"29.89", 29.89}, {"30.00", 30.0},  {"25.00", 25.0},  {"15", 15.0},      {" 23.976", 23.976},
        {"24.5fps", 24.5}, {"", 0.0},       {"abc", 0.0},     {"nan", 0.0},      {"inf", 0.0},
        {"1e999", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ParseFrameRate(c.text), c.value) << '"' << c.text << '"';

    // The text form always has two decimals, which is what the store writes.
    EXPECT_EQ(FormatFrameRate(29.97), "29.97");
    EXPECT_EQ(FormatFrameRate(25.0), "25.00");
    EXPECT_EQ(FormatFrameRate(15.0), "15.00");
}

TEST(VideoCatalogue, FormatCopyAndCloneKeepClassAndEveryField)
{
    CVideoSettings catalogue;
    // CreateDVD gives an MPEG format, which the dynamic_cast relies on.
    auto dvd = catalogue.CreateDVD();
    auto& m = dynamic_cast<CMpegVideoFormat&>(*dvd);
    m.BurnDVDImage = 1;
    m.TVStandard = 1;
    m.VideoQuality = 3;
    m.AspectRatio = 2;

    // The clone keeps the dynamic class and both base and MPEG fields, including the non-default
    // ones set above.
    auto clone = dvd->Clone();
    auto* mc = dynamic_cast<CMpegVideoFormat*>(clone.get());
    ASSERT_NE(mc, nullptr);
    EXPECT_EQ(mc->DisplayName, "Create DVD");
    EXPECT_EQ(mc->BurnDVDImage, 1);
    EXPECT_EQ(mc->CreateDVDImage, 0);
    EXPECT_EQ(mc->TVStandard, 1);
    EXPECT_EQ(mc->VideoQuality, 3);
    EXPECT_EQ(mc->AspectRatio, 2);

    // Onto itself: nothing changes.
    dvd->CopyFrom(*dvd);
    EXPECT_EQ(dvd->DisplayName, "Create DVD");
    EXPECT_EQ(m.BurnDVDImage, 1);

    // A base format copied onto an MPEG one brings no MPEG part: the target keeps its own.
    auto avi = catalogue.CreateAVI();
    // The base fields are overwritten, but the MPEG fields keep the values set above.
    dvd->CopyFrom(*avi);
    EXPECT_EQ(dvd->DisplayName, "Audio Video Interleaved (*.AVI)");
    EXPECT_EQ(dvd->Extension, "avi");
    EXPECT_EQ(m.BurnDVDImage, 1);
    EXPECT_EQ(m.TVStandard, 1);

    auto aviClone = avi->Clone();
    EXPECT_EQ(dynamic_cast<CMpegVideoFormat*>(aviClone.get()), nullptr);
    // The clone of a freshly created AVI format equals the catalogue's first row.
    ExpectDefaults(*aviClone, kCatalogue[0]);
}

TEST(VideoCatalogue, CopyFromReplacesTheFormatsWithIndependentClones)
{
    CVideoSettings source;
    source.BuildCatalogue();
    source.CurrentFormatID = FORMAT_ZUNE;
    source.FindFormat(FORMAT_MP4)->VideoBitRate = 1234;

    CVideoSettings target;
    target.BuildCatalogue();
    target.CopyFrom(source);
    // Copying twice still gives one record per format, so CopyFrom replaces the list instead of
    // appending to it.
    target.CopyFrom(source);
    EXPECT_EQ(target.GetCount(), std::size(kCatalogue));
    EXPECT_EQ(target.CurrentFormatID, FORMAT_ZUNE);
    EXPECT_EQ(target.FindFormat(FORMAT_MP4)->VideoBitRate, 1234);
    for (size_t i = 0; i < target.GetCount(); ++i) {
        const CBaseVideoFormat& copy = target.GetAt(i);
        const CBaseVideoFormat& original = source.GetAt(i);
        // Each copied record is a separate object of the same dynamic class as its source.
        EXPECT_NE(&copy, &original);
        EXPECT_EQ(typeid(copy), typeid(original));
    }

    // The copy does not share records with its source.
    source.FindFormat(FORMAT_MP4)->VideoBitRate = 99;
    EXPECT_EQ(target.FindFormat(FORMAT_MP4)->VideoBitRate, 1234);

    // Copying onto itself keeps the count unchanged.
    target.CopyFrom(target);
    EXPECT_EQ(target.GetCount(), std::size(kCatalogue));

    auto clone = target.Clone();
    EXPECT_EQ(clone->GetCount(), std::size(kCatalogue));
    EXPECT_EQ(clone->CurrentFormatID, FORMAT_ZUNE);
}

TEST_F(VideoSettingsStore, FirstLoadCreatesTheWholeTreeWithDefaults)
{
    CVideoSettings catalogue;
    catalogue.BuildCatalogue();
    // On an empty store the loaded formats keep their defaults and the whole tree gets written.
    catalogue.LoadSettings();
    for (size_t i = 0; i < std::size(kCatalogue); ++i)
        ExpectDefaults(catalogue.GetAt(i), kCatalogue[i]);

    EXPECT_EQ(StoredDword("Video Settings", "CurrentFormatID"), 1u);
    CVORegistry key = VideoKey();
    std::vector<std::string> subkeys;
    std::string name;
    // One subkey per catalogue format is expected, 24 in all.
    for (bool more = key.FirstSubkey(name); more; more = key.NextSubkey(name))
        subkeys.push_back(name);
    EXPECT_EQ(subkeys.size(), std::size(kCatalogue));

    for (const auto& e : kCatalogue) {
        SCOPED_TRACE(e.name);
        const std::string k = std::string("Video Settings\\") + e.name;
        EXPECT_EQ(StoredDword(k, "VideoCodecID"), static_cast<uint32_t>(e.vcodec));
        EXPECT_EQ(StoredDword(k, "VideoWidth"), static_cast<uint32_t>(e.width));
        EXPECT_EQ(StoredDword(k, "VideoHeight"), static_cast<uint32_t>(e.height));
        EXPECT_EQ(StoredDword(k, "VideoQuality"), 0u);
        EXPECT_EQ(StoredDword(k, "VideoBitRate"), static_cast<uint32_t>(e.vbitrate));
        // The table has only three rates, so 25 is stored as "25.00", 15 as "15.00" and 29.97 as
        // "29.97".
        EXPECT_EQ(StoredText(k, "FrameRate"), e.fps == 25.0 ? "25.00" : e.fps == 15.0 ? "15.00" : "29.97");
        EXPECT_EQ(StoredDword(k, "AspectRatio"), 0u);
        EXPECT_EQ(StoredDword(k, "AudioCodecID"), static_cast<uint32_t>(e.acodec));
        EXPECT_EQ(StoredDword(k, "AudioQuality"), 0u);
        EXPECT_EQ(StoredDword(k, "AudioBitRate"), static_cast<uint32_t>(e.abitrate));
        EXPECT_EQ(StoredDword(k, "SampleRate"), static_cast<uint32_t>(e.samplerate));
        EXPECT_EQ(StoredDword(k, "Channels"), static_cast<uint32_t>(e.channels));
        EXPECT_EQ(StoredText(k, "Extension"), e.ext);
        uint32_t type = 0;
        std::vector<uint8_t> data;
        // The TVStandard value exists exactly for the MPEG formats.
        EXPECT_EQ(Query(k, "TVStandard", type, data), e.mpeg);
        if (e.mpeg) {
            EXPECT_EQ(StoredDword(k, "TVStandard"), static_cast<uint32_t>(e.tv));
            EXPECT_EQ(StoredDword(k, "VideoStandard"), static_cast<uint32_t>(e.vstd));
            EXPECT_EQ(StoredDword(k, "CreateDVDImage"), 0u);
            EXPECT_EQ(StoredDword(k, "BurnDVDImage"), 0u);
        }
    }
}

TEST_F(VideoSettingsStore, SavedValuesComeBackIncludingMpegOnlyOnes)
{
    CVideoSettings saved;
    saved.BuildCatalogue();
    saved.CurrentFormatID = FORMAT_CREATE_DVD;
    auto* mp4 = saved.FindFormat(FORMAT_MP4);
    mp4->VideoWidth = 1280;
    mp4->VideoHeight = 720;
    mp4->VideoQuality = 4;
    mp4->AudioQuality = 5;
    mp4->AspectRatio = 2;
    // Worked number: 23.976 is written as "23.98" and loads back as 23.98, not 23.976.
    mp4->FrameRate = 23.976;  // stored with two decimals
    mp4->Extension = "m4v";
    mp4->AudioCodecID = 0;
    auto& dvd = dynamic_cast<CMpegVideoFormat&>(*saved.FindFormat(FORMAT_CREATE_DVD));
    dvd.BurnDVDImage = 1;
    dvd.CreateDVDImage = 0;
    dvd.TVStandard = 2;
    dvd.VideoStandard = 0;
    saved.SaveSettings();

    const std::string dvdKey = "Video Settings\\Create DVD";
    EXPECT_EQ(StoredDword(dvdKey, "BurnDVDImage"), 1u);
    EXPECT_EQ(StoredDword(dvdKey, "CreateDVDImage"), 0u);
    EXPECT_EQ(StoredDword(dvdKey, "TVStandard"), 2u);
    // The frame rate is kept as text, so precision is lost at two decimals.
    EXPECT_EQ(StoredText("Video Settings\\MP4 Video (*.MP4)", "FrameRate"), "23.98");

    CVideoSettings loaded;
    loaded.BuildCatalogue();
    loaded.LoadSettings();
    EXPECT_EQ(loaded.CurrentFormatID, FORMAT_CREATE_DVD);
    auto* l = loaded.FindFormat(FORMAT_MP4);
    EXPECT_EQ(l->VideoWidth, 1280);
    EXPECT_EQ(l->VideoHeight, 720);
    EXPECT_EQ(l->VideoQuality, 4);
    EXPECT_EQ(l->AudioQuality, 5);
    EXPECT_EQ(l->AspectRatio, 2);
    EXPECT_DOUBLE_EQ(l->FrameRate, 23.98);
    EXPECT_EQ(l->Extension, "m4v");
    EXPECT_EQ(l->AudioCodecID, 0);
    auto& ldvd = dynamic_cast<CMpegVideoFormat&>(*loaded.FindFormat(FORMAT_CREATE_DVD));
    EXPECT_EQ(ldvd.BurnDVDImage, 1);
    EXPECT_EQ(ldvd.CreateDVDImage, 0);
    EXPECT_EQ(ldvd.TVStandard, 2);
    EXPECT_EQ(ldvd.VideoStandard, 0);
    // Untouched formats keep their defaults.
    ExpectDefaults(*loaded.FindFormat(FORMAT_AVI), kCatalogue[0]);
}

TEST_F(VideoSettingsStore, StoredFrameRateTextsAndCurrentIds)
{
    {
        // The first load creates the tree, so the writes below change keys that already exist.
        CVideoSettings first;
        first.BuildCatalogue();
        first.LoadSettings();
    }
    struct Case {
        const char* stored;
        double loaded;
    } cases[] = {{"29.90", 29.97}, {"29.98", 29.98}, {"30.00", 30.0}, {"fast", 0.0}};
    // Each case rewrites only the Zune frame rate. Pocket PC staying at 15 shows that every format
    // reads its own key.
    for (const auto& c : cases) {
        FormatKey("Zune Movie (*.wmv)").WriteString("FrameRate", c.stored);
        CVideoSettings catalogue;
        catalogue.BuildCatalogue();
        catalogue.LoadSettings();
        EXPECT_DOUBLE_EQ(catalogue.FindFormat(FORMAT_ZUNE)->FrameRate, c.loaded) << c.stored;
        EXPECT_DOUBLE_EQ(catalogue.FindFormat(FORMAT_POCKET_PC)->FrameRate, 15.0);
    }

    // A stored 0 keeps the current id; an unknown one is loaded and found nowhere.
    VideoKey().WriteDword("CurrentFormatID", 0);
    CVideoSettings zero;
    zero.BuildCatalogue();
    zero.LoadSettings();
    EXPECT_EQ(zero.CurrentFormatID, 1);

    // A stored 999 is taken as it stands even though no format has that id.
    VideoKey().WriteDword("CurrentFormatID", 999);
    CVideoSettings unknown;
    unknown.BuildCatalogue();
    unknown.LoadSettings();
    EXPECT_EQ(unknown.CurrentFormatID, 999);
    EXPECT_EQ(unknown.FindFormat(unknown.CurrentFormatID), nullptr);
}
