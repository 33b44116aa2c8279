// kk-headless: runs the program on the headless host for a given number of frames and keeps what
// end-to-end tests look at, all in one output folder:
//
//   kk-headless --out DIR [--frames N] [--script FILE] [--capture F,F,...|last] [--rss-every K]
//               [--bytecode] [-- runtime options...]
//
//   DIR/console.txt     everything the program printed (standard output and errors)
//   DIR/save/           the save area's root (XDG_DATA_HOME): DIR/save/<game name>/...
//   DIR/frame-NNNNN.png the frames named by --capture, as presented, opaque (frame numbers count from 0,
//                       as in input scripts; "last" is the last frame run)
//   DIR/rss.txt         "<frame> <resident KiB>" every K frames
//
// It is the program itself (the same runtime, the editor's script link, data.win beside it; the
// build places it next to map-creator) with a frame observer added, so frames run on the virtual
// clock exactly as `KK_HOST=headless map-creator` runs them. With --bytecode it runs a game's
// bytecode as kk-runner does (no script link: give the game with `-- -game FILE`). The run ends
// after frame N - 1 or the input script's last frame, whichever is later. The exit code is the
// program's.
#include "Compat/FileSystem/FileSystem.h"
#include "Compat/Host/Host.h"
#include "Compat/Host/Host_InputScript.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Main.h"
#include "Win32/PlayforgeM.h"
#include "tools/e2e/E2E_Png.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct Options {
    std::string out, script;
    int64_t frames = 1;
    std::set<int64_t> capture;
    bool captureLast = false;
    int64_t rssEvery = 0;
    bool bytecode = false;
    std::string runtimeLine;
};

Options g_options;
int64_t g_lastFrame = 0;
FILE* g_rss = nullptr;

int Usage(const char* why)
{
    std::fprintf(stderr, "kk-headless: %s\nusage: kk-headless --out DIR [--frames N] [--script FILE] "
                         "[--capture F,F,...|last] [--rss-every K] [--bytecode] [-- runtime options...]\n", why);
    return 2;
}

bool ParseCount(const char* text, int64_t lo, int64_t* out)
{
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != 0 || v < lo) return false;
    *out = v;
    return true;
}

bool ParseCapture(const std::string& list, Options* o)
{
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        int64_t f = 0;
        if (item == "last") o->captureLast = true;
        else if (ParseCount(item.c_str(), 0, &f)) o->capture.insert(f);
        else return false;
        start = comma + 1;
    }
    return true;
}

long ResidentKiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// After turn `turns` ended: the frame just run is turns - 1.
void OnEndFrame(int64_t turns)
{
    const int64_t frame = turns - 1;
    // Sampled before a capture, whose own buffers are the harness's and not the program's.
    if (g_rss && g_options.rssEvery > 0 && turns % g_options.rssEvery == 0) {
        std::fprintf(g_rss, "%lld %ld\n", static_cast<long long>(turns), ResidentKiB());
        std::fflush(g_rss);
    }
    if (g_options.capture.count(frame) || (g_options.captureLast && frame == g_lastFrame)) {
        // Opaque, as a window shows it: the back buffer's alpha is not part of the picture.
        const HostFrame& shown = Host_GetPresentedFrame();
        std::vector<uint8_t> rgba = shown.rgba;
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%05lld.png", static_cast<long long>(frame));
        if (shown.width <= 0 || !E2E_WritePng(g_options.out + name, rgba.data(), shown.width, shown.height, shown.width * 4))
            std::fprintf(stderr, "kk-headless: frame %lld: no picture to write\n", static_cast<long long>(frame));
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options& o = g_options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--") {
            for (++i; i < argc; ++i) {
                const std::string r = argv[i];
                if (!o.runtimeLine.empty()) o.runtimeLine += ' ';
                o.runtimeLine += r.empty() || r.find_first_of(" \t") != std::string::npos ? "\"" + r + "\"" : r;
            }
        } else if (a == "--out" && hasValue) {
            o.out = argv[++i];
        } else if (a == "--script" && hasValue) {
            o.script = argv[++i];
        } else if (a == "--frames" && hasValue) {
            if (!ParseCount(argv[++i], 1, &o.frames)) return Usage("--frames takes a count of at least 1");
        } else if (a == "--capture" && hasValue) {
            if (!ParseCapture(argv[++i], &o)) return Usage("--capture takes frame numbers or \"last\", separated by commas");
        } else if (a == "--rss-every" && hasValue) {
            if (!ParseCount(argv[++i], 1, &o.rssEvery)) return Usage("--rss-every takes a count of at least 1");
        } else if (a == "--bytecode") {
            o.bytecode = true;
        } else {
            return Usage(("unknown or incomplete option " + a).c_str());
        }
    }
    if (o.out.empty()) return Usage("--out is required");
    const std::string save = o.out + "/save";
    mkdir(o.out.c_str(), 0755);
    mkdir(save.c_str(), 0755);
    struct stat st;
    if (stat(save.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Usage(("cannot make " + save).c_str());

    HostOptions host;
    host.kind = HostBackendKind::Headless;
    host.inputScript = o.script;
    g_lastFrame = o.frames - 1;
    if (!o.script.empty()) {
        const HostInputScript parsed = Host_LoadInputScript(o.script);
        for (const std::string& e : parsed.errors) std::fprintf(stderr, "kk-headless: %s\n", e.c_str());
        if (!parsed.errors.empty()) return 2;
        for (const HostScriptItem& item : parsed.items) g_lastFrame = std::max(g_lastFrame, item.frame);
    }
    setenv("XDG_DATA_HOME", save.c_str(), 1);
    setenv("KK_HOST", "headless", 1);
    if (o.script.empty()) unsetenv("KK_HOST_SCRIPT");
    else setenv("KK_HOST_SCRIPT", o.script.c_str(), 1);
    if (o.rssEvery > 0) g_rss = std::fopen((o.out + "/rss.txt").c_str(), "w");

    const int console = open((o.out + "/console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (console < 0) return Usage("cannot write console.txt");
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(console, 1);
    dup2(console, 2);
    close(console);

    static ScriptLink link{};
    if (o.bytecode) {
        g_pScriptLink = nullptr;
        g_CompiledBuild = false;
    } else {
        ScriptLink_Init(&link);
        g_pScriptLink = &link;
    }
    Host_Init(host);
    Host_SetEndFrameObserver(OnEndFrame);
    Program_SetHeadlessLastFrame(g_lastFrame);
    const int code = Program_Main(o.runtimeLine.c_str(), (FS_ExecutableDirectory() + "/map-creator").c_str());
    Host_SetEndFrameObserver(nullptr);
    Host_Shutdown();
    std::fflush(stdout);
    if (g_rss) std::fclose(g_rss);
    return code;
}
