#pragma once
// Our answers to what the office asks while it opens a presentation. Nobody is
// at the private display to answer, so every question is answered here, at
// once: a warning about the file is acknowledged and the load goes on (its text
// is kept for the log and the user); whatever would change or fetch something
// (repair, macros, link updates) is declined; a password request ends the load,
// the file counting as encrypted.
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <cppuhelper/implbase1.hxx>

#include <mutex>
#include <string>
#include <vector>

#include "office/UnoSupport.h"

namespace office::detail {

class CLoadInteractionHandler : public cppu::WeakImplHelper1<css::task::XInteractionHandler> {
public:
    void SAL_CALL handle(const Reference<css::task::XInteractionRequest>& request) override;

    // Texts of the warnings acknowledged, each once, in the order they came.
    std::vector<std::string> Warnings();
    bool AskedForPassword();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_warnings;
    bool m_password = false;
};

} // namespace office::detail
