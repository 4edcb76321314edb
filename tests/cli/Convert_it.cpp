// "korvane convert" end to end: the real program with the real LibreOffice (on
// its private Xvfb) and the real FFmpeg, checked with ffprobe.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "VelmoraLib/include/PPTInfo.h"
#include "VelmoraLib/include/Playlist.h"
#include "platform/Utf.h"
#include "support/Corpus.h"
#include "support/Ffprobe.h"
#include "support/Shell.h"

// Passed to posix_spawn below, so the spawned program gets this process's environment, including
// the XDG folders set for the suite.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Folder of real-world decks; the tests that use it call KORVANE_NEEDS_CORPUS first.
const std::string kCorpus = KORVANE_CORPUS_DIR;
const std::string kSource = KORVANE_SOURCE_DIR;
// The built program; each run goes through Convert, except the spawned run in the SIGKILL test.
const std::string kProgram = std::string(KORVANE_BINARY_DIR) + "/src/cli/korvane";

using test_support::Quote;

// What one run of the program gave: its exit status (128 when it did not exit normally) and what
// it wrote to stdout and stderr.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program's log of its last run (UTF-16 with a byte-order mark).
std::string ReadLog(const fs::path& dataHome)
{
    // The log sits under the suite's own XDG_DATA_HOME, so each test reads the log of its own last
    // run.
    std::string bytes = ReadFile(dataHome / "Korvane" / "Korvane_cli_log.txt");
    std::u16string units;
    // Starts at byte 2 to skip the two-byte byte-order mark, and joins each pair low byte first
    // (little-endian); an odd last byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return platform::Utf16ToUtf8(units);
}

// Counts non-overlapping occurrences: after a match the search goes on past its end, so "aa"
// occurs once in "aaa".
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// A listener on a loopback port that only counts who connects: linked content
// fetched from it would show up here.
class ConnectionCounter {
public:
    ConnectionCounter()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 16) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // The thread starts only after the socket is set up, so the destructor joins only when it
        // exists.
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_socket, POLLIN, 0};
                // The 100 ms poll timeout lets the loop see m_stop within about a tenth of a
                // second, instead of blocking in accept.
                if (::poll(&p, 1, 100) == 1) {
                    int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
                    if (client >= 0) {
                        // Each connection is counted and closed at once; nothing is read or sent.
                        ++m_connections;
                        ::close(client);
                    }
                }
            }
        });
    }
    ~ConnectionCounter()
    {
        // Stop first, then join, then close: the thread may still be polling the socket until it
        // leaves the loop.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    int Port() const { return m_port; }
    int Connections() const { return m_connections; }

private:
    int m_socket = -1;
    int m_port = 0;
    // Shared by the accepting thread and the test thread, hence atomic.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

// Processes whose parent is pid, by /proc: (pid, name).
std::vector<std::pair<pid_t, std::string>> ChildrenOf(pid_t parent)
{
    std::vector<std::pair<pid_t, std::string>> children;
    // Only all-digit names under /proc are processes; the others, such as "self" or "meminfo", are
    // skipped.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = ReadFile(entry.path() / "stat");
        // The command name sits in parentheses and may itself hold ')', so the name ends at the
        // last ')'. For example, in "123 (a) b) S 45 ..." the name is "a) b".
        const size_t open = stat.find('('), close = stat.rfind(')');
        // Requires at least ") S p" after the name; an entry that vanished mid-scan reads as empty
        // and is skipped.
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
            continue;
        // After the name: state, then the parent's id.
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        long ppid = 0;
        rest >> state >> ppid;
        // Zombies are left out: they have ended and only wait to be reaped.
        if (ppid == parent && state != 'Z')
            children.emplace_back(static_cast<pid_t>(std::stol(name)), stat.substr(open + 1, close - open - 1));
    }
    return children;
}

// True while the process runs (a zombie waiting for its new parent has ended).
bool IsRunning(pid_t pid)
{
    // A pid whose /proc entry is gone reads as empty and counts as not running. The state letter
    // follows ") " after the name.
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Two slides of one second each, 4:3.
const char* kTwoSlides = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles>
  <style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="25.4cm" fo:page-height="19.05cm"/></style:page-layout>
  <style:style style:name="dpA" style:family="drawing-page"><style:drawing-page-properties presentation:transition-type="automatic" presentation:duration="PT00H00M01S" draw:fill="solid" draw:fill-color="#c02020"/></style:style>
  <style:style style:name="dpB" style:family="drawing-page"><style:drawing-page-properties presentation:transition-type="automatic" presentation:duration="PT00H00M01S" draw:fill="solid" draw:fill-color="#2020c0"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Plain" style:page-layout-name="PM1"/></office:master-styles>
 <office:body><office:presentation>
  <draw:page draw:name="A" draw:style-name="dpA" draw:master-page-name="Plain"/>
  <draw:page draw:name="B" draw:style-name="dpB" draw:master-page-name="Plain"/>
 </office:presentation></office:body>
</office:document>
)";

class ConvertTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp makes a fresh folder and replaces the X's in templ, so each suite run has its
        // own root.
        char templ[] = "/tmp/korvane-convert-it-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        s_root = templ;
        // A settings store and caches of the test's own.
        setenv("XDG_CONFIG_HOME", (s_root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (s_root / "data").c_str(), 1);
        // The cache lives in the build tree, not under s_root, so it outlives TearDownTestSuite
        // and is shared between runs.
        setenv("XDG_CACHE_HOME", (std::string(KORVANE_BINARY_DIR) + "/office-test-cache").c_str(), 1);
        // The two-slide deck is written once and read by several tests.
        std::ofstream(s_root / "two.fodp") << kTwoSlides;
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing during teardown.
        fs::remove_all(s_root, ec);
    }

    void SetUp() override
    {
        // Each test gets a folder named after itself under the suite root.
        m_out = s_root / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string name = m_out.string();
        // Any '/' after the root prefix becomes '_', so the test name makes one folder level. The
        // '/' that joins the root to the name sits exactly at the prefix length and is kept.
        for (char& c : name)
            if (c == '/' && &c > name.data() + s_root.string().size())
                c = '_';
        m_out = name;
        fs::create_directories(m_out);
    }

    Result Convert(const std::vector<std::string>& args)
    {
        // Every argument is shell-quoted, because the command line runs through std::system and
        // the shell.
        std::string command = Quote(kProgram) + " convert";
        for (const std::string& a : args)
            command += " " + Quote(a);
        // Output files lie beside the test folder (as "<folder>.stdout"), so they never show up
        // among the outputs inside it.
        const fs::path outFile = m_out.string() + ".stdout";
        const fs::path errFile = m_out.string() + ".stderr";
        command += " >" + Quote(outFile.string()) + " 2>" + Quote(errFile.string());
        Result r;
        const int raw = std::system(command.c_str());
        // A run that ended by a signal gets 128, so it never passes as status 0.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
        r.out = ReadFile(outFile);
        r.err = ReadFile(errFile);
        return r;
    }

    // ffprobe's values of the first video stream, its frames counted.
    static std::map<std::string, std::string> Probe(const std::string& file)
    {
        return test_support::ProbeStream(file, "v", "width,height,avg_frame_rate,r_frame_rate,nb_read_frames", true);
    }

    // Turns ffprobe's "num/den" into a number: "30000/1001" gives 29.97. A plain number is read as
    // it is, and a zero denominator gives 0.
    static double Rate(const std::string& text)
    {
        const size_t slash = text.find('/');
        if (slash == std::string::npos)
            return std::atof(text.c_str());
        const double den = std::atof(text.c_str() + slash + 1);
        return den ? std::atof(text.c_str()) / den : 0;
    }

    // Blank lines are dropped, so the program's printed output paths come out as one entry each.
    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }

    // Checks size, frame rate and length: each slide gets its seconds times the
    // rate, truncated (so up to one frame less per slide than the exact sum).
    static void ExpectVideo(const std::string& file, int width, int height, double fps,
                            const std::vector<double>& slideSeconds)
    {
        SCOPED_TRACE(file);
        auto v = Probe(file);
        // ASSERT returns from this helper only; the caller goes on with its next case.
        ASSERT_FALSE(v.empty()) << "no video stream";
        EXPECT_EQ(std::atoi(v["width"].c_str()), width);
        EXPECT_EQ(std::atoi(v["height"].c_str()), height);
        EXPECT_NEAR(Rate(v["r_frame_rate"]), fps, 0.02);
        long expected = 0;
        for (double s : slideSeconds)
            expected += static_cast<long>(s * fps + 1e-6);
        const long frames = std::atol(v["nb_read_frames"].c_str());
        EXPECT_GE(frames, expected - 1) << "frames";
        EXPECT_LE(frames, expected + 1) << "frames";
    }

    // Set once per suite in SetUpTestSuite; m_out is set per test in SetUp.
    static fs::path s_root;
    fs::path m_out;
};

fs::path ConvertTest::s_root;

