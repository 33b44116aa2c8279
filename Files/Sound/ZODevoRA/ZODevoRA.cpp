/*
 * Carries out the OpenAL-style calls on one current ALCcontext, which owns lists of sources and
 * buffers looked up by numeric id. The al calls that touch those lists hold the context's lock
 * through ContextLock, so they do not change a source or buffer while a block is being mixed. A
 * buffer is filled first and then attached or queued; inUse counts those holds and bars refilling
 * or deleting until they end. Playing, pausing and stopping only set fields of the source, and no
 * audio is mixed in these calls. Errors that are reported go to a per-thread code read by
 * alGetError.
 */
#include "Files/Sound/ZODevoRA/ZODevoRA.h"

#include "Files/Code/Code_Console.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/ZODevoRA/ALCdevice.h"
#include "Files/Sound/ZODevoRA/ALCdevice_capture_wasapi.h"
#include "Platform/MemoryManager.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

const char kSource[] = "Files/Sound/ZODevoRA/ZODevoRA";

ALCcontext* g_current = nullptr;
// One error code per thread: the Ogg thread's failing calls never reach the main thread's
// alGetError, nor the other way round.
thread_local ALenum g_error = AL_NO_ERROR;

void SetError(ALenum code) { g_error = code; }

// Format table: value, bytes per sample, channels, accepted by alBufferData.
struct FormatInfo {
    ALenum format;
    int bytes;
    int channels;
    bool accepted;
};
// Formats that alBufferData refuses still have their sizes here, because a device's output format
// is looked up in the same table.
constexpr FormatInfo kFormats[] = {
    {AL_FORMAT_MONO8, 1, 1, true},
    {AL_FORMAT_MONO16, 2, 1, true},
    {AL_FORMAT_STEREO8, 1, 2, true},
    {AL_FORMAT_STEREO16, 2, 2, true},
    {AL_FORMAT_QUAD8, 1, 4, false},
    {AL_FORMAT_QUAD16, 2, 4, false},
    {AL_FORMAT_QUAD32, 4, 4, false},
    {AL_FORMAT_51CHN8, 1, 6, false},
    {AL_FORMAT_51CHN16, 2, 6, false},
    {AL_FORMAT_51CHN32, 4, 6, false},
    {AL_FORMAT_61CHN8, 1, 7, false},
    {AL_FORMAT_61CHN16, 2, 7, false},
    {AL_FORMAT_61CHN32, 4, 7, false},
    {AL_FORMAT_71CHN8, 1, 8, false},
    {AL_FORMAT_71CHN16, 2, 8, false},
    {AL_FORMAT_71CHN32, 4, 8, false},
    {AL_FORMAT_QUAD8_LOKI, 1, 4, false},
    {AL_FORMAT_QUAD16_LOKI, 2, 4, false},
    {AL_FORMAT_MONO_FLOAT32, 4, 1, true},
    {AL_FORMAT_STEREO_FLOAT32, 4, 2, true},
    {AL_FORMAT_MONO_DOUBLE_EXT, 8, 1, true},
    {AL_FORMAT_STEREO_DOUBLE_EXT, 8, 2, true},
};

const FormatInfo* FindFormat(ALenum format)
{
    for (const FormatInfo& f : kFormats) {
        if (f.format == format) return &f;
    }
    return nullptr;
}

// Holds the current context's lock for a scope; context() is null without a current context.
class ContextLock {
public:
    // The pointer is read once, so the destructor unlocks the same mutex that was locked, even if
    // g_current changes within the scope.
    ContextLock() : m_context(g_current)
    {
        if (m_context) m_context->lock->Lock();
    }
    ~ContextLock()
    {
        if (m_context) m_context->lock->Unlock();
    }
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;
    ALCcontext* context() const { return m_context; }

private:
    ALCcontext* m_context;
};

void InitSource(ALsource* s, ALuint id)
{
    // Zero is the intended start for what is not set below, such as minGain, the position and the
    // list and queue links. A new nonzero default has to be set after this line. Only newly
    // allocated sources come through here; those from the free list do not.
    std::memset(s, 0, sizeof *s);
    s->listenerMask = 1;
    s->id = id;
    s->state = AL_INITIAL;
    s->pitch = 1.0f;
    s->appliedGain = 1.0f;
    s->gain = 1.0f;
    s->maxGain = 1.0f;
    s->coneInnerAngle = 360.0f;
    s->coneOuterAngle = 360.0f;
    s->referenceDistance = 1.0f;
    s->maxDistance = FLT_MAX;
    s->rolloffFactor = 1.0f;
    s->distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    s->dopplerFactor = 1.0f;
    s->sourceType = AL_UNDETERMINED;
}

