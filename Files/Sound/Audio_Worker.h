// The threads of the audio system (device mixers and capture, Ogg streamers, sync groups): a
// platform Thread running a body that is named and given its priority by the host's audio layer
// as it starts (best effort: a refusal leaves the thread at normal priority).
#pragma once

#include "Platform/Thread.h"

#include <functional>

class AudioWorker {
public:
    AudioWorker() = default;
    AudioWorker(const AudioWorker&) = delete;
    AudioWorker& operator=(const AudioWorker&) = delete;
    ~AudioWorker() { Join(); }

    // Starts body; false when the system refuses a thread (nothing runs then).
    bool Start(const char* name, int priority, std::function<void()> body);
    void Join();
    bool Running() const { return m_thread.IsRunning(); }
    bool Started() const { return m_thread.handle != nullptr; }
    int LastError() const { return m_thread.lastError; }

private:
    static int64_t Entry(Thread* thread);
    Thread m_thread;
    std::function<void()> m_body;
    const char* m_name = "";
    int m_priority = kThreadPriority_Normal;
};
