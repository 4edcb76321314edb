// The engine's sound-hook wrapper against a scripted library: the calls it
// makes, its results and its log lines, for the library's successes and faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "diagnostics/Log.h"
#include "engine/SoundHook.h"
#include "support/LogTestSupport.h"

namespace fs = std::filesystem;

namespace {

// How one export of the scripted library behaves.
enum class Export { Ok, Missing, Fails, Throws };

struct Script {
    bool loadable = true;
    Export init = Export::Ok, mute = Export::Ok, capture = Export::Ok, free = Export::Ok;
    std::vector<std::string> calls;
    int loaded = 0; // Load minus Unload
};

// The exports are plain C functions, so they reach the script of the running
// test through this pointer.
Script* g_script = nullptr;

int Outcome(Export e)
{
    if (e == Export::Throws)
        throw std::runtime_error("hook failed");
    return e == Export::Ok ? 1 : 0;
}

extern "C" int ScriptedInit(const char* folder)
{
    g_script->calls.push_back(std::string("InitDll ") + folder);
    return Outcome(g_script->init);
}
extern "C" int ScriptedMute(int flag)
{
    g_script->calls.push_back("Mute " + std::to_string(flag));
    return Outcome(g_script->mute);
}
extern "C" int ScriptedCapture(int flag)
{
    g_script->calls.push_back("EnableCapture " + std::to_string(flag));
    return Outcome(g_script->capture);
}
extern "C" int ScriptedFree()
{
    g_script->calls.push_back("FreeDll");
    return Outcome(g_script->free);
}
extern "C" const char* ScriptedError()
{
    return "no sound server";
}

class ScriptedLoader : public CAbstractLibraryLoader {
public:
    explicit ScriptedLoader(Script& script) : m_script(script) {}
    bool Load(const std::string& path) override
    {
        m_script.calls.push_back("Load " + path);
        if (!m_script.loadable)
            return false;
        ++m_script.loaded;
        return true;
    }
    void* GetProc(const char* name) override
    {
        const std::string n = name;
        auto pick = [](Export e, auto proc) { return e == Export::Missing ? nullptr : reinterpret_cast<void*>(proc); };
        if (n == "InitDll")
            return pick(m_script.init, &ScriptedInit);
        if (n == "Mute")
            return pick(m_script.mute, &ScriptedMute);
        if (n == "EnableCapture")
            return pick(m_script.capture, &ScriptedCapture);
        if (n == "FreeDll")
            return pick(m_script.free, &ScriptedFree);
        if (n == "GetHookError")
            return reinterpret_cast<void*>(&ScriptedError);
        return nullptr;
    }
    void Unload() override
    {
        m_script.calls.push_back("Unload");
        --m_script.loaded;
    }

private:
    Script& m_script;
};

class SoundHookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvane-hook-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        m_work = m_folder + "/work/";
        g_script = &script;
        ASSERT_TRUE(OpenLog(LogPath()));
    }
    void TearDown() override
    {
        CloseLog();
        g_script = nullptr;
        fs::remove_all(m_folder);
    }

    std::unique_ptr<CSoundHook> MakeHook()
    {
        return std::make_unique<CSoundHook>(std::make_unique<ScriptedLoader>(script), "/lib/hook.so", m_work);
    }

    std::string LogPath() const { return m_folder + "/log" + std::to_string(m_logs) + ".txt"; }
    // The lines logged since the last call, without their time prefix.
    std::vector<std::string> Log()
    {
        CloseLog();
        std::vector<std::string> lines;
        for (const std::string& line : logtest::ReadLog(LogPath()).lines) {
            auto dash = line.find(" - ");
            lines.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
        }
        ++m_logs;
        OpenLog(LogPath());
        return lines;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    Script script;
    std::string m_folder;
    std::string m_work;
    int m_logs = 0;
};

} // namespace

