#include "Win32/Startup.h"

#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Graphics/Graphics_TextureGroup.h"
#include "Files/IO/Gamepad_Class.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/IO/AsyncEvent.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics/Graphics_Hooks.h"
#include "Files/Run/Input_Hooks.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_Splash.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Code/Script_Main.h"
#include "Files/Code/Code_Reset.h"
#include "Files/Background/Background_Main.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Run/Run_Camera.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_MotionGrid.h"
#include "Files/Run/Input_Gesture.h"
#include "Files/IO/Support_FileM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/TextureTableM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Font/Font_Text.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Extension/Extension_Interface.h"
#include "Files/Extension/Extension_Main.h"
#include "Files/Extension/Support_DLLM.h"
#include "Files/Function/Function_File.h"
#include "Files/Function/Function_Misc.h"
#include "Files/Run/Run_Score.h"
#include "Files/Sound/Audio_Main.h"

#include "Compat/FileSystem/FileSystem.h"
#include "Compat/Host/Host.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Checksum.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Hooks.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Data/Data_File.h"
#include "Win32/Loader_File.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/VertexFormatM.h"
#include "Files/IO/IO_Main.h"
#include "Files/IO/LoadSave.h"
#include "Files/IO/PlayforgeM.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_EventLists.h"
#include "Files/Object/Timeline_Class.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Debug/Debug_Link.h"
#include "Files/Graphics/DebugOverlay.h"
#include "Files/Debug/Debug_Profiler.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Physics/PhysicsWorld_Class.h"
#include "Files/Rollback/Rollback_Session.h"
#include "Files/Sequence/Sequence_Model.h"
#include "Files/Data/Data_CommandLine.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_CoreHooks.h"
#include "Files/Networking/Network_Main.h"
#include "Files/Run/Run_Event.h"
#include "Files/Run/Run_FramePasses.h"
#include "Files/Run/Run_Main.h"
#include "Win32/Startup_Reset.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Update.h"
#include "Files/Run/Run_WorldHooks.h"
#include "Files/Shader/EffectsManager.h"
#include "Platform/MemoryManager.h"
#include "Platform/Thread.h"
#include "Platform/MemoryManager_JobPool.h"
#include "Platform/Timing.h"
#include "Win32/PlayforgeM.h"
#include "Win32/Win32_Host.h"

#include <cstdlib>
#include <ctime>

const char* const kStartupPhases[] = {
    "Create Error Form\n", "Get Resolution\n", "Create Window\n", "Init Graphics\n", "IO Init\n",
    "Process Messages\n", "Splash!\n", "Start Frame\n", "Part Create Textures\n",
    "Debug Init Remote Interface\n", "VM Init\n", "Create Load Form\n", "Do The Work\n",
};
const int kStartupPhaseCount = int(sizeof kStartupPhases / sizeof kStartupPhases[0]);

namespace {
// The host layer's clock: the real monotonic clock with a window, the virtual one headless.
struct HostClockSource final : TimingSource {
    int64_t NowMicros() override { return Host_ClockMicroseconds(); }
    void TimerWait(int64_t micros) override { Host_Sleep(micros); }
    void BusyWait(int64_t deadline) override { Host_SleepUntil(deadline); }
};
HostClockSource g_hostClock;

void Phase(int index) { g_LoaderConsole->Output("%s", kStartupPhases[index]); }

void Splash()
{
    if (g_RunOptions.headless || !Splash_Exists()) return;
    const bool filtering = GR_D3D_GetTextureFiltering();
    GR_D3D_SetTextureFiltering(true);
    for (int frame = 0; frame < 5; ++frame) {
        GR_D3D_StartFrame();
        GR_D3D_Clear(0xFF000000u, 1.0f, 1);
        Splash_Draw(frame);
        GR_D3D_EndFrame(true);
        ProcessMessages();
        VertexBuilder_Flush();
    }
    GR_D3D_SetTextureFiltering(filtering);
    Splash_Draw(-1);
}
} // namespace

void Runner_UseHostClock() { Timing_SetSource(&g_hostClock); }

