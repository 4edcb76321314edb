#pragma once
// The office's own dialogs, read and answered through its accessibility
// interfaces: what a dialog that appeared on the private display says, which
// buttons it offers, and, for a plain notice (one button), the answer.
#include <string>
#include <vector>

#include "office/UnoSupport.h"

namespace office::detail {

struct OfficeDialog {
    bool found = false;         // the office knows it as one of its dialogs
    std::string title;
    std::string text;           // what it says, on one line
    std::vector<std::string> buttons;
    bool acknowledged = false;  // a notice: its only button was pressed
};

// Looks for the office's dialog titled title (the only dialog it shows when no
// title matches) and presses its button when it has one only. Gives up after
// timeoutMs (an office that does not answer leaves found false).
OfficeDialog AnswerOfficeDialog(const Reference<css::uno::XComponentContext>& context, const std::string& title,
                                int timeoutMs);

} // namespace office::detail
