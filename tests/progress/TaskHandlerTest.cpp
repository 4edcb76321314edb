#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/HResult.h"
#include "progress/TaskHandler.h"
#include "platform/MessageTarget.h"

namespace {

// A window that records what is posted to it.
class RecordingWindow {
public:
    RecordingWindow()
    {
        m_hwnd = platform::RegisterWindow([this](const platform::Message& m) {
            std::lock_guard lock(m_lock);
            m_messages.push_back(m);
        });
    }
    ~RecordingWindow() { Destroy(); }

    void Destroy() { platform::DestroyWindow(m_hwnd); }
    platform::HWND Handle() const { return m_hwnd; }
    std::vector<platform::Message> Messages() const
    {
        std::lock_guard lock(m_lock);
        return m_messages;
    }

private:
    platform::HWND m_hwnd = 0;
    mutable std::mutex m_lock;
    std::vector<platform::Message> m_messages;
};

TEST(BatchWndMsgSender, SubscribingTwiceKeepsOneEntryAndDeadHandlesAreRefused)
{
    CBatchWndMsgSender sender;
    RecordingWindow w;
    EXPECT_EQ(sender.Subscribe(w.Handle()), 1);
    EXPECT_EQ(sender.Subscribe(w.Handle()), 1);
    EXPECT_EQ(sender.GetWindowCount(), 1u);

    RecordingWindow gone;
    gone.Destroy();
    EXPECT_EQ(sender.Subscribe(gone.Handle()), 0);
    EXPECT_EQ(sender.Subscribe(0), 0);
    EXPECT_EQ(sender.GetWindowCount(), 1u);

    sender.PostToAll(WM_TASK_BEGIN, 5);
    ASSERT_EQ(w.Messages().size(), 1u) << "one entry, one message";
}

TEST(BatchWndMsgSender, DestroyedWindowIsDroppedAtTheNextPost)
{
    CBatchWndMsgSender sender;
    RecordingWindow first, second, third;
    for (auto* w : {&first, &second, &third})
        ASSERT_EQ(sender.Subscribe(w->Handle()), 1);

    second.Destroy();
    sender.PostToAll(WM_TASK_END, 0);

    EXPECT_EQ(sender.GetWindowCount(), 2u);
    EXPECT_TRUE(second.Messages().empty());
    ASSERT_EQ(first.Messages().size(), 1u);
    ASSERT_EQ(third.Messages().size(), 1u);
    EXPECT_EQ(third.Messages()[0].message, WM_TASK_END);
}

TEST(TaskHandlerForWindows, PostsTheReportsInOrderWithTheirParameters)
{
    CTaskHandlerForWindows handler;
    RecordingWindow w;
    ASSERT_EQ(handler.Subscribe(w.Handle()), 1);

    handler.BeginTask(TASK_MUX | 2);
    handler.EndTask(1);
    handler.EndConversion(E_ABORT);

    const auto m = w.Messages();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].message, WM_TASK_BEGIN);
    EXPECT_EQ(m[0].wParam, 0x70002u);
    EXPECT_EQ(m[1].message, WM_TASK_END);
    EXPECT_EQ(m[1].wParam, 1u);
    EXPECT_EQ(m[2].message, WM_TASK_END_CONVERSION);
    EXPECT_EQ(HResultFromParam(m[2].wParam), E_ABORT);
    for (const auto& msg : m)
        EXPECT_EQ(msg.lParam, 0);
}

TEST(TaskIds, KindAndIndexAndTaskListText)
{
    struct Case {
        int id;
        int index;
        const char* text;
    };
    const Case cases[] = {
        {TASK_CAPTURE | 0, 0, "Capturing Slide Show..."},
        {TASK_ENCODE_SOUND | 3, 3, "Encoding sound..."},
        {TASK_EMBED_MULTIMEDIA | 0xFFFF, 0xFFFF, "Embedding multimedia..."},
        {TASK_CREATE_DVD, 0, "Creating DVD Image"},
        {TASK_BURN_DVD, 0, "Burning DVD Image"},
        {TASK_MUX | 7, 7, "Muxing audio and video..."},
        {(4 << 16) | 1, 1, ""}, // kind 4 is not used
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TaskIndexOf(c.id), c.index) << std::hex << c.id;
        EXPECT_EQ(GetTaskText(c.id), c.text) << std::hex << c.id;
    }
    EXPECT_EQ(TASK_CAPTURE, 0x10000);
    EXPECT_EQ(TASK_MUX, 0x70000);
}

} // namespace