// Overwrites both links, so the source must already be off the active list and the free list.
void AppendSource(ALCcontext* c, ALsource* s)
{
    s->next = nullptr;
    s->previous = c->sourceTail;
    if (c->sourceTail) c->sourceTail->next = s;
    else c->sourceHead = s;
    c->sourceTail = s;
}

// A missing neighbour means the source is at that end of the list, so the context's own pointer
// moves instead. The source must really be in the active list: one outside it with null links
// would empty the whole list.
void UnlinkSource(ALCcontext* c, ALsource* s)
{
    if (s->previous) s->previous->next = s->next;
    else c->sourceHead = s->next;
    if (s->next) s->next->previous = s->previous;
    else c->sourceTail = s->previous;
    s->next = s->previous = nullptr;
}

// Leaves the buffer's own links as they were, which is enough for alDeleteBuffers because it frees
// the buffer right after.
void UnlinkBuffer(ALCcontext* c, ALbuffer* b)
{
    if (b->previous) b->previous->next = b->next;
    else c->bufferHead = b->next;
    if (b->next) b->next->previous = b->previous;
    else c->bufferTail = b->previous;
}

// Bit 0 of flags, set by alBufferOwnData, marks sample data that belongs to the buffer; without it
// the data is the caller's and is left alone. The caller unlinks the buffer first or, as
// alcDestroyContext does, discards the whole list.
void FreeBuffer(ALbuffer* b)
{
    if (b->flags & 1u) MemoryManager::Free(const_cast<uint8_t*>(b->data));
    MemoryManager::Free(b->name);
    MemoryManager::Free(b);
}

} // namespace

// ---- Formats -------------------------------------------------------------------------------------
int ALFormat_Bytes(ALenum format)
{
    // This is the size of one sample of one channel, so a frame takes this times
    // ALFormat_Channels: 2 x 2 = 4 bytes for AL_FORMAT_STEREO16. A format outside the table gives
    // 0.
    const FormatInfo* f = FindFormat(format);
    return f ? f->bytes : 0;
}

int ALFormat_Channels(ALenum format)
{
    const FormatInfo* f = FindFormat(format);
    return f ? f->channels : 0;
}

bool ALFormat_AcceptedByBufferData(ALenum format)
{
    const FormatInfo* f = FindFormat(format);
    return f && f->accepted;
}

// ---- Lookup and buffer holding -----------------------------------------------------------------
ALsource* ZODevoRA_FindSource(ALCcontext* context, ALuint id)
{
    // Searches active sources only, so a deleted id is not found until alGenSources hands it out
    // again. The caller must hold the context's lock, both for the walk and for as long as it uses
    // the result.
    if (!context) return nullptr;
    for (ALsource* s = context->sourceHead; s; s = s->next) {
        if (s->id == id) return s;
    }
    return nullptr;
}

ALbuffer* ZODevoRA_FindBuffer(ALCcontext* context, ALuint id)
{
    if (!context || id == 0) return nullptr;
    for (ALbuffer* b = context->bufferHead; b; b = b->next) {
        if (b->id == id) return b;
    }
    return nullptr;
}

// Moves one hold from the old buffer to the new one. Assigning currentBuffer directly would leave
// inUse wrong, and a buffer could then be freed while a source still points to it, or never become
// free for deletion.
void ZODevoRA_SetCurrentBuffer(ALsource* source, ALbuffer* buffer)
{
    if (source->currentBuffer == buffer) return;
    if (source->currentBuffer) --source->currentBuffer->inUse;
    source->currentBuffer = buffer;
    if (buffer) ++buffer->inUse;
}

// ---- Context -----------------------------------------------------------------------------------
ALCcontext* alcCreateContext(ALCdevice* device, const ALCint*)
{
    auto* c = static_cast<ALCcontext*>(MemoryManager::Alloc(sizeof(ALCcontext), kSource, __LINE__, true));
    if (!c) return nullptr;
    c->distanceModel = AL_NONE;
    // The listener starts with y as up and faces along negative z.
    c->listenerUp[1] = 1.0f;
    c->listenerAt[2] = -1.0f;
    c->listenerGain = 1.0f;
    c->dopplerFactor = 1.0f;
    c->dopplerVelocity = 1.0f;
    c->speedOfSound = 343.3f;
    c->playListenerMask = 1;
    c->lock = new Mutex("ALC");
    // Ids start at 1, which leaves 0 free to mean no buffer in alSourcei and ZODevoRA_FindBuffer.
    c->nextSourceId = 1;
    c->nextBufferId = 1;
    c->device = device;
    return c;
}

