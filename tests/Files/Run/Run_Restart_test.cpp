// What one game leaves in process-wide state is gone when the next game of the restart loop
// starts: each case sets some state as a game would, shuts the runner down, and checks that the
// next game sees the state the first one saw.
#include "Files/Base/Common.h"
#include "Files/Code/Code_Caches.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Data/Data_File.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/VM_Exec.h"
#include "Files/Code/VM_Opcodes.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Function/Kuku_Functions.h"
#include "Files/Graphics/Graphics_GUI.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics/Graphics_TextureGroup.h"
#include "Files/IO/LoadSave.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Data/Data_GameHeader.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_Room.h"
#include "Win32/Startup.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Networking/Http_Transport.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Variable/Variable_Global.h"
#include "Win32/PlayforgeM.h"
#include "Win32/Win32_Host.h"

#include "Files/Code/Script_Class.h"
#include "tests/Files/Code/ScriptKit.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

bool Alive(KKObjectBase* o) { return o && o->m_registrySlot >= 0 && GCObjectRegistry::Get(o->m_registrySlot) == o; }

TEST(RestartState, TheNextGameDrawsTheFirstGamesNumbers)
{
    Random_Reset();
    const uint32_t first[3] = {Random_Next(), Random_Next(), Random_Next()};
    Random_SetSeed(4711);
    Random_Next();
    Runner_Shutdown();
    EXPECT_EQ(Random_GetSeed(), 0u);
    for (uint32_t expected : first) EXPECT_EQ(Random_Next(), expected);
}

// Only the first game file of a game gives the working directory; the next game's file gives its own.
TEST(RestartState, TheNextGameTakesItsWorkingDirectoryFromItsOwnFile)
{
    Variable_BuiltIn_InitWorkingDirectory("/first/game/data.win");
    EXPECT_STREQ(Variable_WorkingDirectory(), "/first/game/");
    Runner_Shutdown();
    EXPECT_STREQ(Variable_WorkingDirectory(), "");
    Variable_BuiltIn_InitWorkingDirectory("/second/data.win");
    EXPECT_STREQ(Variable_WorkingDirectory(), "/second/");
}

// Surface ids count from 0 in every game: scripts keep them in variables and compare them.
TEST(RestartState, TheNextGamesSurfacesCountTheirIdsFromZero)
{
    using Screen = HeadlessScreen<8, 8>;
    Screen::Open();
    const int first = Surface_Create(4, 4, -1);
    ASSERT_GE(first, 0);
    EXPECT_GT(Surface_Create(4, 4, -1), first);
    Runner_Shutdown();
    EXPECT_EQ(Surface_Count(), 0);
    Screen::Open();
    EXPECT_EQ(Surface_Create(4, 4, -1), first);
    Screen::Close();
}

// The application surface of the next game is made at that game's window size, whether the last
// game ended with its surface made or switched off.
TEST(RestartState, TheNextGamesApplicationSurfaceTakesItsOwnWindowSize)
{
    using Screen = HeadlessScreen<8, 8>;
    for (bool switchedOff : {false, true}) {
        Screen::Open();
        g_GameHeader.windowWidth = 640;
        g_GameHeader.windowHeight = 480;
        AppSurface_Upkeep();
        ASSERT_EQ(g_ApplicationSurfaceWidth, 640);
        if (switchedOff) {
            g_KukuGui.savedSurfaceWidth = g_ApplicationSurfaceWidth;   // as surface_enable(false) keeps it
            g_KukuGui.savedSurfaceHeight = g_ApplicationSurfaceHeight;
            g_ApplicationSurfaceEnabled = false;
            AppSurface_Upkeep();
        }
        Runner_Shutdown();
        Screen::Open();
        g_GameHeader.windowWidth = 800;
        g_GameHeader.windowHeight = 640;
        AppSurface_Upkeep();
        EXPECT_EQ(Surface_GetWidth(ApplicationSurface_Id), 800) << switchedOff;
        EXPECT_EQ(Surface_GetHeight(ApplicationSurface_Id), 640) << switchedOff;
        Runner_Shutdown();
        Screen::Close();
    }
}

