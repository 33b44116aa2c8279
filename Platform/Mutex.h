// Locks.
//
// Mutex is the lock behind every named lock of the runtime. It is re-entrant: the thread that
// holds it may take it again, and must release it as often as it took it. Its system lock lives
// on the system heap (never the runtime's allocator, whose own lock is one of these), so a Mutex
// can be made before the allocator is ready and can guard the allocator itself.
//
// The runtime's named locks, and what each guards:
#pragma once

#include <mutex>

namespace MutexName {
constexpr const char* MemoryManager = "MemoryManagerMutex";   // the allocator; string count lowering
constexpr const char* JobWorker = "JobWorker";                // a job worker's ring and indices
constexpr const char* Term = "TermMutex";                     // a thread record's stop flag
constexpr const char* Ds = "DsMutex";                         // the data-structure tables
constexpr const char* Http = "HttpMutex";                     // the HTTP request list
constexpr const char* Socket = "SocketMutex";                 // the socket table
constexpr const char* TextureLoad = "TextureLoadMutex";       // textures decoded off the main thread
constexpr const char* RingBuffer = "KKRingBufferMutex";       // a ring buffer's indices
} // namespace MutexName

class Mutex {
public:
    explicit Mutex(const char* name = "");
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Init(const char* name);        // (re)creates the system lock; it must not be held
    bool Lock();                        // always true
    void Unlock();
    bool TryLock();
    const char* Name() const { return m_name; }

    // std::lock_guard / std::unique_lock / std::condition_variable_any compatibility.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    std::recursive_mutex* m_section = nullptr;   // on the system heap
    const char* m_name = "";
};

// Holds a Mutex for a scope.
class MutexLock {
public:
    explicit MutexLock(Mutex& m) : m_mutex(m) { m_mutex.Lock(); }
    ~MutexLock() { m_mutex.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_mutex;
};
