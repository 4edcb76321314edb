#pragma once
// The pages of the presentation options sheet that only bind controls to the
// settings: Timing, Audio, Slide and Conversion (the Music page is in
// MusicPage.h). Every page reads and writes the sheet's one settings object:
// ShowValues puts it into the controls, CollectValues takes it back.
#include <QWidget>

#include "VelmoraLib/include/ConversionSettings.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QLabel;

namespace ui {

// Dialog ids: the help context of a page is 0x20000 plus its id.
enum OptionsPageId : int {
    IDD_TIMING_PAGE = 147,
    IDD_AUDIO_PAGE = 153,
    IDD_SLIDE_PAGE = 154,
    IDD_CONVERSION_PAGE = 155,
    IDD_MUSIC_PAGE = 168,
};

class COptionsPage : public QWidget {
    Q_OBJECT
public:
    COptionsPage(CConversionSettings& settings, int templateId, QWidget* parent);
    virtual void ShowValues() = 0;
    // False (after telling the user) when a control holds what cannot be taken.
    virtual bool CollectValues() { return true; }
    // The page is brought to the front.
    virtual void OnSetActive() { ShowValues(); }
    int TemplateId() const { return m_templateId; }

protected:
    // A link-style button.
    static QPushButton* MakeLink(const QString& text, int id, QWidget* parent);
    static QLabel* MakeNote(const QString& text, QWidget* parent);

    CConversionSettings& m_settings;
    int m_templateId;
};

class CTimingPage : public COptionsPage {
    Q_OBJECT
public:
    CTimingPage(CConversionSettings& settings, QWidget* parent);
    void ShowValues() override;
    bool CollectValues() override;
    QPushButton* GetLink() const { return m_link; }

private:
    void RefreshState();
    void Spin(int step);

    QCheckBox* m_override = nullptr;
    QLineEdit* m_time = nullptr;
    QWidget* m_spin = nullptr;
    QPushButton* m_link = nullptr;
    QList<QWidget*> m_others;  // enabled in automatic mode only
};

class CAudioPage : public COptionsPage {
    Q_OBJECT
public:
    CAudioPage(CConversionSettings& settings, QWidget* parent);
    void ShowValues() override;
    bool CollectValues() override;

signals:
    // "Add background music to converted video": show the music page.
    void musicRequested();

private:
    QCheckBox* m_ignore = nullptr;
};

class CSlidePage : public COptionsPage {
    Q_OBJECT
public:
    CSlidePage(CConversionSettings& settings, QWidget* parent);
    void ShowValues() override;
    bool CollectValues() override;

private:
    QCheckBox* m_keepAspect = nullptr;
    QCheckBox* m_disableAnimation = nullptr;
};

class CConversionPage : public COptionsPage {
    Q_OBJECT
public:
    CConversionPage(CConversionSettings& settings, QWidget* parent);
    void ShowValues() override;
    bool CollectValues() override;

private:
    void RefreshNarration();

    QRadioButton* m_automatic = nullptr;
    QRadioButton* m_manual = nullptr;
    QCheckBox* m_narration = nullptr;
    QRadioButton* m_rename = nullptr;
    QRadioButton* m_overwrite = nullptr;
    QCheckBox* m_mute = nullptr;
};

} // namespace ui
