/*
 * Paces the main loop and runs the body of each turn. Run_Frame works out the rate, hands the time
 * left over to idle jobs, deferred deletion and sleep in that order, then runs the step under the
 * frame lock. Turns are linked by Frame_WaitBase, from which the next turn measures its work, and
 * by the helper-rest marks, which one turn leaves for the next to judge. DoAStep calls the frame
 * pieces in a fixed order unless an installed function takes over the whole body.
 */
#include "Files/Run/Run_Main.h"
#include "Files/Graphics/DebugOverlay.h"
#include "Files/Run/Run_GameSave.h"
#include "Files/Font/Font_Class.h"

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_FrameArena.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Data/Data_File.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/IO/IO_Main.h"
#include "Files/Sound/Video_Player.h"
#include "Files/Run/Input_VirtualKey.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Context.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Run/Run_DrawRoom.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Graphics/Graphics_TextureGroup.h"
#include "Files/Code/Code_Profiler.h"
#include "Files/Run/Run_FrameTiming.h"
#include "Files/Run/Run_Pause.h"
#include "Files/Run/Run_Room.h"
#include "Files/Run/Run_Update.h"
#include "Platform/MemoryManager_JobPool.h"
#include "Platform/Mutex.h"
#include "Platform/Timing.h"
#include "Compat/Graphics/Gfx_Device.h"
#include "Compat/Host/Host.h"
#include "Compat/System/System.h"
#include "Files/Sequence/TimeSource.h"

#include <algorithm>
#include <cmath>

bool g_Running = false;

int32_t Frame_TargetRate = 60;
bool Frame_PauseWhenInactive = false;
int64_t Frame_LastStart = 0;
int64_t Frame_WaitBase = 0;
int64_t Frame_LastWait = 0;
bool Frame_WaitOn = true;

namespace {
int64_t g_fpsWindowStart = 0;
int32_t g_framesInWindow = 0;
// Start of the previous frame body, from which Run_FrameStart derives Run_DeltaTime.
int64_t g_lastBodyStart = 0;
FrameFunction g_frameFunction = nullptr;
FrameContext g_frameContext;
int64_t g_rollbackFrame = -1, g_confirmedFrame = -1;

// The band helpers' rest (Frame_HelpersRest) and the marks of the turn under way.
struct HelperRest {
    int64_t turnStart = 0;   // wall clock
    int64_t slept = -1;      // the wall-clock time of the turn's wait; -1 before it ended
    int64_t waitEnd = 0;     // the loop thread's CPU time then
    bool resting = false;
    // Turns for which the helpers must still stay awake; Frame_HelpersRest counts it down.
    int hold = 0;
};
HelperRest g_helperRest;
constexpr int kHelperHold = 60;

// At a turn's start: whether the helpers rest in this frame, from the last turn.
void UpdateHelperRest(int32_t rate)
{
    // The headless host's clock is virtual: its turns never really sleep, so the helpers never
    // rest there, and reading a thread's processor time costs a system call a turn.
    if (Host_Kind() == HostBackendKind::Headless) return;
    HelperRest& r = g_helperRest;
    // A negative value means no wait was completed since the last start or reset, so there is
    // nothing to judge and the present state stays.
    if (r.slept >= 0) {
        const bool resting = Frame_HelpersRest(r.resting, r.hold, r.slept, System_ThreadCpuMicros() - r.waitEnd,
                                               1000000 / std::max(rate, 1));
        if (resting != r.resting) GfxSetRasterHelpersResting(resting);
        r.resting = resting;
    }
    r.turnStart = Timing_RealMicros();
    r.slept = -1;
}

// At the end of a turn's wait.
void MarkHelperRestWait()
{
    if (Host_Kind() == HostBackendKind::Headless) return;
    HelperRest& r = g_helperRest;
    // Measured from the turn's start, so idle jobs and deferred deletion count along with the
    // sleep.
    r.slept = Timing_RealMicros() - r.turnStart;
    r.waitEnd = System_ThreadCpuMicros();
}

// Holds the frame lock for the guard's life, and only when it was taken.
struct BufferLockGuard {
    // The pointer is copied once, so the unlock reaches the mutex that was locked even if the
    // global changes meanwhile.
    Mutex* mutex = g_pBufferMutex;
    BufferLockGuard() { if (mutex) mutex->Lock(); }
    ~BufferLockGuard() { if (mutex) mutex->Unlock(); }
    BufferLockGuard(const BufferLockGuard&) = delete;
    BufferLockGuard& operator=(const BufferLockGuard&) = delete;
};

int32_t RoomRate()
{
    if (g_CurrentGeneration) {
        const double fps = g_GameClock.GetFPS();
        return fps > 0 ? int32_t(fps) : 60;
    }
    if (!Run_CurrentRoom) return 60;
    return Run_CurrentRoom->speed < 1 ? 1 : Run_CurrentRoom->speed;
}
} // namespace

