// "korvane batch" end to end: the real program converting small decks made by
// the test, each row in a convert child with its own office and display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "BatchItSupport.h"

extern char** environ;

namespace {

using namespace batch_it;
using test_support::Quote;

class BatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/korvane-batch-it-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        m_root = templ;
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (std::string(KORVANE_BINARY_DIR) + "/office-test-cache").c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    fs::path Manifest(const std::string& text)
    {
        const fs::path path = m_root / "lists" / "manifest.csv";
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path;
    }

    fs::path m_root;
};

TEST_F(BatchTest, TwoAtATimeConvertsEveryRowRecordsItAndSkipsItWhenRunAgain)
{
    // Three decks of still pictures and one captured slide show; paths relative
    // to the manifest, one with a comma and a non-ASCII letter.
    MakeDeck(m_root / "decks" / "a.fodp", "Deck A");
    MakeDeck(m_root / "decks" / "b, \xC3\xBC.fodp", "Deck B");
    MakeDeck(m_root / "decks" / "c.fodp", "Deck C");
    MakeDeck(m_root / "decks" / "show.fodp", "Deck show");
    const fs::path manifest = Manifest("input,output,format,no-animations,width,height\n"
                                       "../decks/a.fodp,../videos,mp4,1,320,240\n"
                                       "\"../decks/b, \xC3\xBC.fodp\",../videos,avi,yes,320,240\n"
                                       "../decks/c.fodp,../videos/more,mp4,true,320,240\n"
                                       "../decks/show.fodp,../videos,mp4,0,320,240\n");
    const fs::path videos = m_root / "videos";
    const std::vector<fs::path> expected = {videos / "a.mp4", videos / "b, \xC3\xBC.avi", videos / "more" / "c.mp4",
                                            videos / "show.mp4"};

    const RunResult first = Korvane({"batch", "--jobs", "2", manifest.string()}, m_root / "first");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("4 of 4 rows, 2 at a time"), std::string::npos) << first.err;
    EXPECT_EQ(Count(first.err, "] row "), 4u) << first.err;
    EXPECT_NE(first.err.find("4 converted, 0 skipped"), std::string::npos) << first.err;
    for (const fs::path& video : expected) {
        SCOPED_TRACE(video);
        ExpectValidVideo(video, 2.0);
        const std::string record = ReadText(video.string() + ".korvane.json");
        EXPECT_NE(record.find("\"result\": \"done\""), std::string::npos) << record;
        EXPECT_NE(record.find("\"sha256\": \""), std::string::npos) << record;
    }
    // Nothing of the conversions is left beside the videos.
    for (const fs::path& folder : {videos / ".korvane-batch", videos / "more" / ".korvane-batch"})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path().extension(), ".lock") << entry.path();

    const RunResult second = Korvane({"batch", "--jobs", "2", manifest.string()}, m_root / "second");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("0 converted, 4 skipped"), std::string::npos) << second.err;

    const RunResult report = Korvane({"batch", "--report", manifest.string()}, m_root / "report");
    EXPECT_EQ(report.status, 0) << report.out << report.err;
    EXPECT_NE(report.out.find("4 rows: 4 done, 0 failed, 0 missing"), std::string::npos) << report.out;
}

TEST_F(BatchTest, BadRowsFailWithTheirReasonsInRecordAndReportAndTheOthersGoOn)
{
    MakeDeck(m_root / "decks" / "good.fodp", "Good");
    MakeDeck(m_root / "decks" / "other.fodp", "Other");
    const fs::path manifest = Manifest("input,output,format,no-animations,transition,speed\n"
                                       "../decks/good.fodp,../videos,mp4,1,,\n"
                                       "../decks/other.fodp,../videos,mp5,1,,\n"
                                       "../decks/other.fodp,../videos,mp4,1,,fast\n"
                                       "../decks/other.fodp,../videos,avi,maybe,,\n"
                                       "../decks/other.fodp,../videos,wmv,1,abc,\n"
                                       "../decks/missing.fodp,../videos,mp4,1,,\n"
                                       "../decks/good.fodp,../videos,hd720,1,,\n");
    struct Expected {
        const char* status;
        const char* reason;
    };
    const std::vector<Expected> rows = {
        {"done", ""},
        {"failed", "unknown format 'mp5'"},
        {"failed", "unknown option 'speed'"},
        {"failed", "bad option: "},
        {"failed", "bad option: "},
        {"failed", "the deck cannot be read (No such file or directory)"},
        {"failed", "writes the same video as row 0"},
    };
    const RunResult run = Korvane({"batch", "--jobs", "2", manifest.string()}, m_root / "run");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("1 converted, 0 skipped (done before), 6 failed"), std::string::npos) << run.err;
    ExpectValidVideo(m_root / "videos" / "good.mp4", 2.0);
    // A row that names its video keeps its reason in its record.
    const std::string record = ReadText(m_root / "videos" / "missing.mp4.korvane.json");
    EXPECT_NE(record.find("\"result\": \"failed\""), std::string::npos) << record;
    EXPECT_NE(record.find("No such file or directory"), std::string::npos) << record;

    const RunResult report = Korvane({"batch", "--report", manifest.string()}, m_root / "report");
    EXPECT_EQ(report.status, 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string head = "row " + std::to_string(i) + "\t" + rows[i].status + "\t";
        const size_t at = report.out.find(head);
        ASSERT_NE(at, std::string::npos) << head << "\n" << report.out;
        const std::string line = report.out.substr(at, report.out.find('\n', at) - at);
        EXPECT_NE(line.find(rows[i].reason), std::string::npos) << line;
    }
    EXPECT_NE(report.out.find("7 rows: 1 done, 6 failed, 0 missing"), std::string::npos) << report.out;

    // A manifest that cannot be read at all is a usage fault.
    EXPECT_EQ(Korvane({"batch", "--report", (m_root / "none.csv").string()}, m_root / "none").status, 2);
}

