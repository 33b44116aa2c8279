#include "Compat/Audio/AudioThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

void CompatAudio_SetCurrentThreadName(const char* name)
{
    char shortName[16];
    std::strncpy(shortName, name ? name : "", sizeof shortName - 1);
    shortName[sizeof shortName - 1] = '\0';
    pthread_setname_np(pthread_self(), shortName);
}

void CompatAudio_SetCurrentThreadPriority(int priority)
{
    if (priority >= 2) {
        // Real-time round-robin at the lowest real-time level; most users may not have it, in
        // which case the thread at least runs ahead of its normal-priority neighbours.
        sched_param param{};
        param.sched_priority = 1;
        if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return;
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10);
    } else if (priority <= 0) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
    }
}
