#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/WorkFolder.h"
#include "support/EnvVar.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

std::vector<std::string> Listing(const fs::path& root)
{
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        names.push_back(it->path().lexically_relative(root).string());
    std::sort(names.begin(), names.end());
    return names;
}

class ClearFolderTest : public ::testing::Test {
protected:
    // folder/ with files, hidden and dot-less names, nested folders, and links
    // that lead out of it; outside/ holds what the links point to.
    ClearFolderTest()
    {
        folder = dir.Path() / "work";
        outside = dir.Path() / "outside";
        dir.Touch("work/123.wav");
        dir.Touch("work/456.WAV");
        dir.Touch("work/MediaHook.ini");
        dir.Touch("work/noext");
        dir.Touch("work/.hidden");
        dir.Touch("work/deck_tmp.avi");
        dir.Touch("work/sub.wav/inner.wav");
        dir.Touch("work/sub/deeper/file.txt");
        dir.Touch("outside/keep.wav");
        dir.Touch("outside/keepdir/inner.txt");
        fs::create_symlink(outside / "keep.wav", folder / "link.wav");
        fs::create_directory_symlink(outside / "keepdir", folder / "linkdir");
        fs::create_directory_symlink(outside / "keepdir", folder / "linkdir.wav");
        originalCwd = fs::current_path();
    }

    void ExpectOutsideIntactAndCwdUnchanged()
    {
        EXPECT_TRUE(fs::exists(outside / "keep.wav"));
        EXPECT_TRUE(fs::exists(outside / "keepdir/inner.txt"));
        EXPECT_EQ(fs::current_path(), originalCwd);
    }

    TempDir dir;
    fs::path folder, outside, originalCwd;
};

TEST_F(ClearFolderTest, StarDotStarRemovesEveryEntryButKeepsTheFolder)
{
    ASSERT_TRUE(ClearFolder(folder.string() + "/", "*.*"));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    ExpectOutsideIntactAndCwdUnchanged();
}

TEST_F(ClearFolderTest, PatternDeletesMatchingFilesAndLinksOnly)
{
    ASSERT_TRUE(ClearFolder(folder.string(), "*.wav"));
    EXPECT_EQ(Listing(folder), (std::vector<std::string>{".hidden", "MediaHook.ini", "deck_tmp.avi", "linkdir", "noext",
                                                         "sub", "sub.wav", "sub.wav/inner.wav", "sub/deeper",
                                                         "sub/deeper/file.txt"}));
    ExpectOutsideIntactAndCwdUnchanged();
}

TEST_F(ClearFolderTest, FolderThatCannotBeOpenedIsReported)
{
    EXPECT_FALSE(ClearFolder((dir.Path() / "absent").string(), "*.*"));
    EXPECT_FALSE(ClearFolder((folder / "noext").string(), "*.*"));
}

using testsupport::EnvVar;

TEST(CreateWorkFolderTest, GivenBaseIsCreatedWithItsParents)
{
    TempDir dir;
    std::string out;
    ASSERT_TRUE(CreateWorkFolder(out, (dir.Path() / "a/b/c").string()));
    EXPECT_EQ(out, (dir.Path() / "a/b/c").string() + "/");
    EXPECT_TRUE(fs::is_directory(out));

    ASSERT_TRUE(CreateWorkFolder(out, out)) << "an existing folder is fine and keeps one separator";
    EXPECT_EQ(out, (dir.Path() / "a/b/c").string() + "/");

    const auto file = dir.Touch("plain");
    EXPECT_FALSE(CreateWorkFolder(out, file.string()));
}

TEST(CreateWorkFolderTest, DefaultIsAPrivateFolderNamedAfterTheExecutableInTheTemporaryFolder)
{
    TempDir dir;
    EnvVar tmp("TMPDIR", dir.Path().string());
    const std::string name = GetExecutableBaseName();
    EXPECT_EQ(name, "test_platform");

    std::string out;
    ASSERT_TRUE(CreateWorkFolder(out, ""));
    EXPECT_EQ(out, (dir.Path() / name).string() + "/");
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(CreateWorkFolderTest, DefaultNameTakenByALinkIsNotUsed)
{
    TempDir dir;
    EnvVar tmp("TMPDIR", dir.Path().string());
    const std::string name = GetExecutableBaseName();
    const auto victim = dir.Touch("victim/precious.txt");
    fs::create_directory_symlink(victim.parent_path(), dir.Path() / name);

    std::string out;
    ASSERT_TRUE(CreateWorkFolder(out, ""));
    EXPECT_EQ(out, (dir.Path() / (name + "-" + std::to_string(::geteuid()))).string() + "/");
    ASSERT_TRUE(ClearFolder(out, "*.*"));
    EXPECT_TRUE(fs::exists(victim));
}

} // namespace
