// The crash-report sender program: packs what it is given into one archive in
// the user's data folder and says where; run as a child process without a
// display, the archive read back with libarchive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

namespace {

struct Finished {
    int status = -1;
    std::string output;
};

Finished RunToEnd(const std::vector<std::string>& args)
{
    Finished f;
    platform::CChildProcess child;
    EXPECT_EQ(child.Start(args), 0);
    for (;;) {
        pollfd p {child.OutputFd(), POLLIN, 0};
        ::poll(&p, 1, 60'000);
        char buffer[4096];
        size_t got = 0;
        auto status = child.ReadOutput(buffer, sizeof buffer, got);
        if (status == platform::CChildProcess::ReadStatus::Data)
            f.output.append(buffer, got);
        else if (status != platform::CChildProcess::ReadStatus::NoData)
            break;
    }
    f.status = child.Wait().value_or(-1);
    return f;
}

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Entry name -> content.
std::map<std::string, std::string> ReadZip(const fs::path& path)
{
    std::map<std::string, std::string> entries;
    std::unique_ptr<archive, ReaderDeleter> a(archive_read_new());
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), path.c_str(), 16384) != ARCHIVE_OK) {
        ADD_FAILURE() << archive_error_string(a.get());
        return entries;
    }
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
        std::string data;
        char buffer[8192];
        for (la_ssize_t n; (n = archive_read_data(a.get(), buffer, sizeof buffer)) > 0;)
            data.append(buffer, static_cast<size_t>(n));
        entries[archive_entry_pathname(entry)] = data;
    }
    return entries;
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class ReportSenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path()
            / ("korvane-sender-" + std::to_string(::getpid()) + "-"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The sender as the crash report or the log hand-over starts it, with no
    // display to show a window on.
    Finished Send(const std::vector<std::string>& args)
    {
        std::vector<std::string> command = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                            "XDG_DATA_HOME=" + (dir / "share").string(), KORVANE_REPORT_SENDER};
        command.insert(command.end(), args.begin(), args.end());
        return RunToEnd(command);
    }

    std::vector<fs::path> Archives() const
    {
        std::vector<fs::path> found;
        fs::path folder = dir / "share" / "Korvane" / "reports";
        if (fs::exists(folder)) {
            for (const auto& e : fs::directory_iterator(folder))
                found.push_back(e.path());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path dir;
};

TEST_F(ReportSenderTest, PacksEveryAttachmentIntoOneArchiveAndSaysWhere)
{
    // Binary bytes, a log in UTF-16 and two files with the same name from
    // different folders (the second keeps its content under another name).
    using namespace std::string_literals;
    const std::string log = "\xFF\xFEL\0o\0g\0\r\0\n\0"s;
    const std::string report = "\xFF\xFE" "E\0R\0R\0\0\x01\xFF"s;
    WriteFile(dir / "in" / "Korvane_log.txt", log);
    WriteFile(dir / "in" / "crash dir" / "ERRORLOG.TXT", report);
    WriteFile(dir / "in" / "older" / "Korvane_log.txt", "older log");

    Finished first = Send({"korvane", (dir / "in" / "Korvane_log.txt").string(),
                           (dir / "in" / "crash dir" / "ERRORLOG.TXT").string(),
                           (dir / "in" / "older" / "Korvane_log.txt").string()});
    EXPECT_EQ(first.status, 0) << first.output;
    std::vector<fs::path> archives = Archives();
    ASSERT_EQ(archives.size(), 1u) << first.output;
    EXPECT_THAT(archives[0].filename().string(), ::testing::MatchesRegex("korvane-error-report-[0-9]{8}-[0-9]{6}\\.zip"));
    EXPECT_THAT(first.output, HasSubstr(archives[0].string()));
    EXPECT_THAT(ReadZip(archives[0]), UnorderedElementsAre(Pair("Korvane_log.txt", log), Pair("ERRORLOG.TXT", report),
                                                           Pair("Korvane_log (2).txt", "older log")));

    // The log hand-over's form; a second report never replaces the first.
    Finished second = Send({"korvane", "/s", (dir / "in" / "Korvane_log.txt").string()});
    EXPECT_EQ(second.status, 0) << second.output;
    std::vector<fs::path> both = Archives();
    ASSERT_EQ(both.size(), 2u) << second.output;
    EXPECT_THAT(ReadZip(archives[0]), ::testing::SizeIs(3));
    fs::path newer = both[0] == archives[0] ? both[1] : both[0];
    EXPECT_THAT(ReadZip(newer), ElementsAre(Pair("Korvane_log.txt", log)));
}

TEST_F(ReportSenderTest, MissingAttachmentsAreNamedAndNothingToPackLeavesNoArchive)
{
    WriteFile(dir / "in" / "ERRORLOG.TXT", "report");
    Finished partly = Send({"korvane", (dir / "in" / "gone.txt").string(), (dir / "in" / "ERRORLOG.TXT").string()});
    EXPECT_EQ(partly.status, 0);
    EXPECT_THAT(partly.output, HasSubstr((dir / "in" / "gone.txt").string() + ": No such file or directory"));
    ASSERT_EQ(Archives().size(), 1u);
    EXPECT_THAT(ReadZip(Archives()[0]), ElementsAre(Pair("ERRORLOG.TXT", "report")));

    fs::remove_all(dir / "share");
    Finished none = Send({"korvane", "/s", (dir / "in" / "gone.txt").string()});
    EXPECT_EQ(none.status, 1);
    EXPECT_THAT(none.output, HasSubstr("No error report of korvane could be saved."));
    EXPECT_THAT(Archives(), IsEmpty());
}

} // namespace
