#pragma once
// The balloon-tip window: a rounded box with a title and a text whose pointer
// touches an anchor point on the screen. It closes on request and, with a
// timeout of 0 or more milliseconds, by itself.
#include <QString>
#include <QTimer>
#include <QWidget>

namespace ui {

class CBalloonTip : public QWidget {
    Q_OBJECT
public:
    // anchor in global (screen) coordinates; timeoutMs < 0: no timeout.
    CBalloonTip(QWidget* owner, const QString& title, const QString& text, QPoint anchor, int timeoutMs);

    QString Title() const { return m_title; }
    QString Text() const { return m_text; }
    QPoint Anchor() const { return m_anchor; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_title;
    QString m_text;
    QPoint m_anchor;
    QRect m_box;        // the rounded box in widget coordinates
    bool m_pointDown = false;  // the pointer hangs below the box (anchor under it)
    QTimer m_timer;
};

} // namespace ui
