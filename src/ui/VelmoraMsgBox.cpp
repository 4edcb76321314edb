// Layout, button sets and remembered answers of the application's message box.
#include "ui/VelmoraMsgBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/VORegistry.h"
#include "diagnostics/Log.h"
#include "platform/StrFormat.h"
#include "platform/Utf.h"

namespace ui {

namespace {

constexpr uint32_t kNotStored = 0xDEF0;  // ReadDword's "do not create" default

// Button captions by result; the "&" marks the mnemonic letter after it. IDTRYAGAIN shares the
// Retry caption, and a result not listed here gets an empty caption.
QString Caption(int result)
{
    switch (result) {
    case IDOK: return "&OK";
    case IDCANCEL: return "&Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
    case IDHELP: return "&Help";
    case IDTRYAGAIN: return "&Retry";
    case IDCONTINUE: return "&Continue";
    case IDYESTOALL: return "Yes to &all";
    case IDNOTOALL: return "No to a&ll";
    case IDSKIP: return "&Skip";
    case IDSKIPALL: return "Skip &all";
    case IDIGNOREALL: return "Ignore &all";
    default: return {};
    }
}

QIcon IconFor(uint32_t flags)
{
    // Only the icon bits count. Each case prefers the desktop theme's icon and falls back to the
    // style's standard one. Any other value, including no icon bits at all, gives a null icon, and
    // Build then leaves out the icon label.
    switch (flags & MB_ICONMASK) {
    case MB_ICONERROR: return QIcon::fromTheme("dialog-error", qApp->style()->standardIcon(QStyle::SP_MessageBoxCritical));
    case MB_ICONQUESTION: return QIcon::fromTheme("dialog-question", qApp->style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    case MB_ICONEXCLAMATION: return QIcon::fromTheme("dialog-warning", qApp->style()->standardIcon(QStyle::SP_MessageBoxWarning));
    case MB_ICONINFORMATION: return QIcon::fromTheme("dialog-information", qApp->style()->standardIcon(QStyle::SP_MessageBoxInformation));
    default: return {};
    }
}

} // namespace

CVelmoraMsgBox::CVelmoraMsgBox(QWidget* owner, std::string text, std::string caption, uint32_t flags,
                               int32_t identifier)
    : CResourcelessDlg(owner), m_text(std::move(text)), m_caption(std::move(caption)), m_flags(flags),
      m_identifier(identifier)
{
    setObjectName("velmoraMsgBox");
}

void CVelmoraMsgBox::AddButton(int result, std::string caption)
{
    // Extra buttons stay apart from m_buttons until AddSetButtons appends them after the set's own
    // buttons. Buttons added after Build has run are therefore never shown.
    m_extra.emplace_back(result, std::move(caption));
}

std::string CVelmoraMsgBox::GetStoreName(int32_t identifier, const std::string& text)
{
    // A nonzero identifier names the box directly, so boxes that share an identifier also share
    // one remembered answer.
    if (identifier != 0)
        return StrFormat("%d", identifier);
    // Checksum: each UTF-16 unit times its position, summed with unsigned wraparound and printed
    // as signed. For "ab" this is 0*97 + 1*98 = 98, giving "98". The first character is multiplied
    // by 0 and so does not count.
    const std::u16string wide = platform::Utf8ToUtf16(text);
    uint32_t sum = 0;
    for (size_t i = 0; i < wide.size(); ++i)
        sum += static_cast<uint32_t>(i) * static_cast<uint32_t>(wide[i]);
    return StrFormat("%d", static_cast<int32_t>(sum));
}

void CVelmoraMsgBox::AddOneButton(int result, const QString& caption)
{
    m_buttons.emplace_back(result, caption);
}

void CVelmoraMsgBox::AddSetButtons()
{
    const uint32_t set = m_flags & MB_TYPEMASK;
    // The yes-to-all and no-to-all flags apply only to the two Yes/No sets; with any other set
    // they are ignored.
    const bool yesAll = (m_flags & MB_YESTOALL) && (set == MB_YESNOCANCEL || set == MB_YESNO);
    const bool noAll = (m_flags & MB_NOTOALL) && (set == MB_YESNOCANCEL || set == MB_YESNO);
    auto add = [this](int r) { AddOneButton(r, Caption(r)); };
    // The order here also decides the default. For example, MB_YESNOCANCEL | MB_YESTOALL gives
    // Yes, Yes to all, No, Cancel, so a default index of 1 picks Yes to all.
    switch (set) {
    case MB_OK: add(IDOK); break;
    case MB_OKCANCEL: add(IDOK); add(IDCANCEL); break;
    case MB_ABORTRETRYIGNORE: add(IDABORT); add(IDRETRY); add(IDIGNORE); break;
    case MB_YESNOCANCEL:
    case MB_YESNO:
        add(IDYES);
        if (yesAll)
            add(IDYESTOALL);
        add(IDNO);
        if (noAll)
            add(IDNOTOALL);
        if (set == MB_YESNOCANCEL)
            add(IDCANCEL);
        break;
    case MB_RETRYCANCEL: add(IDRETRY); add(IDCANCEL); break;
    case MB_CANCELTRYCONTINUE: add(IDCANCEL); add(IDTRYAGAIN); add(IDCONTINUE); break;
    case MB_CONTINUEABORT: add(IDCONTINUE); add(IDABORT); break;
    case MB_SKIPSKIPALLCANCEL: add(IDSKIP); add(IDSKIPALL); add(IDCANCEL); break;
    case MB_IGNOREIGNOREALLCANCEL: add(IDIGNORE); add(IDIGNOREALL); add(IDCANCEL); break;
    default: break;  // 15 and unknown sets: only the extra buttons
    }
    // Extra buttons follow the set's buttons, and Help always comes last.
    for (const auto& [result, caption] : m_extra)
        AddOneButton(result, QString::fromStdString(caption));
    if (m_flags & MB_HELP)
        AddOneButton(IDHELP, Caption(IDHELP));
    // Escape and the close box work only when some button returns IDCANCEL, whether it comes from
    // the set or from AddButton.
    for (const auto& b : m_buttons)
        if (b.first == IDCANCEL)
            m_cancelButton = IDCANCEL;
}

void CVelmoraMsgBox::Build()
{
    // Build runs at most once, so a repeated DoModal does not add a second layout or duplicate
    // buttons.
    if (m_built)
        return;
    m_built = true;
    AddSetButtons();

    setWindowTitle(QString::fromStdString(m_caption.empty() ? QApplication::applicationName().toStdString()
                                                            : m_caption));
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    const QIcon icon = IconFor(m_flags);
    if (!icon.isNull()) {
        auto* iconLabel = new QLabel(this);
        iconLabel->setObjectName("icon");
        iconLabel->setPixmap(icon.pixmap(32, 32));
        iconLabel->setAlignment(Qt::AlignTop);
        top->addWidget(iconLabel);
    }
    auto* textLabel = new QLabel(QString::fromStdString(m_text), this);
    textLabel->setObjectName("text");
    textLabel->setWordWrap(true);
    textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textLabel->setMinimumWidth(260);
    top->addWidget(textLabel, 1);
    outer->addLayout(top);
    AddBodyControls(outer);

    if (m_flags & (MB_DONOTSHOWAGAIN | MB_DONOTASKAGAIN)) {
        // The question text wins when both flags are set. The check box carries kCheckBoxId, so it
        // can be named like the buttons.
        m_check = new QCheckBox((m_flags & MB_DONOTASKAGAIN) ? "Don't ask this &question again."
                                                             : "Don't display this &message again.",
                                this);
        SetControlId(m_check, kCheckBoxId);
        outer->addWidget(m_check);
    }

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // An id set by SetDefaultButton wins. Otherwise bits 8 to 11 of the flags pick an index: 0x200
    // gives index 2, the third button. An index past the end falls back to the first button.
    int defaultId = m_defaultButton;
    if (!defaultId && !m_buttons.empty()) {
        const size_t index = (m_flags & MB_DEFMASK) >> 8;
        defaultId = m_buttons[index < m_buttons.size() ? index : 0].first;
    }
    for (const auto& [result, caption] : m_buttons) {
        auto* button = new QPushButton(caption, this);
        SetControlId(button, result);
        button->setObjectName(QStringLiteral("button%1").arg(result));
        if (result == defaultId) {
            button->setDefault(true);
            button->setFocus();
        }
        const int r = result;
        // Help emits helpRequested and leaves the box open, so its result is never returned or
        // stored. Every other button ends the box with its result.
        if (r == IDHELP)
            connect(button, &QPushButton::clicked, this, &CVelmoraMsgBox::helpRequested);
        else
            connect(button, &QPushButton::clicked, this, [this, r] { Finish(r); });
        row->addWidget(button);
    }
    row->addStretch(1);
    outer->addLayout(row);
    // The dialog takes the layout's own size and cannot be resized.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // Without a cancel result the close box is hidden, which matches reject doing nothing in that
    // case.
    if (!m_cancelButton)
        setWindowFlag(Qt::WindowCloseButtonHint, false);
    if (m_flags & MB_TOPMOST)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

int CVelmoraMsgBox::DoModal()
{
    // The stored answer is checked before Build. A suppressed box is therefore never built or
    // shown, and it returns the remembered result at once. Any value other than kNotStored counts
    // as a remembered answer.
    const bool checkable = (m_flags & (MB_DONOTSHOWAGAIN | MB_DONOTASKAGAIN)) != 0;
    if (checkable) {
        CVORegistry key = CVORegistry::App("MessageBoxes");
        const uint32_t stored = key.ReadDword(GetStoreName(m_identifier, m_text), kNotStored);
        if (stored != kNotStored)
            return static_cast<int>(stored);
    }
    Build();
    // The box beeps only when it has an icon, unless MB_NOSOUND is set.
    if (!(m_flags & MB_NOSOUND) && (m_flags & MB_ICONMASK))
        QApplication::beep();
    if (m_flags & MB_SETFOREGROUND) {
        raise();
        activateWindow();
    }
    return exec();
}

void CVelmoraMsgBox::Finish(int result)
{
    // Only a checked box stores the answer. It is written under GetStoreName's name and flushed
    // before the dialog ends, so the next DoModal of the same box returns it.
    if (m_check && m_check->isChecked()) {
        CVORegistry key = CVORegistry::App("MessageBoxes");
        key.WriteDword(GetStoreName(m_identifier, m_text), static_cast<uint32_t>(result));
        key.Flush();
    }
    done(result);
}

void CVelmoraMsgBox::reject()
{
    // Escape and the close box act as the cancel button; without one they do
    // nothing.
    if (m_cancelButton)
        Finish(m_cancelButton);
}

int VelmoraMessageBox(QWidget* owner, const std::string& text, uint32_t flags, const std::string& caption)
{
    CVelmoraMsgBox box(owner, text, caption, flags);
    return box.DoModal();
}

bool AskQuestionRemembered(QWidget* owner, const std::string& text)
{
    // Identifier -1 makes the store name "-1" whatever the text is, so one remembered answer
    // serves every question asked here. A stored Yes returns true with nothing shown.
    CVelmoraMsgBox box(owner, text, {}, MB_YESNO | MB_ICONQUESTION | MB_DONOTASKAGAIN, -1);
    return box.DoModal() == IDYES;
}

} // namespace ui
