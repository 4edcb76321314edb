// The presentation options sheet.
#include "ui/PptOptionsSheet.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "diagnostics/Log.h"
#include "platform/MessageTarget.h"
#include "speech/Synthesizer.h"
#include "ui/MusicPage.h"
#include "ui/NotesPage.h"
#include "ui/PptOptionsLogic.h"
#include "ui/PptOptionsPages.h"

namespace ui {

uint32_t CPptOptionsSheet::ApplyToAllMessage()
{
    static const uint32_t message = platform::RegisterWindowMessage("WM_APPLY_TO_ALL");
    return message;
}

CPptOptionsSheet::CPptOptionsSheet(const std::string& presentationName, const CConversionSettings& settings,
                                   CVelmoraDlg* mainWindow, QWidget* parent, SoundOutput output)
    : CVelmoraDlg(parent), m_settings(settings), m_mainWindow(mainWindow)
{
    setWindowTitle(QString::fromStdString(OptionsSheetTitle(presentationName)));
    m_tabs = new QTabWidget(this);
    auto* timing = new CTimingPage(m_settings, m_tabs);
    m_music = new CMusicPage(m_settings, std::move(output), m_tabs);
    auto* audio = new CAudioPage(m_settings, m_tabs);
    auto* slide = new CSlidePage(m_settings, m_tabs);
    auto* conversion = new CConversionPage(m_settings, m_tabs);
    std::vector<speech::Voice> voices;
    try {
        voices = speech::ListVoices();
    } catch (const std::exception&) {
        // Without the synthesiser the list offers the default voice only.
    }
    auto* notes = new CNotesPage(m_settings, std::move(voices), m_tabs);
    m_pages = {timing, m_music, audio, slide, conversion, notes};
    m_tabs->addTab(timing, "Timing");
    m_tabs->addTab(m_music, "Music");
    m_tabs->addTab(audio, "Audio");
    m_tabs->addTab(slide, "Slides");
    m_tabs->addTab(conversion, "Conversion");
    m_tabs->addTab(notes, "Accessibility");
    connect(audio, &CAudioPage::musicRequested, this, [this] {
        for (size_t i = 0; i < m_pages.size(); ++i)
            if (m_pages[i] == m_music)
                m_tabs->setCurrentIndex(static_cast<int>(i));
    });

    m_reset = new QPushButton("Reset", this);
    SetControlId(m_reset, IDC_RESET);
    m_applyToAll = new QPushButton("Apply to all", this);
    SetControlId(m_applyToAll, IDC_APPLY_TO_ALL);
    m_ok = new QPushButton("OK", this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton("Cancel", this);
    m_help = new QPushButton("Help", this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    for (QPushButton* b : {m_ok, m_cancel, m_applyToAll, m_help})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &CPptOptionsSheet::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CPptOptionsSheet::reject);
    connect(m_applyToAll, &QPushButton::clicked, this, &CPptOptionsSheet::OnApplyToAll);
    connect(m_reset, &QPushButton::clicked, this, &CPptOptionsSheet::OnReset);
    connect(m_help, &QPushButton::clicked, this, [this] {
        emit helpRequested(0x20000u + static_cast<uint32_t>(m_pages[static_cast<size_t>(m_tabs->currentIndex())]
                                                                 ->TemplateId()));
    });

    ShowAll();
    const uint32_t last = ReadLastOptionsPage();
    m_current = last < m_pages.size() ? static_cast<int>(last) : 0;
    m_tabs->setCurrentIndex(m_current);
    m_pages[static_cast<size_t>(m_current)]->OnSetActive();
    connect(m_tabs, &QTabWidget::currentChanged, this, &CPptOptionsSheet::OnTabChanged);
    resize(620, 420);
}

CPptOptionsSheet::~CPptOptionsSheet() = default;

QPushButton* CPptOptionsSheet::GetButton(int id) const
{
    switch (id) {
    case IDC_APPLY_TO_ALL: return m_applyToAll;
    case IDC_RESET: return m_reset;
    case 1: return m_ok;
    case 2: return m_cancel;
    case 9: return m_help;
    default: return nullptr;
    }
}

void CPptOptionsSheet::OnTabChanged(int index)
{
    if (m_switching)
        return;
    // The page being left gives up its values; one that refuses stays in front.
    if (m_current >= 0 && !m_pages[static_cast<size_t>(m_current)]->CollectValues()) {
        m_switching = true;
        m_tabs->setCurrentIndex(m_current);
        m_switching = false;
        return;
    }
    m_current = index;
    if (index >= 0)
        m_pages[static_cast<size_t>(index)]->OnSetActive();
}

bool CPptOptionsSheet::CollectAll()
{
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (!m_pages[i]->CollectValues()) {
            m_switching = true;
            m_tabs->setCurrentIndex(static_cast<int>(i));
            m_current = static_cast<int>(i);
            m_switching = false;
            return false;
        }
    }
    return true;
}

void CPptOptionsSheet::ShowAll()
{
    for (COptionsPage* page : m_pages)
        page->ShowValues();
}

void CPptOptionsSheet::OnApplyToAll()
{
    if (!CollectAll())
        return;
    if (m_mainWindow)
        m_mainWindow->SendMessage(ApplyToAllMessage(), reinterpret_cast<uintptr_t>(&m_settings), 0);
}

void CPptOptionsSheet::OnReset()
{
    if (!CollectAll())
        return;
    ResetToDefaultOptions(m_settings);
    m_settings.SaveAsDefaults();
    ShowAll();
}

void CPptOptionsSheet::accept()
{
    if (!CollectAll())
        return;
    CVelmoraDlg::accept();
}

void CPptOptionsSheet::done(int result)
{
    m_music->StopPlaying();
    StoreLastOptionsPage(static_cast<uint32_t>(std::max(0, m_tabs->currentIndex())));
    CVelmoraDlg::done(result);
}

} // namespace ui
