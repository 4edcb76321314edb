// Authoring of the DVD-Video folder with dvdauthor and spumux.
#include "dvdimager/DvdImageBuilder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <pugixml.hpp>

#include "dvdimager/TitleProbe.h"
#include "platform/IniFile.h"
#include "platform/ProcessLines.h"

namespace fs = std::filesystem;

namespace dvdimager {

namespace {

// These two values are the only difference between highlight.png and select.png.
constexpr uint32_t kHighlightColour = 0xFFFF00; // yellow frame on the focused button
constexpr uint32_t kSelectColour = 0xFF0000;    // red frame while it is pressed

// stat follows symbolic links, so a link to a regular file counts as one; any stat failure reads
// as false.
bool IsRegularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "x,y" -> two integers.
bool ParsePoint(const std::string& text, int& x, int& y)
{
    // The first number must end exactly at the comma and the second must have at least one digit,
    // with text after it ignored; both must lie in 0..4096. "10,20" gives (10, 20); "10 ,20" and
    // "10," are refused.
    const size_t comma = text.find(',');
    if (comma == std::string::npos)
        return false;
    char* end = nullptr;
    const long a = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + comma)
        return false;
    const char* second = text.c_str() + comma + 1;
    const long b = std::strtol(second, &end, 10);
    if (end == second || a < 0 || b < 0 || a > 4096 || b > 4096)
        return false;
    x = static_cast<int>(a);
    y = static_cast<int>(b);
    return true;
}

// Wraps the text in single quotes for sh; each embedded quote closes the quoted run, adds an
// escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Any error, including a missing file, yields 0; Build treats a size of 0 as a step without
// percentages.
int64_t FileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<int64_t>(size);
}

} // namespace

// Releasing the builder after a failed or abandoned step leaves no scratch folder behind.
CDvdImageBuilder::~CDvdImageBuilder()
{
    RemoveScratch();
}

// Only records the message; callers return false themselves and the C layer logs LastError.
void CDvdImageBuilder::Fail(std::string text)
{
    m_lastError = std::move(text);
}

bool CDvdImageBuilder::SetSingleTitle(const std::string& path)
{
    if (!IsRegularFile(path)) {
        Fail("no such file: " + path);
        return false;
    }
    // A single title replaces any menu setup, so a later menu needs LoadMenuIni and
    // CreateMenuImages again.
    m_titles = {Title{path, {}}};
    m_withMenu = false;
    m_menuVideo.clear();
    m_menuImagesReady = false;
    return true;
}

bool CDvdImageBuilder::LoadMenuIni(const std::string& path)
{
    platform::CIniFile ini;
    if (!ini.Load(path)) {
        Fail("cannot read " + path);
        return false;
    }
    const int count = ini.GetInt("Infos", "Selections", 0);
    const std::string menu = ini.GetString("Infos", "menu", "");
    if (count <= 0 || !IsRegularFile(menu)) {
        Fail("no selections or no menu video in " + path);
        return false;
    }
    // Titles collect in a local vector, so a failure in any section leaves the previous
    // configuration untouched.
    std::vector<Title> titles;
    for (int i = 0; i < count; ++i) {
        const std::string section = std::to_string(i);
        Title t;
        t.file = ini.GetString(section, "file", "");
        // LineWidth defaults to 2; the file must exist and both corners must parse and span a
        // non-empty box (x1 > x0, y1 > y0).
        t.area.lineWidth = ini.GetInt(section, "LineWidth", 2);
        if (!IsRegularFile(t.file) ||
            !ParsePoint(ini.GetString(section, "TopLeft", ""), t.area.x0, t.area.y0) ||
            !ParsePoint(ini.GetString(section, "RightBottom", ""), t.area.x1, t.area.y1) ||
            t.area.x1 <= t.area.x0 || t.area.y1 <= t.area.y0) {
            Fail("selection " + section + " of " + path + " is incomplete");
            return false;
        }
        titles.push_back(std::move(t));
    }
    m_titles = std::move(titles);
    m_withMenu = true;
    m_menuVideo = menu;
    // Loading a menu invalidates earlier button pictures; CreateMenuImages must run again before
    // Build.
    m_menuImagesReady = false;
    return true;
}

