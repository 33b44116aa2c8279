// The runtime's time base.
//
// Timing_Time counts microseconds from Timing_Init. Time comes from a TimingSource: the real one
// reads the monotonic clock and sleeps the thread; a virtual one (tests, headless runs) advances
// only when the runtime waits, so nothing ever sleeps on wall time. A precise sleep waits on the
// timer for all but the sleep margin and busy-waits the rest, keeping the window's messages
// flowing.
#pragma once

#include <cstdint>

struct TimingSource {
    virtual ~TimingSource() = default;
    virtual int64_t NowMicros() = 0;                    // monotonic, any origin
    virtual void TimerWait(int64_t micros) = 0;         // coarse wait
    virtual void BusyWait(int64_t deadlineMicros) = 0;  // one step of a busy-wait towards deadline
};

// Virtual time: starts at 0, advances by exactly what the runtime waits.
struct VirtualTimingSource : TimingSource {
    int64_t now = 0;
    int64_t timerWaited = 0;    // total of coarse waits, for inspection
    int timerWaits = 0;         // number of coarse waits
    int64_t NowMicros() override { return now; }
    void TimerWait(int64_t micros) override { now += micros; timerWaited += micros; ++timerWaits; }
    void BusyWait(int64_t deadline) override { if (now < deadline) now = deadline; }
    void Advance(int64_t micros) { now += micros; }
};

void Timing_Init();
void Timing_SetSource(TimingSource* source);    // null restores the real clock; re-bases the start
TimingSource* Timing_GetSource();
int64_t Timing_Time();                          // microseconds since Timing_Init
int64_t Timing_StartReading();                  // the start reading (seeds randomize)
// The process's monotonic clock in microseconds (any origin), whatever the source: for what must
// measure real time (a thread's own pacing, what a turn really slept).
int64_t Timing_RealMicros();

// Sleeps t microseconds (at most 3 s); precise sleeps end on time by busy-waiting the margin.
void Timing_Sleep(int64_t micros, bool precise);
void Platform_Sleep(int64_t micros, bool precise);
// Called on every turn of a precise sleep's busy wait: the host installs its message pump here so
// that a long frame wait keeps the window responsive. Null (the default) calls nothing.
void Timing_SetIdleHook(void (*hook)());

int  Timing_GetSleepMargin();                   // milliseconds, default 10
void Timing_SetSleepMargin(int ms);             // as given; a negative margin sleeps as 0 does
void Timing_ResetSleepMargin();                 // the margin at start (a game's end)
void Timing_BeginTimerPeriod(int periodMs);     // margin lowered to min(margin, period)
void Timing_EndTimerPeriod();                   // margin restored
// The margin the game is configured with (command line, options): while a timer period is in
// force it becomes the margin that ending the period restores, and the margin in use is lowered
// to the period as Timing_BeginTimerPeriod does.
void Timing_ConfigureSleepMargin(int ms);

// The game clock: target speed and accumulated game time.
struct CGameClock {
    int64_t accumulated = 0;    // game time in microseconds since the last reset
    int64_t last = 0;           // time stamp of the last tick
    double fixedFps = 0.0;      // target frame rate; 0 or less means measured
    int64_t lastDelta = 0;      // microseconds between the last two ticks

    void Reset();
    void SetFPS(double fps);
    int64_t Tick();             // returns the delta
    double GetFPS() const;
};
extern CGameClock g_GameClock;
