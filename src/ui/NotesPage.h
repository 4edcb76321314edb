#pragma once
// The Accessibility page of the presentation options sheet: the speaker notes
// read aloud (with the voice for notes in a language that has none), shown as
// subtitles, and the slides as chapters. As on the other pages, each control
// writes its own setting when the user changes it.
#include <vector>

#include "speech/Voices.h"
#include "ui/PptOptionsPages.h"

class QCheckBox;
class QComboBox;

namespace ui {

// Its dialog id (help context 0x20000 plus it).
constexpr int IDD_NOTES_PAGE = 169;

class CNotesPage : public COptionsPage {
    Q_OBJECT
public:
    // voices: the synthesiser's voices for the list (empty: only the default).
    CNotesPage(CConversionSettings& settings, std::vector<speech::Voice> voices, QWidget* parent);
    void ShowValues() override;

private:
    void RefreshState();

    QCheckBox* m_speak = nullptr;
    QComboBox* m_voice = nullptr;
    QCheckBox* m_subtitles = nullptr;
    QCheckBox* m_chapters = nullptr;
};

} // namespace ui