bool CDvdImageBuilder::SetOutputFolder(const std::string& folder)
{
    if (!IsFolder(folder)) {
        Fail("no such folder: " + folder);
        return false;
    }
    m_outputFolder = folder;
    // The trailing slash lets every other path be built by plain concatenation, such as
    // m_outputFolder + "DVD".
    if (m_outputFolder.back() != '/')
        m_outputFolder += '/';
    return true;
}

bool CDvdImageBuilder::SetProgressCallback(DVDImageBuildProgressCallback callback, void* userData)
{
    m_callback = callback;
    m_userData = userData;
    return true;
}

bool CDvdImageBuilder::MakeScratch()
{
    // The scratch folder, once made, is reused by CreateMenuImages and Build until RemoveScratch
    // clears it.
    if (!m_scratch.empty())
        return true;
    // mkdtemp replaces the XXXXXX in place; lying inside the output folder, the scratch folder is
    // on the same volume as the final DVD folder, which the fs::rename in Build relies on.
    std::string templ = m_outputFolder + ".DVD-authoring-XXXXXX";
    if (!::mkdtemp(templ.data())) {
        Fail("cannot create a scratch folder in " + m_outputFolder);
        return false;
    }
    m_scratch = templ + "/";
    return true;
}

void CDvdImageBuilder::RemoveScratch()
{
    if (m_scratch.empty())
        return;
    std::error_code ec;
    fs::remove_all(m_scratch, ec);
    m_scratch.clear();
    // The button pictures and the muxed menu live in the scratch folder, so their ready state goes
    // with it.
    m_menuReady.clear();
    m_menuImagesReady = false;
}

bool CDvdImageBuilder::CreateMenuImages()
{
    // With one title there are no buttons, so this succeeds without touching the disk.
    if (!m_withMenu)
        return true;
    // SetOutputFolder must have succeeded first; an empty output folder fails without a message.
    if (m_outputFolder.empty() || !MakeScratch())
        return false;
    const auto video = ProbeTitle(m_menuVideo);
    if (!video || video->width <= 0 || video->height <= 0) {
        Fail("cannot read the menu video " + m_menuVideo);
        return false;
    }
    // The overlay pictures are drawn at the menu video's own frame size.
    m_frameWidth = video->width;
    m_frameHeight = video->height;
    std::vector<MenuArea> areas;
    for (const Title& t : m_titles)
        areas.push_back(t.area);
    if (!SavePng(m_scratch + "highlight.png", m_frameWidth, m_frameHeight,
                 DrawOutlines(m_frameWidth, m_frameHeight, areas, kHighlightColour)) ||
        !SavePng(m_scratch + "select.png", m_frameWidth, m_frameHeight,
                 DrawOutlines(m_frameWidth, m_frameHeight, areas, kSelectColour))) {
        Fail("cannot write the button pictures");
        return false;
    }

    pugi::xml_document doc;
    auto subpictures = doc.append_child("subpictures");
    // PAL when the menu video's probe says so, NTSC otherwise.
    subpictures.append_attribute("format") = video->IsPal() ? "PAL" : "NTSC";
    auto spu = subpictures.append_child("stream").append_child("spu");
    spu.append_attribute("start") = "00:00:00.00";
    spu.append_attribute("force") = "yes";
    spu.append_attribute("highlight") = (m_scratch + "highlight.png").c_str();
    spu.append_attribute("select") = (m_scratch + "select.png").c_str();
    // Buttons are named b0, b1, ... in title order; WriteAuthorXml uses the same names to attach
    // each button's jump.
    for (size_t i = 0; i < m_titles.size(); ++i) {
        const MenuArea& a = m_titles[i].area;
        auto button = spu.append_child("button");
        button.append_attribute("name") = ("b" + std::to_string(i)).c_str();
        button.append_attribute("x0") = a.x0;
        button.append_attribute("y0") = a.y0;
        button.append_attribute("x1") = a.x1;
        button.append_attribute("y1") = a.y1;
    }
    if (!doc.save_file((m_scratch + "buttons.xml").c_str())) {
        Fail("cannot write the button description");
        return false;
    }
    // Build refuses a build with a menu until this flag is set.
    m_menuImagesReady = true;
    return true;
}

