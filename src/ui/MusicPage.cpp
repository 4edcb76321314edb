// The Music page: the background-music list and its preview.
#include "ui/MusicPage.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "diagnostics/Log.h"
#include "ui/PptOptionsLogic.h"
#include "ui/VelmoraDlg.h"
#include "ui/VelmoraMsgBox.h"

namespace ui {

CMusicPage::CMusicPage(CConversionSettings& settings, SoundOutput output, QWidget* parent)
    : COptionsPage(settings, IDD_MUSIC_PAGE, parent), m_player(std::move(output))
{
    m_list = new QTreeWidget(this);
    CVelmoraDlg::SetControlId(m_list, 1044);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({"No", "Audio file"});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setColumnWidth(0, 30);
    m_list->setColumnWidth(1, 350);
    m_list->setAcceptDrops(true);
    m_list->viewport()->setAcceptDrops(true);
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);

    auto button = [this](const char* text, int id) {
        auto* b = new QPushButton(text, this);
        CVelmoraDlg::SetControlId(b, id);
        return b;
    };
    QPushButton* add = button("Add", 1009);
    QPushButton* remove = button("Remove", 1011);
    QPushButton* clear = button("Clear", 1006);
    QPushButton* up = button("Up", 1007);
    QPushButton* down = button("Down", 1008);
    m_play = button("Play", 1015);
    m_loop = new QCheckBox("Loop until end of presentation", this);
    CVelmoraDlg::SetControlId(m_loop, 1046);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {add, remove, clear, up, down, m_play})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_list, 0, 0);
    grid->addLayout(buttons, 0, 1);
    grid->addWidget(m_loop, 1, 0, 1, 2);

    connect(add, &QPushButton::clicked, this, &CMusicPage::OnAdd);
    connect(remove, &QPushButton::clicked, this, &CMusicPage::OnRemove);
    connect(clear, &QPushButton::clicked, this, &CMusicPage::OnClear);
    connect(up, &QPushButton::clicked, this, [this] { OnMove(-1); });
    connect(down, &QPushButton::clicked, this, [this] { OnMove(1); });
    connect(m_play, &QPushButton::clicked, this, &CMusicPage::OnPlayStop);
    Bind(m_loop, &CConversionSettings::LoopAudio);
    m_timer.setInterval(200);
    connect(&m_timer, &QTimer::timeout, this, &CMusicPage::OnTimer);
}

CMusicPage::~CMusicPage() { StopPlaying(); }

void CMusicPage::ShowValues()
{
    Showing showing(*this);
    Rebuild(SelectedRow());
    m_loop->setChecked(m_settings.LoopAudio != 0);
}

void CMusicPage::Rebuild(int selected)
{
    m_list->clear();
    for (size_t i = 0; i < m_settings.MusicFiles.size(); ++i) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, QString::number(i + 1));
        item->setText(1, QString::fromStdString(m_settings.MusicFiles[i]));
    }
    if (selected >= 0 && selected < m_list->topLevelItemCount())
        m_list->setCurrentItem(m_list->topLevelItem(selected));
}

int CMusicPage::SelectedRow() const
{
    QTreeWidgetItem* item = m_list->currentItem();
    return item && item->isSelected() ? m_list->indexOfTopLevelItem(item) : -1;
}

bool CMusicPage::AddMusicFile(const std::string& path)
{
    if (IsCdaFile(path)) {
        VelmoraMessageBox(this, "CDA files are not supported.", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (!CMusicPreviewPlayer::HasPlayableSound(path)) {
        LogTrace("Music file refused, no sound that can be read: '%s'", path);
        VelmoraMessageBox(this, "The file '" + path + "' has no sound that Korvane can read. It is not added.",
                          MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    m_settings.MusicFiles.push_back(path);
    Rebuild(static_cast<int>(m_settings.MusicFiles.size()) - 1);
    return true;
}

void CMusicPage::OnAdd()
{
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix("mp3");
    dialog.setOption(QFileDialog::ReadOnly, true);
    dialog.setNameFilters({"All Media Files (*.mp3 *.mp2 *.wav *.mpg *.avi *.mpeg *.3gp *.mov *.wmv *.wma)",
                           "All Files (*)"});
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        AddMusicFile(dialog.selectedFiles().first().toStdString());
}

void CMusicPage::OnRemove()
{
    const int row = SelectedRow();
    if (!RemoveMusicFile(m_settings, row))
        return;
    Rebuild(-1);
}

void CMusicPage::OnClear()
{
    m_settings.MusicFiles.clear();
    Rebuild(-1);
}

void CMusicPage::OnMove(int delta)
{
    const int row = SelectedRow();
    const int moved = MoveMusicFile(m_settings, row, delta);
    if (moved >= 0)
        Rebuild(moved);
}

void CMusicPage::OnPlayStop()
{
    if (m_play->text() == "Stop") {
        StopPlaying();
        return;
    }
    const int row = SelectedRow();
    if (row < 0)
        return;
    const std::string& path = m_settings.MusicFiles[static_cast<size_t>(row)];
    if (!m_player.OpenPreview(path) || !m_player.PlayPreview()) {
        VelmoraMessageBox(this, "The file '" + path + "' cannot be played: " + m_player.GetLastError() + ".",
                          MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    m_play->setText("Stop");
    m_timer.start();
}

void CMusicPage::StopPlaying()
{
    m_timer.stop();
    m_player.StopPreview();
    if (m_play)
        m_play->setText("Play");
}

void CMusicPage::OnTimer()
{
    if (m_player.IsPlaying())
        return;
    StopPlaying();
}

bool CMusicPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        OnRemove();
        return true;
    }
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDropEvent*>(event);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile())
                    AddMusicFile(url.toLocalFile().toStdString());
            drop->acceptProposedAction();
            return true;
        }
    }
    return COptionsPage::eventFilter(watched, event);
}

} // namespace ui
