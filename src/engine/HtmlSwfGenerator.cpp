#include "engine/HtmlSwfGenerator.h"

#include <cstdio>
#include <memory>

#include "engine/RunOutputs.h"
#include "platform/StrFormat.h"

namespace {

// The page as the browser gets it: one line, no white space between elements.
constexpr const char* kPageTemplate =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML//EN\">"
    "<HTML><HEAD><Title>%s</Title></HEAD>"
    "<BODY bgcolor=\"#ffffff\">"
    "<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\""
    " codebase=\"http://download.macromedia.com/pub/shockwave/cabs/flash/swflash.cab#version=7,0,19,0\""
    " width=\"%d\" height=\"%d\">"
    "<param name=\"movie\" value=\"%s\">"
    "<param name=\"quality\" value=\"high\">"
    "<embed src=\"%s\" quality=\"high\" pluginspage=\"http://www.macromedia.com/go/getflashplayer\""
    " type=\"application/x-shockwave-flash\" width=\"%d\" height=\"%d\">"
    "</embed></object></BODY></HTML>";

// Text for element content and attribute values: the characters that would end a
// value or start markup are written as entities.
std::string EscapeHtml(const std::string& text)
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

// The movie's name as a relative address: characters that would start a query or
// a fragment, and '%' itself, are percent-encoded; everything else stays readable.
std::string RelativeUrl(const std::string& name)
{
    std::string out;
    for (char c : name) {
        if (c == '%' || c == '#' || c == '?')
            out += StrFormat("%%%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        else
            out += c;
    }
    return EscapeHtml(out);
}

bool EndsWithSwf(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext == ".swf";
}

} // namespace

std::string CHtmlSwfGenerator::MakePage(const std::string& moviePath, int width, int height)
{
    if (moviePath.empty())
        return {};
    auto slash = moviePath.rfind('/');
    if (slash == std::string::npos)
        return {};
    std::string fileName = moviePath.substr(slash + 1);
    if (!EndsWithSwf(fileName))
        return {};
    std::string pagePath = moviePath.substr(0, moviePath.size() - 4) + ".html";

    std::string title = EscapeHtml(fileName);
    std::string url = RelativeUrl(fileName);
    std::string page = StrFormat(kPageTemplate, title, width, height, url, url, width, height);

    // Written under a name of its own and renamed once complete: an earlier
    // page of that name is replaced by a whole one or not at all.
    const std::string partial = PartialOutputName(pagePath);
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(partial.c_str(), "wb"), &std::fclose);
    if (!file)
        return {};
    bool written = std::fwrite(page.data(), 1, page.size(), file.get()) == page.size();
    written = std::fclose(file.release()) == 0 && written;
    if (!written || std::rename(partial.c_str(), pagePath.c_str()) != 0) {
        std::remove(partial.c_str()); // no half-written page is left behind
        return {};
    }
    return pagePath;
}
