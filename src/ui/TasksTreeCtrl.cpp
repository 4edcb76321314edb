// Filling the task list and following the run's step reports.
#include "ui/TasksTreeCtrl.h"

#include <QHeaderView>
#include <QPainter>
#include <QSvgRenderer>

#include "VelmoraLib/include/PPTInfo.h"
#include "progress/TaskHandler.h"
#include "formats/VideoFormat.h"
#include "platform/StrFormat.h"

namespace ui {

namespace {

constexpr int kTaskRole = Qt::UserRole;
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kFrame = 16;

const char* const kStrips[4] = {":/ui/state-pending.svg", ":/ui/state-running.svg", ":/ui/state-done.svg",
                                ":/ui/state-failed.svg"};

std::vector<QPixmap> CutStrip(const char* resource)
{
    std::vector<QPixmap> frames;
    QSvgRenderer renderer{QString(resource)};
    if (!renderer.isValid())
        return frames;
    const QSize size = renderer.defaultSize();
    const int count = std::max(1, size.width() / kFrame);
    QPixmap strip(count * kFrame, kFrame);
    strip.fill(Qt::transparent);
    {
        QPainter p(&strip);
        renderer.render(&p);
    }
    for (int i = 0; i < count; ++i)
        frames.push_back(strip.copy(i * kFrame, 0, kFrame, kFrame));
    return frames;
}

std::string Hms(long seconds)
{
    if (seconds < 0)
        seconds = 0;
    return StrFormat("%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                     static_cast<int>(seconds % 60));
}

} // namespace

CTasksTreeCtrl::CTasksTreeCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setIconSize(QSize(kFrame, kFrame));
    setSelectionMode(QAbstractItemView::SingleSelection);
    m_animation.setInterval(150);
    connect(&m_animation, &QTimer::timeout, this, &CTasksTreeCtrl::OnAnimate);
}

bool CTasksTreeCtrl::BuildStateImages()
{
    bool all = true;
    for (size_t i = 0; i < 4; ++i) {
        m_frames[i] = CutStrip(kStrips[i]);
        all = all && !m_frames[i].empty();
    }
    m_animated = all;
    ResetFrames();
    return all;
}

QIcon CTasksTreeCtrl::IconFor(int state) const
{
    const auto& frames = m_frames[static_cast<size_t>(state)];
    if (frames.empty())
        return {};
    return QIcon(frames[m_frame[static_cast<size_t>(state)] % frames.size()]);
}

void CTasksTreeCtrl::Fill(const CPPTInfoArray& list, int formatId, bool burn)
{
    clear();
    auto addChild = [this](QTreeWidgetItem* parent, int id) {
        auto* item = new QTreeWidgetItem(parent, QStringList(QString::fromStdString(GetTaskText(id))));
        item->setData(0, kTaskRole, id);
        SetState(item, kTaskPending);
    };
    QTreeWidgetItem* first = nullptr;
    for (size_t i = 0; i < list.GetCount(); ++i) {
        const CPPTInfo& p = list.GetAt(i);
        const CConversionSettings& s = p.Settings;
        const int index = static_cast<int>(i);
        auto* root = new QTreeWidgetItem(this, QStringList(QString::fromStdString(p.Name)));
        root->setData(0, kTaskRole, index);
        SetState(root, kTaskPending);
        if (!first)
            first = root;
        addChild(root, index | TASK_CAPTURE);
        const bool sound = (!s.IgnorePptAudio && !s.DisableAnimation) || !s.MusicFiles.empty() ||
                           (s.TimingMode == 1 && s.RecordNarration && !s.DisableAnimation);
        if (sound)
            addChild(root, index | TASK_ENCODE_SOUND);
        if (p.HasVideos && !s.DisableAnimation)
            addChild(root, index | TASK_EMBED_MULTIMEDIA);
        if (sound)
            addChild(root, index | TASK_MUX);
        root->setExpanded(true);
    }
    if (first)
        scrollToItem(first, QAbstractItemView::PositionAtTop);
    if (formatId == FORMAT_CREATE_DVD) {
        auto* dvd = new QTreeWidgetItem(this, QStringList(QString::fromStdString(GetTaskText(TASK_CREATE_DVD))));
        dvd->setData(0, kTaskRole, TASK_CREATE_DVD);
        SetState(dvd, kTaskPending);
        if (burn) {
            auto* b = new QTreeWidgetItem(this, QStringList(QString::fromStdString(GetTaskText(TASK_BURN_DVD))));
            b->setData(0, kTaskRole, TASK_BURN_DVD);
            SetState(b, kTaskPending);
        }
    }
}

QTreeWidgetItem* CTasksTreeCtrl::FindTask(int taskId) const
{
    std::vector<QTreeWidgetItem*> stack;
    for (int i = topLevelItemCount() - 1; i >= 0; --i)
        stack.push_back(topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        if (GetTaskId(item) == taskId)
            return item;
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.push_back(item->child(i));
    }
    return nullptr;
}

int CTasksTreeCtrl::GetState(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kStateRole).toInt() : -1;
}

