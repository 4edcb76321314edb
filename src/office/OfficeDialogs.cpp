// Reads and answers the office's dialogs through accessibility (see
// OfficeDialogs.h).
#include "office/OfficeDialogs.h"

#include <com/sun/star/accessibility/AccessibleRole.hpp>
#include <com/sun/star/accessibility/XAccessible.hpp>
#include <com/sun/star/accessibility/XAccessibleAction.hpp>
#include <com/sun/star/accessibility/XAccessibleContext.hpp>
#include <com/sun/star/accessibility/XAccessibleText.hpp>
#include <com/sun/star/awt/XExtendedToolkit.hpp>
#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/LogSink.h"

namespace office::detail {

using namespace css;
namespace role = css::accessibility::AccessibleRole;
using css::accessibility::XAccessible;
using css::accessibility::XAccessibleAction;
using css::accessibility::XAccessibleContext;
using css::accessibility::XAccessibleText;

namespace {

// Turns CR and LF into spaces, collapses runs of spaces to one and drops trailing ones; a leading
// space stays. Example: "Save\r\n  it? " becomes "Save    it? ", then "Save it? ", then "Save
// it?".
std::string OneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    auto end = std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; });
    text.erase(end, text.end());
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// buttons and actions run in parallel: the same index names and presses the same button.
struct Walk {
    std::vector<std::string> texts;
    std::vector<std::string> buttons;
    std::vector<Reference<XAccessibleAction>> actions;
};

// Walks the accessibility tree depth first, to at most depth 8 and 200 children per node. A push
// button adds its name and its action to the two parallel lists and is not descended into. Any
// other node adds its text, or its name when it is a label or static item without text. Duplicates
// are dropped, so texts keep the order of their first appearance.
void Collect(const Reference<XAccessibleContext>& context, Walk& walk, int depth)
{
    if (!context.is() || depth > 8)
        return;
    const sal_Int16 kind = context->getAccessibleRole();
    if (kind == role::PUSH_BUTTON) {
        walk.buttons.push_back(OneLine(ToUtf8(context->getAccessibleName())));
        walk.actions.push_back(Reference<XAccessibleAction>(context, uno::UNO_QUERY));
        return;
    }
    std::string text;
    Reference<XAccessibleText> accessibleText(context, uno::UNO_QUERY);
    if (accessibleText.is())
        text = ToUtf8(accessibleText->getText());
    if (text.empty() && (kind == role::LABEL || kind == role::STATIC))
        text = ToUtf8(context->getAccessibleName());
    text = OneLine(text);
    if (!text.empty() && std::find(walk.texts.begin(), walk.texts.end(), text) == walk.texts.end())
        walk.texts.push_back(text);
    const sal_Int64 count = context->getAccessibleChildCount();
    for (sal_Int64 i = 0; i < count && i < 200; ++i) {
        Reference<XAccessible> child = context->getAccessibleChild(static_cast<sal_Int32>(i));
        if (child.is())
            Collect(child->getAccessibleContext(), walk, depth + 1);
    }
}

// Considers only top windows whose role is alert, dialog or file chooser, and picks the first
// whose one-line name equals the one-line title. The text joins every collected text except the
// title itself, with single spaces.
OfficeDialog Answer(const Reference<uno::XComponentContext>& context, const std::string& title)
{
    OfficeDialog result;
    result.title = title;
    Reference<awt::XExtendedToolkit> toolkit(
        context->getServiceManager()->createInstanceWithContext("com.sun.star.awt.Toolkit", context),
        uno::UNO_QUERY_THROW);
    Reference<XAccessibleContext> match, onlyDialog;
    int dialogs = 0;
    for (sal_Int32 i = 0, n = toolkit->getTopWindowCount(); i < n; ++i) {
        Reference<XAccessible> accessible(toolkit->getTopWindow(i), uno::UNO_QUERY);
        if (!accessible.is())
            continue;
        Reference<XAccessibleContext> window = accessible->getAccessibleContext();
        if (!window.is())
            continue;
        const sal_Int16 kind = window->getAccessibleRole();
        if (kind != role::ALERT && kind != role::DIALOG && kind != role::FILE_CHOOSER)
            continue;
        ++dialogs;
        onlyDialog = window;
        if (!match.is() && OneLine(ToUtf8(window->getAccessibleName())) == OneLine(title))
            match = window;
    }
    // With no title match, the dialog is used only when it is the sole one: two unmatched dialogs
    // give found false.
    if (!match.is() && dialogs == 1)
        match = onlyDialog;
    if (!match.is())
        return result;
    result.found = true;
    Walk walk;
    Collect(match, walk, 0);
    for (const auto& text : walk.texts) {
        if (text == OneLine(title))
            continue;
        if (!result.text.empty())
            result.text += ' ';
        result.text += text;
    }
    result.buttons = walk.buttons;
    // Pressing happens only with exactly one button that offers an action, which makes the dialog
    // a notice; with two buttons (a question) nothing is pressed and acknowledged stays false.
    if (walk.actions.size() == 1 && walk.actions[0].is() && walk.actions[0]->getAccessibleActionCount() > 0)
        result.acknowledged = walk.actions[0]->doAccessibleAction(0);
    return result;
}

} // namespace

OfficeDialog AnswerOfficeDialog(const Reference<uno::XComponentContext>& context, const std::string& title,
                                int timeoutMs)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        OfficeDialog result;
    };
    // Shared state is held by a shared_ptr so the detached thread can still write its result
    // safely after the caller has given up and returned.
    auto shared = std::make_shared<Shared>();
    shared->result.title = title;
    if (!context.is())
        return shared->result;
    // On a thread of its own: an office that hangs must not hold up the caller.
    std::thread([shared, context, title] {
        OfficeDialog result;
        try {
            result = Answer(context, title);
        } catch (const uno::Exception& e) {
            platform::SinkTrace("\tThe office's dialog could not be read: %s", ToUtf8(e.Message));
            result.title = title;
        }
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->result = std::move(result);
        shared->done = true;
        shared->cv.notify_all();
    }).detach();
    // After a timeout, the returned copy still holds the default result with only the title set; a
    // late answer from the thread is written but never read.
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return shared->done; });
    return shared->result;
}

} // namespace office::detail