// Touches in the next game's first frame, before it draws a GUI, are not mapped through the GUI
// transform the last game drew with (a GUI of half the window's size).
TEST(RestartState, TheNextGameMapsWindowPixelsToItsGuiAsAtStart)
{
    using Screen = HeadlessScreen<400, 300>;
    g_MainWindow.handle = HeadlessMainWindow(400, 300);   // the shutdown destroys it
    ASSERT_NE(g_MainWindow.handle, nullptr);
    Screen::Open();
    g_GUIWidth = 200;
    g_GUIHeight = 150;
    GUI_ResetTransform();
    float gx = 0, gy = 0;
    GUI_WindowToGUI(120, 130, &gx, &gy);
    ASSERT_FLOAT_EQ(gx, 60.0f);
    Runner_Shutdown();
    GUI_WindowToGUI(120, 130, &gx, &gy);
    EXPECT_FLOAT_EQ(gx, 120.0f);
    EXPECT_FLOAT_EQ(gy, 130.0f);
    Screen::Close();
}

// What a game switched with built-ins (the release mode's unchecked grid accessors, the surface's
// automatic copy off, HTTP errors reported) is not the next game's.
TEST(RestartState, TheNextGameChecksArgumentsAndCopiesItsSurfaceAsAtStart)
{
    InitFunctions_CameraGroup();
    InitPFLFunctions();
    for (const char* name : {"pfl_release_mode", "application_surface_draw_enable"}) {
        int id = -1;
        ASSERT_TRUE(BuiltinTable_Find(name, &id)) << name;
        RValue result, arg(std::strcmp(name, "pfl_release_mode") == 0 ? 1.0 : 0.0);
        BuiltinTable_CallByIndex(id, result, nullptr, nullptr, 1, &arg);
    }
    Http_UsedByScripts = 1;
    ASSERT_FALSE(g_DsGridChecks);
    ASSERT_FALSE(g_KukuGui.argumentChecks);
    ASSERT_FALSE(g_KukuGui.surfaceAutoDraw);
    Runner_Shutdown();
    EXPECT_TRUE(g_DsGridChecks);
    EXPECT_TRUE(g_KukuGui.argumentChecks);
    EXPECT_TRUE(g_KukuGui.surfaceAutoDraw);
    EXPECT_EQ(Http_UsedByScripts, 0);
}

// A comparison epsilon a game set, and errors switched to only being recorded (as an
// unhandled-exception handler leaves them), are not the next game's.
TEST(RestartState, TheNextGameComparesAndReportsErrorsAsAtStart)
{
    g_CompareEpsilon = 0.25;
    Error_SetRecording(true);
    RaiseRuntimeError("recorded only");
    ASSERT_TRUE(Error_RecordedFlag());
    Runner_Shutdown();
    EXPECT_EQ(g_CompareEpsilon, 0.00001);
    EXPECT_FALSE(Error_Recording());
    EXPECT_FALSE(Error_RecordedFlag());
}

// The shared prototypes live in the root container, which the reset between games lets go: the
// next game gets prototypes of its own, never the collected ones.
TEST(RestartState, TheNextGameMakesItsOwnSharedPrototypes)
{
    ASSERT_TRUE(Alive(Method_GetPrototype()));
    ASSERT_TRUE(Alive(Struct_PlainPrototype()));
    Run_ResetGlobals();
    EXPECT_TRUE(Alive(Method_GetPrototype()));
    EXPECT_TRUE(Alive(Struct_PlainPrototype()));
    KKObjectBase* f = JS_NewBuiltinFunction([](RValue&, KKObjectBase*, KKObjectBase*, int, RValue*) {}, 0, false);
    EXPECT_TRUE(f->m_prototype == nullptr || Alive(f->m_prototype));
}

// The runtime's three dummy instances (layer scripts, camera scripts, the debugger's evaluator) are
// held by nothing the collector walks: start-up registers them as a root source of the core's
// collector (Run_InstallCoreHooks), so a collection keeps them while a room is current.
TEST(RestartState, TheRuntimeInstancesSurviveACollectionWhileARoomIsCurrent)
{
    Variable_Global_DropObject();
    Variable_Global_CreateObject();
    CRoom room;
    Run_CurrentRoom = &room;
    CInstance* held[3];
    for (CInstance*& i : held) {
        i = new CInstance(0, -1);
        GC_RegisterObject(i);
    }
    Layer_ScriptInstance = held[0];
    Camera_ScriptInstance = held[1];
    Debug_EvalInstance = held[2];
    GC_Collect(4);
    for (CInstance* i : held) EXPECT_TRUE(Alive(i));
    Run_CurrentRoom = nullptr;
}