// Every format once, on two one-second slides at a small size where the format
// takes any size.
TEST_F(ConvertTest, EveryFormat)
{
    // resize marks formats given an explicit --width and --height; the others are checked at the
    // fixed size their preset produces.
    struct Case {
        const char* name;
        const char* extension;
        int width, height;
        double fps;
        bool resize;
    };
    const Case cases[] = {
        {"avi", "avi", 320, 240, 25, true},        {"wmv", "wmv", 320, 240, 25, true},
        {"mp4", "mp4", 320, 240, 25, true},        {"mpeg1", "mpg", 704, 480, 25, false},
        {"mpeg2", "mpg", 320, 240, 25, true},      {"vcd", "mpg", 640, 480, 25, false},
        {"dvd-mpeg2", "mpg", 720, 480, 29.97, false}, {"mov", "mov", 320, 240, 25, true},
        {"ipod", "mp4", 320, 240, 25, false},      {"iphone", "mp4", 480, 320, 25, false},
        {"ppc", "wmv", 320, 240, 15, false},       {"zune", "wmv", 320, 240, 25, false},
        {"flv", "flv", 320, 240, 25, true},        {"psp", "mp4", 368, 208, 29.97, false},
        {"3gp", "3gp", 176, 144, 15, false},       {"swf", "swf", 320, 240, 25, true},
        {"asf", "asf", 320, 240, 25, true},        {"youtube", "avi", 480, 360, 25, false},
    };
    const std::string deck = (s_root / "two.fodp").string();
    // Every case writes into the same test folder, so each case removes its outputs before the
    // next one runs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // --no-animations keeps each slide to its plain timed length, so the frame counts stay
        // exact.
        std::vector<std::string> args = {"--no-animations", "-f", c.name, "-o", m_out.string()};
        if (c.resize) {
            args.insert(args.end(), {"--width", std::to_string(c.width), "--height", std::to_string(c.height)});
        }
        args.push_back(deck);
        Result r = Convert(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = Lines(r.out);
        // Exactly one printed line per deck: the path of the written output.
        ASSERT_EQ(lines.size(), 1u) << r.out;
        std::string video = lines[0];
        if (std::string(c.name) == "swf") {
            // The page that hosts the movie is named, and lies beside it.
            EXPECT_EQ(fs::path(video).extension(), ".html");
            EXPECT_TRUE(fs::exists(video));
            // The movie itself is named after the deck ("two.swf") and probed in place of the
            // page.
            video = (fs::path(video).parent_path() / "two.swf").string();
            EXPECT_TRUE(fs::exists(video));
        } else {
            EXPECT_EQ(fs::path(video).extension(), std::string(".") + c.extension);
        }
        EXPECT_EQ(fs::path(video).parent_path(), m_out);
        ExpectVideo(video, c.width, c.height, c.fps, {1, 1});
        // Removing both outputs keeps a later case with the same extension (mpg is written four
        // times) from finding a file already there and getting a numbered name.
        fs::remove(video);
        // For swf this removes the HTML page; for the others it is the video, already removed.
        fs::remove(lines[0]);
    }
}

// The order of the top-level boxes of an MP4 file ("ftyp", "moov", "mdat", ...).
std::vector<std::string> TopLevelBoxes(const std::string& file)
{
    std::vector<std::string> boxes;
    std::ifstream in(file, std::ios::binary);
    for (;;) {
        unsigned char header[16];
        // Each box begins with a 4-byte big-endian size and a 4-byte type; a short read at the end
        // of the file ends the walk.
        if (!in.read(reinterpret_cast<char*>(header), 8))
            break;
        uint64_t size = (uint64_t{header[0]} << 24) | (uint64_t{header[1]} << 16) | (uint64_t{header[2]} << 8) | header[3];
        boxes.emplace_back(reinterpret_cast<char*>(header) + 4, 4);
        uint64_t headerSize = 8;
        // A size of 1 means a 64-bit size follows the type, making the header 16 bytes long.
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(header + 8), 8))
                break;
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | header[i];
            headerSize = 16;
        }
        // A size of 0 (box runs to the end of the file) or one smaller than its own header stops
        // the walk; the boxes named so far are returned.
        if (size == 0 || size < headerSize)
            break;
        // Skips the box's payload to reach the next top-level header.
        in.seekg(static_cast<std::streamoff>(size - headerSize), std::ios::cur);
    }
    return boxes;
}

// ffprobe's values of the first stream of a type ("v", "a").
std::map<std::string, std::string> ProbeStream(const std::string& file, const char* type)
{
    return test_support::ProbeStream(file, type, "codec_name,profile,pix_fmt,width,height,r_frame_rate,sample_rate,channels");
}

