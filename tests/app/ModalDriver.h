#pragma once
// Drives modal windows from inside their own loops: every 50 ms it looks at the
// active modal window and runs the first pending step whose condition holds,
// then the next one, in order. A tick callback runs on every poll (to sample
// what a window shows while it runs).
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace desktop_test {

class CModalDriver {
public:
    using Match = std::function<bool(QWidget* modal)>;
    using Act = std::function<void(QWidget* modal)>;

    CModalDriver();
    void Then(Match match, Act act) { m_steps.push_back({std::move(match), std::move(act)}); }
    void OnTick(std::function<void()> tick) { m_tick = std::move(tick); }
    bool AllDone() const { return m_next == m_steps.size(); }
    // After this long every modal window is ended (the test then fails on the
    // steps it did not reach instead of waiting for ever).
    void SetDeadline(int ms) { m_deadline.start(ms); }
    size_t StepsDone() const { return m_next; }

private:
    void Poll();

    struct Step {
        Match match;
        Act act;
    };
    std::vector<Step> m_steps;
    size_t m_next = 0;
    std::function<void()> m_tick;
    QTimer m_timer;
    QTimer m_deadline;
    bool m_expired = false;
};

// The text of an application message box, empty for another window.
QString BoxText(QWidget* modal);
// A message box whose text contains text.
CModalDriver::Match IsBox(const QString& text);
// Clicks the button with that result with the mouse.
void ClickButton(QWidget* box, int result);

} // namespace desktop_test