// The shutdown stops the collector: the global object and what only it held are collected, and
// the generation records start again from the first collection.
TEST(RestartState, TheShutdownCollectsTheGlobalObjectAndClearsTheGenerations)
{
    Variable_Global_DropObject();
    KKObjectBase* global = Variable_Global_CreateObject();
    KKObjectBase* held = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    global->AddObject("held", held, 0);
    GC_Collect(4);
    ASSERT_TRUE(Alive(global));
    ASSERT_TRUE(Alive(held));
    ASSERT_GT(GC_CollectionCounter(), 0);
    Runner_Shutdown();
    EXPECT_EQ(g_pGlobal, nullptr);
    EXPECT_FALSE(Alive(global));
    EXPECT_FALSE(Alive(held));
    EXPECT_EQ(GC_CollectionCounter(), 0);
}

// Folders a game set are not the next game's: it takes them from the host again.
TEST(RestartState, TheNextGameTakesItsFoldersFromTheHost)
{
    LoadSave_SetFolders("/first-game/bundle", "/first-game/save");
    ASSERT_STREQ(LoadSave_GetSaveFolder(), "/first-game/save/");
    Runner_Shutdown();
    EXPECT_STRNE(LoadSave_GetSaveFolder(), "/first-game/save/");
    EXPECT_STRNE(LoadSave_GetBundleFolder(), "/first-game/bundle/");
}

// A game that ended is not running when the next one starts.
TEST(RestartState, TheEndedGameIsNotRunning)
{
    Run_GameRunning = true;   // as Run_Start leaves it
    EndGame();
    Runner_Shutdown();
    Run_ResetGlobals();
    EXPECT_FALSE(Run_GameRunning);
}

// The header read out of a data file names the game (and so its save folder) with texts inside
// the file: once the file is unloaded nothing may read them.
TEST(RestartState, TheUnloadedFilesHeaderIsGone)
{
    static const char name[] = "First";
    g_GameHeader.gameName = name;   // as the loader leaves them, pointing into the file
    GameHeaderInfo.displayName = name;
    Runner_Shutdown();
    EXPECT_EQ(g_GameHeader.gameName, nullptr);
    EXPECT_EQ(GameHeaderInfo.displayName, nullptr);
}

// A script may hold a texture-page entry as a texture value; once its file is unloaded the
// address is no texture any more (it lies in freed memory, and the set would grow every load).
TEST(RestartState, TheUnloadedFilesPageEntriesAreNoTexturesAnyMore)
{
    static const TPageEntry entry{};
    GR_Texture_RegisterPageEntry(&entry);
    ASSERT_TRUE(GR_Texture_IsPageEntry(&entry));
    Runner_Shutdown();
    EXPECT_FALSE(GR_Texture_IsPageEntry(&entry));
}

// The texture load manager is the game's: the next one loads implicitly again, has no fallback
// sprite and none of the last game's requests.
TEST(RestartState, TheNextGameLoadsTexturesWithAFreshLoadManager)
{
    TextureLoadManager* m = TextureLoadManager_Create();
    m->implicitLoading = false;
    m->fallbackSprite = 3;
    Runner_Shutdown();
    EXPECT_EQ(TextureLoadManager_Get(), nullptr);
    m = TextureLoadManager_Create();
    EXPECT_TRUE(m->implicitLoading);
    EXPECT_EQ(m->fallbackSprite, -1);
    EXPECT_EQ(m->PendingTextureRequests(), 0);
    EXPECT_EQ(m->PendingGroupRequests(), 0);
}

