// The mixer: turns the playing sources of the current context into one block of output frames.
//
// Per block, under the bus lock and then the context lock: every playing source whose listener
// mask meets the device's is fetched from its buffer (and the buffers queued after it) at a
// 14-bit fixed-point step set by pitch, Doppler ratio and the two sample rates, interpolated
// linearly, and added into its bus's buffer with per-output-channel gains that ramp from the
// previous block's to this block's; the bus manager then runs the bus effects and sums the
// buses, and the sum is converted to the device format. Fetching never moves a source:
// Mixer_AdvanceSources does, after the block, for every playing source (loop, queue advance, end).
#pragma once

#include "Files/Sound/ZODevoRA/ZODevoRA.h"

struct DebugPen;

constexpr int MIXER_FRACTION_BITS = 14;
constexpr int MIXER_FRACTION_ONE = 1 << MIXER_FRACTION_BITS;

void Mixer_MixBlock(ALCdevice* device, void* out, int frames, bool panning);
void Mixer_AdvanceSources(ALCdevice* device, int frames);

using MixerFetchFn = int (*)(float* out, int count, const ALbuffer* buffer, const ALsource* source, const ALCdevice* device);
MixerFetchFn Mixer_FindFetch(int channels, int bytes);     // null: no mixing function
int Fetch_Mono8(float*, int, const ALbuffer*, const ALsource*, const ALCdevice*);
int Fetch_Mono16(float*, int, const ALbuffer*, const ALsource*, const ALCdevice*);
int Fetch_MonoFloat(float*, int, const ALbuffer*, const ALsource*, const ALCdevice*);
int Fetch_Stereo8(float*, int, const ALbuffer*, const ALsource*, const ALCdevice*);
int Fetch_Stereo16(float*, int, const ALbuffer*, const ALsource*, const ALCdevice*);
int Fetch_StereoFloat(float*, int, const ALbuffer*, const ALsource*, const ALCdevice*);

void Mixer_MixRamped(int inChannels, const float* in, int outChannels, float* dest, const float* startGains,
                     const float* endGains, int rampLength, int offset, int count);
float Mixer_StereoChannelGain(int inChannels, int outChannels, int j, int k);
int32_t Mixer_Step(const ALsource* source, const ALbuffer* buffer, const ALCdevice* device);

void Mixer_DrawDebug(const DebugPen& pen);      // the audio debug overlay: one row per started source

int64_t Mixer_GetLastBlockTime();
void Mixer_SetLastBlockTime(int64_t micros);      // the engine seeds it on its first tick
// The fetch of 16-bit mono uses eight-lane vectors where the processor has them (on by default);
// off, the four-lane loop, whose samples are the same. For tests.
void Mixer_SetWideVectors(bool on);
