#include "Compat/System/System.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <ifaddrs.h>
#include <net/if.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
std::mutex g_lock;     // one spawn at a time, and none while System_WaitChildren waits

// Waits for one started program in a thread of its own and reaps it the moment it ends, so the
// program leaves no zombie behind however long this process runs on; an opener that runs on (it
// may become the program it opened) keeps its waiter, which the process's end takes with it.
void ReapWhenDone(pid_t child)
{
    std::thread([child] {
        System_SetCurrentThreadName("Child Reaper");
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}
} // namespace

bool System_SpawnDetached(const char* program, const char* argument)
{
    if (program == nullptr || *program == '\0' || argument == nullptr) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    // The argument vector is built here and handed to the program as it stands.
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    pid_t child = 0;
    // posix_spawnp reports a program that cannot be found or run as an error.
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) return false;
    ReapWhenDone(child);
    return true;
}

bool System_OpenInDesktop(const char* target) { return System_SpawnDetached("xdg-open", target); }

bool System_OsVersion(int* major, int* minor)
{
    struct utsname u {};
    if (uname(&u) != 0) return false;
    int a = 0, b = 0;
    if (std::sscanf(u.release, "%d.%d", &a, &b) < 1) return false;
    *major = a;
    *minor = b;
    return true;
}

std::string System_LocaleName()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return v;
    }
    return "";
}

int64_t System_ThreadCpuMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

bool System_CpuHasAvx2()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

long long System_PrivateBytes()
{
    // "Private_Clean:   123 kB" lines of the rollup; the per-mapping file is the older kernels' form.
    for (const char* path : {"/proc/self/smaps_rollup", "/proc/self/smaps"}) {
        FILE* f = std::fopen(path, "rb");
        if (!f) continue;
        long long kb = 0;
        bool seen = false;
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            long long v = 0;
            if (std::sscanf(line, "Private_Clean: %lld kB", &v) == 1 || std::sscanf(line, "Private_Dirty: %lld kB", &v) == 1) {
                kb += v;
                seen = true;
            }
        }
        std::fclose(f);
        if (seen) return kb * 1024;
    }
    return -1;
}

std::string System_MachineId()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        FILE* f = std::fopen(path, "rb");
        if (f == nullptr) continue;
        char line[128] = {};
        const bool got = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        if (!got) continue;
        line[std::strcspn(line, "\r\n")] = 0;
        if (line[0] != 0) return line;
    }
    return "";
}

bool System_NetworkUp()
{
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool up = false;
    for (struct ifaddrs* a = list; a != nullptr && !up; a = a->ifa_next) {
        const unsigned flags = a->ifa_flags;
        up = a->ifa_addr != nullptr && (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return up;
}

void System_WaitChildren()
{
    std::lock_guard<std::mutex> hold(g_lock);
    // Until no child is left: a child its waiter reaps first ends this wait all the same.
    int status = 0;
    while (waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
}

namespace {
void SetName(pthread_t thread, const char* name)
{
    char shortName[16];
    std::strncpy(shortName, name ? name : "", sizeof shortName - 1);
    shortName[sizeof shortName - 1] = '\0';
    pthread_setname_np(thread, shortName);
}
} // namespace

void System_SetCurrentThreadName(const char* name) { SetName(pthread_self(), name); }
void System_SetThreadName(std::thread& thread, const char* name) { SetName(thread.native_handle(), name); }

bool System_CurrentThreadStack(uintptr_t* low, uintptr_t* high)
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* base = nullptr;
    size_t size = 0, guard = 0;
    const bool ok = pthread_attr_getstack(&attr, &base, &size) == 0 && base && size > 0;
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    if (!ok) return false;
    // The guard pages, when the range given includes them, are not usable.
    const uintptr_t from = reinterpret_cast<uintptr_t>(base);
    *low = from + (guard < size ? guard : 0);
    *high = from + size;
    return true;
}