void alcDestroyContext(ALCcontext* context)
{
    if (!context) return;
    // Cleared before anything is freed, so that later calls find no current context instead of a
    // dead one.
    if (g_current == context) g_current = nullptr;
    {
        std::lock_guard<Mutex> hold(*context->lock);    // waits out a block being mixed
        for (ALsource* s = context->sourceHead; s;) {
            ALsource* next = s->next;
            MemoryManager::Free(s);
            s = next;
        }
        // Deleted sources wait on a list of their own, so the walk over the active list does not
        // reach them.
        for (ALsource* s = context->freeSources; s;) {
            ALsource* next = s->next;
            MemoryManager::Free(s);
            s = next;
        }
        for (ALbuffer* b = context->bufferHead; b;) {
            ALbuffer* next = b->next;
            FreeBuffer(b);
            b = next;
        }
    }
    // The guard above must have left its scope by now, because it unlocks the mutex that is
    // deleted here.
    delete context->lock;
    MemoryManager::Free(context);
}

ALCboolean alcMakeContextCurrent(ALCcontext* context)
{
    g_current = context;
    return 1;
}

ALCcontext* alcGetCurrentContext() { return g_current; }

ALenum alGetError()
{
    // Successful calls do not reset the code, so a caller that wants to test one particular call
    // has to empty it with an extra read beforehand.
    const ALenum code = g_error;
    g_error = AL_NO_ERROR;
    return code;
}

// ---- Listener ------------------------------------------------------------------------------------
void alListenerf(ALenum param, ALfloat value)
{
    ContextLock hold;
    ALCcontext* c = hold.context();
    if (!c) return;
    if (param != AL_GAIN) return SetError(AL_INVALID_ENUM);
    // The negated form also refuses NaN, for which the comparison is false; value < 0.0f would let
    // it through.
    if (!(value >= 0.0f)) return SetError(AL_INVALID_VALUE);
    c->listenerGain = value;
}

