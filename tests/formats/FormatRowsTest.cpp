// The format table's rows: what the catalogue, the stored settings and the
// command line rely on (ids and names that tell formats apart), and the lookup
// of a format by the name or id a user types.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "formats/FormatRows.h"
#include "formats/VideoFormat.h"

TEST(FormatRows, EachRowIsToldApartByIdShortNameAndDisplayName)
{
    // The display name names the stored settings' key, the short name is what
    // "-f" takes: two rows sharing either would share settings or a name.
    std::set<int32_t> ids;
    std::set<std::string> shortNames, displayNames;
    for (const FormatRow& row : FormatRows()) {
        SCOPED_TRACE(row.displayName);
        EXPECT_GT(row.id, 0);
        EXPECT_TRUE(ids.insert(row.id).second) << "id " << row.id << " twice";
        const std::string shortName = row.shortName;
        EXPECT_FALSE(shortName.empty());
        EXPECT_EQ(shortName.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ ,"), std::string::npos) << shortName;
        EXPECT_TRUE(shortNames.insert(shortName).second) << shortName << " twice";
        EXPECT_TRUE(displayNames.insert(row.displayName).second) << "display name twice";
        EXPECT_STRNE(row.extension, "");
        EXPECT_EQ(FindFormatRow(row.id), &row);
        EXPECT_EQ(FindFormatIdByName(shortName), row.id);
    }
    EXPECT_EQ(FindFormatRow(3), nullptr);
}

TEST(FormatRows, FindFormatIdByNameTakesShortNamesInAnyCaseAndIdsOfRows)
{
    struct Case {
        const char* text;
        int id;
    } cases[] = {
        {"mp4", FORMAT_MP4},  {"MP4", FORMAT_MP4}, {"Dvd", FORMAT_CREATE_DVD}, {"dvd-mpeg2", FORMAT_MPEG2_DVD},
        {"WebM720", 27},      {"21", FORMAT_CREATE_DVD}, {"021", FORMAT_CREATE_DVD}, {"27", 27},
        {"3", 0},             {"0", 0},            {"0021", 0},  {"-8", 0}, {"8 ", 0}, {"", 0}, {"mpeg", 0},
        {"DVD Video", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindFormatIdByName(c.text), c.id) << '"' << c.text << '"';
}

TEST(FormatRows, ADependentListTakesTheFirstEntryThatFitsTheChoice)
{
    const std::vector<ValuesWhen> byTv = {{.when = 0, .values = {29970}}, {.values = {25000}}, {.when = 1, .values = {1}}};
    ASSERT_NE(FindValuesWhen(byTv, 0), nullptr);
    EXPECT_EQ(*FindValuesWhen(byTv, 0), std::vector<int32_t>{29970});
    // PAL and SECAM both meet the entry for any standard before PAL's own.
    EXPECT_EQ(*FindValuesWhen(byTv, 1), std::vector<int32_t>{25000});
    EXPECT_EQ(*FindValuesWhen(byTv, 2), std::vector<int32_t>{25000});
    // Without an entry for the choice the page keeps its own list.
    EXPECT_EQ(FindValuesWhen({{.when = 8, .values = {300}}}, 13), nullptr);
    EXPECT_EQ(FindValuesWhen({}, 0), nullptr);
}
