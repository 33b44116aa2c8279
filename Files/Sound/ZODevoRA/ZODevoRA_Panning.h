// Source spatialisation: per-output-channel gains and the Doppler ratio of one source for a block.
//
// Panning works on nine internal channel slots (front-left, front-right, front-centre, LFE,
// back-left, back-right, back-centre, side-left, side-right). Each output device gets, once when
// it is opened, a speaker-to-channel list and a 512-entry table of internal-channel weights by
// direction (index 0 ahead, 128 right, 256 behind, 384 left); pairs of adjacent speakers share a
// direction by a cos/sin law, so the power stays constant as a sound moves round the listener.
#pragma once

#include "Files/Sound/ZODevoRA/ZODevoRA.h"

constexpr int PAN_FRONT_LEFT = 0, PAN_FRONT_RIGHT = 1, PAN_FRONT_CENTER = 2, PAN_LFE = 3, PAN_BACK_LEFT = 4,
              PAN_BACK_RIGHT = 5, PAN_BACK_CENTER = 6, PAN_SIDE_LEFT = 7, PAN_SIDE_RIGHT = 8;
constexpr int PAN_LUT_SIZE = 512;

struct ALsourceParams {
    float gains[AL_MAX_CHANNELS];   // one per output channel
    float pitchRatio;               // Doppler ratio
};

void Panning_Init(ALCdevice* device);
void Panning_Free(ALCdevice* device);
void Mixer_CalcSourceParams(const ALsource* source, const ALCcontext* context, const ALCdevice* device,
                            float gain, ALsourceParams* out, bool panning);
int Panning_LutIndex(float forward, float right);
void Vec3_Normalise(float* v);
