// Threads and the main-thread marker.
//
// Thread is the record behind every background thread of the runtime (the collector's thread,
// the job workers, the audio device threads, the debugger thread). Its owner starts it with a
// function that receives the record; the function polls StopRequested() and returns when it is
// set. Stopping is always: RequestStop(), wake the thread if it waits on something, Join().
//
// The runtime keeps one thread-local slot (Tls_Alloc once, at start-up): the main thread sets it
// to 1 (Thread_MarkMainThread) and Thread_Entry clears it on every thread it starts, so
// Thread_IsMainThread tells the main thread apart anywhere.
#pragma once

#include "Platform/Mutex.h"

#include <atomic>
#include <cstdint>
#include <thread>

struct Thread;
using ThreadFunction = int64_t (*)(Thread* thread);

// Priorities of Thread::Start.
constexpr int kThreadPriority_BelowNormal = 0;
constexpr int kThreadPriority_Normal = 1;
constexpr int kThreadPriority_TimeCritical = 2;

struct Thread {
    Thread() = default;
    ~Thread();                          // joins a thread still joinable: none is left running
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Stores userData and function, sets running and starts the thread at Thread_Entry. False,
    // with lastError set and running clear, when the system could not make the thread. The name
    // is for the reader of the code; priorities are left to the system's default.
    bool Start(ThreadFunction function, void* userData, const char* name, int priority);
    void Join();                        // waits without time-out; nothing when not started
    void RequestStop();                 // sets stopRequested under the termination lock
    bool StopRequested();               // reads it under the termination lock
    bool IsRunning() const { return running.load(std::memory_order_acquire); }

    std::thread* handle = nullptr;      // the system thread
    int32_t lastError = 0;              // system error of a failed start
    bool stopRequested = false;         // guarded by terminationLock
    std::atomic<bool> running{false};   // set by Start, cleared when the function returns
    void* userData = nullptr;
    ThreadFunction function = nullptr;
    Mutex* terminationLock = nullptr;   // "TermMutex", made by Start
    int64_t result = 0;                 // the function's result
};

// Runs the thread's function: clears the runtime's thread-local slot, runs, clears running.
int64_t Thread_Entry(Thread* thread);

// The runtime's thread-local slots (a small fixed table per thread).
int Tls_Alloc();                        // a new slot index, -1 when none is left
void Tls_SetValue(int index, void* value);
void* Tls_GetValue(int index);
void Thread_Sleep(int milliseconds);    // system sleep; never used by tests

// Main-thread marker in the runtime's one slot.
void Thread_MarkMainThread();           // allocates the slot (once) and sets it on this thread
bool Thread_IsMainThread();             // true only on the marked thread
int Thread_ProcessorCount();            // at least 1
