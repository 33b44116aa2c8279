// ZODevoRA: the runtime's own software implementation of the OpenAL 1.1 interface subset.
//
// The audio engine and the Ogg streamer never touch sound hardware: they make sources and buffers
// in the one current context and set their properties through the entry points below; a device
// thread (ALCdevice_*) calls the mixer (ZODevoRA_Mixer.h), which turns the playing sources into
// output frames. Invariants:
//   1. Every entry point that touches sources, buffers or the listener holds the context's
//      recursive lock "ALC" for its whole run; the mixer holds it for a whole block.
//   2. Source ids are never reissued to a different record: a deleted record waits on the free
//      list and comes back, unchanged, from the next alGenSources.
//   3. A buffer is in at most one source queue: the queue is threaded through the buffers.
//   4. The error code is kept per thread: every failing call overwrites the calling thread's code,
//      only that thread's alGetError clears it (the main thread, the Ogg thread and the audio-group
//      load thread each read their own calls' failures).
//   5. A buffer is not refilled or deleted while a source still holds it (current or queued):
//      the in-use mark counts the holders.
#pragma once

#include "Platform/Mutex.h"

#include <cstdint>

using ALuint = uint32_t;
using ALint = int32_t;
using ALenum = int32_t;
using ALsizei = int32_t;
using ALfloat = float;
using ALboolean = uint8_t;
using ALCboolean = uint8_t;
using ALCenum = int32_t;
using ALCint = int32_t;
using ALCsizei = int32_t;

// ---- Enumerations (OpenAL 1.1 values, plus the system's own) ----------------------------------
constexpr ALenum AL_NONE = 0;
constexpr ALenum AL_NO_ERROR = 0;
constexpr ALenum AL_INVALID_NAME = 0xA001;
constexpr ALenum AL_INVALID_ENUM = 0xA002;
constexpr ALenum AL_INVALID_VALUE = 0xA003;

constexpr ALenum AL_SOURCE_RELATIVE = 0x202;
constexpr ALenum AL_CONE_INNER_ANGLE = 0x1001;
constexpr ALenum AL_CONE_OUTER_ANGLE = 0x1002;
constexpr ALenum AL_PITCH = 0x1003;
constexpr ALenum AL_POSITION = 0x1004;
constexpr ALenum AL_DIRECTION = 0x1005;
constexpr ALenum AL_VELOCITY = 0x1006;
constexpr ALenum AL_LOOPING = 0x1007;
constexpr ALenum AL_BUFFER = 0x1009;
constexpr ALenum AL_GAIN = 0x100A;
constexpr ALenum AL_MIN_GAIN = 0x100D;
constexpr ALenum AL_MAX_GAIN = 0x100E;
constexpr ALenum AL_ORIENTATION = 0x100F;
constexpr ALenum AL_SOURCE_STATE = 0x1010;
constexpr ALenum AL_INITIAL = 0x1011;
constexpr ALenum AL_PLAYING = 0x1012;
constexpr ALenum AL_PAUSED = 0x1013;
constexpr ALenum AL_STOPPED = 0x1014;
constexpr ALenum AL_BUFFERS_QUEUED = 0x1015;
constexpr ALenum AL_BUFFERS_PROCESSED = 0x1016;
constexpr ALenum AL_REFERENCE_DISTANCE = 0x1020;
constexpr ALenum AL_ROLLOFF_FACTOR = 0x1021;
constexpr ALenum AL_CONE_OUTER_GAIN = 0x1022;
constexpr ALenum AL_MAX_DISTANCE = 0x1023;
constexpr ALenum AL_SEC_OFFSET = 0x1024;
constexpr ALenum AL_SAMPLE_OFFSET = 0x1025;
constexpr ALenum AL_BYTE_OFFSET = 0x1026;
constexpr ALenum AL_SOURCE_TYPE = 0x1027;
constexpr ALenum AL_UNDETERMINED = 0x1030;
constexpr ALenum AL_FREQUENCY = 0x2001;
constexpr ALenum AL_BITS = 0x2002;
constexpr ALenum AL_CHANNELS = 0x2003;
constexpr ALenum AL_SIZE = 0x2004;
constexpr ALenum AL_DOPPLER_FACTOR = 0xC000;
constexpr ALenum AL_DISTANCE_MODEL = 0xD000;
constexpr ALenum AL_INVERSE_DISTANCE = 0xD001;
constexpr ALenum AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr ALenum AL_LINEAR_DISTANCE = 0xD003;
constexpr ALenum AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr ALenum AL_EXPONENT_DISTANCE = 0xD005;
constexpr ALenum AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;
constexpr ALenum AL_INVERSE_DISTANCE_SCALED = 0xD007;
constexpr ALenum AL_EXPONENT_DISTANCE_SCALED = 0xD008;
constexpr ALenum AL_SOURCE_NON_POSITIONAL = 0xE000;

