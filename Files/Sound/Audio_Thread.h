// Minimal stand-in for the job-worker Thread of the platform core, to be replaced by it.
//
// A named thread started at one of three priorities (0 below normal, 1 normal, 2 time-critical)
// and joined without time-out. Priorities and names are applied by the platform layer and are
// best effort: a refusal by the system leaves the thread at normal priority.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

class AudioThread {
public:
    AudioThread() = default;
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;
    ~AudioThread() { Join(); }

    // Starts body on a new thread; false when the system refuses a thread (nothing runs then).
    bool Start(const char* name, int priority, std::function<void()> body);
    void Join();
    bool Running() const { return m_thread.joinable(); }

private:
    std::thread m_thread;
};

void Thread_Sleep(int64_t milliseconds);    // through the runtime clock, so virtual time never sleeps
