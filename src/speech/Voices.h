#pragma once
// The synthesiser's voices and the choice of a voice for a text: by the
// language the office reports for the text, else the voice the user chose.
#include <string>
#include <string_view>
#include <vector>

namespace speech {

struct Voice {
    std::string name;        // "German", "English (America)"
    std::string identifier;  // the synthesiser's own name of the voice ("gmw/de")
    // The language tags the voice speaks, lower case ("en-us", "en"), each with
    // its priority (smaller is better suited).
    struct Language {
        std::string tag;
        int priority = 5;
    };
    std::vector<Language> languages;

    // The name the user gives on the command line and sees in the lists: the
    // voice's first language ("en-us", "de", "cmn").
    std::string Key() const { return languages.empty() ? identifier : languages.front().tag; }
};

// The voice a user's name stands for: a voice's key, name or identifier, a
// language tag one of them speaks, or a language with a region ("en-AU") whose
// language one speaks; in any case, '_' taken for '-'. Null when none fits.
const Voice* FindVoice(const std::vector<Voice>& voices, std::string_view name);

// The voice best suited to a language tag ("de-DE", "pt_BR", "zh-CN"): one that
// speaks the tag itself, else its language without the region ("de"), else any
// region of that language; ties go to the better priority. Null when none fits.
const Voice* VoiceForLanguage(const std::vector<Voice>& voices, std::string_view language);

struct VoiceChoice {
    const Voice* voice = nullptr;
    // The text's language has no voice (or the text names none): the user's
    // voice speaks it. Not set when the text names no language at all.
    bool fellBack = false;
};

// The voice for a text in language (empty: unknown): the language's own voice,
// else userVoice.
VoiceChoice ChooseVoice(const std::vector<Voice>& voices, std::string_view language, const Voice* userVoice);

// A list of the voices for people: one line per voice, "key  name".
std::string FormatVoiceList(const std::vector<Voice>& voices);

} // namespace speech