constexpr ALenum AL_FORMAT_MONO8 = 0x1100;
constexpr ALenum AL_FORMAT_MONO16 = 0x1101;
constexpr ALenum AL_FORMAT_STEREO8 = 0x1102;
constexpr ALenum AL_FORMAT_STEREO16 = 0x1103;
constexpr ALenum AL_FORMAT_QUAD8 = 0x1204;
constexpr ALenum AL_FORMAT_QUAD16 = 0x1205;
constexpr ALenum AL_FORMAT_QUAD32 = 0x1206;
constexpr ALenum AL_FORMAT_51CHN8 = 0x120A;
constexpr ALenum AL_FORMAT_51CHN16 = 0x120B;
constexpr ALenum AL_FORMAT_51CHN32 = 0x120C;
constexpr ALenum AL_FORMAT_61CHN8 = 0x120D;
constexpr ALenum AL_FORMAT_61CHN16 = 0x120E;
constexpr ALenum AL_FORMAT_61CHN32 = 0x120F;
constexpr ALenum AL_FORMAT_71CHN8 = 0x1210;
constexpr ALenum AL_FORMAT_71CHN16 = 0x1211;
constexpr ALenum AL_FORMAT_71CHN32 = 0x1212;
constexpr ALenum AL_FORMAT_QUAD8_LOKI = 0x10004;
constexpr ALenum AL_FORMAT_QUAD16_LOKI = 0x10005;
constexpr ALenum AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr ALenum AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr ALenum AL_FORMAT_MONO_DOUBLE_EXT = 0x10012;
constexpr ALenum AL_FORMAT_STEREO_DOUBLE_EXT = 0x10013;

constexpr ALCenum ALC_DEVICE_SPECIFIER = 0x1005;
constexpr ALCenum ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr ALCenum ALC_CAPTURE_SAMPLES = 0x312;

// Bytes per sample and channels of a format; 0 and 0 for a value no format has.
int ALFormat_Bytes(ALenum format);
int ALFormat_Channels(ALenum format);
bool ALFormat_AcceptedByBufferData(ALenum format);

class AudioBus;
struct ALCdevice_struct;

// ---- Records -----------------------------------------------------------------------------------
constexpr int AL_MAX_CHANNELS = 9;     // internal panning channel slots (ZODevoRA_Panning.h)

struct ALbuffer {
    ALbuffer* next;             // context's buffer list
    ALbuffer* previous;
    ALbuffer* queueNext;        // queue of the one source whose queue holds this buffer
    ALbuffer* queuePrevious;
    const uint8_t* data;        // caller's bytes: never copied
    uint32_t size;              // bytes of data
    ALenum format;
    uint32_t frequency;
    uint32_t loopStart;         // frame a looping source wraps to
    uint32_t sampleCount;       // frames
    uint32_t inUse;             // sources holding the buffer, current or queued
    uint32_t flags;             // bit 0: owns data
    ALuint id;
    char* name;                 // owned text or null
};

struct ALsource {
    ALsource* next;             // context's source list, or the free list
    ALsource* previous;
    ALbuffer* queueHead;
    ALbuffer* queueTail;
    int32_t buffersQueued;
    int32_t buffersProcessed;
    uint32_t listenerMask;      // mixed only when it shares a bit with the device's mask
    ALuint id;
    ALenum state;
    uint8_t restart;            // set by alSourcePlay, consumed by the mixer
    uint8_t nonPositional;
    float currentGains[AL_MAX_CHANNELS];   // gains the mixer applied last block
    float currentPitchRatio;
    int64_t playTime;           // Timing_Time stamp of the engine tick that started it
    int32_t delayedFrames;      // frames of the last block the source actually played
    float pitch;
    float appliedGain;          // gain of the last mixed block (what AL_GAIN reads back)
    float gain;                 // AL_GAIN as last set
    float coneOuterGain;
    float minGain;
    float maxGain;
    float coneInnerAngle;
    float coneOuterAngle;
    float referenceDistance;
    float maxDistance;
    float rolloffFactor;
    float position[3];
    float velocity[3];
    float direction[3];
    uint8_t relative;
    uint8_t looping;
    ALenum distanceModel;
    uint32_t samplePosition;    // frame in the current buffer
    int32_t fraction;           // sub-frame position, 1/16384 units
    float dopplerFactor;
    ALbuffer* currentBuffer;
    ALenum sourceType;
    float pitchRatio;           // Doppler ratio of the last block
    AudioBus* bus;              // null: the main bus, filled in by the mixer
};