void CDvdImageBuilder::Report(float percent, int step, int lastStep)
{
    // The percent is clamped to 0..100 and the callback's return value is discarded.
    if (m_callback)
        m_callback(m_userData, std::clamp(percent, 0.0f, 100.0f), step, lastStep);
}

// Step 0 of a build with a menu: the menu video becomes a DVD program stream
// (48 kHz sound, 4:3 display) and receives its buttons.
bool CDvdImageBuilder::PrepareMenu(int lastStep)
{
    std::string tail;
    Report(0, 0, lastStep);
    const std::string normalised = m_scratch + "menu-dvd.mpg";
    // The video stream is copied with only its display aspect rewritten; the first audio stream,
    // if any ("0:a:0?"), becomes 48 kHz stereo MP2, and -y overwrites a leftover file.
    const platform::ProcessResult converted = platform::RunProcessLines(
        {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", m_menuVideo, "-map", "0:v:0",
         "-map", "0:a:0?", "-c:v", "copy", "-bsf:v", "mpeg2_metadata=display_aspect_ratio=4/3", "-c:a", "mp2",
         "-ar", "48000", "-ac", "2", "-b:a", "192k", "-f", "dvd", normalised},
        nullptr, m_stop, tail);
    // A stop is not a failure: no message is recorded, and Build reacts to m_stop itself.
    if (converted != platform::ProcessResult::Done) {
        if (converted == platform::ProcessResult::Failed)
            Fail("ffmpeg could not prepare the menu video: " + tail);
        return false;
    }
    Report(50, 0, lastStep);
    m_menuReady = m_scratch + "menu-buttons.mpg";
    // sh receives the three paths as $1..$3, with "sh" filling $0, so they need no quoting; exec
    // replaces the shell with spumux, which reads the menu on stdin and writes the muxed menu to
    // stdout.
    const platform::ProcessResult muxed =
        platform::RunProcessLines({"sh", "-c", "exec spumux -m dvd \"$1\" < \"$2\" > \"$3\"", "sh", m_scratch + "buttons.xml",
                 normalised, m_menuReady},
                nullptr, m_stop, tail);
    if (muxed != platform::ProcessResult::Done) {
        if (muxed == platform::ProcessResult::Failed)
            Fail("spumux failed: " + tail);
        return false;
    }
    std::error_code ec;
    // Errors are ignored here because RemoveScratch clears the whole folder later anyway.
    fs::remove(normalised, ec);
    Report(100, 0, lastStep);
    return true;
}

std::string CDvdImageBuilder::TitleSource(const std::string& file)
{
    // MPEG-2 pictures are kept as they are; sound that a DVD cannot carry is
    // re-encoded to MP2 at 48 kHz.
    const auto probe = ProbeTitle(file);
    // The result is a shell command for dvdauthor, not a file name; the audio map is quoted so the
    // shell does not treat ? as a glob.
    std::string command = "exec ffmpeg -nostdin -hide_banner -loglevel error -i " + ShellQuote(file) +
                          " -map 0:v:0 -map '0:a:0?'";
    if (probe && probe->mpeg2) {
        command += " -c:v copy";
        // Square-pixel MPEG-2 sources also get a 4:3 display aspect written into their headers.
        if (probe->squarePixels)
            command += " -bsf:v mpeg2_metadata=display_aspect_ratio=4/3";
    } else {
        // Other video, or a file that cannot be probed, is re-encoded with ffmpeg's DVD target for
        // the probed standard, NTSC when unknown.
        command += std::string(" -target ") + (probe && probe->IsPal() ? "pal-dvd" : "ntsc-dvd");
    }
    // Audio is copied only when it is MP2 or AC-3 at 48000 Hz; anything else, or no probe, is
    // re-encoded.
    if (probe && (probe->audioCodec == "mp2" || probe->audioCodec == "ac3") && probe->sampleRate == 48000)
        command += " -c:a copy";
    else
        command += " -c:a mp2 -ar 48000 -ac 2 -b:a 224k";
    // The stream goes to stdout; dvdauthor runs a vob file name ending in "|" as a command and
    // reads its output.
    return command + " -f dvd - |";
}

