// Cues from speech marks or from the text's length (see Cues.h).
#include "speech/Cues.h"

#include <algorithm>

namespace speech {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

size_t CharacterCount(const std::string& text, size_t begin, size_t end)
{
    size_t n = 0;
    for (size_t i = begin; i < end; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && !IsSpace(text[i]))
            ++n;
    return n;
}

// Characters of a range, blanks included: the length of a cue on screen.
size_t VisibleLength(const std::string& text, size_t begin, size_t end)
{
    size_t n = 0;
    for (size_t i = begin; i < end; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++n;
    return n;
}

// The length in bytes of the sentence end at i (0 when there is none): ASCII
// . ! ? with the closing quotes and brackets after them, followed by white
// space or the end; or the ellipsis and the East Asian full stop, exclamation
// and question marks anywhere.
size_t SentenceEndAt(const std::string& text, size_t i)
{
    const char c = text[i];
    if (c == '.' || c == '!' || c == '?') {
        size_t end = i + 1;
        while (end < text.size() && (text[end] == '"' || text[end] == '\'' || text[end] == ')' || text[end] == ']'))
            ++end;
        return (end == text.size() || IsSpace(text[end])) ? end - i : 0;
    }
    static const char* const kWide[] = {"\xE3\x80\x82", "\xEF\xBC\x81", "\xEF\xBC\x9F", "\xE2\x80\xA6",
                                        "\xD8\x9F", "\xDB\x94"};  // 。！？… and Arabic ؟ ۔
    for (const char* mark : kWide) {
        const size_t n = std::char_traits<char>::length(mark);
        if (text.compare(i, n, mark) == 0)
            return n;
    }
    return 0;
}

// Cuts a sentence [begin, end) at white space into pieces of at most
// kMaxCueCharacters characters (a longer word stays whole).
void CutLong(const std::string& text, size_t begin, size_t end, std::vector<std::pair<size_t, size_t>>& out)
{
    while (begin < end && IsSpace(text[begin]))
        ++begin;
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    if (begin == end)
        return;
    while (VisibleLength(text, begin, end) > kMaxCueCharacters) {
        // The last blank that keeps the piece short enough, else the first one.
        size_t cut = std::string::npos;
        for (size_t i = begin; i < end; ++i)
            if (IsSpace(text[i])) {
                if (VisibleLength(text, begin, i) > kMaxCueCharacters && cut != std::string::npos)
                    break;
                cut = i;
            }
        if (cut == std::string::npos)
            break;
        out.emplace_back(begin, cut);
        begin = cut;
        while (begin < end && IsSpace(text[begin]))
            ++begin;
    }
    if (begin < end)
        out.emplace_back(begin, end);
}

} // namespace

std::string OneLine(const std::string& text, size_t begin, size_t end)
{
    std::string line;
    for (size_t i = begin; i < end && i < text.size(); ++i) {
        if (IsSpace(text[i])) {
            if (!line.empty() && line.back() != ' ')
                line += ' ';
        } else {
            line += text[i];
        }
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

std::vector<std::pair<size_t, size_t>> SplitIntoCueTexts(const std::string& text)
{
    std::vector<std::pair<size_t, size_t>> pieces;
    size_t begin = 0;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\n') {
            CutLong(text, begin, i, pieces);
            begin = ++i;
            continue;
        }
        if (const size_t n = SentenceEndAt(text, i)) {
            i += n;
            CutLong(text, begin, i, pieces);
            begin = i;
            continue;
        }
        ++i;
    }
    CutLong(text, begin, text.size(), pieces);
    return pieces;
}

std::vector<Cue> CuesSpreadOverTime(const std::string& text, int64_t durationMs)
{
    std::vector<Cue> cues;
    const auto pieces = SplitIntoCueTexts(text);
    size_t total = 0;
    for (const auto& [b, e] : pieces)
        total += std::max<size_t>(1, CharacterCount(text, b, e));
    if (total == 0 || durationMs <= 0)
        return cues;
    size_t done = 0;
    for (const auto& [b, e] : pieces) {
        Cue cue;
        cue.startMs = static_cast<int64_t>(static_cast<double>(durationMs) * static_cast<double>(done) / static_cast<double>(total));
        done += std::max<size_t>(1, CharacterCount(text, b, e));
        cue.endMs = static_cast<int64_t>(static_cast<double>(durationMs) * static_cast<double>(done) / static_cast<double>(total));
        cue.text = OneLine(text, b, e);
        if (cue.endMs > cue.startMs)
            cues.push_back(std::move(cue));
        else if (!cues.empty())
            cues.back().text += " " + cue.text;
    }
    return cues;
}

std::vector<Cue> CuesFromSpeech(const std::string& text, const Speech& speech)
{
    const int64_t duration = speech.DurationMs();
    std::vector<SpeechMark> marks = speech.marks;
    std::stable_sort(marks.begin(), marks.end(),
                     [](const SpeechMark& a, const SpeechMark& b) { return a.offset < b.offset; });
    if (marks.empty())
        return CuesSpreadOverTime(text, duration);
    // The time at which the synthesiser reached a piece [b, e) of the text:
    // its first mark; -1 when nothing in it was spoken on its own
    // (punctuation, a symbol).
    auto timeAt = [&](size_t b, size_t e) -> int64_t {
        for (const SpeechMark& m : marks)
            if (m.offset >= b)
                return m.offset < e ? m.ms : -1;
        return -1;
    };
    std::vector<Cue> cues;
    std::string pending;  // unspoken pieces before the first cue
    for (const auto& [b, e] : SplitIntoCueTexts(text)) {
        Cue cue;
        cue.startMs = timeAt(b, e);
        cue.text = OneLine(text, b, e);
        if (cue.startMs < 0 || (!cues.empty() && cue.startMs <= cues.back().startMs)) {
            // It shows with the cue before (or the first one).
            if (cues.empty())
                pending += (pending.empty() ? "" : " ") + cue.text;
            else
                cues.back().text += " " + cue.text;
            continue;
        }
        if (!pending.empty()) {
            cue.text = pending + " " + cue.text;
            pending.clear();
        }
        if (!cues.empty())
            cues.back().endMs = cue.startMs;
        cues.push_back(std::move(cue));
    }
    if (cues.empty() && !pending.empty())
        cues.push_back(Cue{0, 0, pending});
    if (!cues.empty())
        cues.back().endMs = std::max(duration, cues.back().startMs + 1);
    return cues;
}

} // namespace speech
