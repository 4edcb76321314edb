// The DVD step's questions as message boxes on the window's thread.
#include "ui/QtDvdQuestions.h"

#include <QDialog>
#include <QThread>

#include <chrono>

#include "diagnostics/Log.h"
#include "ui/ListMsgBox.h"
#include "ui/QtWindowTarget.h"
#include "ui/VelmoraMsgBox.h"

namespace ui {

namespace {

enum : uint32_t {
    WM_DVD_QUESTION = 0x0400 + 0x60,   // wParam: the question's serial
    WM_DVD_GIVE_UP = 0x0400 + 0x61,    // wParam: the serial of the question given up
};

// How often a waiting run thread looks whether the run was cancelled.
constexpr auto kCancelPoll = std::chrono::milliseconds(100);

std::function<std::unique_ptr<CVelmoraMsgBox>(QWidget*)> Box(std::string text, std::string caption, uint32_t flags)
{
    return [text = std::move(text), caption = std::move(caption), flags](QWidget* owner) {
        return std::make_unique<CVelmoraMsgBox>(owner, text, caption, flags);
    };
}

int Is(int wanted, int result)
{
    return result == wanted ? 1 : 0;
}

} // namespace

CQtDvdQuestions::CQtDvdQuestions(QWidget* owner, std::function<bool()> isCancelled)
    : m_owner(owner), m_isCancelled(std::move(isCancelled)),
      m_target(std::make_unique<CQtWindowTarget>(owner, [this](const platform::Message& m) { OnMessage(m); }))
{
}

CQtDvdQuestions::~CQtDvdQuestions()
{
    Close();
    // No post reaches this object any more once the handle is dead.
    m_target.reset();
}

void CQtDvdQuestions::Close()
{
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
        m_pending.reset();
    }
    m_answered.notify_all();
    if (m_open)
        static_cast<QDialog*>(m_open.data())->done(m_openCloseResult);
}

int CQtDvdQuestions::Ask(Question question)
{
    if (QThread::currentThread() == m_owner->thread())
        return Show(question);  // asked on the window's own thread: nothing to wait for

    const int cancelAnswer = question.cancelAnswer;
    uint64_t serial = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_closed)
            return cancelAnswer;
        serial = ++m_serial;
        m_pending = std::make_unique<Question>(std::move(question));
        m_waiting = true;
    }
    if (!platform::PostMessage(m_target->Handle(), WM_DVD_QUESTION, serial, 0)) {
        std::lock_guard lock(m_lock);
        m_pending.reset();
        m_waiting = false;
        LogTrace("The DVD question could not be shown: the window is gone");
        return cancelAnswer;
    }

    std::unique_lock lock(m_lock);
    while (m_waiting && !m_closed) {
        if (m_isCancelled && m_isCancelled())
            break;
        m_answered.wait_for(lock, kCancelPoll);
    }
    if (!m_waiting)
        return m_answer;
    // Given up (cancelled or closed): a box still open ends with its cancelling
    // button, a question not yet shown is never shown.
    m_waiting = false;
    m_pending.reset();
    lock.unlock();
    platform::PostMessage(m_target->Handle(), WM_DVD_GIVE_UP, serial, 0);
    return cancelAnswer;
}

int CQtDvdQuestions::Show(const Question& question)
{
    std::unique_ptr<CVelmoraMsgBox> box = question.make(m_owner);
    const QPointer<CVelmoraMsgBox> previous = m_open;
    const int previousClose = m_openCloseResult;
    m_open = box.get();
    m_openCloseResult = question.closeResult;
    const int result = box->DoModal();
    m_open = previous;
    m_openCloseResult = previousClose;
    return question.answer(*box, result);
}

void CQtDvdQuestions::OnMessage(const platform::Message& msg)
{
    if (msg.message == WM_DVD_GIVE_UP) {
        if (m_open && m_openSerial == msg.wParam)
            static_cast<QDialog*>(m_open.data())->done(m_openCloseResult);
        return;
    }
    if (msg.message != WM_DVD_QUESTION)
        return;
    std::unique_ptr<Question> question;
    {
        std::lock_guard lock(m_lock);
        if (m_closed || !m_waiting || m_serial != msg.wParam || !m_pending)
            return;
        question = std::move(m_pending);
    }
    const uint64_t previousSerial = m_openSerial;
    m_openSerial = msg.wParam;
    const int answer = Show(*question);
    m_openSerial = previousSerial;
    {
        std::lock_guard lock(m_lock);
        if (m_waiting && m_serial == msg.wParam) {
            m_answer = answer;
            m_waiting = false;
        }
    }
    m_answered.notify_all();
}

bool CQtDvdQuestions::RetryLowSpace(const std::string& text)
{
    return Ask({Box(text, {}, MB_RETRYCANCEL | MB_ICONEXCLAMATION),
                [](CVelmoraMsgBox&, int result) { return Is(IDRETRY, result); }, IDCANCEL, 0}) != 0;
}

bool CQtDvdQuestions::AskYesNo(const std::string& title, const std::string& text)
{
    return Ask({Box(text, title, MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND),
                [](CVelmoraMsgBox&, int result) { return Is(IDYES, result); }, IDNO, 0}) != 0;
}

int CQtDvdQuestions::ChooseDrive(const std::string& title, const std::string& text,
                                 const std::vector<std::string>& drives)
{
    auto make = [title, text, drives](QWidget* owner) -> std::unique_ptr<CVelmoraMsgBox> {
        auto box = std::make_unique<CListMsgBox>(owner, text, title, MB_OKCANCEL);
        for (size_t i = 0; i < drives.size(); ++i)
            box->AddItem(drives[i], static_cast<uint32_t>(i));
        return box;
    };
    return Ask({make,
                [](CVelmoraMsgBox& box, int result) {
                    return result == IDOK ? static_cast<CListMsgBox&>(box).GetChosenIndex() : -1;
                },
                IDCANCEL, -1});
}

bool CQtDvdQuestions::InsertBlankDisc(const std::string& title, const std::string& text)
{
    return Ask({Box(text, title, MB_OKCANCEL | MB_SETFOREGROUND),
                [](CVelmoraMsgBox&, int result) { return Is(IDOK, result); }, IDCANCEL, 0}) != 0;
}

bool CQtDvdQuestions::ConfirmErase(const std::string& title)
{
    // Erasing destroys what the disc holds: No is the default button.
    return Ask({Box("The disc in the drive holds data. Do you want to erase it?", title,
                    MB_YESNO | MB_ICONEXCLAMATION | 0x100),
                [](CVelmoraMsgBox&, int result) { return Is(IDYES, result); }, IDNO, 0}) != 0;
}

void CQtDvdQuestions::ShowMessage(const std::string& text)
{
    Ask({Box(text, {}, MB_OK), [](CVelmoraMsgBox&, int) { return 0; }, IDOK, 0});
}

} // namespace ui
