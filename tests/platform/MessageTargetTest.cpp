/*
 * Tests for window handles that stand for a receive function. RegisterWindow binds a function to a
 * new handle, and PostMessage delivers to that function before it returns. DestroyWindow retires
 * the handle at once, then waits for any delivery still running, and handles are never handed out
 * again. The function may post to its own window or destroy it. RegisterWindowMessage gives each
 * name one stable id.
 */
#include "platform/MessageTarget.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace platform;
using namespace std::chrono_literals;

TEST(MessageTargetTest, PostsReachTheWindowUntilItIsDestroyedAndHandlesAreNeverReused)
{
    std::vector<Message> received;
    HWND first = RegisterWindow([&](const Message& msg) { received.push_back(msg); });
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(IsWindow(first));
    // wParam 0x10002 and a negative lParam of -5 check that both values reach the receiver
    // unchanged; delivery has finished by the next line, so the size is already 1.
    EXPECT_TRUE(PostMessage(first, WM_TASK_BEGIN, 0x10002, -5));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, WM_TASK_BEGIN);
    EXPECT_EQ(received[0].wParam, 0x10002u);
    EXPECT_EQ(received[0].lParam, -5);

    DestroyWindow(first);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_FALSE(PostMessage(first, WM_TASK_END, 0, 0));
    DestroyWindow(first); // twice is harmless
    EXPECT_EQ(received.size(), 1u);

    // A newer window never answers to the old handle.
    int newerCount = 0;
    // The new handle must differ from the retired one, and the post on the old handle must neither
    // succeed nor reach the new function.
    HWND second = RegisterWindow([&](const Message&) { ++newerCount; });
    EXPECT_NE(second, first);
    EXPECT_FALSE(PostMessage(first, WM_TASK_END, 0, 0));
    EXPECT_EQ(newerCount, 0);
    DestroyWindow(second);
}

TEST(MessageTargetTest, NoneHandleAndEmptyPostFunctionAreRefused)
{
    EXPECT_FALSE(IsWindow(0));
    EXPECT_FALSE(PostMessage(0, WM_TASK_END, 0, 0));
    EXPECT_EQ(RegisterWindow(nullptr), 0u);
}

TEST(MessageTargetTest, DestroyWindowWaitsForAPostInProgress)
{
    std::promise<void> inPost;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> postFinished{false};
    HWND window = RegisterWindow([&](const Message&) {
        inPost.set_value();
        released.wait();
        // The pause after release means a DestroyWindow that did not wait would return before
        // postFinished is set, and the destroyer's check would then fail.
        std::this_thread::sleep_for(20ms);
        postFinished = true;
    });
    std::thread poster([&] { EXPECT_TRUE(PostMessage(window, WM_TASK_BEGIN, 0, 0)); });
    inPost.get_future().wait();

    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        DestroyWindow(window);
        destroyed = true;
        // Once DestroyWindow returned, the receiver may go away: no post runs.
        EXPECT_TRUE(postFinished);
    });
    // Gives a DestroyWindow that does not wait time to return; it must still be blocked inside the
    // running post.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(destroyed);
    // The handle is already dead for new posts while DestroyWindow is still waiting, so it is
    // retired before the wait, not after it.
    EXPECT_FALSE(IsWindow(window)); // already dead for new posts
    release.set_value();
    poster.join();
    destroyer.join();
    EXPECT_TRUE(destroyed);
}

TEST(MessageTargetTest, PostFunctionMayPostToAndDestroyItsOwnWindow)
{
    HWND window = 0;
    int count = 0;
    // The lambda captures window by reference, so it sees the handle assigned here by the time the
    // first post runs.
    window = RegisterWindow([&](const Message& msg) {
        ++count;
        if (msg.message == WM_TASK_BEGIN)
            PostMessage(window, WM_TASK_END, 0, 0);
        else
            DestroyWindow(window);
    });
    EXPECT_TRUE(PostMessage(window, WM_TASK_BEGIN, 0, 0));
    // Count 2 traces the chain: BEGIN posts END from inside the receiver, END is delivered before
    // the outer post returns, and its handler destroys the window.
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(IsWindow(window));
}

TEST(MessageTargetTest, RegisteredMessagesAreStablePerName)
{
    uint32_t apply = RegisterWindowMessage("APPLY_VIDEO_SETTINGS");
    uint32_t tooltip = RegisterWindowMessage("WM_SHOW_TOOLTIP");
    // Registered ids lie in 0xC000 to 0xFFFF inclusive; equal names give equal ids and different
    // names different ids.
    EXPECT_GE(apply, 0xC000u);
    EXPECT_LE(apply, 0xFFFFu);
    EXPECT_NE(apply, tooltip);
    EXPECT_EQ(RegisterWindowMessage("APPLY_VIDEO_SETTINGS"), apply);
    // An empty name gets 0, the same value that marks a failed registration elsewhere in these
    // tests.
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
}
