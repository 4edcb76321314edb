#pragma once
// The band above a settings page: two gradient halves with a shadow, the page
// icon at the left and the page's title centred on one line.
#include <QIcon>
#include <QWidget>

namespace ui {

class CPageHeader : public QWidget {
    Q_OBJECT
public:
    explicit CPageHeader(QWidget* parent = nullptr);
    void SetTitle(const QString& title);
    QString GetTitle() const { return m_title; }
    void SetIcon(const QIcon& icon) { m_icon = icon; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QIcon m_icon;
};

} // namespace ui
