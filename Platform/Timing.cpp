/*
 * Supplies elapsed time, sleeps and the frame clock through one replaceable time source. Elapsed
 * time is the source's reading less a start reading, so installing a source also takes a new
 * start. A precise sleep measures itself with that time, and the timer period functions lower and
 * restore the margin it keeps for busy-waiting. The game clock either measures its frames the same
 * way or advances by a fixed step.
 */
#include "Platform/Timing.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

struct RealTimingSource : TimingSource {
    int64_t NowMicros() override { return Timing_RealMicros(); }
    void TimerWait(int64_t micros) override { std::this_thread::sleep_for(std::chrono::microseconds(micros)); }
    // Returning at once makes the loop in Timing_Sleep spin, reading the clock again on each turn.
    void BusyWait(int64_t) override {}
};

RealTimingSource g_real;
TimingSource* g_source = &g_real;
// Initialisers run from top to bottom, so this must stay below g_real, which it reads.
int64_t g_start = g_real.NowMicros();
int64_t g_startCopy = g_start;
constexpr int kStartSleepMargin = 10;
int g_sleepMargin = kStartSleepMargin;
int g_savedMargin = -1;
int g_timerPeriod = 0;      // the period in force, 0 none

} // namespace

CGameClock g_GameClock;

int64_t Timing_RealMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void Timing_Init()
{
    g_start = g_source->NowMicros();
    g_startCopy = g_start;
}

void Timing_SetSource(TimingSource* source)
{
    g_source = source ? source : &g_real;
    Timing_Init();
}

TimingSource* Timing_GetSource() { return g_source; }
int64_t Timing_Time() { return g_source->NowMicros() - g_start; }
int64_t Timing_StartReading() { return g_startCopy; }

namespace {
void (*g_idleHook)() = nullptr;     // the window's message pump once the host installs it
}

void Timing_SetIdleHook(void (*hook)()) { g_idleHook = hook; }

void Timing_Sleep(int64_t t, bool precise)
{
    if (t < 1) return;
    if (t > 3000000) t = 3000000;
    if (!precise) {
        g_source->TimerWait(t);
        return;
    }
    const int64_t start = Timing_Time();
    // A negative margin (scripts may set one) never stretches the timer wait past the sleep itself.
    const int64_t coarseMs = std::min<int64_t>((t - int64_t(g_sleepMargin) * 1000) / 1000, t / 1000);
    // For 16700 microseconds and a margin of 10, coarseMs is 6: the timer takes 6000 and the loop
    // the rest. At that margin, sleeps under 11000 are spent wholly in the loop.
    if (coarseMs > 0) g_source->TimerWait(coarseMs * 1000);
    for (;;) {
        if (g_idleHook) g_idleHook();
        const int64_t now = Timing_Time();
        // A reading before start can appear if the idle hook re-bases the clock; the sleep then
        // ends, since its deadline no longer means anything.
        if (now >= start + t || now < start) break;
        // The deadline is given in the source's own time, so g_start is added back to the elapsed
        // values.
        g_source->BusyWait(g_start + start + t);
    }
}

void Platform_Sleep(int64_t micros, bool precise) { Timing_Sleep(micros, precise); }

int Timing_GetSleepMargin() { return g_sleepMargin; }
void Timing_SetSleepMargin(int ms) { g_sleepMargin = ms; }
void Timing_ResetSleepMargin() { Timing_ConfigureSleepMargin(kStartSleepMargin); }

void Timing_BeginTimerPeriod(int periodMs)
{
    g_savedMargin = g_sleepMargin;
    g_timerPeriod = periodMs;
    // A margin of 10 and a period of 1 give 1 until the period ends; a margin already below the
    // period stays.
    if (periodMs < g_sleepMargin) g_sleepMargin = periodMs;
}

void Timing_EndTimerPeriod()
{
    if (g_savedMargin >= 0) g_sleepMargin = g_savedMargin;
    g_savedMargin = -1;
    g_timerPeriod = 0;
}

void Timing_ConfigureSleepMargin(int ms)
{
    if (g_timerPeriod <= 0) {
        g_sleepMargin = ms;
        return;
    }
    // With a period of 1 in force, configuring 5 leaves 1 in use and brings in 5 when the period
    // ends.
    g_savedMargin = ms;
    g_sleepMargin = ms > g_timerPeriod ? g_timerPeriod : ms;
}

void CGameClock::Reset()
{
    accumulated = 0;
    last = fixedFps > 0 ? Timing_Time() : 0;
    lastDelta = 0;
}

void CGameClock::SetFPS(double fps)
{
    fixedFps = fps;
    Reset();
}

int64_t CGameClock::Tick()
{
    // A fixed rate steps from the last stamp without reading the clock: at 60, each tick adds
    // 16666 microseconds, however long the frame took.
    const int64_t now = fixedFps > 0 ? last + static_cast<int64_t>(std::trunc(1000000.0 / fixedFps)) : Timing_Time();
    lastDelta = now - last;
    last = now;
    accumulated += lastDelta;
    return lastDelta;
}

double CGameClock::GetFPS() const
{
    if (fixedFps > 0) return fixedFps;
    // The delta is 0 after a reset or when two ticks share a microsecond, and must not reach the
    // division.
    if (lastDelta < 1) return 30.0;
    return 1000000.0 / static_cast<double>(lastDelta);
}
