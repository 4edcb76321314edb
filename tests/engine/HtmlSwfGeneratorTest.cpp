#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "engine/HtmlSwfGenerator.h"

namespace fs = std::filesystem;

namespace {

class HtmlSwfGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("korvane_swfpage_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path dir;
};

TEST_F(HtmlSwfGeneratorTest, WritesTheWholePageBesideTheMovie)
{
    fs::create_directories(dir / "Out");
    std::ofstream(dir / "Out" / "Show.html") << "an earlier page";
    std::string movie = (dir / "Out" / "Show.swf").string();
    std::string page = CHtmlSwfGenerator().MakePage(movie, 640, 480);
    EXPECT_EQ(page, (dir / "Out" / "Show.html").string());
    // Written under a name of its own and renamed: nothing else is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Out"), fs::directory_iterator()), 1);
    EXPECT_EQ(Read(page),
              "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\"><HTML><HEAD><Title>Show.swf</Title></HEAD>"
              "<BODY bgcolor=\"#ffffff\"><object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\""
              " codebase=\"http://download.macromedia.com/pub/shockwave/cabs/flash/swflash.cab#version=7,0,19,0\""
              " width=\"640\" height=\"480\"><param name=\"movie\" value=\"Show.swf\">"
              "<param name=\"quality\" value=\"high\"><embed src=\"Show.swf\" quality=\"high\""
              " pluginspage=\"http://www.macromedia.com/go/getflashplayer\" type=\"application/x-shockwave-flash\""
              " width=\"640\" height=\"480\"></embed></object></BODY></HTML>");
}

TEST_F(HtmlSwfGeneratorTest, OnlyTheFileExtensionChanges)
{
    // Mixed case and ".swf" inside folder names must survive: on this system
    // another spelling is another folder.
    fs::create_directories(dir / "My.SWF files" / "Talks");
    struct Case { std::string movie, page; };
    const Case cases[] = {
        {"My.SWF files/Talks/Deck.SWF", "My.SWF files/Talks/Deck.html"},
        {"My.SWF files/Talks/a.swf.Swf", "My.SWF files/Talks/a.swf.html"},
    };
    for (const auto& c : cases) {
        std::string page = CHtmlSwfGenerator().MakePage((dir / c.movie).string(), 320, 240);
        EXPECT_EQ(page, (dir / c.page).string()) << c.movie;
        EXPECT_TRUE(fs::exists(page)) << c.movie;
    }
}

TEST_F(HtmlSwfGeneratorTest, RefusesWhatIsNoMovieOrCannotBeWritten)
{
    fs::create_directories(dir / "clips.swf");
    const std::string cases[] = {
        "",
        "Show.swf",                                  // no folder: the page's place is unknown
        (dir / "Show.mp4").string(),                 // not a movie of this kind
        (dir / "clips.swf" / "notes").string(),      // ".swf" only in a folder name
        (dir / "missing" / "Show.swf").string(),     // folder does not exist
    };
    for (const auto& movie : cases)
        EXPECT_EQ(CHtmlSwfGenerator().MakePage(movie, 640, 480), "") << movie;
    EXPECT_TRUE(fs::is_empty(dir / "clips.swf"));
}

TEST_F(HtmlSwfGeneratorTest, NamesWithMarkupOrAddressCharactersStayIntact)
{
    std::string movie = (dir / "Q&A \"#1\" 100%.swf").string();
    std::string text = Read(CHtmlSwfGenerator().MakePage(movie, 10, 20));
    EXPECT_NE(text.find("<Title>Q&amp;A &quot;#1&quot; 100%.swf</Title>"), std::string::npos) << text;
    EXPECT_NE(text.find("value=\"Q&amp;A &quot;%231&quot; 100%25.swf\""), std::string::npos) << text;
    EXPECT_NE(text.find("<embed src=\"Q&amp;A &quot;%231&quot; 100%25.swf\""), std::string::npos) << text;
}

} // namespace
