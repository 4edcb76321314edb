// Answers the office's questions during a load (see LoadInteraction.h).
#include "office/LoadInteraction.h"

#include <com/sun/star/document/BrokenPackageRequest.hpp>
#include <com/sun/star/task/ErrorCodeRequest.hpp>
#include <com/sun/star/task/PasswordRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionApprove.hpp>
#include <com/sun/star/task/XInteractionDisapprove.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>

#include <algorithm>

#include "platform/LogSink.h"
#include "platform/StrFormat.h"

namespace office::detail {

using namespace css;

namespace {

// The office marks the error codes of warnings with the top bit.
constexpr sal_uInt32 kWarningBit = 0x80000000u;

// Selects the first continuation that implements Kind, which answers the request, and reports
// whether one was found.
template <typename Kind>
bool Choose(const uno::Sequence<Reference<task::XInteractionContinuation>>& continuations)
{
    for (const auto& c : continuations) {
        if (Reference<Kind>(c, uno::UNO_QUERY).is()) {
            c->select();
            return true;
        }
    }
    return false;
}

// No: the office goes on without doing it where it can, else the load ends.
void Decline(const uno::Sequence<Reference<task::XInteractionContinuation>>& continuations)
{
    // Disapprove is preferred; when neither is offered, nothing is selected.
    if (!Choose<task::XInteractionDisapprove>(continuations))
        Choose<task::XInteractionAbort>(continuations);
}

} // namespace

void CLoadInteractionHandler::handle(const Reference<task::XInteractionRequest>& request)
{
    if (!request.is())
        return;
    const uno::Any what = request->getRequest();
    const auto continuations = request->getContinuations();

    task::ErrorCodeRequest error;
    if (what >>= error) {
        const sal_uInt32 code = static_cast<sal_uInt32>(error.ErrCode);
        std::string message = ToUtf8(error.Message);
        // A warning's text is the office's message, or a generic one with the code when it gives
        // none; it is logged, kept once per distinct text, and approved so the load can go on.
        if (code & kWarningBit) {
            std::string text = message.empty()
                                   ? StrFormat("the file has a problem the presentation program could work around "
                                               "(warning 0x%08x)",
                                               code)
                                   : message;
            platform::SinkTrace("\tWarning while loading: %s", text);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (std::find(m_warnings.begin(), m_warnings.end(), text) == m_warnings.end())
                    m_warnings.push_back(text);
            }
            // A warning that cannot be approved is declined like any other question.
            if (!Choose<task::XInteractionApprove>(continuations))
                Decline(continuations);
            return;
        }
        // Errors get abort first, falling back to disapprove when no abort is offered.
        platform::SinkTrace("\tError while loading: 0x%08x %s", code, message);
        if (!Choose<task::XInteractionAbort>(continuations))
            Decline(continuations);
        return;
    }

    task::PasswordRequest password;
    if (what >>= password) {
        platform::SinkTrace("\tThe presentation asks for a password; not opened");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set under the lock so AskedForPassword can read it from another thread.
            m_password = true;
        }
        if (!Choose<task::XInteractionAbort>(continuations))
            Decline(continuations);
        return;
    }

    document::BrokenPackageRequest broken;
    // The repair offer is declined, like the questions below.
    if (what >>= broken) {
        platform::SinkTrace("\tThe office offers to repair the file; declined");
        Decline(continuations);
        return;
    }

    // Macros, link updates, filter options and whatever else: declined.
    platform::SinkTrace("\tThe office asked a question (%s); declined", ToUtf8(what.getValueTypeName()));
    Decline(continuations);
}

std::vector<std::string> CLoadInteractionHandler::Warnings()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A copy taken under the lock, so the caller can read it while handle may still add warnings.
    return m_warnings;
}

bool CLoadInteractionHandler::AskedForPassword()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_password;
}

} // namespace office::detail
