#pragma once
// The splash window shown while the main window opens (when no file was named
// on the command line); the main window closes it 500 ms after it is ready.
#include <QWidget>

namespace app {

class CSplashWnd : public QWidget {
    Q_OBJECT
public:
    CSplashWnd();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace app
