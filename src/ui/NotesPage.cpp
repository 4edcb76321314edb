// The Accessibility page of the presentation options (see NotesPage.h).
#include "ui/NotesPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/VelmoraDlg.h"

namespace ui {

CNotesPage::CNotesPage(CConversionSettings& settings, std::vector<speech::Voice> voices, QWidget* parent)
    : COptionsPage(settings, IDD_NOTES_PAGE, parent)
{
    m_speak = new QCheckBox("Read the speaker notes aloud", this);
    CVelmoraDlg::SetControlId(m_speak, 1101);
    m_voice = new QComboBox(this);
    CVelmoraDlg::SetControlId(m_voice, 1102);
    m_voice->addItem("English (default)", QString());
    for (const speech::Voice& voice : voices)
        m_voice->addItem(QString::fromStdString(voice.name + " (" + voice.Key() + ")"),
                         QString::fromStdString(voice.Key()));
    m_subtitles = new QCheckBox("Subtitles from the notes", this);
    CVelmoraDlg::SetControlId(m_subtitles, 1103);
    m_chapters = new QCheckBox("Chapters", this);
    CVelmoraDlg::SetControlId(m_chapters, 1104);

    auto* voiceRow = new QHBoxLayout;
    voiceRow->addSpacing(20);
    voiceRow->addWidget(new QLabel("Voice for notes in a language without one:", this));
    voiceRow->addWidget(m_voice, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_speak);
    layout->addLayout(voiceRow);
    layout->addWidget(m_subtitles);
    layout->addWidget(m_chapters);
    layout->addWidget(MakeNote("Note:\nThe voice follows the language of the notes. In automatic timing a slide "
                               "stays until its notes are read. Subtitles and chapters go into MP4, MOV and WebM "
                               "videos and into files beside the video.",
                               this));
    layout->addStretch(1);
    // Each control writes its own setting as the user changes it.
    Bind(m_speak, &CConversionSettings::SpeakNotes);
    Bind(m_subtitles, &CConversionSettings::NotesSubtitles);
    Bind(m_chapters, &CConversionSettings::NotesChapters);
    connect(m_speak, &QCheckBox::toggled, this, [this] { RefreshState(); });
    connect(m_voice, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_showing)
            m_settings.NotesVoice = m_voice->currentData().toString().toStdString();
    });
}

void CNotesPage::RefreshState()
{
    m_voice->setEnabled(m_speak->isChecked());
}

void CNotesPage::ShowValues()
{
    Showing showing(*this);
    m_speak->setChecked(m_settings.SpeakNotes != 0);
    int index = m_voice->findData(QString::fromStdString(m_settings.NotesVoice));
    if (index < 0) {
        // A voice stored but no longer installed stays as it is.
        m_voice->addItem(QString::fromStdString(m_settings.NotesVoice), QString::fromStdString(m_settings.NotesVoice));
        index = m_voice->count() - 1;
    }
    m_voice->setCurrentIndex(index);
    m_subtitles->setChecked(m_settings.NotesSubtitles != 0);
    m_chapters->setChecked(m_settings.NotesChapters != 0);
    RefreshState();
}

} // namespace ui
