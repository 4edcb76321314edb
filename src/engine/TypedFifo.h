#pragma once
// A ring buffer of elements guarded by a lock, with an event that tells a
// consumer that something was appended. Elements are moved in and out, so
// owning elements (unique pointers) pass through it without copies; an element
// that is refused stays with the caller.
//
// The read position equal to the write position means empty, so a buffer of
// capacity c holds at most c - 1 elements.
#include <cstddef>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/Event.h"

template <typename T>
class CTypedFifo {
public:
    // 2048 bytes of 32-bit handles: the first storage holds 512 slots.
    static constexpr size_t kInitialCapacity = 512;

    explicit CTypedFifo(size_t capacity = kInitialCapacity) : m_storage(capacity < 2 ? 2 : capacity) {}
    virtual ~CTypedFifo() = default;

    CTypedFifo(const CTypedFifo&) = delete;
    CTypedFifo& operator=(const CTypedFifo&) = delete;

    // Stores the element and sets the data event; false (the element left as it
    // was) when the buffer is full.
    bool Append(T&& element)
    {
        {
            std::lock_guard lock(m_lock);
            if (CountLocked() + 1 >= m_storage.size())
                return false;
            m_storage[m_write] = std::move(element);
            m_write = (m_write + 1) % m_storage.size();
        }
        m_dataEvent.Set();
        return true;
    }

    // The caller holds GetLock(). Moves the n oldest elements to dest and resets
    // the data event; 0 (and nothing touched) when fewer than n are held.
    size_t Remove(T* dest, size_t n)
    {
        if (n == 0 || CountLocked() < n)
            return 0;
        for (size_t i = 0; i < n; ++i) {
            dest[i] = std::move(m_storage[m_read]);
            m_storage[m_read] = T();
            m_read = (m_read + 1) % m_storage.size();
        }
        m_dataEvent.Reset();
        return n;
    }

    // New storage of newCapacity slots with the held elements at its start, in
    // order. False when newCapacity would not hold them all (or no memory).
    bool Resize(size_t newCapacity)
    {
        std::lock_guard lock(m_lock);
        const size_t count = CountLocked();
        if (newCapacity <= count + 1)
            return false;
        std::vector<T> storage;
        try {
            storage.resize(newCapacity);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (size_t i = 0; i < count; ++i)
            storage[i] = std::move(m_storage[(m_read + i) % m_storage.size()]);
        m_storage.swap(storage);
        m_read = 0;
        m_write = count;
        return true;
    }

    size_t GetCount() const
    {
        std::lock_guard lock(m_lock);
        return CountLocked();
    }

    size_t GetCapacity() const
    {
        std::lock_guard lock(m_lock);
        return m_storage.size();
    }

    std::mutex& GetLock() { return m_lock; }
    // Auto-reset; set after every append, reset after every removal.
    platform::CEvent& GetDataEvent() { return m_dataEvent; }

private:
    size_t CountLocked() const
    {
        return m_write >= m_read ? m_write - m_read : m_write + m_storage.size() - m_read;
    }

    std::vector<T> m_storage;
    size_t m_read = 0;
    size_t m_write = 0;
    mutable std::mutex m_lock;
    platform::CEvent m_dataEvent{false, false};
};
