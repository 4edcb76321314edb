// The choice of a voice: by name, by the notes' language, and the fallback to
// the user's voice.
#include <gtest/gtest.h>

#include "speech/Voices.h"

namespace {

using speech::Voice;

// A few voices as the synthesiser lists them (priorities included).
const std::vector<Voice> kVoices = {
    {"English (Great Britain)", "gmw/en", {{"en-gb", 2}, {"en", 2}}},
    {"English (Caribbean)", "gmw/en-029", {{"en-029", 5}, {"en", 10}}},
    {"English (America)", "gmw/en-US", {{"en-us", 2}, {"en", 3}}},
    {"German", "gmw/de", {{"de", 5}}},
    {"French (Belgium)", "roa/fr-BE", {{"fr-be", 5}, {"fr", 8}}},
    {"French (France)", "roa/fr", {{"fr-fr", 5}, {"fr", 5}}},
    {"Chinese (Mandarin, latin as English)", "sit/cmn", {{"cmn", 5}, {"zh-cmn", 5}, {"zh", 5}}},
    {"Portuguese (Brazil)", "roa/pt-BR", {{"pt-br", 5}, {"pt", 6}}},
};

std::string KeyOf(const Voice* voice)
{
    return voice ? voice->identifier : "(none)";
}

TEST(Voices, ALanguageTagFindsItsOwnVoiceThenItsLanguageThenAnyRegion)
{
    const std::pair<const char*, const char*> cases[] = {
        {"en-US", "gmw/en-US"},   // the tag itself
        {"en-GB", "gmw/en"},
        {"EN_us", "gmw/en-US"},   // case and '_' do not matter
        {"en-AU", "gmw/en"},      // its language, the best priority
        {"en", "gmw/en"},
        {"de-DE", "gmw/de"},
        {"de-AT", "gmw/de"},
        {"fr-CA", "roa/fr"},      // "fr" at priority 5 beats 8
        {"zh-CN", "sit/cmn"},
        {"pt-PT", "roa/pt-BR"},   // only another region of the language
        {"ja-JP", "(none)"},
        {"", "(none)"},
    };
    for (const auto& [tag, want] : cases)
        EXPECT_EQ(KeyOf(speech::VoiceForLanguage(kVoices, tag)), want) << tag;
}

TEST(Voices, AUsersNameIsAKeyANameAnIdentifierOrALanguage)
{
    const std::pair<const char*, const char*> cases[] = {
        {"en-us", "gmw/en-US"}, {"german", "gmw/de"}, {"roa/fr-BE", "roa/fr-BE"},
        {"French (France)", "roa/fr"}, {"pt", "roa/pt-BR"}, {"en-AU", "gmw/en"}, {"fr_CA", "roa/fr"},
        {"klingon", "(none)"}, {"en-such-voice", "(none)"}, {"de-x", "(none)"}, {"", "(none)"},
    };
    for (const auto& [name, want] : cases)
        EXPECT_EQ(KeyOf(speech::FindVoice(kVoices, name)), want) << name;
}

TEST(Voices, NotesWithoutAVoiceOfTheirLanguageUseTheUsersVoiceAndSaySo)
{
    const Voice* user = speech::FindVoice(kVoices, "fr-fr");
    struct Case {
        const char* language;
        const char* voice;
        bool fellBack;
    };
    const Case cases[] = {
        {"de-DE", "gmw/de", false},
        {"ja-JP", "roa/fr", true},  // no Japanese voice
        {"", "roa/fr", false},      // the office named no language
    };
    for (const Case& c : cases) {
        const speech::VoiceChoice choice = speech::ChooseVoice(kVoices, c.language, user);
        EXPECT_EQ(KeyOf(choice.voice), c.voice) << c.language;
        EXPECT_EQ(choice.fellBack, c.fellBack) << c.language;
    }
}

TEST(Voices, TheListShowsEachVoicesKeyAndName)
{
    const std::string list = speech::FormatVoiceList({kVoices[2], kVoices[3]});
    EXPECT_EQ(list, "en-us  English (America)\nde     German\n");
}

} // namespace
