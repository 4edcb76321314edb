// The choice of a voice (see Voices.h).
#include "speech/Voices.h"

#include <algorithm>
#include <cctype>

namespace speech {

namespace {

std::string Normalized(std::string_view text)
{
    std::string out;
    for (char c : text)
        out += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string PrimaryOf(const std::string& tag)
{
    return tag.substr(0, tag.find('-'));
}

} // namespace

const Voice* FindVoice(const std::vector<Voice>& voices, std::string_view name)
{
    const std::string wanted = Normalized(name);
    if (wanted.empty())
        return nullptr;
    for (const Voice& voice : voices)
        if (Normalized(voice.Key()) == wanted || Normalized(voice.name) == wanted ||
            Normalized(voice.identifier) == wanted)
            return &voice;
    // A language tag: one that a voice speaks, or a language and a region
    // ("en-au") whose language a voice speaks; nothing else ("no-such-voice"
    // is not Norwegian).
    for (const Voice& voice : voices)
        for (const Voice::Language& l : voice.languages)
            if (l.tag == wanted)
                return VoiceForLanguage(voices, wanted);
    const auto dash = wanted.find('-');
    const std::string region = dash == std::string::npos ? std::string() : wanted.substr(dash + 1);
    const bool isRegion = (region.size() == 2 && std::isalpha(static_cast<unsigned char>(region[0])) &&
                           std::isalpha(static_cast<unsigned char>(region[1]))) ||
                          (region.size() == 3 && region.find_first_not_of("0123456789") == std::string::npos);
    return isRegion ? VoiceForLanguage(voices, wanted) : nullptr;
}

const Voice* VoiceForLanguage(const std::vector<Voice>& voices, std::string_view language)
{
    const std::string tag = Normalized(language);
    if (tag.empty())
        return nullptr;
    const std::string primary = PrimaryOf(tag);
    // Chinese in the office's tags is "zh"; the synthesiser names Mandarin "cmn"
    // and also lists "zh" for it, so the primary-language match finds it.
    const Voice* best = nullptr;
    int bestScore = 0, bestPriority = 0;
    for (const Voice& voice : voices)
        for (const Voice::Language& l : voice.languages) {
            int score = 0;
            if (l.tag == tag)
                score = 3;
            else if (l.tag == primary)
                score = 2;
            else if (PrimaryOf(l.tag) == primary)
                score = 1;
            if (score > bestScore || (score == bestScore && score > 0 && l.priority < bestPriority)) {
                best = &voice;
                bestScore = score;
                bestPriority = l.priority;
            }
        }
    return best;
}

VoiceChoice ChooseVoice(const std::vector<Voice>& voices, std::string_view language, const Voice* userVoice)
{
    VoiceChoice choice;
    if (!language.empty()) {
        choice.voice = VoiceForLanguage(voices, language);
        if (choice.voice)
            return choice;
        choice.fellBack = true;
    }
    choice.voice = userVoice;
    return choice;
}

std::string FormatVoiceList(const std::vector<Voice>& voices)
{
    size_t width = 0;
    for (const Voice& voice : voices)
        width = std::max(width, voice.Key().size());
    std::string out;
    for (const Voice& voice : voices) {
        const std::string key = voice.Key();
        out += key + std::string(width + 2 - key.size(), ' ') + voice.name + "\n";
    }
    return out;
}

} // namespace speech
