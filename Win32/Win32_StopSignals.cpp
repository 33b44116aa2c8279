#include "Win32/Win32_StopSignals.h"

#include <atomic>
#include <csignal>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// 0: no signal yet; 1: a request waits for the main loop; 2: the main loop has taken it.
std::atomic<int> g_state{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch lock-free state");

void OnSignal(int number) { StopSignals_Raise(number); }

} // namespace

void StopSignals_Raise(int number)
{
    int none = 0;
    if (g_state.compare_exchange_strong(none, 1)) return;
    // The game is already ending on the first request: this one does not wait for it.
    std::signal(number, SIG_DFL);
    std::raise(number);
}

void StopSignals_Install()
{
    // Installed before SDL starts: SDL leaves a handler that is not the default alone. A signal
    // the parent set to be ignored (nohup, a background job) stays ignored.
    for (int number : kSignals) {
        struct sigaction old = {};
        if (sigaction(number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(number, &action, nullptr);
    }
}

bool StopSignals_Take()
{
    int pending = 1;
    return g_state.compare_exchange_strong(pending, 2);
}
