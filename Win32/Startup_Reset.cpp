#include "Win32/Startup_Reset.h"

#include "Files/Animation/SkeletonAnimation_Class.h"
#include "Files/Animation/SkeletonAnimation_Draw.h"
#include "Files/IO/Buffer_Async.h"
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Extension/Support_DLLM.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics/Graphics_GIFWriter.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/VertexBufferM.h"
#include "Files/Sound/Video_Player.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Physics/PhysicsFixture_Class.h"
#include "Files/Rollback/Rollback_Session.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_MotionGrid.h"
#include "Files/Run/Run_WorldHooks.h"
#include "Files/Sequence/Sequence_Playback.h"
#include "Files/Sequence/TimeSource.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Variable/Variable_Global.h"

void Runner_ResetModules()
{
    // The instances that run layer, camera and debugger code are roots only while a room runs: a
    // game that stopped without ending its room leaves them set, and the shutdown's collection
    // frees them. They are let go here, before it, and made again by the next game.
    Layer_ScriptInstance = nullptr;
    Camera_ScriptInstance = nullptr;
    Debug_EvalInstance = nullptr;
    // What the game made while it ran: its sequences playing, cameras, particles, fixtures, grids,
    // data structures, a rollback session, a video, GIFs never saved.
    SequenceInstance_ClearTable();
    Camera_Reset();
    Skeleton_ResetErrors();
    SkeletonDraw_Reset();
    TimeSource_Clear();
    g_ParticleHooks.reset();
    g_PhysicsHooks.reset();
    MotionGrid_FreeAll();
    g_Rollback.Reset();
    Video_Reset();
    DS_FreeAll();
    Gif_CloseAll();          // before the buffers: each GIF writes into one of its own
    BufferAsync_Reset();
    Buffer_DeleteAll();
    DLL_FreeAll();           // the libraries of its external functions, their packages gone with the data
    VertexBuffer_FreeAll();
    GR_Draw_Reset();         // black, opaque, every drawing switch as at start
    // A display reset the last window asked for is not the next window's.
    DisplayReset = DisplayResetRequest{};
    Frame_ResetHelperRest();   // the next game's frames start with the band helpers awake
    // The next game's file gives its working directory.
    Variable_ResetWorkingDirectory();
}