bool CDvdImageBuilder::WriteAuthorXml(const std::string& xmlPath, bool pal,
                                      const std::vector<std::string>& sources) const
{
    const char* format = pal ? "pal" : "ntsc";
    pugi::xml_document doc;
    auto root = doc.append_child("dvdauthor");
    root.append_attribute("dest") = (m_scratch + "DVD").c_str();
    auto vmgm = root.append_child("vmgm");
    if (m_withMenu) {
        // The first-play command opens the menu when the disc starts.
        vmgm.append_child("fpc").text() = "jump vmgm menu 1;";
        auto menus = vmgm.append_child("menus");
        auto video = menus.append_child("video");
        video.append_attribute("format") = format;
        video.append_attribute("aspect") = "4:3";
        auto pgc = menus.append_child("pgc");
        pgc.append_attribute("entry") = "title";
        for (size_t i = 0; i < m_titles.size(); ++i) {
            auto button = pgc.append_child("button");
            button.append_attribute("name") = ("b" + std::to_string(i)).c_str();
            // Titles are numbered from 1, so button b0 jumps to title 1.
            button.text() = ("jump title " + std::to_string(i + 1) + ";").c_str();
        }
        // m_menuReady is the spumux output from PrepareMenu, which must have run before dvdauthor
        // reads this file.
        pgc.append_child("vob").append_attribute("file") = m_menuReady.c_str();
        // The menu plays in a loop until a title is chosen.
        pgc.append_child("post").text() = "jump cell 1;";
    }
    // One title set per title: each title has its own VTS_nn files.
    for (const std::string& source : sources) {
        auto titles = root.append_child("titleset").append_child("titles");
        titles.append_child("video").append_attribute("format") = format;
        auto pgc = titles.append_child("pgc");
        pgc.append_child("vob").append_attribute("file") = source.c_str();
        if (m_withMenu)
            pgc.append_child("post").text() = "call vmgm menu 1;";
    }
    // False only when the XML cannot be saved.
    return doc.save_file(xmlPath.c_str());
}

