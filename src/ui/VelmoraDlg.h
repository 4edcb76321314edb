#pragma once
// The base of every dialog window of the application: draws a background
// picture, shows balloon tips on request (the registered message
// "WM_SHOW_TOOLTIP" with the address of a tip record), closes an open balloon at
// the next click anywhere in the dialog, and opens the log when the dialog is
// closed with Shift held down. Controls carry the numeric ids of the window's
// design (SetControlId) so that tips, tests and commands can name them.
#include <QDialog>
#include <QPixmap>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/MessageTarget.h"
#include "platform/Thread.h"
#include "ui/BalloonTip.h"

namespace ui {

class CQtWindowTarget;

// wParam of "WM_SHOW_TOOLTIP".
struct TipRecord {
    std::string title;
    std::string text;
    int32_t controlId = 0;
    int32_t style = 3;
    int32_t timeout = -1;  // ms; -1 = never
};

class CVelmoraDlg : public QDialog {
    Q_OBJECT
public:
    explicit CVelmoraDlg(QWidget* parent = nullptr);
    ~CVelmoraDlg() override;

    // Takes the picture and redraws the dialog.
    void SetBackground(const QPixmap& picture);
    QSize GetPictureSize() const { return m_background.size(); }

    // The handle that engine threads and the task handler post to; messages run
    // OnMessage on the user-interface thread.
    platform::HWND GetSafeHwnd() const;

    // Handles a message at once (the user-interface thread's SendMessage).
    intptr_t SendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    static void SetControlId(QWidget* control, int id);
    static int GetControlId(const QWidget* control);
    QWidget* GetDlgItem(int id) const;

    // The number of the registered message "WM_SHOW_TOOLTIP".
    static uint32_t ShowTooltipMessage();
    // The balloon on display, or null.
    CBalloonTip* GetBalloon() const { return m_balloon.data(); }

protected:
    // Window messages: posted ones arrive here on the user-interface thread.
    // Returns true when handled; result receives the message's result.
    virtual bool OnMessage(const platform::Message& msg, intptr_t& result);

    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    intptr_t OnShowTooltip(const TipRecord& tip);
    void CloseBalloon();

    QPixmap m_background;
    QPointer<CBalloonTip> m_balloon;
    std::unique_ptr<CQtWindowTarget> m_target;
};

} // namespace ui