int64_t Frame_Wait(int32_t rate, int64_t elapsed)
{
    // At rate 60 with 4000 microseconds of work, 16666.67 - 4000 leaves a wait of 12666.
    float w = 1000000.0f / float(rate) - float(elapsed);
    if (w < 0) w = 0;
    int64_t wait = int64_t(w);
    // For rates of 1 and up this cap matters only when the elapsed time is negative, as it can be
    // once the profiler's overhead is taken off.
    return wait > 1000000 ? 1000000 : wait;
}

bool Frame_HelpersRest(bool resting, int& hold, int64_t slept, int64_t work, int64_t period)
{
    // At 60 frames a second the period is 16666: work above 12499 wakes the helpers, and so does
    // work above 8333 when the sleep was under 4166.
    if (work > period * 3 / 4 || (slept < period / 4 && work > period / 2)) {
        hold = kHelperHold;
        return false;
    }
    if (slept < period / 4) return false;
    // Resting goes on up to three quarters of the period but starts only at half, so work hovering
    // around one limit does not switch the helpers every turn.
    if (resting) return true;
    // The hold runs down only on turns that slept long enough, not on those that returned above.
    if (hold > 0) {
        --hold;
        return false;
    }
    return work <= period / 2;
}

int64_t Frame_PaceByVerticalBlank(bool timed, int32_t rate, int64_t wait, bool vsync, float refresh, int& interval)
{
    interval = vsync ? 1 : 0;
    if (!timed || rate < 1) return wait;
    // A refresh of 120 at rate 60 gives 2, so the interval is 2 and the wait 0. At 144 the ratio
    // is 2.4, too far from a whole number, and the wait stays.
    const float ratio = refresh / float(rate);
    float n = std::floor(ratio);
    float distance = ratio - n;
    // A ratio just under a whole number is nearer to the one above: 59.94 / 60 is 0.999, which
    // counts as 1 with a distance of 0.001.
    if (distance > 1.0f - distance) {
        n = std::ceil(ratio);
        distance = 1.0f - distance;
    }
    if (distance < 0.1f && n < 5.0f) {
        interval = std::max(interval, int(n));
        return 0;
    }
    return wait;
}

int64_t DeferredDelete_Drain(int64_t budget)
{
    const int64_t start = Timing_Time();
    // A batch of fewer than 8 ends the loop. The clock is read only after a full batch, so the
    // budget can be overrun, and the rest is then returned as 0.
    while (ObjectFreeList_DeleteSome(8) == 8)
        if (Timing_Time() - start > budget) break;
    const int64_t rest = budget - (Timing_Time() - start);
    return rest > 0 ? rest : 0;
}

void Frame_ResetTiming()
{
    const int64_t now = Timing_Time();
    // One common time for all three keeps whatever ran before the reset out of the next wait, fps
    // window and delta time.
    Frame_WaitBase = g_fpsWindowStart = g_lastBodyStart = now;
    Run_Fps = 0;
    g_framesInWindow = 0;
    Frame_ResetHelperRest();
}

