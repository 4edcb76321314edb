#pragma once
// The DVD step's questions in the desktop window. The step asks on the
// conversion run's thread; each question is posted to the window's thread,
// shown there as the application's message box (or the list box for the drive)
// and its answer handed back, while the run thread waits. The run thread stops
// waiting with the cancelling answer when the run is cancelled, when the
// questions are closed or when the window is gone; the window's thread never
// waits for the run thread here.
#include <QPointer>
#include <QWidget>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dvd/DvdQuestions.h"
#include "platform/Thread.h"

namespace ui {

class CQtWindowTarget;
class CVelmoraMsgBox;

class CQtDvdQuestions : public CDvdQuestions {
public:
    // owner: the window the boxes belong to (they run on its thread).
    // isCancelled: whether the run has been cancelled (read on the run thread
    // while it waits); none: never.
    CQtDvdQuestions(QWidget* owner, std::function<bool()> isCancelled = {});
    // Closes the questions (on the owner's thread). The run thread must not be
    // inside a question any more once this returns (wait for the run first, or
    // cancel it).
    ~CQtDvdQuestions() override;
    CQtDvdQuestions(const CQtDvdQuestions&) = delete;
    CQtDvdQuestions& operator=(const CQtDvdQuestions&) = delete;

    bool RetryLowSpace(const std::string& text) override;
    bool AskYesNo(const std::string& title, const std::string& text) override;
    int ChooseDrive(const std::string& title, const std::string& text,
                    const std::vector<std::string>& drives) override;
    bool InsertBlankDisc(const std::string& title, const std::string& text) override;
    bool ConfirmErase(const std::string& title) override;
    void ShowMessage(const std::string& text) override;

    // On the owner's thread: an open box closes with its cancelling button and
    // every question from now on gets the cancelling answer at once.
    void Close();

    // The box being shown, if any (owner's thread).
    CVelmoraMsgBox* GetOpenBox() const { return m_open.data(); }

private:
    // A question: makes its box, and turns the box's result into the answer.
    struct Question {
        std::function<std::unique_ptr<CVelmoraMsgBox>(QWidget* owner)> make;
        std::function<int(CVelmoraMsgBox& box, int result)> answer;
        int closeResult;    // the button that ends the box when the question is given up
        int cancelAnswer;   // the answer when the question is given up
    };

    // Shows the question on the owner's thread and waits for its answer.
    int Ask(Question question);
    int Show(const Question& question);
    void OnMessage(const platform::Message& msg);

    QWidget* m_owner;
    std::function<bool()> m_isCancelled;

    std::mutex m_lock;
    std::condition_variable m_answered;
    std::unique_ptr<Question> m_pending;  // posted, not yet taken by the owner's thread
    uint64_t m_serial = 0;                // of the question the run thread waits for
    bool m_waiting = false;
    int m_answer = 0;
    bool m_closed = false;

    // Owner's thread only.
    QPointer<CVelmoraMsgBox> m_open;
    uint64_t m_openSerial = 0;
    int m_openCloseResult = 0;

    std::unique_ptr<CQtWindowTarget> m_target;
};

} // namespace ui
