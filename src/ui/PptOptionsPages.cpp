// The Timing, Audio, Slide and Conversion pages of the presentation options.
#include "ui/PptOptionsPages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "ui/PptOptionsLogic.h"
#include "ui/VelmoraDlg.h"
#include "ui/VelmoraMsgBox.h"

namespace ui {

namespace {

template <typename T>
T* WithId(T* control, int id)
{
    CVelmoraDlg::SetControlId(control, id);
    return control;
}

QLabel* SectionLabel(const QString& text, int id, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    if (id)
        CVelmoraDlg::SetControlId(label, id);
    return label;
}

} // namespace

COptionsPage::COptionsPage(CConversionSettings& settings, int templateId, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_templateId(templateId)
{
}

QPushButton* COptionsPage::MakeLink(const QString& text, int id, QWidget* parent)
{
    auto* link = WithId(new QPushButton(text, parent), id);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet("QPushButton { color: #1a5fb4; text-decoration: underline; border: none; text-align: left; }"
                        "QPushButton:disabled { color: gray; }");
    return link;
}

void COptionsPage::Bind(QAbstractButton* button, int32_t CConversionSettings::*field)
{
    connect(button, &QAbstractButton::toggled, this, [this, button, field] {
        if (!m_showing)
            m_settings.*field = button->isChecked() ? 1 : 0;
    });
}

QLabel* COptionsPage::MakeNote(const QString& text, QWidget* parent)
{
    auto* note = new QLabel(text, parent);
    note->setWordWrap(true);
    return note;
}

// --- Timing ---

CTimingPage::CTimingPage(CConversionSettings& settings, QWidget* parent)
    : COptionsPage(settings, IDD_TIMING_PAGE, parent)
{
    m_override = WithId(new QCheckBox("Override presentation timing", this), 1046);
    auto* label = new QLabel("Default transition time:", this);
    m_time = WithId(new QLineEdit(this), 1001);
    m_time->setMaximumWidth(80);
    m_spin = WithId(new QWidget(this), 1022);
    auto* spinLayout = new QVBoxLayout(m_spin);
    spinLayout->setContentsMargins(0, 0, 0, 0);
    spinLayout->setSpacing(0);
    auto* up = new QToolButton(m_spin);
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(m_spin);
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
        b->setFixedSize(18, 12);
        b->setAutoRepeat(true);
        spinLayout->addWidget(b);
    }
    connect(up, &QToolButton::clicked, this, [this] { Spin(1); });
    connect(down, &QToolButton::clicked, this, [this] { Spin(-1); });
    auto* unit = new QLabel("second(s)", this);
    auto* note1 = WithId(MakeNote("Note:\nAll slides that do not have a transition time set in the presentation use the "
                                  "Default transition time.",
                                  this),
                         1064);
    auto* note2 = WithId(MakeNote("If you select Override presentation timing, all timings set in the presentation "
                                  "are lost. The Default transition time is used for all slides.",
                                  this),
                         1066);
    m_link = MakeLink({}, 1015, this);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(m_time);
    row->addWidget(m_spin);
    row->addWidget(unit);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(note1);
    layout->addWidget(m_override);
    layout->addWidget(note2);
    layout->addStretch(1);
    layout->addWidget(m_link);
    m_others = {m_override, label, m_time, m_spin, unit, note1, note2};
    Bind(m_override, &CConversionSettings::OverrideTimings);

    connect(m_link, &QPushButton::clicked, this, [this] {
        if (!CollectValues())
            return;
        m_settings.TimingMode = m_settings.TimingMode == 1 ? 0 : 1;
        ShowValues();
    });
}

void CTimingPage::Spin(int step)
{
    double seconds = 0;
    if (!ParseTransitionTime(m_time->text().toStdString(), seconds))
        seconds = m_settings.TransitionTime;
    const double next = std::clamp(std::round(seconds) + step, kMinTransitionTime, kMaxTransitionTime);
    m_time->setText(QString::fromStdString(TransitionTimeText(next)));
}

void CTimingPage::ShowValues()
{
    Showing showing(*this);
    m_override->setChecked(m_settings.OverrideTimings != 0);
    m_shownTime = QString::fromStdString(TransitionTimeText(m_settings.TransitionTime));
    m_time->setText(m_shownTime);
    RefreshState();
}

bool CTimingPage::CollectValues()
{
    // Text as it was shown is no change of the user's.
    if (m_time->text() == m_shownTime)
        return true;
    double seconds = 0;
    if (!ParseTransitionTime(m_time->text().toStdString(), seconds)) {
        VelmoraMessageBox(this, TransitionTimeRangeMessage(), MB_OK | MB_ICONEXCLAMATION);
        m_time->setFocus();
        m_time->selectAll();
        return false;
    }
    m_settings.TransitionTime = seconds;
    m_shownTime = m_time->text();
    return true;
}

void CTimingPage::RefreshState()
{
    const bool manual = m_settings.TimingMode == 1;
    m_link->setText(manual ? "Switch to automatic mode to enable these settings" : "Switch to manual timing mode");
    for (QWidget* w : m_others)
        w->setEnabled(!manual);
}

// --- Audio ---

CAudioPage::CAudioPage(CConversionSettings& settings, QWidget* parent) : COptionsPage(settings, IDD_AUDIO_PAGE, parent)
{
    m_ignore = WithId(new QCheckBox("Ignore audio in the presentation", this), 1023);
    auto* note = MakeNote("Note:\nIf you select this option, the audio tracks in the presentation are ignored. This "
                          "option takes effect on the current presentation.",
                          this);
    auto* link = MakeLink("Add background music to converted video", 1015, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_ignore);
    layout->addWidget(note);
    layout->addStretch(1);
    layout->addWidget(link);
    connect(link, &QPushButton::clicked, this, &CAudioPage::musicRequested);
    Bind(m_ignore, &CConversionSettings::IgnorePptAudio);
}

void CAudioPage::ShowValues()
{
    Showing showing(*this);
    m_ignore->setChecked(m_settings.IgnorePptAudio != 0);
}

// --- Slide ---

CSlidePage::CSlidePage(CConversionSettings& settings, QWidget* parent) : COptionsPage(settings, IDD_SLIDE_PAGE, parent)
{
    m_keepAspect = WithId(new QCheckBox("Keep the aspect ratio of slides", this), 1024);
    m_disableAnimation = WithId(new QCheckBox("Ignore animations and sounds", this), 1028);
    auto* note = MakeNote("Note:\nIf you select this option, it does not take as long to convert, but there will not "
                          "be any animations or transition effects in the video.",
                          this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_keepAspect);
    layout->addWidget(m_disableAnimation);
    layout->addWidget(note);
    layout->addStretch(1);
    Bind(m_keepAspect, &CConversionSettings::KeepAspectRatio);
    Bind(m_disableAnimation, &CConversionSettings::DisableAnimation);
}

void CSlidePage::ShowValues()
{
    Showing showing(*this);
    m_keepAspect->setChecked(m_settings.KeepAspectRatio != 0);
    m_disableAnimation->setChecked(m_settings.DisableAnimation != 0);
}

// --- Conversion ---

CConversionPage::CConversionPage(CConversionSettings& settings, QWidget* parent)
    : COptionsPage(settings, IDD_CONVERSION_PAGE, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SectionLabel("Mode", 1058, this));
    m_automatic = WithId(new QRadioButton("Automatic", this), 1054);
    m_manual = WithId(new QRadioButton("Manual", this), 1055);
    m_narration = WithId(new QCheckBox("Record Narration", this), 1046);
    auto* modes = new QButtonGroup(this);
    modes->addButton(m_automatic);
    modes->addButton(m_manual);
    layout->addWidget(m_automatic);
    layout->addWidget(m_manual);
    layout->addWidget(m_narration);
    layout->addWidget(SectionLabel("Video of the slide show", 0, this));
    m_record = WithId(new QRadioButton("Re&cord it as it plays (in real time)", this), IDC_RECORD_SHOW);
    m_render = WithId(new QRadioButton("Ren&der it: exact frames, faster where the slides stand still", this),
                      IDC_RENDER_SHOW);
    auto* shows = new QButtonGroup(this);
    shows->addButton(m_record);
    shows->addButton(m_render);
    layout->addWidget(m_record);
    layout->addWidget(m_render);
    auto* showNote = MakeNote("For automatic timing; a show you present in manual mode is recorded. A rendered "
                              "video takes the presentation's own sounds from their files.",
                              this);
    layout->addWidget(showNote);
    layout->addWidget(SectionLabel("If output file already exists", 1062, this));
    m_rename = WithId(new QRadioButton("&Rename", this), 1048);
    m_overwrite = WithId(new QRadioButton("&Overwrite", this), 1049);
    auto* existing = new QButtonGroup(this);
    existing->addButton(m_rename);
    existing->addButton(m_overwrite);
    layout->addWidget(m_rename);
    layout->addWidget(m_overwrite);
    layout->addWidget(SectionLabel("Sound", 1063, this));
    m_mute = WithId(new QCheckBox("&Mute during conversion", this), 1025);
    layout->addWidget(m_mute);
    layout->addStretch(1);
    Bind(m_manual, &CConversionSettings::TimingMode);
    Bind(m_narration, &CConversionSettings::RecordNarration);
    Bind(m_overwrite, &CConversionSettings::OverwriteOutputFile);
    Bind(m_mute, &CConversionSettings::MuteWhileConversion);
    Bind(m_render, &CConversionSettings::RenderShow);
    connect(m_manual, &QRadioButton::toggled, this, [this] {
        if (!m_showing)
            RefreshModeControls();
    });
}

void CConversionPage::ShowValues()
{
    Showing showing(*this);
    (m_settings.TimingMode == 1 ? m_manual : m_automatic)->setChecked(true);
    m_narration->setChecked(m_settings.RecordNarration != 0);
    (m_settings.OverwriteOutputFile ? m_overwrite : m_rename)->setChecked(true);
    m_mute->setChecked(m_settings.MuteWhileConversion != 0);
    RefreshModeControls();
}

void CConversionPage::RefreshModeControls()
{
    const bool manual = m_settings.TimingMode == 1;
    m_narration->setEnabled(manual);
    // In manual timing the page shows what happens, recording, and keeps the
    // stored choice for automatic timing.
    Showing showing(*this);
    (m_settings.RenderShow && !manual ? m_render : m_record)->setChecked(true);
    const bool choosable = !manual && !m_settings.DisableAnimation;
    m_record->setEnabled(choosable);
    m_render->setEnabled(choosable);
}

} // namespace ui