// A frame's grey values (first frame at the given second), scaled to width x height.
std::vector<uint8_t> GreyFrame(const std::string& file, double second, int width, int height)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    // -ss before -i seeks in the input. The frame is scaled and turned to 8-bit grey, so the raw
    // output is exactly one byte per pixel.
    const std::string command = "ffmpeg -v error -ss " + std::to_string(second) + " -i " + Quote(file) +
                                " -frames:v 1 -vf scale=" + std::to_string(width) + ":" + std::to_string(height) +
                                ":flags=bicubic,format=gray -f rawvideo - 2>/dev/null";
    size_t got = 0;
    if (FILE* p = popen(command.c_str(), "r")) {
        got = fread(pixels.data(), 1, pixels.size(), p);
        pclose(p);
    }
    // Anything short of a full frame, such as a failed ffmpeg run or a seek past the end, gives an
    // empty vector, which the callers assert against.
    if (got != pixels.size())
        pixels.clear();
    return pixels;
}

// Energy of the horizontal and vertical steps between neighbours: a crisp line
// is a few large steps, the same line blown up from a small picture many small
// ones of far less energy.
double EdgeEnergy(const std::vector<uint8_t>& pixels, int width, int height)
{
    double energy = 0;
    // Forward differences stop one short of the last row and column, so every index stays inside
    // the frame.
    for (int y = 0; y + 1 < height; ++y)
        for (int x = 0; x + 1 < width; ++x) {
            const int p = pixels[static_cast<size_t>(y) * width + x];
            const int dx = pixels[static_cast<size_t>(y) * width + x + 1] - p;
            const int dy = pixels[static_cast<size_t>(y + 1) * width + x] - p;
            // Squaring favours sharp steps: one 0→255 step adds 65025, while the same rise spread
            // over four steps of about 64 adds only 4 × 4096 = 16384.
            energy += static_cast<double>(dx * dx + dy * dy);
        }
    return energy;
}

// One slide of fine print: hairlines and small text, black on white.
const char* kFinePrint = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles>
  <style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="28cm" fo:page-height="15.75cm"/></style:page-layout>
  <style:style style:name="dp" style:family="drawing-page"><style:drawing-page-properties presentation:transition-type="automatic" presentation:duration="PT00H00M02S" draw:fill="solid" draw:fill-color="#ffffff"/></style:style>
  <style:style style:name="gr" style:family="graphic"><style:graphic-properties svg:stroke-color="#000000" svg:stroke-width="0cm" draw:fill="none"/></style:style>
  <style:style style:name="P1" style:family="paragraph"><style:text-properties fo:font-size="9pt" fo:color="#000000"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Plain" style:page-layout-name="PM1"/></office:master-styles>
 <office:body><office:presentation>
  <draw:page draw:name="F" draw:style-name="dp" draw:master-page-name="Plain">
   LINES
   <draw:frame svg:x="1cm" svg:y="9cm" svg:width="26cm" svg:height="6cm"><draw:text-box>
    <text:p text:style-name="P1">The quick brown fox jumps over the lazy dog. 0123456789 The quick brown fox jumps over the lazy dog.</text:p>
    <text:p text:style-name="P1">Pack my box with five dozen liquor jugs. Sphinx of black quartz, judge my vow. 9876543210</text:p>
    <text:p text:style-name="P1">How vexingly quick daft zebras jump! The five boxing wizards jump quickly. Jackdaws love my big sphinx.</text:p>
   </draw:text-box></draw:frame>
  </draw:page>
 </office:presentation></office:body>
</office:document>
)";

// Fills the LINES placeholder with 40 vertical hairlines 0.65 cm apart (x from 1 cm to 26.35 cm, y
// from 1 cm to 8 cm), above the text frame that starts at y = 9 cm.
std::string FinePrintDeck()
{
    std::string lines;
    for (int i = 0; i < 40; ++i) {
        const std::string x = std::to_string(1.0 + i * 0.65) + "cm";
        lines += "<draw:line draw:style-name=\"gr\" svg:x1=\"" + x + "\" svg:y1=\"1cm\" svg:x2=\"" + x +
                 "\" svg:y2=\"8cm\"/>";
    }
    std::string deck = kFinePrint;
    // "LINES" is five characters long; the placeholder occurs once in kFinePrint.
    deck.replace(deck.find("LINES"), 5, lines);
    return deck;
}

