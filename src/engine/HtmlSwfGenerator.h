#pragma once
// Writes the HTML page that hosts a Shockwave Flash movie, so that the movie can be
// opened from the file manager or the conversion window in a browser.
#include <string>

class CHtmlSwfGenerator {
public:
    virtual ~CHtmlSwfGenerator() = default;

    // Writes "<name>.html" beside the ".swf" movie at moviePath and returns the
    // page's path, or an empty text when the path names no ".swf" file (extension
    // matched without regard to case) or the page cannot be written. Only the
    // file name's extension changes: folder and name keep every character, so the
    // page always lands in the movie's own folder.
    std::string MakePage(const std::string& moviePath, int width, int height);
};
