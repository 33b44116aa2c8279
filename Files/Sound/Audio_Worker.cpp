/*
 * Runs a stored body on a platform Thread. Start waits for the previous run, fills the members and
 * only then launches Entry, which reads them back through userData on the new thread.
 */
#include "Files/Sound/Audio_Worker.h"

#include "Compat/Audio/AudioThreadPriority.h"

bool AudioWorker::Start(const char* name, int priority, std::function<void()> body)
{
    Join();
    // Only the pointer is kept, so the string must stay valid until Entry has used it.
    m_name = name ? name : "";
    m_priority = priority;
    m_body = std::move(body);
    return m_thread.Start(Entry, this, m_name, priority);
}

void AudioWorker::Join()
{
    if (m_thread.handle) m_thread.Join();
}

int64_t AudioWorker::Entry(Thread* thread)
{
    auto* self = static_cast<AudioWorker*>(thread->userData);
    CompatAudio_SetCurrentThreadName(self->m_name);
    CompatAudio_SetCurrentThreadPriority(self->m_priority);
    self->m_body();
    return 0;
}