TEST_F(SoundHookTest, LoadsOnceIntoAClearedWorkFolderPassesFlagsAndFreesOnce)
{
    fs::create_directories(m_work);
    std::ofstream(m_work + "1234.wav") << "old";
    std::ofstream(m_work + "keep.txt") << "other";

    auto hook = MakeHook();
    EXPECT_EQ(hook->Mute(true), E_INVALIDARG);
    ASSERT_EQ(hook->LoadSoundHook(), 1);
    EXPECT_EQ(hook->LoadSoundHook(), 1);
    EXPECT_EQ(hook->GetWorkFolder(), m_work);
    EXPECT_FALSE(fs::exists(m_work + "1234.wav"));
    EXPECT_TRUE(fs::exists(m_work + "keep.txt"));
    EXPECT_EQ(hook->Mute(true), S_OK);
    EXPECT_EQ(hook->EnableCapture(false), S_OK);
    EXPECT_EQ(hook->EnableCapture(true), S_OK);
    EXPECT_EQ(hook->FreeDll(), S_OK);
    EXPECT_FALSE(hook->IsLoaded());
    EXPECT_EQ(hook->FreeDll(), S_OK);
    EXPECT_EQ(hook->EnableCapture(true), E_INVALIDARG);
    hook.reset();

    EXPECT_EQ(script.calls, (std::vector<std::string>{"Load /lib/hook.so", "InitDll " + m_work, "Mute 1",
                                                      "EnableCapture 0", "EnableCapture 1", "FreeDll", "Unload"}));
    EXPECT_EQ(script.loaded, 0);
    auto log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Initializing sound..."), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "\tDLL not hooked"), 2);
}

TEST_F(SoundHookTest, AFailedLoadLogsWhyAndLeavesNothingLoaded)
{
    struct Case {
        bool loadable;
        Export init;
        std::vector<std::string> lines;
        std::string reason;  // what the user is told, in part
    };
    const Case cases[] = {
        {false, Export::Ok, {"\tError loading quenfar.dll"}, "could not be loaded"},
        {true, Export::Missing, {"\tCould not get proc address"}, "has no InitDll"},
        {true, Export::Throws, {"Error initializing quenfar.dll"}, "no sound server"},
        {true, Export::Fails, {"Error initializing quenfar.dll", "\tno sound server"}, "no sound server"},
    };
    for (const Case& c : cases) {
        script = Script{};
        script.loadable = c.loadable;
        script.init = c.init;
        auto hook = MakeHook();
        EXPECT_EQ(hook->LoadSoundHook(), 0);
        EXPECT_FALSE(hook->IsLoaded());
        EXPECT_NE(hook->GetLastError().find(c.reason), std::string::npos) << hook->GetLastError();
        EXPECT_EQ(hook->Mute(false), E_INVALIDARG);
        hook.reset();
        EXPECT_EQ(script.loaded, 0);
        auto log = Log();
        for (const auto& line : c.lines)
            EXPECT_TRUE(Has(log, line)) << line;
    }
}

TEST_F(SoundHookTest, ExportFaultsGiveTheirResultsAndAFailedFreeKeepsTheLibrary)
{
    struct Case {
        Export mute, capture, free;
        HRESULT result;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {Export::Missing, Export::Missing, Export::Missing, E_FAIL,
         {"\tCould not get Mute proc address", "\tCould not get EnableCapture proc address",
          "\tCould not get FreeDll proc address"}},
        {Export::Throws, Export::Throws, Export::Throws, E_UNEXPECTED,
         {"Exception while calling Mute Proc", "Error while calling Enable Capture Proc",
          "Exception while calling FreeDll Mute Proc"}},
        {Export::Fails, Export::Fails, Export::Fails, E_UNEXPECTED,
         {"Exception while calling Mute Proc", "Error while calling Enable Capture Proc",
          "Exception while calling FreeDll Mute Proc", "\tno sound server"}},
    };
    for (const Case& c : cases) {
        script = Script{};
        script.mute = c.mute;
        script.capture = c.capture;
        script.free = c.free;
        auto hook = MakeHook();
        ASSERT_EQ(hook->LoadSoundHook(), 1);
        EXPECT_EQ(hook->Mute(true), c.result);
        EXPECT_EQ(hook->EnableCapture(true), c.result);
        EXPECT_EQ(hook->FreeDll(), c.result);
        EXPECT_TRUE(hook->IsLoaded());
        EXPECT_EQ(script.loaded, 1);
        script.free = Export::Ok; // the destructor frees it once the library lets it
        hook.reset();
        EXPECT_EQ(script.loaded, 0);
        auto log = Log();
        for (const auto& line : c.lines)
            EXPECT_TRUE(Has(log, line)) << line;
    }
}
