/*
 * Runs a function on a system thread described by a record, and lets the owner stop it, join it
 * and start the record again. Start fills in the record before the thread exists, Thread_Entry
 * runs the function and keeps its result, and Join frees the handle that marks the record as in
 * use. A separate per-thread table, reached by index, holds the main-thread mark.
 */
#include "Platform/Thread.h"

#include "Compat/System/System.h"

#include <cerrno>
#include <chrono>
#include <system_error>

namespace {

constexpr int kTlsSlots = 64;
// Each thread has its own zero-filled copy, so a slot reads null until that thread sets it.
thread_local void* t_slots[kTlsSlots];
std::atomic<int> g_nextSlot{0};
std::atomic<int> g_runtimeSlot{-1};   // the runtime's one slot, -1 until allocated

} // namespace

Thread::~Thread()
{
    // The running thread still uses this record and its lock, so it must end before either is
    // destroyed.
    Join();
    delete terminationLock;
}

bool Thread::Start(ThreadFunction fn, void* data, const char* name, int)
{
    if (handle) return false;   // one system thread per record
    if (!terminationLock) terminationLock = new Mutex(MutexName::Term);
    {
        MutexLock hold(*terminationLock);
        stopRequested = false;   // a joined record may be started again
    }
    userData = data;
    function = fn;
    // Set before the thread is made: a short function could otherwise finish and clear the flag
    // first, and this store would leave it true for good.
    running.store(true, std::memory_order_release);
    try {
        handle = new std::thread(Thread_Entry, this);
        if (name) System_SetThreadName(*handle, name);   // seen by the system's tools
    } catch (const std::system_error& e) {
        lastError = e.code().value();
        running.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void Thread::Join()
{
    if (!handle) return;
    if (handle->joinable()) handle->join();
    delete handle;
    handle = nullptr;
}

void Thread::RequestStop()
{
    if (!terminationLock) terminationLock = new Mutex(MutexName::Term);
    MutexLock hold(*terminationLock);
    stopRequested = true;
}

bool Thread::StopRequested()
{
    if (!terminationLock) return stopRequested;   // never started: only the owner sees it
    MutexLock hold(*terminationLock);
    return stopRequested;
}

int64_t Thread_Entry(Thread* thread)
{
    const int slot = g_runtimeSlot.load(std::memory_order_acquire);
    if (slot >= 0) Tls_SetValue(slot, nullptr);
    thread->result = thread->function ? thread->function(thread) : 0;
    // The release store comes after the result is written, so whoever sees running clear through
    // IsRunning can also read the result.
    thread->running.store(false, std::memory_order_release);
    return thread->result;
}

int Tls_Alloc()
{
    // Slots are never handed back; from the 65th call on, the answer is -1.
    const int i = g_nextSlot.fetch_add(1, std::memory_order_relaxed);
    return i < kTlsSlots ? i : -1;
}

void Tls_SetValue(int index, void* value)
{
    if (index >= 0 && index < kTlsSlots) t_slots[index] = value;
}

void* Tls_GetValue(int index) { return (index >= 0 && index < kTlsSlots) ? t_slots[index] : nullptr; }

void Thread_Sleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void Thread_MarkMainThread()
{
    int slot = g_runtimeSlot.load(std::memory_order_acquire);
    // A repeated call reuses the slot instead of taking another.
    if (slot < 0) {
        slot = Tls_Alloc();
        g_runtimeSlot.store(slot, std::memory_order_release);
    }
    Tls_SetValue(slot, reinterpret_cast<void*>(uintptr_t(1)));
}

bool Thread_IsMainThread()
{
    const int slot = g_runtimeSlot.load(std::memory_order_acquire);
    return slot >= 0 && Tls_GetValue(slot) != nullptr;
}

int Thread_ProcessorCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    // The library may report 0 when it cannot tell the count.
    return n ? int(n) : 1;
}
