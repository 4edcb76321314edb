#pragma once
// The DVD step's questions on the command line: the options answer them (burn
// or not, which drive, erase or not); what the options leave open is asked on
// the terminal, or answered with the cancelling choice when there is none.
#include <functional>
#include <string>
#include <vector>

#include "dvd/DvdQuestions.h"

struct DvdBurnChoice {
    bool burn = false;       // --burn given
    std::string device;      // --burn=DEVICE: a drive (/dev/sr0) or an image file; empty: any
    bool erase = false;      // --erase: erase a written disc (or overwrite an image file) without asking
};

class CCliDvdQuestions : public CDvdQuestions {
public:
    // interactive: questions may be asked on the terminal. pause(true) before
    // the terminal is used, pause(false) after (the progress bar stops meanwhile).
    CCliDvdQuestions(DvdBurnChoice choice, bool interactive, std::function<void(bool)> pause);

    bool RetryLowSpace(const std::string& text) override;
    bool AskYesNo(const std::string& title, const std::string& text) override;
    int ChooseDrive(const std::string& title, const std::string& text,
                    const std::vector<std::string>& drives) override;
    bool InsertBlankDisc(const std::string& title, const std::string& text) override;
    bool ConfirmErase(const std::string& title) override;
    void ShowMessage(const std::string& text) override;

    // Whether the "Burning" question came (it comes only after an image was authored).
    bool WasAskedToBurn() const { return m_askedToBurn; }

    // The drive entry (as the burner lists it: "A: /dev/sr0 (...)") that names
    // device; -1 when none does.
    static int FindDrive(const std::vector<std::string>& drives, const std::string& device);

private:
    // Prints the prompt and reads one answer line; empty when nobody can answer.
    std::string Ask(const std::string& prompt);

    DvdBurnChoice m_choice;
    bool m_interactive;
    std::function<void(bool)> m_pause;
    bool m_askedToBurn = false;
};
