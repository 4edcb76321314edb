#pragma once
// Error messages of the lower layers shown as the application's message boxes:
// on the user-interface thread at once; from another thread the text is logged
// and the box is queued to the user-interface thread (no engine thread ever
// waits for the user).
#include <string>

#include "diagnostics/ErrorReport.h"

class QWidget;

namespace ui {

class CQtErrorPresenter : public ErrorPresenter {
public:
    explicit CQtErrorPresenter(QWidget* owner = nullptr) : m_owner(owner) {}
    void SetOwner(QWidget* owner) { m_owner = owner; }

    int ShowMessage(const std::string& text, MessageKind kind) override;
    // An OK box with the error icon (the presentation program's messages).
    void ShowOk(const std::string& text);

private:
    QWidget* m_owner;
};

} // namespace ui