// An instance the shutdown's rooms did not hold (one of a persistent room, or of none) keeps no
// id into the next game: a placed instance of the next game's room with that id would be taken
// for a persistent one already alive and never made.
TEST(RestartState, TheNextGamesInstanceIdsAreFree)
{
    const int32_t first = Instance_LastId;
    CInstance* stray = Instance_Create(-1, 0, 0);
    ASSERT_EQ(Instance_FindById(stray->id), stray);
    Runner_Shutdown();
    Run_ResetGlobals();
    EXPECT_EQ(Instance_FindById(first + 1), nullptr);
    EXPECT_EQ(Instance_LastId, 100000);
}

// The debugger's breakpoints are patched into the game's code: they come out before the code
// is freed, and the next game starts with none.
TEST(RestartState, TheGamesBreakpointsLeaveItsCodeBeforeItGoes)
{
    uint32_t code[2] = {0x84020007u, 0x9C020000u};
    VM_AddBreakpoint(&code[1], 0, nullptr);
    VM_ArmBreakpoints();
    ASSERT_EQ(code[1], VM_BREAKPOINT_WORD);
    Runner_Shutdown();
    EXPECT_EQ(code[1], 0x9C020000u);
    EXPECT_EQ(VM_BreakpointCount(), 0);
}

// A quit one game asked for (an aborting error posts one) does not end the next game, nor cut
// short its wait for the debugger.
TEST(RestartState, AQuitAskedByOneGameDoesNotEndTheNext)
{
    Window_PostQuit();
    ASSERT_TRUE(Window_QuitPosted());
    Runner_Shutdown();
    EXPECT_FALSE(Window_QuitPosted());
}

// A game's global tile mask and layer target room are not the next game's, and its layer and
// element ids count from the start again.
TEST(RestartState, TheNextGameDrawsEveryTileAndCountsLayerIdsAfresh)
{
    Runner_Shutdown();
    const int32_t firstElement = Layer_NextElementId(), firstLayer = Layer_NextLayerId();
    Layer_GlobalTileMask = 0;
    Layer_TargetRoom = 3;
    Layer_NoteLoadedId(40);
    Layer_NextElementId();
    Layer_NextLayerId();
    Runner_Shutdown();
    EXPECT_EQ(Layer_GlobalTileMask, kTileDefaultMask);
    EXPECT_EQ(Layer_TargetRoom, -1);
    EXPECT_EQ(Layer_NextElementId(), firstElement);
    EXPECT_EQ(Layer_NextLayerId(), firstLayer);
}

// The global object is a root of every generation. One made outside a data-file load (as a tool or
// a fixture that sets globals without a game makes it) is younger than the oldest root sets that
// hold it: after the game none of them may still hold it, or the next game's full collection
// walks it freed.
TEST(RestartState, TheGameEndsWithItsGlobalObjectInNoRootSet)
{
    KKObjectBase* global = Variable_Global_CreateObject();
    ASSERT_LT(global->m_generation, kGCGenerations - 1);
    Run_ResetGlobals();
    EXPECT_EQ(g_pGlobal, nullptr);
    for (int g = 0; g < kGCGenerations; ++g) EXPECT_FALSE(GCGeneration::HasRoot(g, global)) << "generation " << g;
}

RValue& NoBody(CInstance*, CInstance*, RValue& r, int, RValue**) { return r; }

// A script's static struct, and the script a compiled function belongs to, come from the script
// table of the game that asks: after the next game's table replaces the first, never the first's.
TEST(RestartState, TheNextGamesScriptsAreTheOnesFoundByIdAndByFunction)
{
    ScriptTable_Install({"first"});
    ASSERT_NE(Script_GetStaticStruct(kScriptFunctionBase), nullptr);
    Runner_Shutdown();
    ScriptTable_Install({"second"});
    KKObjectBase* byId = Script_GetStaticStruct(kScriptFunctionBase);
    EXPECT_EQ(byId, Script_GetByIndex(0)->m_pStaticStruct);
    Runner_Shutdown();

    Script_StandInAddCompiled("third", NoBody, false);
    RValue method;
    Method_Create(&method, NoBody, nullptr);
    Runner_Shutdown();
    Script_StandInAddCompiled("fourth", NoBody, false);
    Method_Create(&method, NoBody, nullptr);
    EXPECT_EQ(static_cast<CScriptRef*>(method.obj)->m_staticStruct, Script_GetByIndex(0)->m_pStaticStruct);
}

} // namespace
