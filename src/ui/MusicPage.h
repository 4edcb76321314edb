#pragma once
// The Music page of the presentation options: the background-music list of the
// settings (add by file dialog or by dropping files, remove, clear, reorder),
// "Loop until end of presentation", and Play/Stop of the selected file through
// the music preview player.
#include <QTimer>

#include <memory>
#include <string>

#include "ui/MusicPreviewPlayer.h"
#include "ui/PptOptionsPages.h"

class QTreeWidget;

namespace ui {

class CMusicPage : public COptionsPage {
    Q_OBJECT
public:
    CMusicPage(CConversionSettings& settings, SoundOutput output, QWidget* parent);
    ~CMusicPage() override;

    void ShowValues() override;

    // Adds a file as Add does after its dialog: refused with a message naming
    // it when it is an audio CD track or has no sound the media reader can
    // read. True when added.
    bool AddMusicFile(const std::string& path);
    void OnAdd();
    void OnRemove();
    void OnClear();
    void OnMove(int delta);
    void OnPlayStop();
    // Stops a preview in progress (the page is closed).
    void StopPlaying();

    QTreeWidget* GetList() const { return m_list; }
    QPushButton* GetPlayButton() const { return m_play; }
    bool IsPlaying() const { return m_player.IsPlaying(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Rebuild(int selected);
    int SelectedRow() const;
    void OnTimer();

    CMusicPreviewPlayer m_player;
    QTimer m_timer;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_play = nullptr;
    QCheckBox* m_loop = nullptr;
};

} // namespace ui
