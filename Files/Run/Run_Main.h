// The frame loop and frame timing.
//
// The program entry calls Run_Frame once per turn of its message loop. A turn:
//   1. pacing: the wait is 1/rate minus the work time since the last wait ended (0 to 1 s); it
//      is spent first on deleting deferred objects (DeferredDelete_Drain, which reads the clock
//      after every 8th deletion only) and then on a precise sleep. With the headless host's
//      virtual clock the sleep only moves that clock: nothing waits on wall time.
//   2. the fps count of the last whole second of the clock;
//   3. under the frame lock (released on every path): the audio tick, frame begin, DoAStep
//      (input, update, draw, collection), frame end (presented unless a room switch is pending),
//      and the room change requested during the frame (HandleNewRoom).
// The rate is the game clock's in layer mode (none when it has no fixed rate), else the room
// speed (a speed below 1 is written back as 1), 60 without a room.
//
// DoAStep is split into the frame pieces (Run_FrameStart ... Run_FrameRoomChange) so that a
// frame-function override (rollback multiplayer) can call them on its own terms.
#pragma once

#include <cstdint>

// ---- Host-facing state -----------------------------------------------------------------------
// The display-reset request is the device's (Graphics_DisplayM.h), -wallpaper the window's
// (Graphics_Window.h), -nodirectinput the gamepads' (Gamepad_Class.h).
extern bool g_Running;              // the main loop goes on while set

void Joystick_CheckConnected();

// ---- Frame state -----------------------------------------------------------------------------
extern int32_t Frame_TargetRate;    // frames per second in force (read by the display's pacing)
extern bool Frame_PauseWhenInactive;// game option: no update while the window is not active
extern int64_t Frame_LastStart;     // Timing_Time at the start of the previous Run_Frame
extern int64_t Frame_WaitBase;      // when the previous frame's wait ended
extern int64_t Frame_LastWait;
extern bool Frame_WaitOn;           // the frame waits for its rate; the debugger's status poll switches it      // microseconds the last frame waited (drain and sleep)

int Run_Frame();                    // one loop turn; the frame rate in force afterwards
// The display-reset countdown, run before each frame: above 1 the window takes the pending size
// and the count goes down; at 1 the display is reset (pending size, fullscreen) and it ends.
void Frame_DisplayResetStep();
void DoAStep();                     // the frame body, or the override when one is installed
void Frame_ResetTiming();           // Run_Start: wait base, fps window and last body start = now,
                                    // and the helpers' rest as at start (Frame_ResetHelperRest)
void Frame_ResetHelperRest();       // the band helpers awake, no turn measured

// The frame body's pieces, in DoAStep's order.
void Run_FrameStart();
bool Run_FrameIO();                 // false: paused while inactive, nothing else runs
void Run_DoUpdate();
void Run_FrameDraw();               // only when no room change is pending
void Run_FrameCollect();            // only when no room change is pending
bool Run_FrameRoomChange();         // HandleNewRoom

// Deletes deferred objects until `budget` microseconds are spent; the unspent rest (>= 0).
int64_t DeferredDelete_Drain(int64_t budget);

// The wait of a timed frame: 1,000,000 / rate minus the elapsed work, in single precision,
// clamped to 0 .. 1,000,000 microseconds.
int64_t Frame_Wait(int32_t rate, int64_t elapsed);
// The present's vertical-blank count for this frame (`interval`: 1 with vsync, else 0, raised to
// the refresh/rate ratio when that is within 0.1 of a whole number below 5) and the wait left to
// the frame loop: 0 when the present paces the frame, else `wait`. Untimed frames keep their wait.
int64_t Frame_PaceByVerticalBlank(bool timed, int32_t rate, int64_t wait, bool vsync, float refresh, int& interval);

// Whether the software device's band helpers rest (every draw on the frame loop's thread) in the
// next frame, from the last turn of the loop: `slept` the wall-clock time of its wait, `work` the
// CPU time of the loop's thread from the end of the wait to the next turn (all the drawing while
// they rest; other threads' work, such as the collector's, does not count), `period` 1,000,000 /
// rate (all microseconds). They rest while the loop really sleeps a quarter of the period or more
// and the work fits in half the period, and keep resting while it fits in three quarters: waking
// them then costs more CPU time than the frame needs to save. Work over three quarters, or over a
// half with a shorter sleep, wakes them for `hold` more turns at least (kept in `hold`), so that a
// frame that needs them does not lose them again at once; a shorter sleep with less work (a
// virtual clock, frames late for other programs, the present's own wait) wakes them for the next
// turn only.
bool Frame_HelpersRest(bool resting, int& hold, int64_t slept, int64_t work, int64_t period);

// ---- Frame-function override and rollback frame numbers ----------------------------------------
struct FrameContext {
    bool rollbackActive = false;    // destroying a managed instance is deferred
};
using FrameFunction = void (*)(FrameContext* context);
void Run_SetFrameFunction(FrameFunction function);
FrameContext* Run_GetFrameContext();
void Run_SetRollbackActive(bool on);
bool Run_IsRollbackActive();
void Run_SetRollbackFrame(int64_t frame);
int64_t Run_GetRollbackFrame();
void Run_SetConfirmedFrame(int64_t frame);
int64_t Run_GetConfirmedFrame();