// The outputs added after the first nineteen, each checked from outside: codec
// and profile, size, frame rate (25 and 30), sound, and an MP4's index in front
// of its data, also when the muxer joined background music to the picture.
// The output folder is made when it is missing.
TEST_F(ConvertTest, ModernFormats)
{
    const std::string tune = (m_out / "tune.mp3").string();
    // A one-second stereo sine, used as music by the cases that set music.
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -ac 2 -y " + Quote(tune)).c_str()),
              0);
    struct Case {
        const char* name;
        const char* fps;
        bool music;
        const char* extension;
        const char* videoCodec;
        const char* profile;
        int width, height;
        const char* audioCodec;
    };
    const Case cases[] = {
        {"hd720", "25", false, "mp4", "h264", "High", 1280, 720, "aac"},
        {"hd1080", "30", true, "mp4", "h264", "High", 1920, 1080, "aac"},
        {"uhd", "25", false, "mp4", "h264", "High", 3840, 2160, "aac"},
        {"webm", "30", true, "webm", "vp9", "Profile 0", 1920, 1080, "opus"},
        {"webm720", "25", false, "webm", "vp9", "Profile 0", 1280, 720, "opus"},
    };
    const std::string deck = (s_root / "two.fodp").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three levels that do not exist yet, so each run has to create the whole output path.
        const fs::path folder = m_out / c.name / "not" / "there";
        std::vector<std::string> args = {"--no-animations", "-f", c.name, "--fps", c.fps, "-o", folder.string()};
        if (c.music)
            args.insert(args.end(), {"--music", tune});
        args.push_back(deck);
        Result r = Convert(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string video = (folder / (std::string("two.") + c.extension)).string();
        // The output is named after the deck's stem with the format's extension, directly in the
        // requested folder.
        ASSERT_EQ(Lines(r.out), std::vector<std::string>{video});
        ExpectVideo(video, c.width, c.height, std::atof(c.fps), {1, 1});

        auto v = ProbeStream(video, "v");
        EXPECT_EQ(v["codec_name"], c.videoCodec);
        EXPECT_EQ(v["profile"], c.profile);
        // ffprobe reports the profile names as the strings in the table; every case must give
        // 4:2:0 pictures.
        EXPECT_EQ(v["pix_fmt"], "yuv420p");
        auto a = ProbeStream(video, "a");
        EXPECT_EQ(a["codec_name"], c.audioCodec);
        // Every case has an audio stream at 48 kHz stereo, even the cases without music.
        EXPECT_EQ(a["sample_rate"], "48000");
        EXPECT_EQ(a["channels"], "2");
        if (std::string(c.extension) == "mp4") {
            const auto boxes = TopLevelBoxes(video);
            const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
            const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
            ASSERT_NE(moov, boxes.end());
            ASSERT_NE(mdat, boxes.end());
            // "moov" before "mdat" means the index comes first in the file.
            EXPECT_LT(moov - boxes.begin(), mdat - boxes.begin()) << "the index follows the data";
        }
        // Clears this case's tree, so every case starts without an existing output.
        fs::remove_all(m_out / c.name);
    }
}

// A 1080p video shows the slide as the office renders it at that size: its fine
// print has the crisp edges that a small export blown up to 1080p lacks.
TEST_F(ConvertTest, FullHdSlidesAreRenderedAtTheirSize)
{
    const fs::path deck = m_out / "fine.fodp";
    std::ofstream(deck) << FinePrintDeck();
    // No size is given, so the hd1080 preset's own size applies; the second run renders at 480×270
    // into the same format.
    Result big = Convert({"--no-animations", "-f", "hd1080", "-o", (m_out / "big").string(), deck.string()});
    ASSERT_EQ(big.status, 0) << big.err;
    Result small = Convert({"--no-animations", "-f", "hd1080", "--width", "480", "--height", "270", "-o",
                            (m_out / "small").string(), deck.string()});
    ASSERT_EQ(small.status, 0) << small.err;

    // Both frames are taken at second 1, inside the slide's two seconds, and brought to 1920×1080,
    // so the same sum covers the same number of pixels.
    const auto sharp = GreyFrame((m_out / "big" / "fine.mp4").string(), 1.0, 1920, 1080);
    const auto blown = GreyFrame((m_out / "small" / "fine.mp4").string(), 1.0, 1920, 1080);
    ASSERT_FALSE(sharp.empty());
    ASSERT_FALSE(blown.empty());
    const double sharpEnergy = EdgeEnergy(sharp, 1920, 1080);
    const double blownEnergy = EdgeEnergy(blown, 1920, 1080);
    // The crisp render must have more than 2.5 times the edge energy of the blown-up one.
    EXPECT_GT(sharpEnergy, 2.5 * blownEnergy) << sharpEnergy << " against " << blownEnergy;
    // Not a blank picture either: both show the lines and the text.
    EXPECT_GT(blownEnergy, 0.0);
}

