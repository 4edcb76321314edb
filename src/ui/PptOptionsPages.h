#pragma once
// The pages of the presentation options sheet that only bind controls to the
// settings: Timing, Audio, Slide and Conversion (the Music page is in
// MusicPage.h). Every page works on the sheet's one settings object:
// ShowValues puts it into the controls, and a control the user changes writes
// its own field at once, so a page whose controls show older values never
// writes them back over a change made on another page. Only the typed
// transition time waits for CollectValues, which checks it.
#include <QWidget>

#include "VelmoraLib/include/ConversionSettings.h"

class QAbstractButton;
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
    // Takes what the user typed and has not been taken yet; false (after
    // telling the user) when it cannot be taken.
    virtual bool CollectValues() { return true; }
    // The page is brought to the front.
    virtual void OnSetActive() { ShowValues(); }
    int TemplateId() const { return m_templateId; }

protected:
    // A link-style button.
    static QPushButton* MakeLink(const QString& text, int id, QWidget* parent);
    static QLabel* MakeNote(const QString& text, QWidget* parent);
    // The button's checked state goes into field whenever it changes, except
    // while ShowValues fills the controls. For a pair of radio buttons, bind
    // the one that means 1.
    void Bind(QAbstractButton* button, int32_t CConversionSettings::*field);

    // Set while ShowValues (or a part of it) fills the controls.
    struct Showing {
        explicit Showing(COptionsPage& page) : m_page(page), m_was(page.m_showing) { m_page.m_showing = true; }
        ~Showing() { m_page.m_showing = m_was; }
        COptionsPage& m_page;
        bool m_was;
    };

    CConversionSettings& m_settings;
    int m_templateId;
    bool m_showing = false;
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
    QString m_shownTime;  // the transition time's text as last shown or taken
    QWidget* m_spin = nullptr;
    QPushButton* m_link = nullptr;
    QList<QWidget*> m_others;  // enabled in automatic mode only
};

class CAudioPage : public COptionsPage {
    Q_OBJECT
public:
    CAudioPage(CConversionSettings& settings, QWidget* parent);
    void ShowValues() override;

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

private:
    QCheckBox* m_keepAspect = nullptr;
    QCheckBox* m_disableAnimation = nullptr;
};

// Control ids of the Conversion page's choice of how the show becomes video.
enum ConversionPageId : int {
    IDC_RECORD_SHOW = 1110,
    IDC_RENDER_SHOW = 1111,
};

class CConversionPage : public COptionsPage {
    Q_OBJECT
public:
    CConversionPage(CConversionSettings& settings, QWidget* parent);
    void ShowValues() override;

private:
    // Narration is for manual timing; recording or rendering the show is
    // a choice for automatic timing only (a show a person presents is
    // recorded, a video of still pictures has no show).
    void RefreshModeControls();

    QRadioButton* m_automatic = nullptr;
    QRadioButton* m_manual = nullptr;
    QCheckBox* m_narration = nullptr;
    QRadioButton* m_record = nullptr;
    QRadioButton* m_render = nullptr;
    QRadioButton* m_rename = nullptr;
    QRadioButton* m_overwrite = nullptr;
    QCheckBox* m_mute = nullptr;
};

} // namespace ui
