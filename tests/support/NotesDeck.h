#pragma once
// Writes flat ODF presentations with speaker notes and titles, for the tests
// of spoken notes, subtitles and chapters: each slide has a colour, a time of
// its own (or none), an optional title and notes made of paragraphs, each
// paragraph in a language of its own.
#include <fstream>
#include <string>
#include <vector>

namespace test_support {

struct NotesParagraph {
    std::string text;
    // A language tag ("en-GB", "de-DE"; empty: none set). kind says which of
    // the office's three locales it sets: 'w' western, 'a' Asian, 'c' complex
    // (right-to-left and Indic scripts).
    std::string language;
    char kind = 'w';
    // Raw ODF placed after the text inside the paragraph (a field, a link).
    std::string markup;
};

struct NotesSlide {
    std::string title;                       // empty: no title placeholder
    std::vector<NotesParagraph> notes;       // empty: an empty notes placeholder
    double seconds = 0;                      // 0: the slide waits for a click
    std::string colour = "#1d3f74";
};

inline std::string EscapeXml(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

inline std::string MakeNotesDeck(const std::vector<NotesSlide>& slides)
{
    std::string styles, pages;
    for (size_t i = 0; i < slides.size(); ++i) {
        const NotesSlide& slide = slides[i];
        const std::string n = std::to_string(i + 1);
        styles += "<style:style style:name=\"dp" + n + "\" style:family=\"drawing-page\">"
                  "<style:drawing-page-properties draw:fill=\"solid\" draw:fill-color=\"" + slide.colour + "\"";
        if (slide.seconds > 0)
            styles += " presentation:transition-type=\"automatic\" presentation:duration=\"PT" +
                      std::to_string(slide.seconds) + "S\"";
        styles += "/></style:style>\n";
        pages += "<draw:page draw:name=\"page" + n + "\" draw:style-name=\"dp" + n + "\" draw:master-page-name=\"Plain\">\n";
        if (!slide.title.empty())
            pages += "<draw:frame presentation:style-name=\"pr1\" presentation:class=\"title\" presentation:user-transformed=\"true\" svg:x=\"2cm\" "
                     "svg:y=\"7cm\" svg:width=\"21.4cm\" svg:height=\"4cm\"><draw:text-box><text:p text:style-name=\"pTitle\">" +
                     EscapeXml(slide.title) + "</text:p></draw:text-box></draw:frame>\n";
        pages += "<presentation:notes><draw:page-thumbnail presentation:class=\"page\" svg:x=\"3cm\" svg:y=\"2cm\" "
                 "svg:width=\"15cm\" svg:height=\"11cm\" draw:page-number=\"" + n + "\"/>"
                 "<draw:frame presentation:style-name=\"pr1\" presentation:class=\"notes\" svg:x=\"2cm\" svg:y=\"14cm\" svg:width=\"17cm\" "
                 "svg:height=\"12cm\"";
        if (slide.notes.empty())
            pages += " presentation:placeholder=\"true\"";
        pages += "><draw:text-box>";
        for (size_t k = 0; k < slide.notes.size(); ++k) {
            const NotesParagraph& p = slide.notes[k];
            std::string style;
            if (!p.language.empty()) {
                const std::string name = "T" + n + "_" + std::to_string(k);
                const auto dash = p.language.find('-');
                const std::string language = p.language.substr(0, dash);
                const std::string country = dash == std::string::npos ? "" : p.language.substr(dash + 1);
                const std::string prefix = p.kind == 'a' ? "style:" : p.kind == 'c' ? "style:" : "fo:";
                const std::string suffix = p.kind == 'a' ? "-asian" : p.kind == 'c' ? "-complex" : "";
                std::string properties = prefix + "language" + suffix + "=\"" + language + "\"";
                if (!country.empty())
                    properties += " " + prefix + "country" + suffix + "=\"" + country + "\"";
                styles += "<style:style style:name=\"" + name + "\" style:family=\"text\"><style:text-properties " +
                          properties + "/></style:style>\n";
                style = name;
            }
            pages += "<text:p>";
            if (!style.empty())
                pages += "<text:span text:style-name=\"" + style + "\">" + EscapeXml(p.text) + p.markup + "</text:span>";
            else
                pages += EscapeXml(p.text) + p.markup;
            pages += "</text:p>";
        }
        pages += "</draw:text-box></draw:frame></presentation:notes>\n</draw:page>\n";
    }
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles>
  <style:page-layout style:name="PM1">
   <style:page-layout-properties fo:margin-top="0cm" fo:margin-bottom="0cm" fo:margin-left="0cm"
     fo:margin-right="0cm" fo:page-width="25.4cm" fo:page-height="19.05cm" style:print-orientation="landscape"/>
  </style:page-layout>
  <style:style style:name="pr1" style:family="presentation"/>
  <style:style style:name="pTitle" style:family="paragraph">
   <style:text-properties fo:font-size="40pt" fo:color="#ffffff"/>
  </style:style>
)" + styles + R"( </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Plain" style:page-layout-name="PM1"/>
 </office:master-styles>
 <office:body>
  <office:presentation>
)" + pages + R"(  </office:presentation>
 </office:body>
</office:document>
)";
}

inline void WriteNotesDeck(const std::string& path, const std::vector<NotesSlide>& slides)
{
    std::ofstream(path, std::ios::binary) << MakeNotesDeck(slides);
}

} // namespace test_support
