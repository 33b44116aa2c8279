// Named, re-entrant lock used by every module that shares state between threads.
#pragma once

#include <mutex>

class Mutex {
public:
    explicit Mutex(const char* name = "") : m_name(name) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }
    bool TryLock() { return m_lock.try_lock(); }
    const char* Name() const { return m_name; }

    // std::lock_guard / std::unique_lock compatibility.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    std::recursive_mutex m_lock;
    const char* m_name;
};