void Frame_ResetHelperRest()
{
    // The device must be told before the state is cleared, since clearing forgets that the helpers
    // were resting.
    if (g_helperRest.resting) GfxSetRasterHelpersResting(false);
    g_helperRest = HelperRest{};
}

void Frame_DisplayResetStep()
{
    // A countdown of 3 prepares on two turns and applies on the third; 0 does nothing.
    if (DisplayReset.countdown > 1) {
        GR_D3D_PrepareResize();
        --DisplayReset.countdown;
    } else if (DisplayReset.countdown == 1) {
        GR_D3D_ApplyResize();
        DisplayReset.countdown = 0;
    }
}

int Run_Frame()
{
    FrameArena_Reset();
    ProfilerFrameScope profiledFrame;
    // 2-5. Pacing.
    int64_t now = Timing_Time();
    Frame_LastStart = now;
    TimeSource_FrameStart(now);
    // If the clock went back, the elapsed time becomes 0 instead of negative.
    if (Frame_WaitBase > now) Frame_WaitBase = now;
    bool timed = true;
    int32_t rate;
    if (g_CurrentGeneration) {
        g_GameClock.Tick();
        timed = g_GameClock.GetFPS() > 0;
        rate = timed ? int32_t(g_GameClock.GetFPS()) : 60;
    } else {
        rate = 60;
        if (Run_CurrentRoom) {
            if (Run_CurrentRoom->speed < 1) Run_CurrentRoom->speed = 1;
            rate = Run_CurrentRoom->speed;
        }
    }
    UpdateHelperRest(Frame_TargetRate);   // the rate of the turn just measured
    Frame_TargetRate = rate;
    targetFps = rate;
    // The work since the last wait, less what the profiler spent measuring the previous frame.
    int64_t elapsed = Frame_LastStart - Frame_WaitBase;
    if (g_ProfilerActive) elapsed -= g_ProfilerHooks.publishedOverhead();
    int64_t wait = timed ? Frame_Wait(rate, elapsed) : 0;
    Frame_LastWait = 0;
    if (Frame_WaitOn) {
        // A frame rate that divides the refresh rate is paced by the present's vertical blank.
        if (!GR_D3D_GetSleepTiming() && !GR_D3D_VsyncTimingFailed())
            wait = Frame_PaceByVerticalBlank(timed, rate, wait, GR_D3D_GetVsync(), GR_D3D_GetRefreshRate(), swapInterval);
        DebugOverlayBar bar(0xFF804040u, "TimingWait");
        ProfilerNamed phase(kPhaseRoomSpeedSync);
        // Each stage gets what the one before left over.
        if (g_pJobManager) wait = g_pJobManager->UseIdleTime(wait);
        if (wait > 0) wait = DeferredDelete_Drain(wait);
        Frame_LastWait = wait;
        Platform_Sleep(wait, true);
        // The planned sleep is replaced by the time really spent since the turn began.
        Frame_LastWait = Timing_Time() - now;
    }
    // Tested after the wait, so a game that has stopped runs no further frame body.
    if (!Run_GameRunning) return 60;

    MarkHelperRestWait();

    // 8. The fps of the last whole second.
    now = Timing_Time();
    Frame_WaitBase = now;
    if (g_fpsWindowStart > now) g_fpsWindowStart = now;
    // Compares whole seconds, not a span: a window begun at 2,300,000 closes at 3,010,000. The
    // current frame is counted in the new window.
    if (now / 1000000 > g_fpsWindowStart / 1000000) {
        Run_Fps = g_framesInWindow;
        g_fpsWindowStart = now;
        g_framesInWindow = 0;
    }
    ++g_framesInWindow;

    // 9-12. The frame under the frame lock.
    try {
        // Declared inside the try block, so the lock is released before the handler below reports
        // the exception.
        BufferLockGuard lock;
        Audio_Tick();
        if (!Run_WaitingForDebugger) {
            Frame_DisplayResetStep();
            GR_D3D_StartFrame();
            {
                // The inner block ends this scope before the virtual keys are drawn and the frame
                // is ended.
                ProfilerStepScope profiledStep;
                DoAStep();
            }
            VirtualKey_DrawAll();
            GR_D3D_EndFrame(NewRoom < 0 && g_DrawEventEnabled);
            Font_AdvanceFrame();    // glyph-cache cells drawn this frame may be reused from now
            // The switch happens after the frame has ended but still under the lock; the guard
            // releases it on this return.
            if (HandleNewRoom()) return 60;
        }
    } catch (const KKPFLException& e) {
        Exception_ReportUnhandled(e.m_value);
    }
    return RoomRate();
}

