// Command-line answers to the DVD step's questions.
#include "cli/DvdQuestionsCli.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

CCliDvdQuestions::CCliDvdQuestions(DvdBurnChoice choice, bool interactive, std::function<void(bool)> pause)
    : m_choice(std::move(choice)), m_interactive(interactive), m_pause(std::move(pause))
{
}

std::string CCliDvdQuestions::Ask(const std::string& prompt)
{
    if (!m_interactive)
        return {};
    if (m_pause)
        m_pause(true);
    std::fprintf(stderr, "%s ", prompt.c_str());
    std::fflush(stderr);
    std::string line;
    if (!std::getline(std::cin, line))
        line.clear();
    if (m_pause)
        m_pause(false);
    return line;
}

void CCliDvdQuestions::ShowMessage(const std::string& text)
{
    if (m_pause)
        m_pause(true);
    std::fprintf(stderr, "korvane: %s\n", text.c_str());
    if (m_pause)
        m_pause(false);
}

bool CCliDvdQuestions::RetryLowSpace(const std::string& text)
{
    ShowMessage(text);
    const std::string answer = Ask("Free some space and type r to retry, or press Enter to cancel:");
    return answer == "r" || answer == "R";
}

bool CCliDvdQuestions::AskYesNo(const std::string&, const std::string&)
{
    // The only yes/no question is whether to burn: --burn answers it.
    m_askedToBurn = true;
    return m_choice.burn;
}

int CCliDvdQuestions::FindDrive(const std::vector<std::string>& drives, const std::string& device)
{
    for (size_t i = 0; i < drives.size(); ++i) {
        // "A: NAME" or "A: NAME (vendor product)"
        const std::string& entry = drives[i];
        if (entry.size() < 4)
            continue;
        std::string name = entry.substr(3);
        const size_t paren = name.find(" (");
        if (paren != std::string::npos)
            name.resize(paren);
        if (name == device || name == "stdio:" + device)
            return static_cast<int>(i);
    }
    return -1;
}

int CCliDvdQuestions::ChooseDrive(const std::string&, const std::string& text, const std::vector<std::string>& drives)
{
    if (!m_choice.device.empty()) {
        const int found = FindDrive(drives, m_choice.device);
        if (found < 0)
            ShowMessage(m_choice.device + " is not among the drives that can burn DVDs");
        return found;
    }
    if (!m_interactive) {
        ShowMessage("there are several DVD burners; choose one with --burn=DEVICE");
        return -1;
    }
    std::string prompt = text + "\n";
    for (size_t i = 0; i < drives.size(); ++i)
        prompt += "  " + std::to_string(i + 1) + ") " + drives[i] + "\n";
    prompt += "Number of the drive (Enter to cancel):";
    const std::string answer = Ask(prompt);
    char* end = nullptr;
    const long n = std::strtol(answer.c_str(), &end, 10);
    if (answer.empty() || *end != '\0' || n < 1 || n > static_cast<long>(drives.size()))
        return -1;
    return static_cast<int>(n - 1);
}

bool CCliDvdQuestions::InsertBlankDisc(const std::string&, const std::string& text)
{
    if (!m_interactive) {
        ShowMessage("no blank DVD in the drive");
        return false;
    }
    const std::string answer = Ask(text + " (Enter = OK, c = Cancel)");
    return !(answer == "c" || answer == "C");
}

bool CCliDvdQuestions::ConfirmErase(const std::string& title)
{
    if (m_choice.erase)
        return true;
    const std::string answer = Ask(title + ": the disc holds data. Erase it? [y/N]");
    if (!m_interactive)
        ShowMessage("the disc (or image file) holds data; give --erase to erase it");
    return answer == "y" || answer == "Y" || answer == "yes";
}