TEST_F(BatchTest, TwoBatchesOnTheSameRowsMakeEachVideoOnce)
{
    MakeDeck(m_root / "decks" / "a.fodp", "Deck A");
    MakeDeck(m_root / "decks" / "b.fodp", "Deck B");
    const fs::path manifest = Manifest("input,output,format,no-animations\n"
                                       "../decks/a.fodp,../videos,mp4,1\n"
                                       "../decks/b.fodp,../videos,mp4,1\n");
    RunResult runs[2];
    std::thread other([&] { runs[1] = Korvane({"batch", "--jobs", "1", manifest.string()}, m_root / "two"); });
    runs[0] = Korvane({"batch", "--jobs", "1", manifest.string()}, m_root / "one");
    other.join();
    EXPECT_EQ(runs[0].status, 0) << runs[0].err;
    EXPECT_EQ(runs[1].status, 0) << runs[1].err;
    const std::string both = runs[0].err + runs[1].err;
    EXPECT_EQ(Count(both, " done ("), 2u) << both;
    EXPECT_EQ(Count(both, "skipped (done before)\t"), 2u) << both;
    ExpectValidVideo(m_root / "videos" / "a.mp4", 2.0);
    ExpectValidVideo(m_root / "videos" / "b.mp4", 2.0);
}

TEST_F(BatchTest, AKilledBatchLeavesNoHalfVideoAndNothingOfItsRunning)
{
    // A captured show of two half-minute slides: it could never end by itself
    // in the few seconds its processes are given to go after the kill.
    MakeDeck(m_root / "decks" / "long.fodp", "Long", 30);
    const fs::path manifest = Manifest("input,output,format\n../decks/long.fodp,../videos,mp4\n");
    const fs::path videos = m_root / "videos";
    std::vector<std::string> args = {kProgram, "batch", manifest.string()};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string err = (m_root / "killed.err").string();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    // Killed once the show is being captured: the office and its display run.
    std::set<int> tree;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
        tree = Descendants(pid);
        bool office = false;
        for (int p : tree)
            office = office || ReadText("/proc/" + std::to_string(p) + "/comm") == "soffice.bin\n";
        if (office && fs::exists(videos / ".korvane-batch" / "long.mp4.partial" / "output.txt")) {
            std::this_thread::sleep_for(std::chrono::seconds(4));
            tree = Descendants(pid);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_GE(tree.size(), 3u) << "the conversion did not get going";
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    // Everything it started ends with it, at once: convert, the office, the display.
    std::set<int> alive = tree;
    for (int i = 0; i < 50 && !alive.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (auto it = alive.begin(); it != alive.end();)
            it = Alive(*it) ? std::next(it) : alive.erase(it);
    }
    for (int p : alive)
        ADD_FAILURE() << "still running: " << p << " " << ReadText("/proc/" + std::to_string(p) + "/comm");
    EXPECT_FALSE(fs::exists(videos / "long.mp4"));
    EXPECT_FALSE(fs::exists(videos / "long.mp4.korvane.json"));

    // The next run cleans up what the killed one left and makes the video (of
    // still pictures this time, to be quick: the same video, other options).
    std::ofstream(manifest) << "input,output,format,no-animations\n../decks/long.fodp,../videos,mp4,1\n";
    const RunResult again = Korvane({"batch", manifest.string()}, m_root / "again");
    EXPECT_EQ(again.status, 0) << again.err;
    ExpectValidVideo(videos / "long.mp4", 60.0);
    EXPECT_FALSE(fs::exists(videos / ".korvane-batch" / "long.mp4.partial"));
}

} // namespace