int CTasksTreeCtrl::GetTaskId(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kTaskRole).toInt() : -1;
}

void CTasksTreeCtrl::SetState(QTreeWidgetItem* item, int state)
{
    item->setData(0, kStateRole, state);
    item->setIcon(0, IconFor(state));
}

void CTasksTreeCtrl::BeginTask(int taskId)
{
    if (m_current && FindTask(m_current))
        EndTask(0);
    QTreeWidgetItem* item = FindTask(taskId);
    if (!item)
        return;
    m_started = std::time(nullptr);
    SetState(item, kTaskRunning);
    if (item->parent())
        SetState(item->parent(), kTaskRunning);
    m_current = taskId;
    ResetFrames();
    if (m_animated)
        m_animation.start();
    const QRect r = visualItemRect(item);
    if (!viewport()->rect().contains(r))
        scrollToItem(item->parent() ? item->parent() : item, QAbstractItemView::PositionAtTop);
}

void CTasksTreeCtrl::EndTask(int failed)
{
    QTreeWidgetItem* item = m_current ? FindTask(m_current) : nullptr;
    if (!item) {
        m_current = 0;
        return;
    }
    const long seconds = static_cast<long>(std::time(nullptr) - m_started);
    item->setText(0, QString::fromStdString(StrFormat("%s... %s", item->text(0).toStdString(), Hms(seconds))));
    SetState(item, failed ? kTaskFailed : kTaskDone);
    if (QTreeWidgetItem* parent = item->parent()) {
        bool allDone = true, anyFailed = false;
        for (int i = 0; i < parent->childCount(); ++i) {
            const int s = GetState(parent->child(i));
            allDone = allDone && s == kTaskDone;
            anyFailed = anyFailed || s == kTaskFailed;
        }
        if (allDone)
            SetState(parent, kTaskDone);
        else if (anyFailed)
            SetState(parent, kTaskFailed);
    }
    m_current = 0;
    m_animation.stop();
    ResetFrames();
}

void CTasksTreeCtrl::ResetFrames()
{
    m_frame = {};
    // Put every item's icon back to its state's first frame.
    std::vector<QTreeWidgetItem*> stack;
    for (int i = 0; i < topLevelItemCount(); ++i)
        stack.push_back(topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        item->setIcon(0, IconFor(GetState(item)));
        for (int i = 0; i < item->childCount(); ++i)
            stack.push_back(item->child(i));
    }
}

void CTasksTreeCtrl::OnAnimate()
{
    for (size_t s = 0; s < 4; ++s)
        if (m_frames[s].size() > 1)
            m_frame[s] = (m_frame[s] + 1) % m_frames[s].size();
    std::vector<QTreeWidgetItem*> stack;
    for (int i = 0; i < topLevelItemCount(); ++i)
        stack.push_back(topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        if (GetState(item) == kTaskRunning)
            item->setIcon(0, IconFor(kTaskRunning));
        for (int i = 0; i < item->childCount(); ++i)
            stack.push_back(item->child(i));
    }
}

} // namespace ui