void alListener3f(ALenum param, ALfloat x, ALfloat y, ALfloat z)
{
    ContextLock hold;
    ALCcontext* c = hold.context();
    if (!c) return;
    float* target = param == AL_POSITION ? c->listenerPosition : param == AL_VELOCITY ? c->listenerVelocity : nullptr;
    if (!target) return SetError(AL_INVALID_ENUM);
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void alListenerfv(ALenum param, const ALfloat* values)
{
    ContextLock hold;
    ALCcontext* c = hold.context();
    if (!c) return;
    // The array must hold as many floats as param needs: one for gain, three for position or
    // velocity, and six for orientation, the at vector followed by the up vector.
    if (!values) return SetError(AL_INVALID_VALUE);
    switch (param) {
    case AL_POSITION:
    // The calls here and for gain lock the context a second time on the same thread, so its Mutex
    // has to be re-entrant.
    case AL_VELOCITY: alListener3f(param, values[0], values[1], values[2]); break;
    case AL_GAIN: alListenerf(param, values[0]); break;
    case AL_ORIENTATION:
        std::memcpy(c->listenerAt, values, sizeof c->listenerAt);
        std::memcpy(c->listenerUp, values + 3, sizeof c->listenerUp);
        break;
    default: SetError(AL_INVALID_ENUM); break;
    }
}

void alDistanceModel(ALenum model)
{
    ContextLock hold;
    ALCcontext* c = hold.context();
    if (!c) return;
    if (model != AL_NONE && (model < AL_INVERSE_DISTANCE || model > AL_EXPONENT_DISTANCE_SCALED)) {
        return SetError(AL_INVALID_VALUE);
    }
    c->distanceModel = model;
}

// ---- Sources -------------------------------------------------------------------------------------
void alGenSources(ALsizei count, ALuint* ids)
{
    ContextLock hold;
    ALCcontext* c = hold.context();
    if (!c || !ids) return;
    for (ALsizei i = 0; i < count; ++i) {
        // The most recently deleted source comes back first, with its old id. If an allocation
        // fails, the loop ends and the rest of ids is left unwritten.
        ALsource* s = c->freeSources;
        if (s) {
            c->freeSources = s->next;       // reused exactly as it was left
        } else {
            s = static_cast<ALsource*>(MemoryManager::Alloc(sizeof(ALsource), kSource, __LINE__, true));
            if (!s) return;
            InitSource(s, c->nextSourceId++);
        }
        AppendSource(c, s);
        ids[i] = s->id;
    }
}

void alDeleteSources(ALsizei count, const ALuint* ids)
{
    ContextLock hold;
    ALCcontext* c = hold.context();
    if (!c || !ids) return;
    for (ALsizei i = 0; i < count; ++i) {
        ALsource* s = ZODevoRA_FindSource(c, ids[i]);
        if (!s) continue;
        // The source's buffers are not released: they keep their inUse count while it waits on the
        // free list, and alDeleteBuffers keeps refusing them. A caller that wants to delete them
        // must detach or unqueue them before this call. An id listed twice is no longer found the
        // second time and is skipped.
        UnlinkSource(c, s);
        s->next = c->freeSources;
        c->freeSources = s;
    }
}

void alSourcePlay(ALuint id)
{
    ContextLock hold;
    ALsource* s = ZODevoRA_FindSource(hold.context(), id);
    if (!s) return;
    s->state = AL_PLAYING;
    // The mask is captured at the moment of the play call, so a later alSetPlayListenerMask does
    // not reach a source that is already playing.
    s->listenerMask = hold.context()->playListenerMask;
    s->playTime = Audio_GetTickTime();
    s->restart = 1;
    s->delayedFrames = 0;
}

void alSourcePause(ALuint id)
{
    ContextLock hold;
    if (ALsource* s = ZODevoRA_FindSource(hold.context(), id)) s->state = AL_PAUSED;
}

void alSourceStop(ALuint id)
{
    ContextLock hold;
    ALsource* s = ZODevoRA_FindSource(hold.context(), id);
    if (!s) return;
    // Counting the whole queue as processed lets alSourceUnqueueBuffers take everything back after
    // a stop. With 3 buffers queued and 1 processed, the count goes from 1 to 3.
    s->buffersProcessed = s->buffersQueued;
    s->state = AL_STOPPED;
}

namespace {

// Sets the sample position from an offset; without a current buffer there is nothing to seek in.
void SetOffset(ALsource* s, double frames)
{
    if (!s->currentBuffer) return;
    // The limit is applied while the value is still a double, because converting one too large for
    // uint32_t is undefined. In a buffer of 1024 frames, a request for 5000 ends at 1024.
    const double limit = s->currentBuffer->sampleCount;
    s->samplePosition = static_cast<uint32_t>(frames < limit ? frames : limit);
}

// NaN fails the comparisons and so counts as out of range. With FLT_MAX as the upper limit,
// infinity is refused as well.
bool InRange(float v, float lo, float hi) { return v >= lo && v <= hi; }

} // namespace

void alSourcef(ALuint id, ALenum param, ALfloat value)
{
    ContextLock hold;
    ALsource* s = ZODevoRA_FindSource(hold.context(), id);
    if (!s) return;
    // Cases that set field share the range check and the store after the switch; the others do
    // their own checks and return.
    float* field = nullptr;
    float lo = 0.0f, hi = FLT_MAX;
    switch (param) {
    case AL_CONE_INNER_ANGLE: field = &s->coneInnerAngle; hi = 360.0f; break;
    case AL_CONE_OUTER_ANGLE: field = &s->coneOuterAngle; hi = 360.0f; break;
    case AL_PITCH:
        if (!(value >= 0.0f)) return SetError(AL_INVALID_VALUE);
        // Zero is accepted but stored as 0.001, so a pitch set here never becomes zero.
        s->pitch = value < 0.001f ? 0.001f : value;
        return;
    case AL_GAIN: field = &s->gain; break;
    case AL_MIN_GAIN: field = &s->minGain; hi = 1.0f; break;
    case AL_MAX_GAIN: field = &s->maxGain; hi = 1.0f; break;
    case AL_REFERENCE_DISTANCE: field = &s->referenceDistance; break;
    case AL_ROLLOFF_FACTOR: field = &s->rolloffFactor; break;
    case AL_CONE_OUTER_GAIN: field = &s->coneOuterGain; hi = 1.0f; break;
    case AL_MAX_DISTANCE: field = &s->maxDistance; break;
    case AL_DOPPLER_FACTOR: field = &s->dopplerFactor; hi = 1.0f; break;
    case AL_SEC_OFFSET:
        if (!(value >= 0.0f)) return SetError(AL_INVALID_VALUE);
        // Half a second into a 44100 Hz buffer becomes frame 22050. A fraction of a frame is
        // dropped, and SetOffset then clamps to the buffer's end.
        if (s->currentBuffer) SetOffset(s, std::trunc(double(value) * s->currentBuffer->frequency));
        return;
    case AL_SAMPLE_OFFSET:
        if (!(value >= 0.0f)) return SetError(AL_INVALID_VALUE);
        SetOffset(s, std::trunc(double(value)));
        return;
    case AL_BYTE_OFFSET:
        if (!(value >= 0.0f)) return SetError(AL_INVALID_VALUE);
        return;
    default: return SetError(AL_INVALID_ENUM);
    }
    if (!InRange(value, lo, hi)) return SetError(AL_INVALID_VALUE);
    *field = value;
}

void alSourcei(ALuint id, ALenum param, ALint value)
{
    ContextLock hold;
    ALsource* s = ZODevoRA_FindSource(hold.context(), id);
    if (!s) return;
    switch (param) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
        // Tested before the cast to uint8_t, so that 256, for example, is refused instead of
        // wrapping to 0.
        if (value != 0 && value != 1) return SetError(AL_INVALID_VALUE);
        (param == AL_LOOPING ? s->looping : s->relative) = static_cast<uint8_t>(value);
        return;
    case AL_BUFFER: {
        // A playing or paused source must be stopped before its buffer can be changed.
        if (s->state != AL_INITIAL && s->state != AL_STOPPED) return SetError(AL_INVALID_VALUE);
        ALbuffer* b = value ? ZODevoRA_FindBuffer(hold.context(), static_cast<ALuint>(value)) : nullptr;
        ZODevoRA_SetCurrentBuffer(s, b);
        if (b) {
            // Attaching a buffer moves the source to its loop start, which alBufferData sets to 0.
            s->samplePosition = b->loopStart;
        } else {
            s->buffersProcessed = 0;
            s->samplePosition = 0;
        }
        return;
    }
    case AL_DISTANCE_MODEL: s->distanceModel = value; return;
    case AL_SOURCE_NON_POSITIONAL: s->nonPositional = value != 0; return;
    default: return SetError(AL_INVALID_ENUM);
    }
}

