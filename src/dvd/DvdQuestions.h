#pragma once
// The questions the DVD step asks the user. The desktop window answers them with
// message boxes, the command line with its options (or on the terminal). Every
// method runs on the conversion run's thread and blocks until answered.
#include <string>
#include <vector>

class CDvdQuestions {
public:
    virtual ~CDvdQuestions() = default;

    // Not enough free space: Retry (true) or Cancel (false). Exclamation icon.
    virtual bool RetryLowSpace(const std::string& text) = 0;
    // Yes/No question (the "Burning" question). Question icon.
    virtual bool AskYesNo(const std::string& title, const std::string& text) = 0;
    // Several drives: the index of the chosen one, or -1 for Cancel.
    virtual int ChooseDrive(const std::string& title, const std::string& text,
                            const std::vector<std::string>& drives) = 0;
    // No usable disc (the tray has been opened): OK (true) once a blank disc is in, or Cancel.
    virtual bool InsertBlankDisc(const std::string& title, const std::string& text) = 0;
    // The disc holds data: erase it (true) or not.
    virtual bool ConfirmErase(const std::string& title) = 0;
    // A message with an OK button.
    virtual void ShowMessage(const std::string& text) = 0;
};

// Answers every question with its cancelling choice and shows nothing: used
// where nobody can be asked.
class CDvdNoQuestions : public CDvdQuestions {
public:
    bool RetryLowSpace(const std::string&) override { return false; }
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    int ChooseDrive(const std::string&, const std::string&, const std::vector<std::string>&) override { return -1; }
    bool InsertBlankDisc(const std::string&, const std::string&) override { return false; }
    bool ConfirmErase(const std::string&) override { return false; }
    void ShowMessage(const std::string&) override {}
};
