#include "Compat/Audio/AudioThreadPriority.h"
#include "Compat/System/System.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

void CompatAudio_SetCurrentThreadName(const char* name) { System_SetCurrentThreadName(name); }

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
