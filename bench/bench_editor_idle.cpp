// The editor at rest in a real window: CPU time per presented frame.
//
//   editor_idle_cpu: map-creator started as a person starts it (default device, no options) in
//                    a window on an Xvfb server of the benchmark's own, left alone; each
//                    iteration is 300 presented frames, timed as the CPU time (user and system,
//                    every thread) the program spent over them, per frame.
//
// The reference is the frame budget at 60 frames a second: 1/60 s per frame. A ratio of 0.25 is a
// quarter of one core at 60 frames a second.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdoutFd) {
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
        posix_spawn_file_actions_adddup2(&fa, stdoutFd, 2);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// CPU seconds (user + system, all threads) of a process.
double CpuSeconds(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char buf[2048];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');   // the command name may hold spaces
    if (!p) return -1;
    unsigned long utime = 0, stime = 0;
    // Fields after the name: state (3) ... utime (14), stime (15).
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return -1;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Reads the program's output until it reports another 100 presents; false at its end or after
// `seconds`.
class Reports {
public:
    explicit Reports(int fd) : m_fd(fd) {}
    bool Next(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            size_t at;
            while ((at = m_text.find('\n')) != std::string::npos) {
                const std::string line = m_text.substr(0, at);
                m_text.erase(0, at + 1);
                if (line.rfind("graphics: ", 0) == 0) return true;
            }
            if (std::chrono::steady_clock::now() > end) return false;
            char buf[4096];
            const ssize_t n = read(m_fd, buf, sizeof buf);
            if (n == 0) return false;
            if (n < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            m_text.append(buf, size_t(n));
        }
    }
private:
    int m_fd;
    std::string m_text;
};

void BM_EditorIdle(benchmark::State& state) {
    // The server picks a free display and writes its number to the pipe.
    int dfd[2];
    if (pipe(dfd) != 0) { state.SkipWithError("no pipe"); return; }
    const pid_t xvfb = Spawn({"Xvfb", "-displayfd", std::to_string(dfd[1]), "-screen", "0", "1024x768x24", "-nolisten",
                              "tcp", "-ac", "-nocursor"},
                             {}, -1);
    close(dfd[1]);
    std::string display;
    if (xvfb > 0) {
        char c;
        while (read(dfd[0], &c, 1) == 1 && c != '\n') display += c;
    }
    close(dfd[0]);
    if (display.empty()) {
        Stop(xvfb);
        state.SkipWithError("Xvfb is not installed or did not start");
        return;
    }
    int out[2];
    if (pipe(out) != 0) { Stop(xvfb); state.SkipWithError("no pipe"); return; }
    char home[] = "/tmp/kk_bench_idle_XXXXXX";
    const char* saves = mkdtemp(home);
    const pid_t editor = Spawn({KK_BENCH_EDITOR}, {"DISPLAY=:" + display, "SDL_VIDEODRIVER=x11", "KK_GFX_STATS=1",
                                                   std::string("XDG_DATA_HOME=") + (saves ? saves : "/tmp")},
                               out[1]);
    close(out[1]);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    Reports reports(out[0]);
    // Settled: the window is up and the first frames (start-up, loading) are behind.
    bool ok = editor > 0 && reports.Next(120) && reports.Next(60);
    for (auto _ : state) {
        if (!ok) break;
        const double cpu0 = CpuSeconds(editor);
        for (int i = 0; i < 3 && ok; ++i) ok = reports.Next(60);
        const double cpu1 = CpuSeconds(editor);
        ok = ok && cpu0 >= 0 && cpu1 >= cpu0;
        state.SetIterationTime(ok ? (cpu1 - cpu0) / 300.0 : 1.0);
    }
    Stop(editor);
    Stop(xvfb);
    close(out[0]);
    if (!ok) state.SkipWithError("the editor did not keep presenting frames");
}

void BM_FrameBudget(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(1.0 / 60.0);
}

}  // namespace

BENCHMARK(BM_EditorIdle)->Name("editor_idle_cpu/ours")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameBudget)->Name("editor_idle_cpu/frame_budget")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
