// Reading batch manifests: CSV as spreadsheets write it, JSON Lines, and the
// faults that make a manifest or a row unusable.
#include <gtest/gtest.h>

#include "batch/Manifest.h"
#include "support/TempDir.h"

namespace {

using batch::Manifest;
using Options = std::vector<std::pair<std::string, std::string>>;

struct CsvCase {
    const char* what;
    std::string text;
    std::vector<std::string> inputs;   // per row
    std::vector<Options> options;      // per row
};

TEST(ManifestTest, CsvRowsAsSpreadsheetsWriteThem)
{
    const std::vector<CsvCase> cases = {
        {"plain", "input,output,format\na.odp,out,mp4\n", {"/m/a.odp"}, {{}}},
        {"comma and doubled quote inside quotes",
         "input,output,format\n\"talk, \"\"final\"\".odp\",out,mp4\n", {"/m/talk, \"final\".odp"}, {{}}},
        {"line break inside quotes", "input,output,format\n\"two\nlines.odp\",out,mp4\n", {"/m/two\nlines.odp"},
         {{}}},
        {"UTF-8 names, byte-order mark, CR LF",
         "\xEF\xBB\xBFinput,output,format\r\nVortr\xC3\xA4ge/\xE8\xAC\x9B\xE7\xBE\xA9.odp,out,mp4\r\n",
         {"/m/Vortr\xC3\xA4ge/\xE8\xAC\x9B\xE7\xBE\xA9.odp"}, {{}}},
        {"absolute path kept, relative made absolute, '..' resolved",
         "input,output,format\n/decks/a.odp,out,mp4\n../b.odp,out,mp4\n", {"/decks/a.odp", "/b.odp"}, {{}, {}}},
        {"options by name, empty cells left out, '--' in the header",
         "input,output,format,--transition,no-animations\na.odp,out,mp4,2,\nb.odp,out,mp4,,1\n",
         {"/m/a.odp", "/m/b.odp"}, {{{"transition", "2"}}, {{"no-animations", "1"}}}},
        {"empty lines and a line of empty cells are no rows",
         "input,output,format\n\na.odp,out,mp4\n,,\n", {"/m/a.odp"}, {{}}},
        {"fewer cells than columns", "input,output,format,transition\na.odp,out\n", {"/m/a.odp"}, {{}}},
    };
    for (const CsvCase& c : cases) {
        SCOPED_TRACE(c.what);
        Manifest m;
        std::string error;
        ASSERT_TRUE(batch::ParseCsvManifest(c.text, "/m", m, error)) << error;
        ASSERT_EQ(m.rows.size(), c.inputs.size());
        for (size_t i = 0; i < m.rows.size(); ++i) {
            EXPECT_EQ(m.rows[i].index, i);
            EXPECT_EQ(m.rows[i].input, c.inputs[i]);
            EXPECT_EQ(m.rows[i].options, c.options[i]);
            EXPECT_TRUE(m.rows[i].error.empty()) << m.rows[i].error;
        }
    }
}

TEST(ManifestTest, CsvFaultsNameTheirLine)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"input,output\n\"a.odp,out\n", "not closed"},
        {"input,output\nb.odp,out\na \"quoted\" word.odp,out\n", "line 3"},
        {"deck,output\na.odp,out\n", "no column 'input'"},
        {"input,output,input\na,b,c\n", "named twice"},
        {"", "empty"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        Manifest m;
        std::string error;
        EXPECT_FALSE(batch::ParseCsvManifest(text, "/m", m, error));
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
    // A row with more cells than columns is a fault of that row only.
    Manifest m;
    std::string error;
    ASSERT_TRUE(batch::ParseCsvManifest("input,output\na.odp,out,extra\nb.odp,out\n", "/m", m, error));
    ASSERT_EQ(m.rows.size(), 2u);
    EXPECT_NE(m.rows[0].error.find("more cells"), std::string::npos);
    EXPECT_EQ(m.rows[1].line, 3);
    EXPECT_TRUE(m.rows[1].error.empty());
}

TEST(ManifestTest, JsonLinesWithTheSameKeys)
{
    Manifest m;
    std::string error;
    const std::string text = "{\"input\": \"a.odp\", \"output\": \"/out\", \"format\": \"mp4\", \"transition\": 2.5,"
                             " \"no-animations\": true, \"music\": [\"x.mp3\", \"y.mp3\"], \"fps\": null}\n"
                             "\n"
                             "[1, 2]\n"
                             "{\"input\": \"b.odp\", \"output\": {\"nested\": 1}}\n"
                             "{not json\n";
    ASSERT_TRUE(batch::ParseJsonLinesManifest(text, "/m", m, error)) << error;
    ASSERT_EQ(m.rows.size(), 4u);
    EXPECT_EQ(m.rows[0].input, "/m/a.odp");
    EXPECT_EQ(m.rows[0].output, "/out");
    EXPECT_EQ(m.rows[0].format, "mp4");
    const Options expected = {{"music", "x.mp3"}, {"music", "y.mp3"}, {"no-animations", "true"}, {"transition", "2.5"}};
    EXPECT_EQ(m.rows[0].options, expected);
    EXPECT_EQ(m.rows[1].line, 3);
    EXPECT_NE(m.rows[1].error.find("not a JSON object"), std::string::npos);
    EXPECT_NE(m.rows[2].error.find("neither text"), std::string::npos);
    EXPECT_NE(m.rows[3].error.find("not JSON"), std::string::npos);
}

TEST(ManifestTest, ReadsByNameOrContentAndResolvesFromTheManifestsFolder)
{
    test_support::TempDir dir;
    dir.Touch("lists/m.csv", "input,output,format\ndeck.odp,videos,mp4\n");
    dir.Touch("lists/m.jsonl", "{\"input\": \"deck.odp\", \"output\": \"videos\"}\n");
    for (const char* name : {"lists/m.csv", "lists/m.jsonl"}) {
        Manifest m;
        std::string error;
        ASSERT_TRUE(batch::ReadManifest((dir.Path() / name).string(), m, error)) << error;
        ASSERT_EQ(m.rows.size(), 1u);
        EXPECT_EQ(m.rows[0].input, (dir.Path() / "lists/deck.odp").string());
        EXPECT_EQ(m.rows[0].output, (dir.Path() / "lists/videos").string());
    }
    Manifest m;
    std::string error;
    EXPECT_FALSE(batch::ReadManifest((dir.Path() / "none.csv").string(), m, error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

} // namespace