void Runner_ApplyOptions()
{
    const RunOptions& o = g_RunOptions;
    Headless = o.headless;
    g_Wallpaper = o.wallpaper;
    g_NoDirectInput = o.noDirectInput;
    g_CodeExecutionOn = o.newExecutor;
    g_ScriptTrace = o.trace;
    DebugOverlay_Flags = uint32_t(o.debugFlags);   // 0, or what -debug and -audiodebug ask for
    g_VMTrace = o.vmTrace;           // the interpreter's instruction trace (debug_event turns it on and off too)
    Error_SetShowDialogs(!o.noErrors);
    Console_SetOutputFile(o.outputFile.empty() ? nullptr : o.outputFile.c_str());
    Console_SetDebugOutputFile(o.debugOutputFile.empty() ? nullptr : o.debugOutputFile.c_str());
    Console_SetOutputDebugString(o.outputDebugString);
    if (o.sleepMargin >= 0) Timing_ConfigureSleepMargin(o.sleepMargin);
    if (o.headless) GC_Enable(false);
    if (o.debugMode) Physics_InstallLogHook();   // the physics checks report as runtime errors
    IO_SetRecordingOptions(o.playback ? nullptr : o.recordFile.c_str(), o.playback ? o.recordFile.c_str() : nullptr);
    g_AudioNoAudio = o.noAudio;
    g_NoExternalCalls = o.steam;
    g_DllCallsDisabled = o.noExtensionCalls;
    // parameter_count and parameter_string read the argument list.
    const std::vector<std::string>& arguments = CommandLine_Arguments();
    std::vector<const char*> tokens;
    for (const std::string& a : arguments) tokens.push_back(a.c_str());
    CommandLine_SetTokens(int(tokens.size()), tokens.data());
}

// event_perform, event_user, event_perform_object and event_inherited dispatch through the
// event module; -1 as the object type means self's own.
static void InstallEventBuiltins()
{
    g_pMiscPerformEvent = [](CInstance* self, CInstance* other, int objectIndex, int type, int subtype) {
        if (!self) return;
        PerformEvent(self, other, objectIndex >= 0 ? objectIndex : self->objectIndex, type, subtype);
    };
    g_pMiscCurrentEvent = [](int* objectIndex, int* type, int* subtype) {
        if (EventContext.eventType < 0 || EventContext.eventType == kEventType_TimelineMoment) return false;
        *objectIndex = EventContext.objectIndex;
        *type = EventContext.eventType;
        *subtype = EventContext.eventNumber;
        return true;
    };
}

// An allocation that fails becomes a script runtime error. Off the main thread, where no script
// runs to take the exception, the report (already on the debug console) stands and the request
// returns null to its caller.
static void ReportAllocationFailure(const char* message, bool)
{
    if (Thread_IsMainThread()) RaiseRuntimeError("%s", message);
}

// Every hook a lower layer declares, filled in layer order: the core's (Code_Hooks.h), then
// drawing's and input's listeners, then the frame's listeners below it and the systems above it
// that the frame calls.
void Runner_InstallHooks()
{
    Run_InstallCoreHooks();
    Debug_InstallCoreHooks();
    Win32_InstallHostServices();
    Graphics_InstallHooks();
    Sprite_InstallExtensionEntries();
    Sprite_InstallDrawingHooks();
    Skeleton_InstallSpriteReaders();
    Input_InstallHooks();
    Run_InstallWorldHooks();
    Camera_InstallRoomHooks();
    Particle_InstallWorldHooks();
    Physics_InstallWorldHooks();
    Effects_InstallWorldHooks();
}

void Runner_ResetHooks()
{
    Run_ResetWorldHooks();
    Camera_ResetRoomHooks();
    D3DTexture_SetResidencyListener(nullptr);
    Sprite_ResetSkeletonReaders();
    GR_Texture_SetResidentSource(nullptr);
    TextureLoadManager_SetSpriteTextureSource(nullptr);
    Extension_ResetProvidedEntries();
    Physics_SetAssertHook(nullptr);   // a debug game's reporting is not the next game's
    CoreHooks_Reset();
}