// Own timings, a slide without one (transition time x (1 + click effects)), and
// the numbered name when the output exists and overwriting is off.
TEST_F(ConvertTest, SlideTimesAndNumberedName)
{
    const std::string deck = kSource + "/tests/fixtures/timings.fodp";
    // The deck's own timings apply, with --transition 1 for a slide that has none; the three
    // slides come out at 3, 2 and 2.5 seconds.
    const std::vector<std::string> args = {"--no-animations", "--transition", "1",  "-f",  "mp4", "--width", "320",
                                           "--height",        "240",          "-o", m_out.string(), deck};
    Result first = Convert(args);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string firstPath = (m_out / "timings.mp4").string();
    ASSERT_EQ(Lines(first.out), std::vector<std::string>{firstPath});
    ExpectVideo(firstPath, 320, 240, 25, {3, 2, 2.5});

    // Kept to show that the second run, without --overwrite, leaves the first output untouched.
    const std::string before = ReadFile(firstPath);
    Result second = Convert(args);
    ASSERT_EQ(second.status, 0) << second.err;
    // With the name taken and no --overwrite, "_1" is appended to the stem.
    EXPECT_EQ(Lines(second.out), std::vector<std::string>{(m_out / "timings_1.mp4").string()});
    EXPECT_EQ(ReadFile(firstPath), before) << "the existing output was changed";

    std::vector<std::string> overwrite = args;
    // With --overwrite the plain name is reused, so no "_2" file appears.
    overwrite.insert(overwrite.begin(), "--overwrite");
    Result third = Convert(overwrite);
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(Lines(third.out), std::vector<std::string>{firstPath});
    EXPECT_FALSE(fs::exists(m_out / "timings_2.mp4"));
}

// A background tune shorter than the slides is looped over the whole video:
// the track, made while the pictures are encoded, ends with them.
TEST_F(ConvertTest, MusicLastsTheWholeVideo)
{
    const std::string tune = (m_out / "tune.mp3").string();
    // A three-second tune against 7.5 s of slides, so it has to loop more than twice.
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=3 -ac 2 -y " + Quote(tune)).c_str()),
              0);
    const fs::path videos = m_out / "videos";
    fs::create_directories(videos);
    Result r = Convert({"--no-animations", "--transition", "1", "-f", "mp4", "--width", "320", "--height", "240",
                        "--music", tune, "-o", videos.string(), kSource + "/tests/fixtures/timings.fodp"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string video = (videos / "timings.mp4").string();
    ExpectVideo(video, 320, 240, 25, {3, 2, 2.5});
    // Loud in the last second, long after the tune's own end.
    const std::string command = "ffmpeg -v info -ss 6.5 -t 0.5 -i " + Quote(video) +
                                " -vn -af volumedetect -f null - 2>&1 | grep -o 'mean_volume: [-0-9.]*'";
    const std::string level = test_support::RunCommand(command);
    ASSERT_FALSE(level.empty());
    // Above −40 dB means sound is still playing there, not silence.
    EXPECT_GT(std::atof(level.c_str() + std::string("mean_volume: ").size()), -40.0) << level;
    // As long as the pictures, within one sound frame (AAC: 1024 samples).
    const double sound = std::atof(test_support::ProbeStream(video, "a", "duration")["duration"].c_str());
    const double pictures = std::atof(test_support::ProbeStream(video, "v", "duration")["duration"].c_str());
    // AAC codes audio in frames of 1024 samples; at 44.1 kHz that is about 23 ms.
    EXPECT_NEAR(sound, pictures, 1024.0 / 44100) << sound << " s of sound, " << pictures << " s of pictures";
    const std::string log = ReadLog(s_root / "data");
    // 187 frames at 25 fps (see ExpectVideo) is 7.48 s, hence 7480 ms; the line must appear
    // exactly once.
    EXPECT_EQ(Count(log, "End Sound track alongside the pictures, 7480ms"), 1u) << log;
    EXPECT_EQ(Count(log, "is not the one wanted"), 0u) << log;
}

// Real-world decks and a playlist that lists them (and itself).
TEST_F(ConvertTest, CorpusDecksThroughPlaylist)
{
    KORVANE_NEEDS_CORPUS();
    const std::vector<std::string> decks = {kCorpus + "/SampleShow.pptx", kCorpus + "/SampleShow.ppt",
                                            kCorpus + "/test_slides.pptx"};
    const std::string playlist = (m_out / "decks.pls").string();
    std::vector<std::string> entries = decks;
    // The playlist lists itself as a fourth entry, which must produce no video: only the three
    // decks give output lines.
    entries.push_back(playlist);
    {
        std::ofstream out(playlist, std::ios::binary);
        // EncodePlaylist makes the playlist bytes in the program's own format, so the file is read
        // as the program's real input.
        out << EncodePlaylist(entries);
    }
    const fs::path videos = m_out / "videos";
    fs::create_directories(videos);
    // --override-timings with --transition 1 gives every slide one second whatever the deck says.
    Result r = Convert({"--no-animations", "--transition", "1", "--override-timings", "-f", "avi", "--width", "320",
                        "--height", "240", "-o", videos.string(), playlist});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), decks.size()) << r.out;
    EXPECT_EQ(lines[0], (videos / "SampleShow.avi").string());
    // Both decks have the stem SampleShow, so the second gets the numbered name.
    EXPECT_EQ(lines[1], (videos / "SampleShow_1.avi").string());
    for (const std::string& video : lines) {
        auto v = Probe(video);
        EXPECT_EQ(v["width"], "320") << video;
        // At least one second per slide, and every deck has a slide.
        EXPECT_GE(std::atol(v["nb_read_frames"].c_str()), 25) << video;
    }
    // Each deck was opened once: the conversion took over the import's document.
    const std::string log = ReadLog(s_root / "data");
    // One line per deck, three in all, for the three entries that are decks.
    EXPECT_EQ(Count(log, "The document read before is used again"), decks.size()) << log;
    // The office was ended, not left behind, when the program ended.
    const std::string ready = "Office instance ready on display ";
    const size_t at = log.find(ready);
    ASSERT_NE(at, std::string::npos) << log;
    const size_t process = log.find("(process ", at);
    ASSERT_NE(process, std::string::npos) << log;
    // The pid follows "(process ", which is nine characters long.
    const pid_t office = static_cast<pid_t>(std::atol(log.c_str() + process + 9));
    ASSERT_GT(office, 0);
    // Passes if the pid has ended or now belongs to some other program; only a live soffice.bin
    // under that pid fails the check.
    EXPECT_FALSE(IsRunning(office) && ReadFile("/proc/" + std::to_string(office) + "/comm") == "soffice.bin\n");
}

