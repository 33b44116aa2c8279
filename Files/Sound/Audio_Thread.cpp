/*
 * Runs a callable on its own named thread and sleeps by the runtime clock. Start first waits out
 * any earlier thread, because assigning over a joinable std::thread ends the program.
 */
#include "Files/Sound/Audio_Thread.h"

#include "Compat/Audio/AudioThreadPriority.h"
#include "Platform/Timing.h"

#include <string>
#include <system_error>

bool AudioThread::Start(const char* name, int priority, std::function<void()> body)
{
    Join();
    try {
        // The name is copied into the closure, so the caller's string may go away once Start
        // returns.
        m_thread = std::thread([n = std::string(name ? name : ""), priority, body = std::move(body)] {
            CompatAudio_SetCurrentThreadName(n.c_str());
            CompatAudio_SetCurrentThreadPriority(priority);
            body();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void AudioThread::Join()
{
    // A thread cannot join itself, so a call from the body returns at once.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void Thread_Sleep(int64_t milliseconds)
{
    // Timing_Sleep gets the value times 1000, so 5 is passed as 5000; zero and negatives return
    // immediately.
    if (milliseconds > 0) Timing_Sleep(milliseconds * 1000, false);
}