bool CDvdImageBuilder::Build()
{
    // Each build starts with no error, so LastError reports only this run.
    m_lastError.clear();
    if (m_titles.empty() || m_outputFolder.empty()) {
        Fail("no titles or no output folder");
        return false;
    }
    if (m_withMenu && !m_menuImagesReady) {
        Fail("the menu pictures were not created");
        return false;
    }
    // Only the first title is probed here, and its standard is used for the whole image.
    const auto first = ProbeTitle(m_titles.front().file);
    if (!first) {
        Fail("cannot read " + m_titles.front().file);
        return false;
    }
    if (!MakeScratch())
        return false;

    // Steps: [menu buttons], one per title, [menu authoring]; dvdauthor names
    // each file as it starts on it.
    std::vector<std::string> stepFiles;   // as dvdauthor names them
    std::vector<int64_t> stepSizes;
    std::vector<std::string> sources;
    if (m_withMenu) {
        stepFiles.push_back(m_menuVideo);
        stepSizes.push_back(FileSize(m_menuVideo));
    }
    for (const Title& t : m_titles) {
        sources.push_back(TitleSource(t.file));
        stepFiles.push_back(sources.back());
        stepSizes.push_back(FileSize(t.file));
    }
    if (m_withMenu) {
        stepFiles.push_back(m_scratch + "menu-buttons.mpg");
        // menu-buttons.mpg is written only later by PrepareMenu, so its progress size is taken
        // from the menu video.
        stepSizes.push_back(FileSize(m_menuVideo));
    }
    // With a menu and 3 titles stepFiles has 5 entries and lastStep is 4; one title without a menu
    // gives lastStep 0.
    const int lastStep = static_cast<int>(stepFiles.size()) - 1;

    bool ok = true;
    // Without a menu no preparation runs and ok stays true.
    if (m_withMenu)
        ok = PrepareMenu(lastStep);

    const std::string xml = m_scratch + "dvdauthor.xml";
    if (ok && !m_stop.load() && !WriteAuthorXml(xml, first->IsPal(), sources)) {
        Fail("cannot write the authoring description");
        ok = false;
    }

    if (ok && !m_stop.load()) {
        // With a menu, step 0 was PrepareMenu, so dvdauthor's work starts at step 1.
        int step = m_withMenu ? 1 : 0;
        int64_t stepSize = stepSizes[static_cast<size_t>(step)];
        std::string tail;
        const platform::ProcessResult authored = platform::RunProcessLines(
            // The standard also covers the parts of the image that have no video of their own.
            {"env", first->IsPal() ? "VIDEO_FORMAT=PAL" : "VIDEO_FORMAT=NTSC", "dvdauthor", "-x", xml},
            [&](std::string_view line) {
                static constexpr std::string_view kProcessing = "STAT: Processing ";
                static constexpr std::string_view kVobu = "STAT: VOBU ";
                // A "Processing" line moves the step to the first matching entry at or after the
                // current one, so an earlier duplicate name cannot move progress back.
                if (line.substr(0, kProcessing.size()) == kProcessing) {
                    std::string file(line.substr(kProcessing.size()));
                    // dvdauthor appends "..." to the name, which is cut off before matching.
                    if (file.size() >= 3 && file.compare(file.size() - 3, 3, "...") == 0)
                        file.resize(file.size() - 3);
                    for (size_t i = 0; i < stepFiles.size(); ++i) {
                        if (stepFiles[i] == file && static_cast<int>(i) >= step) {
                            step = static_cast<int>(i);
                            stepSize = stepSizes[i];
                            break;
                        }
                    }
                    Report(0, step, lastStep);
                } else if (line.substr(0, kVobu.size()) == kVobu) {
                    // The megabytes after " at " become a percentage of the step's source size:
                    // 350 of a 734003200-byte file gives 350 * 1048576 * 100 / 734003200 = 50 %.
                    // Steps of size 0 report no percentage.
                    const size_t at = line.find(" at ");
                    if (at != std::string_view::npos && stepSize > 0) {
                        const long mb = std::strtol(std::string(line.substr(at + 4)).c_str(), nullptr, 10);
                        Report(static_cast<float>(static_cast<double>(mb) * 1048576.0 * 100.0 /
                                                  static_cast<double>(stepSize)),
                               step, lastStep);
                    }
                }
            },
            m_stop, tail);
        // Only Failed records an error; a stopped dvdauthor is handled by the m_stop check below.
        if (authored == platform::ProcessResult::Failed) {
            Fail("dvdauthor failed: " + tail);
            ok = false;
        }
    }

    // A stop leaves nothing behind and still counts as success, as the C interface promises.
    if (m_stop.load()) {
        RemoveScratch();
        return true;
    }
    if (ok) {
        // Into place: the previous image (if any) goes, the new one is moved in.
        std::error_code ec;
        const std::string authoredDir = m_scratch + "DVD";
        const std::string target = m_outputFolder + "DVD";
        // The image counts as made only when its VIDEO_TS.IFO exists.
        if (!IsRegularFile(authoredDir + "/VIDEO_TS/VIDEO_TS.IFO")) {
            Fail("dvdauthor wrote no VIDEO_TS.IFO");
            ok = false;
        } else {
            // The old DVD folder is removed first; ec afterwards reflects the rename alone, since
            // the error_code overloads clear it on success.
            fs::remove_all(target, ec);
            fs::rename(authoredDir, target, ec);
            if (ec) {
                Fail("cannot move the image into " + target + ": " + ec.message());
                ok = false;
            }
        }
    }
    // The scratch folder goes after success and failure alike, which also resets the menu-ready
    // state.
    RemoveScratch();
    // The final 100 % is reported only on success.
    if (ok)
        Report(100, lastStep, lastStep);
    return ok;
}

} // namespace dvdimager
