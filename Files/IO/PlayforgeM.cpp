#include "Files/IO/PlayforgeM.h"
#include "Platform/Timing.h"
#include "Platform/MemoryManager.h"
#include "Files/IO/LoadSave.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Compat/Host/Host.h"

#include "Compat/FileSystem/FileSystem.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Data/Data_File.h"
#include "Files/Data/Data_CommandLine.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
std::string g_bundle, g_save;
std::string g_reportFolder;

// What the scripts were doing: the call stack as debug_get_callstack gives it, innermost first,
// and the code entry that was running.
std::string ScriptState()
{
    std::string text;
    for (const StackTraceFrame* f = StackTrace_Top(); f; f = f->previous) text += StackTrace_FrameText(f) + "\n";
    if (const CCode* running = VM_CurrentCode())
        text += std::string("Failing function is\n") + (running->m_pName ? running->m_pName : "") + "\n";
    return text;
}

void OnFatalSignal(int signal, siginfo_t* info, void*)
{
    std::fputs("\nException detected during headless!\nPFL stack frame is!\n", stdout);
    std::fputs(ScriptState().c_str(), stdout);
    char reason[96];
    std::snprintf(reason, sizeof reason, "Exception happened code=%08x address=%p", unsigned(signal),
                  info ? info->si_addr : nullptr);
    CrashReport_Write(reason);
    std::fflush(stdout);
    // Reported as a runtime error, without unwinding out of the signal handler.
    ReportRuntimeError(reason, true, true);
    std::fflush(stdout);
    std::_Exit(1);
}
} // namespace

const char* GetBundlePrePend()
{
    if (g_bundle.empty()) {
        const std::string& game = g_RunOptions.gameFile;
        size_t sep = game.rfind('/');
        if (sep == std::string::npos) sep = game.rfind('\\');
        if (game.empty()) g_bundle = FS_ExecutableDirectory() + "/";
        else if (sep == std::string::npos) g_bundle = "/";
        else g_bundle = game.substr(0, sep) + "/";
    }
    return g_bundle.c_str();
}

const char* GetSavePrePend()
{
    if (!g_save.empty()) return g_save.c_str();
    const char* name = g_GameHeader.gameName;
    if (!name || !*name) return g_save.c_str();
    // The game's name is data: it names one folder inside the user's data folder, whatever it holds.
    const std::string folder = FS_UserDataDirectory(), component = FS_SafeComponent(name);
    if (folder.empty() || component.empty()) return g_save.c_str();
    g_save = folder + "/" + component + "/";
    g_LoaderConsole->Output("SavePrePend = %s\n", g_save.c_str());
    return g_save.c_str();
}

void HostPaths_Reset()
{
    g_bundle.clear();
    g_save.clear();
}

std::string CrashReport_Write(const char* reason)
{
    std::string folder = g_reportFolder.empty() ? g_RunOptions.crashReportDir : g_reportFolder;
    if (folder.empty()) folder = GetSavePrePend();
    if (folder.empty()) return "";
    if (folder.back() != '/') folder += '/';
    FS_MakeDirectory(folder.c_str());
    const std::string path = folder + "crash-" + std::to_string(long(std::time(nullptr))) + ".txt";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::printf("CreateFile %s failed. Error: %u \n", path.c_str(), 0u);
        return "";
    }
    std::fprintf(f, "Crash report\nreason: %s\ngame: %s\n", reason ? reason : "", g_RunOptions.gameFile.c_str());
    std::fputs(ScriptState().c_str(), f);
    std::fclose(f);
    std::printf("Minidump filepath is %s.\n", path.c_str());
    return path;
}

void CrashReport_Install()
{
    g_reportFolder = g_RunOptions.crashReportDir;
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGSEGV, SIGFPE, SIGILL, SIGABRT, SIGBUS}) sigaction(s, &action, nullptr);
}

// ---- Splash ---------------------------------------------------------------------------------------

namespace {
struct SplashState {
    uint8_t* bytes = nullptr;   // the file, through the runtime's allocator
    uint32_t size = 0;
    D3DTexture* texture = nullptr;
    D3DTextureInfo info;
    int calls = 0;              // never reset: only the first call of the process draws at once
} g_splash;
constexpr const char* kSplashFile = "splash.png";
} // namespace

bool Splash_Exists() { return LoadSave_BundleFileExists(kSplashFile); }

void Splash_Draw(int frame)
{
    SplashState& s = g_splash;
    if (frame < 0) {
        MemoryManager::Free(s.bytes);
        if (s.texture) GR_D3D_FreeTexture(s.texture);
        s.bytes = nullptr;
        s.size = 0;
        s.texture = nullptr;
        return;
    }
    if (!Splash_Exists()) return;
    if (!s.bytes) s.bytes = LoadSave_ReadBundleFile(kSplashFile, &s.size);
    if (!s.bytes) return;
    if (!s.texture) s.texture = GR_D3D_CreateTextureFromFileData(s.bytes, s.size, &s.info, false);
    if (!s.texture) return;

    HostRect client{};
    Host_GetClientRect(Host_MainWindow(), &client);
    const float W = float(client.right - client.left), H = float(client.bottom - client.top);
    const float w = float(s.info.width), h = float(s.info.height);
    float left = 0, top = 0, right = 1, bottom = 1;
    if (h != 0 && H != 0) {
        const float r = W / H, o = w / h;
        if (r > o) {
            left = (1 - o / r) * 0.5f;
            right = 1 - left;
        } else if (r < o) {
            top = (1 - r / o) * 0.5f;
            bottom = 1 - top;
        }
    }
    Matrix44 projection;
    Matrix_BuildOrtho(projection, W, -H, 1.0f, 32000.0f);
    GR_D3D_SetMatrix(MATRIX_PROJECTION, projection);
    if (auto* v = static_cast<SVertex*>(VertexBuilder_AllocVerts(PRIM_TRIANGLEFAN, s.texture, VF_DEFAULT_2D, 4))) {
        const float xs[4] = {W * left, W * right, W * right, W * left};
        const float ys[4] = {H * top, H * top, H * bottom, H * bottom};
        const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; ++i) v[i] = SVertex{us[i], vs[i], 0xFFFFFFFFu, xs[i], ys[i], 1.0f};
    }
    if (s.calls++ > 0) Platform_Sleep(500000, true);
}
