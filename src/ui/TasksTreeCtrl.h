#pragma once
// The task list of the conversion window: one branch per presentation with its
// steps, items showing a state icon (pending, running, done, failed); the
// running icon turns while its step runs.
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <ctime>
#include <vector>

class CPPTInfoArray;

namespace ui {

enum TaskState { kTaskPending = 0, kTaskRunning = 1, kTaskDone = 2, kTaskFailed = 3 };

class CTasksTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CTasksTreeCtrl(QWidget* parent = nullptr);

    // Loads the four state strips and cuts them into 16 x 16 frames. The
    // animation runs only when all four exist.
    bool BuildStateImages();
    // A branch per presentation with the steps its settings need, then the DVD
    // items for format 21 (with burning when burn is set).
    void Fill(const CPPTInfoArray& list, int formatId, bool burn);

    void BeginTask(int taskId);
    // failed: 0 done, 1 failed.
    void EndTask(int failed);

    int GetCurrentTask() const { return m_current; }
    // The item whose data is taskId (depth first), or null.
    QTreeWidgetItem* FindTask(int taskId) const;
    static int GetState(const QTreeWidgetItem* item);
    static int GetTaskId(const QTreeWidgetItem* item);

private:
    void SetState(QTreeWidgetItem* item, int state);
    void OnAnimate();
    void ResetFrames();
    QIcon IconFor(int state) const;

    std::array<std::vector<QPixmap>, 4> m_frames;
    std::array<size_t, 4> m_frame{};
    bool m_animated = false;
    int m_current = 0;
    std::time_t m_started = 0;
    QTimer m_animation;  // timer 1, 150 ms
};

} // namespace ui