void alSource3f(ALuint id, ALenum param, ALfloat x, ALfloat y, ALfloat z)
{
    ContextLock hold;
    ALsource* s = ZODevoRA_FindSource(hold.context(), id);
    if (!s) return;
    float* v = param == AL_POSITION ? s->position
             : param == AL_DIRECTION ? s->direction
             : param == AL_VELOCITY ? s->velocity : nullptr;
    if (!v) return SetError(AL_INVALID_ENUM);
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

namespace {

// One property read: true with the value in *out (as a double) when the property is readable by
// a getter of the given kind (float or integer getter).
bool ReadSourceProperty(const ALsource* s, ALenum param, bool integerGetter, double* out)
{
    // A source that is neither playing nor paused reports offset 0, even when samplePosition still
    // holds a value from earlier.
    auto offsetFrames = [&]() -> double {
        if ((s->state != AL_PLAYING && s->state != AL_PAUSED) || !s->currentBuffer) return 0.0;
        return s->samplePosition;
    };
    // States, counts and switches answer only the integer getter, pitch and the gains only the
    // float getter, and the angles, distances and offsets both. The wrong kind of getter returns
    // false, which the callers report as AL_INVALID_ENUM.
    switch (param) {
    case AL_SOURCE_RELATIVE: if (!integerGetter) return false; *out = s->relative; return true;
    case AL_LOOPING: if (!integerGetter) return false; *out = s->looping; return true;
    case AL_BUFFER: if (!integerGetter) return false; *out = s->currentBuffer ? 1 : 0; return true;
    case AL_SOURCE_STATE: if (!integerGetter) return false; *out = s->state; return true;
    case AL_BUFFERS_QUEUED: if (!integerGetter) return false; *out = s->buffersQueued; return true;
    case AL_BUFFERS_PROCESSED: if (!integerGetter) return false; *out = s->buffersProcessed; return true;
    case AL_SOURCE_TYPE: if (!integerGetter) return false; *out = s->sourceType; return true;
    case AL_DISTANCE_MODEL: if (!integerGetter) return false; *out = s->distanceModel; return true;
    case AL_PITCH: if (integerGetter) return false; *out = s->pitch; return true;
    // alSourcef stores into gain while this reads appliedGain, a separate field, so a value just
    // set is not necessarily the one read back.
    case AL_GAIN: if (integerGetter) return false; *out = s->appliedGain; return true;
    case AL_MIN_GAIN: if (integerGetter) return false; *out = s->minGain; return true;
    case AL_MAX_GAIN: if (integerGetter) return false; *out = s->maxGain; return true;
    case AL_CONE_OUTER_GAIN: if (integerGetter) return false; *out = s->coneOuterGain; return true;
    case AL_CONE_INNER_ANGLE: *out = s->coneInnerAngle; return true;
    case AL_CONE_OUTER_ANGLE: *out = s->coneOuterAngle; return true;
    case AL_REFERENCE_DISTANCE: *out = s->referenceDistance; return true;
    case AL_ROLLOFF_FACTOR: *out = s->rolloffFactor; return true;
    case AL_MAX_DISTANCE: *out = s->maxDistance; return true;
    case AL_DOPPLER_FACTOR: *out = s->dopplerFactor; return true;
    case AL_SEC_OFFSET: {
        // A result above 0 also proves that currentBuffer is set, which is why the next statement
        // may use it without a test of its own.
        const double frames = offsetFrames();
        *out = frames > 0.0 ? frames / double(s->currentBuffer->frequency ? s->currentBuffer->frequency : 1) : 0.0;
        return true;
    }
    case AL_SAMPLE_OFFSET: *out = offsetFrames(); return true;
    case AL_BYTE_OFFSET: *out = 0.0; return true;
    default: return false;
    }
}

} // namespace

void alGetSourcef(ALuint id, ALenum param, ALfloat* out)
{
    if (!out) return SetError(AL_INVALID_VALUE);
    ContextLock hold;
    ALsource* s = ZODevoRA_FindSource(hold.context(), id);
    // The setters ignore an unknown id silently, but the getters report it, also when there is no
    // current context. On each error path *out stays unwritten, so callers should give it a value
    // beforehand.
    if (!s) return SetError(AL_INVALID_NAME);
    double v = 0.0;
    if (!ReadSourceProperty(s, param, false, &v)) return SetError(AL_INVALID_ENUM);
    *out = static_cast<float>(v);
}

void alGetSourcei(ALuint id, ALenum param, ALint* out)
{
    if (!out) return SetError(AL_INVALID_VALUE);
    ContextLock hold;
    ALsource* s = ZODevoRA_FindSource(hold.context(), id);
    if (!s) return SetError(AL_INVALID_NAME);
    double v = 0.0;
    if (!ReadSourceProperty(s, param, true, &v)) return SetError(AL_INVALID_ENUM);
    // Truncation toward zero, saturated so a float property above the integer range (the default
    // max distance) reads as the largest integer rather than an undefined conversion.
    if (v >= 2147483647.0) *out = INT32_MAX;
    else if (v <= -2147483648.0) *out = INT32_MIN;
    else *out = static_cast<ALint>(v);
}

void alSourceQueueBuffers(ALuint id, ALsizei count, const ALuint* ids)
{
    ContextLock hold;
    ALsource* s = ZODevoRA_FindSource(hold.context(), id);
    if (!s || !ids) return;
    for (ALsizei i = 0; i < count; ++i) {
        ALbuffer* b = ZODevoRA_FindBuffer(hold.context(), ids[i]);
        if (!b) continue;
        // The links alone miss a buffer that is the only entry of its queue, since both are null.
        // That is why it is also compared with this queue's head and, below, with the heads of the
        // other sources.
        if (b->queueNext || b->queuePrevious || s->queueHead == b) continue;   // already queued: one queue at a time
        bool queuedElsewhere = false;
        for (ALsource* o = hold.context()->sourceHead; o && !queuedElsewhere; o = o->next) queuedElsewhere = o->queueHead == b;
        // The free list is searched too, because alDeleteSources leaves a source's queue in place.
        for (ALsource* o = hold.context()->freeSources; o && !queuedElsewhere; o = o->next) queuedElsewhere = o->queueHead == b;
        if (queuedElsewhere) continue;
        b->queueNext = nullptr;
        b->queuePrevious = s->queueTail;
        if (s->queueTail) s->queueTail->queueNext = b;
        else s->queueHead = b;
        s->queueTail = b;
        ++b->inUse;
        ++s->buffersQueued;
    }
    // The first buffer becomes current only when the source has none. Its inUse is then 2 if
    // nothing else holds it: one hold for the queue and one for being current.
    if (!s->currentBuffer && s->queueHead) ZODevoRA_SetCurrentBuffer(s, s->queueHead);
}

void alSourceUnqueueBuffers(ALuint id, ALsizei count, ALuint* ids)
{
    ContextLock hold;
    ALsource* s = ZODevoRA_FindSource(hold.context(), id);
    if (!s) return;
    // Asking for more buffers than have been processed is refused as a whole, and nothing is
    // removed. Otherwise they come off the head of the queue, oldest first.
    if (count < 0 || s->buffersProcessed < count) return SetError(AL_INVALID_VALUE);
    for (ALsizei i = 0; i < count; ++i) {
        ALbuffer* b = s->queueHead;
        if (!b) break;
        s->queueHead = b->queueNext;
        if (s->queueHead) s->queueHead->queuePrevious = nullptr;
        else s->queueTail = nullptr;
        b->queueNext = b->queuePrevious = nullptr;
        --b->inUse;
        // Drops the second hold if the buffer is also current, so that inUse can reach 0 and the
        // buffer can be refilled or deleted.
        if (s->currentBuffer == b) ZODevoRA_SetCurrentBuffer(s, nullptr);
        if (ids) ids[i] = b->id;
        --s->buffersQueued;
        --s->buffersProcessed;
    }
}

// ---- Buffers -------------------------------------------------------------------------------------
void alGenBuffers(ALsizei count, ALuint* ids)
{
    ContextLock hold;
    ALCcontext* c = hold.context();
    if (!c || !ids) return;
    for (ALsizei i = 0; i < count; ++i) {
        auto* b = static_cast<ALbuffer*>(MemoryManager::Alloc(sizeof(ALbuffer), kSource, __LINE__, true));
        if (!b) return;
        // Buffer ids keep counting up and are not recycled, unlike source ids, which return with
        // their source.
        b->id = c->nextBufferId++;
        b->previous = c->bufferTail;
        if (c->bufferTail) c->bufferTail->next = b;
        else c->bufferHead = b;
        c->bufferTail = b;
        ids[i] = b->id;
    }
}

void alDeleteBuffers(ALsizei count, const ALuint* ids)
{
    ContextLock hold;
    ALCcontext* c = hold.context();
    if (!c || !ids) return;
    for (ALsizei i = 0; i < count; ++i) {
        ALbuffer* b = ZODevoRA_FindBuffer(c, ids[i]);
        if (!b || b->inUse != 0) continue;      // still held by a source: kept, never freed under it
        UnlinkBuffer(c, b);
        FreeBuffer(b);
    }
}

void alBufferData(ALuint id, ALenum format, const void* data, ALsizei size, ALsizei frequency)
{
    ContextLock hold;
    ALbuffer* b = ZODevoRA_FindBuffer(hold.context(), id);
    // New data for a buffer that a source still holds would change it under that source, so it has
    // to be detached or unqueued first.
    if (!b || size <= 0 || b->inUse != 0) return SetError(AL_INVALID_VALUE);
    // This check must come before the modulo below: a format outside the table has a frame size of
    // 0, and the division would fail.
    if (!ALFormat_AcceptedByBufferData(format)) return SetError(AL_INVALID_ENUM);
    const int frameBytes = ALFormat_Bytes(format) * ALFormat_Channels(format);
    // Only whole frames are taken. For 16-bit stereo frameBytes is 4, so 4096 bytes make 1024
    // frames, while 4098 are refused.
    if (size % frameBytes != 0 || !data || frequency <= 0) return SetError(AL_INVALID_VALUE);
    // Passing the same pointer again keeps the buffer's ownership of it. A different pointer ends
    // that ownership, so alBufferOwnData has to be called again for the new data.
    if ((b->flags & 1u) && b->data != data) {
        MemoryManager::Free(const_cast<uint8_t*>(b->data));
        b->flags &= ~1u;
    }
    // Only the pointer is stored and no samples are copied, so the memory must stay valid for as
    // long as the buffer refers to it.
    b->data = static_cast<const uint8_t*>(data);
    b->size = static_cast<uint32_t>(size);
    b->format = format;
    b->frequency = static_cast<uint32_t>(frequency);
    b->loopStart = 0;
    b->sampleCount = static_cast<uint32_t>(size / frameBytes);
}

void alGetBufferi(ALuint id, ALenum param, ALint* out)
{
    if (!out) return SetError(AL_INVALID_VALUE);
    ContextLock hold;
    ALbuffer* b = ZODevoRA_FindBuffer(hold.context(), id);
    if (!b) return SetError(AL_INVALID_NAME);
    switch (param) {
    case AL_FREQUENCY: *out = static_cast<ALint>(b->frequency); break;
    case AL_BITS: *out = ALFormat_Bytes(b->format) * 8; break;
    case AL_CHANNELS: *out = ALFormat_Channels(b->format); break;
    case AL_SIZE: *out = static_cast<ALint>(b->size); break;
    default: SetError(AL_INVALID_ENUM); break;
    }
}

ALboolean alIsBuffer(ALuint id)
{
    // Without a current context the lookup gets null and the answer is false.
    ContextLock hold;
    return ZODevoRA_FindBuffer(hold.context(), id) != nullptr;
}

// ---- The system's own entry points -------------------------------------------------------------
void alSetPlayListenerMask(uint32_t mask)
{
    ContextLock hold;
    if (hold.context()) hold.context()->playListenerMask = mask;
}

void alSourceListenerMask(ALuint id, uint32_t mask)
{
    ContextLock hold;
    // alSourcePlay overwrites this mask with the context's playListenerMask, so a mask for one
    // source has to be set after its play call.
    if (ALsource* s = ZODevoRA_FindSource(hold.context(), id)) s->listenerMask = mask;
}

void alSourceBus(ALuint id, AudioBus* bus)
{
    ContextLock hold;
    // The source keeps just the pointer and nothing here frees the bus, so the bus must outlive
    // its use by the source.
    if (ALsource* s = ZODevoRA_FindSource(hold.context(), id)) s->bus = bus;
}

void alBufferName(ALuint id, const char* text)
{
    ContextLock hold;
    ALbuffer* b = ZODevoRA_FindBuffer(hold.context(), id);
    if (!b) return;
    MemoryManager::Free(b->name);
    b->name = nullptr;
    if (text) {
        // The text is copied with its terminating NUL, so the caller may release its own string.
        // If the allocation fails, the buffer simply has no name.
        const size_t n = std::strlen(text) + 1;
        b->name = static_cast<char*>(MemoryManager::Alloc(n, kSource, __LINE__, false));
        if (b->name) std::memcpy(b->name, text, n);
    }
}

void alBufferOwnData(ALuint id)
{
    ContextLock hold;
    // Hands the current data over to the buffer: the memory must come from MemoryManager, which
    // later frees it, and the caller must not free it as well. Call this after alBufferData, which
    // clears the mark when it replaces owned data.
    if (ALbuffer* b = ZODevoRA_FindBuffer(hold.context(), id)) b->flags |= 1u;
}

// ---- Device queries ------------------------------------------------------------------------------
const char* alcGetString(ALCdevice* device, ALCenum param)
{
    switch (param) {
    case ALC_DEVICE_SPECIFIER: return device ? "ZODevoRA Device" : nullptr;
    case ALC_CAPTURE_DEVICE_SPECIFIER:
        // A null device asks for the list of capture endpoint names, not for the name of one
        // device.
        if (!device) return Capture_EnumerateDevices();
        g_ErrorConsole.Output("ZODevoRa alcGetString currently does not support getting the name of a device\n");
        return nullptr;
    default: return nullptr;
    }
}

void alcGetIntegerv(ALCdevice* device, ALCenum param, ALCsizei size, ALCint* values)
{
    if (param != ALC_CAPTURE_SAMPLES) {
        g_ErrorConsole.Output("ZODevoRa alcGetIntegerv currently does not support parameter %d\n", param);
        return;
    }
    // A null device reads as 0 samples available, and nothing is written when size is below 1.
    if (values && size >= 1) values[0] = device ? device->AvailableCaptureSamples() : 0;
}

// Lets the device code set g_error, which is private to this file. A failed OpenPlayback therefore
// shows up in alGetError on the thread that made the call.
void ZODevoRA_SetError(ALenum code) { SetError(code); }
