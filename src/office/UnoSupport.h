#pragma once
// UNO side of the office adapter: only the sources of this folder include it.
#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/Sequence.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <rtl/ref.hxx>
#include <rtl/ustring.hxx>

#include <initializer_list>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "office/Office.h"

namespace office::detail {

namespace css = ::com::sun::star;
using css::uno::Reference;

template <typename T>
css::uno::Sequence<T> Seq(std::initializer_list<T> items)
{
    return css::uno::Sequence<T>(items.begin(), static_cast<sal_Int32>(items.size()));
}

std::string ToUtf8(const rtl::OUString& text);
rtl::OUString FromUtf8(std::string_view text);
// file:// URL of a local path ("" when it cannot be converted).
rtl::OUString PathToUrl(const std::string& path);
std::string UrlToPath(const rtl::OUString& url);

// The connection to the running private instance. Taking it starts the
// instance when none runs. generation identifies the instance it belongs to.
struct Connection {
    Reference<css::uno::XComponentContext> context;
    Reference<css::frame::XDesktop2> desktop;
    uint64_t generation = 0;
};
// Throws COfficeError when the instance cannot be started.
Connection Connect();
// Display of the instance; empty while none runs.
std::string InstanceDisplay();

// Runs call with a deadline of timeoutMs. When the deadline passes the instance
// is killed (the call then returns with an error) and COfficeError("... timed
// out") is thrown. UNO exceptions become COfficeError with their message; an
// instance found dead is forgotten so that the next Connect starts a new one.
void Guarded(const char* what, int timeoutMs, const std::function<void()>& call);

// As Guarded, and meanwhile the office's dialogs on its display are dealt with:
// a notice (one button) is acknowledged and what it said appended to notices;
// any other dialog ends the call at once ("the presentation program asked:
// ..."), the instance being ended as after a time-out.
void GuardedWithDialogs(const char* what, int timeoutMs, const std::function<void()>& call,
                        std::vector<std::string>& notices);

// The office's dialogs are dealt with in the same way (notices are logged) for
// as long as the returned token lives: while a slide show runs, for example.
std::shared_ptr<void> WatchDialogs();

template <typename T>
T GuardedValue(const char* what, int timeoutMs, const std::function<T()>& call)
{
    T value{};
    Guarded(what, timeoutMs, [&] { value = call(); });
    return value;
}

// Kills the instance of the given generation (no-op when another runs now).
void KillInstance(uint64_t generation, const char* reason);

} // namespace office::detail
