/*
 * Paces block mixing by elapsed clock time; each block overwrites the last in mixBuffer.
 * StartMixerThread calls BeginStepping to set up mixBuffer and t0, then repeats Step on its own
 * thread, or leaves the Step calls to the owner when frameStepped is set. Without a prior
 * BeginStepping, Step has no buffer and returns 0.
 */
#include "Files/Sound/ZODevoRA/ALCdevice_null.h"

#include "Files/Sound/ZODevoRA/ZODevoRA_Mixer.h"
#include "Files/Sound/ZODevoRA/ZODevoRA_Panning.h"
#include "Platform/MemoryManager.h"
#include "Platform/Timing.h"

#include <chrono>
#include <thread>

ALCdevice_null::~ALCdevice_null()
{
    thread.RequestStop();
    thread.thread.Join();
    MemoryManager::Free(mixBuffer);
    Panning_Free(this);
}

void ALCdevice_null::BeginStepping(int64_t now)
{
    if (!mixBuffer) {
        const uint64_t bytes = uint64_t(ALFormat_Bytes(outputFormat)) * uint64_t(ALFormat_Channels(outputFormat)) * updateSize;
        mixBuffer = static_cast<uint8_t*>(MemoryManager::Alloc(bytes, "Files/Sound/ZODevoRA/ALCdevice_null", __LINE__, true));
    }
    t0 = now;
}

int ALCdevice_null::Step(int64_t now)
{
    if (!mixBuffer || frequency == 0 || updateSize == 0) return 0;
    int64_t f = (now - t0) * int64_t(frequency) / 1000000;
    int blocks = 0;
    // With 1024-frame blocks at 48000 Hz, an elapsed 50000 gives f = 2400: two blocks are mixed,
    // and the time of the remaining 352 frames counts toward the next call.
    while (f >= int64_t(updateSize)) {
        Mixer_MixBlock(this, mixBuffer, static_cast<int>(updateSize), true);
        Mixer_AdvanceSources(this, static_cast<int>(updateSize));
        f -= updateSize;
        t0 += int64_t(updateSize) * 1000000 / int64_t(frequency);
        ++blocks;
    }
    return blocks;
}

void ALCdevice_null::StartMixerThread()
{
    if (frameStepped) {
        BeginStepping(Timing_Time());
        return;
    }
    thread.thread.Start("ALCdevice_null thread", 1, [this] {
        BeginStepping(Timing_Time());
        while (!thread.StopRequested()) {
            if (Step(Timing_Time()) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}
