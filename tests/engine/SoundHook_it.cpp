// The engine's sound-hook wrapper with the real library found beside the
// program: loaded with dlopen, it records while capture is enabled and is
// unloaded by FreeDll.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/SoundHook.h"
#include "support/TempDir.h"

TEST(SoundHookWrapper, LoadsTheBuiltLibraryRecordsAndFreesIt)
{
    test_support::TempDir dir;
    const std::string work = (dir.Path() / "work").string();
    CSoundHook hook(nullptr, std::string(KORVANE_BINARY_DIR) + "/src/cli/" + kSoundHookLibraryName, work);
    ASSERT_EQ(hook.LoadSoundHook(), 1);
    EXPECT_EQ(hook.Mute(true), S_OK);
    EXPECT_EQ(hook.EnableCapture(true), S_OK);
    EXPECT_EQ(hook.EnableCapture(false), S_OK);
    EXPECT_EQ(hook.FreeDll(), S_OK);
    EXPECT_FALSE(hook.IsLoaded());
    int recordings = 0;
    for (const auto& entry : std::filesystem::directory_iterator(hook.GetWorkFolder()))
        recordings += entry.path().extension() == ".wav";
    EXPECT_EQ(recordings, 1);
}