// Input that cannot be converted: a clear reason naming the file, a non-zero
// status, and nothing written.
TEST_F(ConvertTest, BadInputIsRefused)
{
    KORVANE_NEEDS_CORPUS();
    const std::string damagedPlaylist = (m_out / "damaged.pls").string();
    // Five bytes that do not form a valid playlist.
    std::ofstream(damagedPlaylist, std::ios::binary) << std::string("\x05\x00\xff\xfe\xff", 5);
    const fs::path unwritable = m_out / "readonly";
    fs::create_directories(unwritable);
    // Read and enter only, no write, so no output can be created inside it.
    fs::permissions(unwritable, fs::perms::owner_read | fs::perms::owner_exec);

    struct Case {
        std::string file;
        std::string output;
        std::string named;
    };
    const std::string videos = (m_out / "videos").string();
    fs::create_directories(videos);
    const std::string deck = (s_root / "two.fodp").string();
    const Case cases[] = {
        {(m_out / "missing.pptx").string(), videos, "missing.pptx"},
        {kCorpus + "/ppt_with_png_encrypted.ppt", videos, "ppt_with_png_encrypted.ppt"},
        {kCorpus + "/no-slides.pptx", videos, "no-slides.pptx"},
        {kCorpus + "/clusterfuzz-testcase-minimized-POIXSLFFuzzer-5463285576892416.pptx", videos, "clusterfuzz"},
        {kSource + "/tests/fixtures/no-pages.fodp", videos, "no-pages.fodp"},
        {damagedPlaylist, videos, "damaged.pls"},
        // A missing output folder is made; one that cannot be made is refused.
        {deck, (m_out / "a-file" / "sub").string(), "a-file"},
    };
    std::ofstream(m_out / "a-file") << "not a folder";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Result r = Convert({"--no-animations", "-f", "mp4", "-o", c.output, c.file});
        EXPECT_NE(r.status, 0);
        // Each reason must name the file; for the fuzz test case only its "clusterfuzz" prefix is
        // checked.
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        // The shared videos folder must stay empty across all cases, so no refused input left a
        // file behind.
        EXPECT_TRUE(fs::is_empty(videos));
    }
    // Root ignores folder permissions, so this case runs only for other users.
    if (geteuid() != 0) {
        Result r = Convert({"--no-animations", "-f", "mp4", "-o", unwritable.string(), deck});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("readonly"), std::string::npos) << r.err;
    }
    // Gives the folder its full rights again before the test ends.
    fs::permissions(unwritable, fs::perms::owner_all);
}

