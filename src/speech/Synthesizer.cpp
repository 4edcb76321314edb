// eSpeak NG through its C library, in synchronous mode: the synth callback
// collects the samples and the sentence and word events of each text (see
// Synthesizer.h).
#include "speech/Synthesizer.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <mutex>

namespace speech {

namespace {

// Pause after each paragraph, in ms.
constexpr int kParagraphPauseMs = 400;

std::mutex g_lock;  // the library's one state
bool g_started = false;
std::string g_startError;

// Where the callback puts what it receives (under g_lock).
struct Collector {
    std::vector<int16_t>* samples = nullptr;
    std::vector<espeak_EVENT> events;
};
Collector* g_collector = nullptr;

int OnSynth(short* wave, int count, espeak_EVENT* events)
{
    if (!g_collector)
        return 0;
    if (wave && count > 0)
        g_collector->samples->insert(g_collector->samples->end(), wave, wave + count);
    for (; events && events->type != espeakEVENT_LIST_TERMINATED; ++events)
        if (events->type == espeakEVENT_WORD || events->type == espeakEVENT_SENTENCE)
            g_collector->events.push_back(*events);
    return 0;
}

std::string StatusText(espeak_ng_STATUS status)
{
    char text[512] = {};
    espeak_ng_GetStatusCodeMessage(status, text, sizeof text);
    return text;
}

// Starts the library once; throws when it could not be started.
void StartLocked()
{
    if (!g_started && g_startError.empty()) {
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS status = espeak_ng_Initialize(&context);
        if (status == ENS_OK)
            status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
        if (context)
            espeak_ng_ClearErrorContext(&context);
        if (status == ENS_OK) {
            espeak_SetSynthCallback(OnSynth);
            g_started = true;
        } else {
            g_startError = "the speech synthesiser (eSpeak NG) could not be started: " + StatusText(status);
        }
    }
    if (!g_started)
        throw CSpeechError(g_startError);
}

// Byte offset of each character of a UTF-8 text (and one past the end).
std::vector<size_t> CharacterOffsets(const std::string& text)
{
    std::vector<size_t> offsets;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            offsets.push_back(i);
    offsets.push_back(text.size());
    return offsets;
}

} // namespace

std::vector<Voice> ListVoices()
{
    std::lock_guard lock(g_lock);
    StartLocked();
    std::vector<Voice> voices;
    for (const espeak_VOICE** v = espeak_ListVoices(nullptr); v && *v; ++v) {
        Voice voice;
        voice.name = (*v)->name ? (*v)->name : "";
        voice.identifier = (*v)->identifier ? (*v)->identifier : "";
        // The languages: a priority byte, a zero-ended tag, again, then a zero.
        for (const char* l = (*v)->languages; l && *l;) {
            const int priority = static_cast<unsigned char>(*l++);
            std::string tag = l;
            l += tag.size() + 1;
            voice.languages.push_back({tag, priority});
        }
        // The name sometimes carries a trailing blank.
        while (!voice.name.empty() && voice.name.back() == ' ')
            voice.name.pop_back();
        if (!voice.identifier.empty() && !voice.languages.empty())
            voices.push_back(std::move(voice));
    }
    return voices;
}

Speech Speak(const std::string& text, const std::string& voiceIdentifier)
{
    std::lock_guard lock(g_lock);
    StartLocked();
    if (const espeak_ng_STATUS status = espeak_ng_SetVoiceByName(voiceIdentifier.c_str()); status != ENS_OK)
        throw CSpeechError("the voice '" + voiceIdentifier + "' could not be loaded: " + StatusText(status));
    Speech speech;
    speech.sampleRate = espeak_ng_GetSampleRate();
    const int64_t pauseSamples = static_cast<int64_t>(speech.sampleRate) * kParagraphPauseMs / 1000;

    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string paragraph = text.substr(start, end - start);
        if (paragraph.find_first_not_of(" \t\r") != std::string::npos) {
            const int64_t first = static_cast<int64_t>(speech.samples.size());
            const int64_t firstMs = speech.sampleRate > 0 ? first * 1000 / speech.sampleRate : 0;
            Collector collector;
            collector.samples = &speech.samples;
            g_collector = &collector;
            unsigned int id = 0;
            const espeak_ng_STATUS status = espeak_ng_Synthesize(paragraph.c_str(), paragraph.size() + 1, 0,
                                                                 POS_CHARACTER, 0, espeakCHARS_UTF8, &id, nullptr);
            g_collector = nullptr;
            if (status != ENS_OK)
                throw CSpeechError("the speech synthesiser failed: " + StatusText(status));
            // Event positions count characters from 1 within the paragraph.
            const std::vector<size_t> offsets = CharacterOffsets(paragraph);
            for (const espeak_EVENT& e : collector.events) {
                const size_t index = e.text_position > 0 ? static_cast<size_t>(e.text_position - 1) : 0;
                // Some voices also mark pauses as words of no length.
                if (index >= offsets.size() - 1 || (e.type == espeakEVENT_WORD && e.length <= 0))
                    continue;
                SpeechMark mark;
                mark.kind = e.type == espeakEVENT_SENTENCE ? SpeechMark::Kind::Sentence : SpeechMark::Kind::Word;
                mark.offset = start + offsets[index];
                if (mark.kind == SpeechMark::Kind::Word) {
                    const size_t last = std::min(offsets.size() - 1, index + static_cast<size_t>(std::max(e.length, 0)));
                    mark.length = offsets[last] - offsets[index];
                }
                mark.ms = firstMs + e.audio_position;
                speech.marks.push_back(mark);
            }
            speech.samples.insert(speech.samples.end(), static_cast<size_t>(pauseSamples), 0);
        }
        start = end + 1;
    }
    return speech;
}

} // namespace speech