void Run_FrameStart()
{
    const int64_t now = Timing_Time();
    Run_DeltaTime = now - g_lastBodyStart;
    g_lastBodyStart = now;
    g_RenderStateManager.FlushAll();           // every render and sampler state reaches the device again
}

bool Run_FrameIO()
{
    DebugOverlayBar bar(0xFF00FF00u, "IO&Kuku");
    IO_StartFrame();
    OS_UpdatePauseState();
    // Input and the pause state are refreshed before this test, so both stay current while the
    // window is inactive.
    return !(Frame_PauseWhenInactive && Host_GetFocus() != Host_MainWindow());
}

void Run_DoUpdate()
{
    DebugOverlayBar bar(0xFF0000FFu, "Update");
    Run_Update();
}

void Run_FrameDraw()
{
    if (NewRoom != kNewRoom_None) return;
    if (TextureLoadManager* loads = TextureLoadManager_Get()) loads->Update();
    if (Run_CurrentRoom) Run_RemoveDeadInstances(Run_CurrentRoom);
    if (g_DrawEventEnabled) {
        DebugOverlayBar bar(0xFF00FFFFu, "Draw");
        ProfilerNamed phase(kPhaseDrawRoom);
        Room_DrawFrame();
        // Run straight after drawing and again below, so the lists are also brought up to date
        // when drawing is disabled.
        UpdateActiveLists();
    }
    if (Run_CurrentRoom) Run_CurrentRoom->ScrollBackgrounds();
    Video_Update();
    UpdateActiveLists();
    ++Run_DrawnFrames;
}

void Run_FrameCollect()
{
    // Tested again because the draw before it may have requested a room change.
    if (NewRoom != kNewRoom_None) return;
    DebugOverlayBar bar(0xFFFF0000u, "Garbage Collector");
    GC_Collect(-1);
}

// DoAStep does not call this; Run_Frame handles the room change itself once the frame has ended.
bool Run_FrameRoomChange() { return HandleNewRoom(); }

void DoAStep()
{
    // The override replaces everything below, including the queued game load, so it has to call
    // the pieces it needs.
    if (g_frameFunction) {
        g_frameFunction(&g_frameContext);
        return;
    }
    Run_FrameStart();
    LoadGame_Apply();                           // a queued game load, before input and update
    // A queued load has already been applied here, even if the pause ends the body.
    if (!Run_FrameIO()) return;
    Run_DoUpdate();
    Run_FrameDraw();
    Run_FrameCollect();
}

// Passing null brings back the built-in body.
void Run_SetFrameFunction(FrameFunction function) { g_frameFunction = function; }
// The same object the override receives, so a flag set through Run_SetRollbackActive is seen
// there.
FrameContext* Run_GetFrameContext() { return &g_frameContext; }
void Run_SetRollbackActive(bool on) { g_frameContext.rollbackActive = on; }
bool Run_IsRollbackActive() { return g_frameContext.rollbackActive; }
void Run_SetRollbackFrame(int64_t frame) { g_rollbackFrame = frame; }
int64_t Run_GetRollbackFrame() { return g_rollbackFrame; }
void Run_SetConfirmedFrame(int64_t frame) { g_confirmedFrame = frame; }
int64_t Run_GetConfirmedFrame() { return g_confirmedFrame; }