bool Runner_EarlyInit()
{
    try {
        Thread_MarkMainThread();
        Runner_InstallHooks();
        MemoryManager::SetFailureHandler(ReportAllocationFailure);
        Runner_UseHostClock();
        Timing_Init();
        Crc32_InitTable();
        Host_InitPlatform();
        File_InitTempDirectory();
        GR_Draw_InitCircleTables();             // a game's precision does not carry into the next
        Timing_SetIdleHook(ProcessMessages);    // a long precise sleep keeps the window answering
        VM_SetMessagePump(ProcessMessages);     // and so does a long script loop
        Window_ResetViewPorts();                // a pass starts with no view port and the surface on
        Run_InitGlobals();
        Variable_BuiltIn_Init();
        HighScore_Clear();
        Run_ClearPendingLists();
        InitFunctions_CameraGroup();
        InstallEventBuiltins();
        Joystick_Reset();
        ProcessMessages();
    } catch (const KKPFLException& e) {
        Exception_ReportUnhandled(e.m_value);
        return false;
    }
    return true;
}

namespace {
// The graphics device for the header's window, then the run-time textures of the backgrounds and
// sprites (the loader's trace names each step).
bool InitGraphics()
{
    g_LoaderConsole->Output("GR_D3D_Init()\n");
    if (!GR_D3D_Init(Window_GetHandle(), g_GameHeader.windowWidth, g_GameHeader.windowHeight, g_GameHeader.infoFlags))
        return false;
    g_LoaderConsole->Output("Background_InitTextures()\n");
    Background_InitTextures();
    g_LoaderConsole->Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    return true;
}

// With -debugger, the debugger link: its server listens from here, and the game's first start
// waits until a debugger has connected and sent its breakpoints. Without it nothing is made.
void InitRemoteDebugger()
{
    if (g_RunOptions.debuggerPort < 0) return;
    if (!Debug_CreateServer(g_RunOptions.debuggerPort)) {
        g_ErrorConsole.Output("The debugger link could not listen on port %d\n", g_RunOptions.debuggerPort);
        return;
    }
    g_DebugLink.waitForDebugger = true;
    g_DebugConsole.Output("Debugger link listening on port %d\n", Debug_ServerPort());
}

// The game's first start: a debugger that was asked for connects first, then the first room
// starts and the profiler begins (unless the game's data disables the debugger).
void Run_Start()
{
    Debug_WaitForDebugger();
    Run_BeginGame();
    if (g_GameHeader.debuggerDisabled == 0) CProfiler::Init(g_RunOptions.profileDumpFile.c_str(), g_RunOptions.profileInterval);
    else if (!g_RunOptions.profileDumpFile.empty())
        g_DebugConsole.Output("No profile dump: this game's data disables the debugger and the profiler\n");
    Frame_ResetTiming();
    ProcessMessages();
    g_DebugConsole.Output("**********************************.\n");
    g_DebugConsole.Output("Entering main loop.\n");
    g_DebugConsole.Output("**********************************.\n");
}
} // namespace

void Runner_Init()
{
    try {
        Phase(0);
        // The job workers serve background loads from here to shutdown.
        if (!g_pJobManager) {
            g_pJobManager = new CJobManager();
            g_pJobManager->Init();
            g_pJobManager->StartThreads();
        }
        TextureLoadManager_Create();            // texture pages and groups load through it
        g_LoaderConsole->Output("\n***************************************\n*     Kuku Games Runner v%d.%d(%d)[r%d]    *\n"
                                "***************************************\t \n", 2023, 1, 0, 76);
        if (!RunnerLoadGame(g_RunOptions.gameFile.c_str())) return;
        Extension_PreGraphicsInitFromOptions();
        Phase(1);
        if (!PreScanGameData(g_pWADBaseAddress, uint64_t(g_WADSize))) {
            g_ErrorConsole.Output("Failed to load the game\n");
            Run_ExitCode = 1;   // the program ends without a game: a failure, not a finished run
            return;
        }
        // The game is named, so is its save area: temporaries of writes that a killed run left
        // there go before this run writes.
        if (const char* save = GetSavePrePend(); *save) FS_RemoveStaleTemporaries(save);
        Phase(2);
        Window_Create(g_GameHeader.windowWidth, g_GameHeader.windowHeight);
        Phase(3);
        if (!InitGraphics()) {
            Run_ExitCode = 1;
            return;
        }
        Phase(4);
        IO_Init();
        Phase(5);
        ProcessMessages();
        Phase(6);
        Splash();
        Phase(7);
        GR_D3D_StartFrame();
        for (int p = 8; p <= 12; ++p) {
            Phase(p);
            if (p == 8) Particle_CreateTextures();
            if (p == 9) InitRemoteDebugger();
            if (p == 10) VM_Init();
        }
        std::srand(unsigned(std::time(nullptr)));
        if (!LoadGameData()) {
            Run_ExitCode = 1;
            Skeleton_ReportLoadErrors();
            return;
        }
        Variable_SetRegistryExists(true);       // from here runtime errors are script exceptions
        g_DebugConsole.Output("Variable_Global_Init()\n");
        Variable_Global_Init();
        g_DebugConsole.Output("PrepareGame()\n");
        if (!PrepareGame()) {
            g_ErrorConsole.Output("Failed to load the game\n");
            Run_ExitCode = 1;
            return;
        }
        // The game starts in the first room of its room order: without one there is nothing to run
        // (an empty window, or a headless loop that never ends).
        if (!Room_Exists(Room_First())) {
            if (Room_First() < 0) g_ErrorConsole.Output("The game has no room to start in: its room order is empty\n");
            else g_ErrorConsole.Output("The game has no room to start in: its first room (%d) is not in the file\n", Room_First());
            g_ErrorConsole.Output("Failed to load the game\n");
            Run_ExitCode = 1;
            return;
        }
        g_DebugConsole.Output("Run_Start\n");
        Run_Start();
        // The first room has started: the game hears that audio is there.
        const int status = DsMap_CreateWithPairs(2, "event_type", 0.0, "audio_system_status", "status", 0.0, "available");
        AsyncEvent_PostMap(status, 75);
        Skeleton_ReportLoadErrors();            // skeleton sprites of the data that did not load
    } catch (const KKPFLException& e) {
        Exception_ReportUnhandled(e.m_value);
    }
}

