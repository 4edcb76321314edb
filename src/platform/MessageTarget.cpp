#include "platform/MessageTarget.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {

namespace {

struct Window {
    // Held while the post function runs, so that DestroyWindow can wait for a
    // post in progress. Recursive: a post function may post to its own window.
    std::recursive_mutex mutex;
    bool alive = true;
    std::function<void(const Message&)> post;
};

struct WindowRegistry {
    std::mutex mutex;
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    std::atomic<HWND> nextHandle{1};

    std::unordered_map<std::string, uint32_t> messageNames;
    uint32_t nextMessage = 0xC000;

    std::shared_ptr<Window> Find(HWND handle)
    {
        std::lock_guard lock(mutex);
        auto it = windows.find(handle);
        return it == windows.end() ? nullptr : it->second;
    }
};

WindowRegistry& Registry()
{
    static WindowRegistry* registry = new WindowRegistry; // outlives every thread
    return *registry;
}

} // namespace

HWND RegisterWindow(std::function<void(const Message&)> post)
{
    if (!post)
        return 0;
    auto window = std::make_shared<Window>();
    window->post = std::move(post);
    WindowRegistry& registry = Registry();
    HWND handle = registry.nextHandle.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(registry.mutex);
    registry.windows.emplace(handle, std::move(window));
    return handle;
}

void DestroyWindow(HWND handle)
{
    std::shared_ptr<Window> window;
    {
        WindowRegistry& registry = Registry();
        std::lock_guard lock(registry.mutex);
        auto it = registry.windows.find(handle);
        if (it == registry.windows.end())
            return;
        window = std::move(it->second);
        registry.windows.erase(it);
    }
    // Waits for a post in progress. The post function itself is released with the
    // last reference, never while it may still be running.
    std::lock_guard lock(window->mutex);
    window->alive = false;
}

bool IsWindow(HWND handle)
{
    return handle != 0 && Registry().Find(handle) != nullptr;
}

bool PostMessage(HWND handle, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (handle == 0)
        return false;
    std::shared_ptr<Window> window = Registry().Find(handle);
    if (!window)
        return false;
    std::lock_guard lock(window->mutex);
    if (!window->alive)
        return false;
    window->post(Message{message, wParam, lParam});
    return true;
}

uint32_t RegisterWindowMessage(std::string_view name)
{
    if (name.empty())
        return 0;
    WindowRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.messageNames.find(std::string(name));
    if (it != registry.messageNames.end())
        return it->second;
    if (registry.nextMessage > 0xFFFF)
        return 0;
    uint32_t number = registry.nextMessage++;
    registry.messageNames.emplace(std::string(name), number);
    return number;
}

} // namespace platform