struct ALCcontext_struct {
    ALenum distanceModel;
    float listenerPosition[3];
    float listenerVelocity[3];
    float listenerUp[3];
    float listenerAt[3];
    float listenerGain;
    float dopplerFactor;
    float dopplerVelocity;
    float speedOfSound;
    uint32_t playListenerMask;
    Mutex* lock;                // "ALC"
    ALsource* sourceHead;
    ALsource* sourceTail;
    ALuint nextSourceId;
    ALsource* freeSources;
    ALbuffer* bufferHead;
    ALbuffer* bufferTail;
    ALuint nextBufferId;
    ALCdevice_struct* device;
};
using ALCcontext = ALCcontext_struct;
using ALCdevice = ALCdevice_struct;

// ---- Context -----------------------------------------------------------------------------------
ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attributes);
void alcDestroyContext(ALCcontext* context);
ALCboolean alcMakeContextCurrent(ALCcontext* context);
ALCcontext* alcGetCurrentContext();

// ---- Errors ------------------------------------------------------------------------------------
ALenum alGetError();

// ---- Listener and distance model ---------------------------------------------------------------
void alListenerf(ALenum param, ALfloat value);
void alListener3f(ALenum param, ALfloat x, ALfloat y, ALfloat z);
void alListenerfv(ALenum param, const ALfloat* values);
void alDistanceModel(ALenum model);

// ---- Sources -----------------------------------------------------------------------------------
void alGenSources(ALsizei count, ALuint* ids);
void alDeleteSources(ALsizei count, const ALuint* ids);
void alSourcePlay(ALuint id);
void alSourcePause(ALuint id);
void alSourceStop(ALuint id);
void alSourcef(ALuint id, ALenum param, ALfloat value);
void alSourcei(ALuint id, ALenum param, ALint value);
void alSource3f(ALuint id, ALenum param, ALfloat x, ALfloat y, ALfloat z);
void alGetSourcef(ALuint id, ALenum param, ALfloat* out);
void alGetSourcei(ALuint id, ALenum param, ALint* out);
void alSourceQueueBuffers(ALuint id, ALsizei count, const ALuint* ids);
void alSourceUnqueueBuffers(ALuint id, ALsizei count, ALuint* ids);

// ---- Buffers -----------------------------------------------------------------------------------
void alGenBuffers(ALsizei count, ALuint* ids);
void alDeleteBuffers(ALsizei count, const ALuint* ids);
void alBufferData(ALuint id, ALenum format, const void* data, ALsizei size, ALsizei frequency);
void alGetBufferi(ALuint id, ALenum param, ALint* out);
ALboolean alIsBuffer(ALuint id);

// ---- The system's own entry points (no error codes; unknown ids ignored) -----------------------
void alSetPlayListenerMask(uint32_t mask);       // mask the next alSourcePlay gives its source
void alSourceListenerMask(ALuint id, uint32_t mask);
void alSourceBus(ALuint id, AudioBus* bus);      // null: the main bus
void alBufferName(ALuint id, const char* text);
void alBufferOwnData(ALuint id);                 // deleting frees the data with the allocator

// ---- Device queries ----------------------------------------------------------------------------
const char* alcGetString(ALCdevice* device, ALCenum param);
void alcGetIntegerv(ALCdevice* device, ALCenum param, ALCsizei size, ALCint* values);

// ---- WAV images and raw PCM (ZODevoRA_Wav.cpp) --------------------------------------------------
ALuint alCreateBufferFromWavImage(const void* image, uint32_t size);   // 0 on any failure
// The same; on failure `*fault` (when given) names what is wrong with the image, as a fixed text.
ALuint alCreateBufferFromWavImage(const void* image, uint32_t size, const char** fault);
ALuint alCreateBufferFromPCM(const void* data, uint32_t size, int channels, int bits, float frequency);

// ---- Internal: for the mixer and the devices ---------------------------------------------------
ALsource* ZODevoRA_FindSource(ALCcontext* context, ALuint id);     // caller holds the lock
ALbuffer* ZODevoRA_FindBuffer(ALCcontext* context, ALuint id);
void ZODevoRA_SetCurrentBuffer(ALsource* source, ALbuffer* buffer);      // keeps the in-use counts