// Input ends (the record or playback file closed, the virtual keys freed), then the profile dump
// asked for with -profiledump is written, while the data file and the types its names point into
// are still there.
void Runner_EndIO()
{
    IO_End();
    CProfiler::DumpAtExit();
}

// Frees every module in the order the game was built up backwards: input, sockets and background
// jobs first (no callback may reach a freed game), then the game's tables, audio and graphics, the
// modules' state, and the core's share last (its tables of the data, the data file itself and the
// collector), so that a restart (-exit) starts from the state of a fresh process. The services'
// calls here and in Runner_ResetModules are also those of the services' test reset
// (tests/KKTestResetServices.cpp): one added here goes there too.
void Runner_Shutdown()
{
    try {
        Debug_ClearBreakpoints();               // patched into the code: out before it is freed
        Debug_Reset();                          // the debugger link and what it gathered
        Gesture_ClearAll();
        Network_Shutdown();                     // every socket; the HTTP workers joined
        if (g_pJobManager) {   // no background load outlives the game: the queued ones finish first
            delete g_pJobManager;
            g_pJobManager = nullptr;
        }
        HighScore_Save();
        MotionGrid_FreeAll();
        Room_FreeAll();
        Rollback_Shutdown();
        Particle_Shutdown();
        Sequence_Clear();
        Run_FreePersistentInstances();
        Instance_ReleaseAll();                  // those of persistent rooms, or of none
        ObjectLists_Free();
        GC_CollectForTeardown();                // instances the game let go, while their types exist
        Object_FreeAll();
        VertexFormat_FreeAll();
        Background_FreeAll();
        Script_Free();
        GR_Text_Reset();
        FileBin_CloseAll();
        Variable_SetRegistryExists(false);
        UnloadGameData();
        CProfiler::Shutdown();
        Audio_Shutdown();
        Surface_Reset();
        GR_D3D_Shutdown();
        Window_Destroy();
        Runner_ResetModules();                  // what the game made while it ran
        // The core's share: the game data's tables and the file itself, what the game made in the
        // core, and the collector last (its thread drained, everything let go collected).
        Code_Reset();
        // Its queued requests, implicit loading and fallback sprite were the last game's.
        TextureLoadManager_Destroy();
        LoadSave_Reset();                       // the next game's folders come from the host
    } catch (const KKPFLException& e) {
        Exception_ReportUnhandled(e.m_value);
    }
    Runner_ResetHooks();                        // the next start installs them again
}

bool Runner_CheckRestart(std::string* nextCommandLine)
{
    if (g_RunOptions.exitGame.empty()) return false;
    *nextCommandLine = "-game \"" + g_RunOptions.exitGame + "\"";
    g_RunOptions.exitGame.clear();
    HostPaths_Reset();
    return true;
}
