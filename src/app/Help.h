#pragma once
// Help: the HTML pages installed beside the program (folder "help"), opened in
// the user's browser at the topic that belongs to the dialog asking for help.
// The framework's help context is 0x20000 plus the id of the dialog on display.
#include <QUrl>

#include <cstdint>
#include <string>

namespace app {

constexpr uint32_t kHelpContextBase = 0x20000;

// The page and anchor for a help context ("Presentation Options.htm#Music");
// the start page ("index.htm") for any context without a topic of its own.
std::string GetHelpTopic(uint32_t context);

// The folder with the help pages: "help" beside the program.
std::string GetHelpFolder();

// The file URL of the topic's page with its anchor.
QUrl GetHelpUrl(uint32_t context);

// Opens a page of the help folder ("Troubleshooting.htm#office") in the browser.
bool ShowHelpTopic(const std::string& topic);

// Opens the topic in the browser. False when the page is missing or nothing
// could open it (logged).
bool ShowHelp(uint32_t context);

} // namespace app