// Decks that make the office ask something while they open: a load warning
// (SmartArt without its drawing) and links to content outside the file. Both
// convert without anybody answering; the warning is told once; nothing linked is
// fetched.
TEST_F(ConvertTest, DecksThatMakeTheOfficeAskConvertWithoutAnAnswer)
{
    KORVANE_NEEDS_CORPUS();
    ConnectionCounter server;
    ASSERT_NE(server.Port(), 0);
    std::string linked = ReadFile(kSource + "/tests/fixtures/linked-content.fodp");
    // The search restarts from the beginning after each replacement, so every @PORT@ becomes the
    // counter's port.
    for (size_t at = linked.find("@PORT@"); at != std::string::npos; at = linked.find("@PORT@"))
        linked.replace(at, 6, std::to_string(server.Port()));
    const std::string linkedDeck = (m_out / "linked.fodp").string();
    std::ofstream(linkedDeck, std::ios::binary) << linked;
    const std::string smartArt = kCorpus + "/smartart-no-drawing.pptx";
    const fs::path videos = m_out / "videos";
    fs::create_directories(videos);

    // Both decks go in one run; the output lines follow the order of the inputs.
    Result r = Convert({"--no-animations", "--transition", "1", "--override-timings", "-f", "avi", "--width", "320",
                        "--height", "240", "-o", videos.string(), smartArt, linkedDeck});

    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], (videos / "smartart-no-drawing.avi").string());
    EXPECT_EQ(lines[1], (videos / "linked.avi").string());
    for (const std::string& video : lines)
        EXPECT_GE(std::atol(Probe(video)["nb_read_frames"].c_str()), 25) << video;
    // The warning goes to stderr exactly once, prefixed by the deck's file name.
    EXPECT_EQ(Count(r.err, "smartart-no-drawing.pptx: warning: "), 1u) << r.err;
    EXPECT_EQ(Count(r.err, "SmartArt"), 1u) << r.err;
    const std::string log = ReadLog(s_root / "data");
    EXPECT_NE(log.find("opened with a warning: "), std::string::npos) << log;
    EXPECT_NE(log.find("SmartArt"), std::string::npos) << log;
    // No wait for an answer ran into its time limit, so nobody was asked.
    EXPECT_EQ(log.find("timed out"), std::string::npos) << log;
    // Any connection would mean the office fetched the linked content.
    EXPECT_EQ(server.Connections(), 0);
}

// A killed program takes its office with it: its display server and the office
// program, which are its own children, end within seconds however it ends.
TEST_F(ConvertTest, KilledWithSigkillLeavesNoOfficeBehind)
{
    KORVANE_NEEDS_CORPUS();
    const fs::path videos = m_out / "videos";
    fs::create_directories(videos);
    std::vector<std::string> args = {kProgram, "convert", "--no-animations", "-f", "avi", "-o", videos.string(),
                                     kCorpus + "/SampleShow.pptx"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdout and stderr go to /dev/null, since nothing reads this run's output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t program = -1;
    ASSERT_EQ(posix_spawn(&program, kProgram.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Its office is up once both are there, as children or grandchildren (a
    // launcher may stand between).
    std::vector<std::pair<pid_t, std::string>> children;
    // Looks only two levels down: children and grandchildren, since a launcher may stand between
    // the program and the office. Children found while walking are not searched again.
    auto descendants = [&] {
        std::vector<std::pair<pid_t, std::string>> all = ChildrenOf(program);
        const size_t direct = all.size();
        for (size_t i = 0; i < direct; ++i)
            for (const auto& grandchild : ChildrenOf(all[i].first))
                all.push_back(grandchild);
        return all;
    };
    // Waits up to two minutes for both processes to appear, checking every 50 ms; children starts
    // empty, so the first pass always sleeps and scans.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto has = [&](const std::string& name) {
        for (const auto& c : children)
            if (c.second == name)
                return true;
        return false;
    };
    while (!(has("Xvfb") && has("soffice.bin")) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        children = descendants();
    }
    // One more scan after the loop, so ours holds what ran at the moment of the kill.
    children = descendants();
    std::vector<pid_t> ours;
    for (const auto& c : children)
        ours.push_back(c.first);
    // The kill comes before the assertion, so the program dies even when the office never showed
    // up.
    kill(program, SIGKILL);
    int status = 0;
    // Reaping the program means its children are handed to a new parent; they are then judged only
    // by whether they themselves run.
    waitpid(program, &status, 0);
    ASSERT_TRUE(has("Xvfb") && has("soffice.bin")) << "the office did not start";

    std::set<pid_t> left(ours.begin(), ours.end());
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Up to 20 s for every descendant to end, polled every 100 ms; IsRunning counts a zombie as
    // ended.
    while (!left.empty() && std::chrono::steady_clock::now() < gone) {
        for (auto it = left.begin(); it != left.end();)
            it = IsRunning(*it) ? std::next(it) : left.erase(it);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (pid_t pid : left) {
        ADD_FAILURE() << "still running: " << pid << " " << ReadFile("/proc/" + std::to_string(pid) + "/comm");
        // Survivors are killed so they do not outlive the test.
        kill(pid, SIGKILL);
    }
}

} // namespace
