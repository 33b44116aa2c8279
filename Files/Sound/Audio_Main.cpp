/*
 * Plays sounds through a pool of voices, where each voice drives the mixer source of the same
 * index. Audio_PlaySound checks the request, takes a voice from the pool, fills it in, sets up its
 * source and lets cAudio_Sound::Play start it, either on the mixer or through the Ogg player.
 * Audio_Tick then runs once a frame to advance gain ramps, finish soft stops and drive groups,
 * streams, emitters and recording. The shared state lives in g_Audio, and most calls do nothing
 * until Audio_InitWithDevice has succeeded.
 */
#include "Files/Sound/Audio_Main.h"

#include "Files/Code/Code_Console.h"
#include "Files/Data/Data_Options.h"
#include "Files/IO/LoadSave.h"
#include "Files/Sound/Audio_Bus.h"
#include "Files/Sound/Audio_Engine.h"
#include "Files/Sound/Audio_Group.h"
#include "Files/Sound/Audio_Ogg.h"
#include "Files/Sound/ZODevoRA/ALCdevice.h"
#include "Files/Sound/ZODevoRA/ZODevoRA_Mixer.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cmath>

bool g_AudioNoAudio = false;
AudioEngine g_Audio;
COggAudio g_OggAudio;

// The no-audio switch wins even over an engine that was already started.
bool Audio_IsLive() { return g_Audio.live && !g_AudioNoAudio; }

// ---- Gain ramps ----------------------------------------------------------------------------------
void CGainRamp::Set(float value, float milliseconds)
{
    target = value;
    // Written as a negated test so that NaN, like anything under one millisecond, jumps straight
    // to the value.
    if (!(milliseconds >= 1.0f)) {
        current = start = value;
        difference = 0.0f;
        endTime = startTime = Timing_Time();
        return;
    }
    // Starts from the present value, so a ramp set in the middle of another continues without a
    // jump.
    start = current;
    difference = target - start;
    startTime = Timing_Time();
    // Times are in microseconds. Going from 1.0 to 0.5 in 200 ms gives a difference of -0.5 over
    // 200000; after 50000 the fraction is 0.25 and the gain 0.875.
    endTime = startTime + int64_t(double(milliseconds) * 1000.0);
    reciprocal = float(1.0 / (double(milliseconds) * 1000.0));
}

void CGainRamp::Update()
{
    const int64_t now = Timing_Time();
    if (now < endTime) {
        float t = float(now - startTime) * reciprocal;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        current = start + difference * t;
    } else {
        // Takes the target itself, so rounding in the ramp never leaves the gain slightly off.
        current = target;
    }
}

// ---- Sounds --------------------------------------------------------------------------------------
cAudio_Sound::~cAudio_Sound() { FreeBuffer(); }

// Needs a current context to delete the buffer; without one the name is merely forgotten. Setting
// -1 makes a second call harmless and keeps Play from using the old name.
void cAudio_Sound::FreeBuffer()
{
    if (mixerBuffer > 0 && alcGetCurrentContext()) {
        const ALuint b = ALuint(mixerBuffer);
        if (alIsBuffer(b)) alDeleteBuffers(1, &b);
    }
    mixerBuffer = -1;
}

void cAudio_Sound::ResolveBundleFile(char* mapped, size_t capacity)
{
    if (capacity > 0) mapped[0] = '\0';
    if (!fileStreamed || resolvedPath) return;
    LoadSave_MapBundlePath(mapped, capacity, fileName ? fileName : "");
    // A file that isn't found leaves resolvedPath unset, so the next play tries again.
    if (LoadSave_BundleFileExists(fileName ? fileName : "")) resolvedPath = mapped;
}

// There are three ways to start: a queue whose buffers already sit on the source, a stream run by
// the Ogg player, or a prepared mixer buffer. A sound with none of them returns false, and the
// voice is taken off its emitter again.
bool cAudio_Sound::Play(CNoise* voice)
{
    const ALuint source = voice->Source();
    bool started = false;
    if (isQueue) {
        // The call names no source, so it has to come right before the alSourcePlay it is meant
        // for.
        alSetPlayListenerMask(voice->listenerMask);
        alSourcePlay(source);
        started = true;
    } else if (Streamed()) {
        char path[1024];
        ResolveBundleFile(path, sizeof path);
        started = g_OggAudio.PlaySound(this, voice, -1) != -1;
    } else if (mixerBuffer > 0) {
        alSourcei(source, AL_BUFFER, mixerBuffer);
        alBufferName(ALuint(mixerBuffer), fileName);
        if (const int e = alGetError()) g_ErrorConsole.Output("Error setting audio sample buffer %d\n", e);
        alSourcei(source, AL_LOOPING, voice->loop ? 1 : 0);
        // A start offset of exactly -1 on the voice means that the sound's own offset applies.
        alSourcef(source, AL_SEC_OFFSET, voice->startOffset != -1.0f ? voice->startOffset : startOffset);
        Audio_CheckALError("Failed to set track position");
        alSetPlayListenerMask(voice->listenerMask);
        alSourcePlay(source);
        started = true;
    }
    if (started) {
        voice->stopRequested = false;
        // Kept on the voice because stopping, pausing and resuming choose between the mixer and
        // the Ogg player by this flag.
        voice->streamed = Streamed();
        voice->active = true;
    } else if (voice->emitter) {
        voice->emitter->RemoveVoice(voice);
    }
    return started;
}

// ---- Voices --------------------------------------------------------------------------------------
ALuint CNoise::Source() const { return Audio_SourceName(sourceIndex); }

// Multiplies the gains of voice, sound, emitter and group. A voice at 0.5, a sound at 0.8, an
// emitter at 0.5 and a group at 1 give 0.2.
float CNoise::GetGain() const
{
    const cAudio_Sound* s = Audio_FindSound(soundId);
    float g = gain.Get() * (s ? s->gain.Get() : 1.0f);
    if (emitter) g *= emitter->gain;
    return g * AudioGroup_GetGain(s ? s->group : -1);
}

float CNoise::GetPitch() const
{
    const cAudio_Sound* s = Audio_FindSound(soundId);
    return (s ? s->pitch : 1.0f) * pitch * (emitter ? emitter->pitch : 1.0f);
}

namespace {

ALint SourceState(const CNoise* v)
{
    // Preset so that a query which writes nothing reads as not playing.
    ALint st = AL_INITIAL;
    alGetSourcei(v->Source(), AL_SOURCE_STATE, &st);
    return st;
}

bool IsQueueId(int32_t id) { return id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE; }

cAudio_Sound* TableSlot(std::vector<cAudio_Sound*>& table, int32_t slot)
{
    return slot >= 0 && size_t(slot) < table.size() ? table[size_t(slot)] : nullptr;
}

// Deleting a sound frees its mixer buffer, so this should run while the context is still current.
void DeleteTable(std::vector<cAudio_Sound*>& table)
{
    for (cAudio_Sound*& s : table) {
        delete s;
        s = nullptr;
    }
    table.clear();
}

} // namespace

bool Audio_VoiceSounding(const CNoise* v)
{
    if (!v || !v->active || !Audio_FindSound(v->soundId)) return false;
    if (v->streamed) return true;
    const ALint st = SourceState(v);
    return st == AL_PLAYING || st == AL_PAUSED;
}

// The id's range picks the table: asset sounds come first, then buffer sounds, queues and streams,
// each counted from its own base. AUDIO_QUEUE_BASE + 2 is slot 2 of the queues. The result is null
// for free slots, destroyed streams and voice ids.
cAudio_Sound* Audio_FindSound(int32_t id)
{
    if (id < 0) return nullptr;
    if (size_t(id) < g_Audio.sounds.size()) return g_Audio.sounds[size_t(id)];
    if (id >= AUDIO_BUFFER_SOUND_BASE && id < AUDIO_QUEUE_BASE) return TableSlot(g_Audio.bufferSounds, id - AUDIO_BUFFER_SOUND_BASE);
    if (IsQueueId(id)) return TableSlot(g_Audio.queues, id - AUDIO_QUEUE_BASE);
    if (id >= AUDIO_STREAM_BASE && id < AUDIO_VOICE_BASE) {
        cAudio_Sound* s = TableSlot(g_Audio.streams, id - AUDIO_STREAM_BASE);
        return s && !s->destroyed ? s : nullptr;
    }
    return nullptr;
}

// A voice in its soft stop is skipped, so its handle stops working as soon as the stop is asked
// for.
CNoise* Audio_FindVoice(int32_t voiceId)
{
    for (CNoise* v : g_Audio.voices)
        if (v->voiceId == voiceId && v->active && v->fading == 0) return v;
    return nullptr;
}

// Idle voices are returned too. Audio_AllocateVoice needs that to find the voice whose source
// already holds a queue's buffers.
CNoise* Audio_FindVoiceOfSound(int32_t soundId)
{
    for (CNoise* v : g_Audio.voices)
        if (v->fading == 0 && v->soundId == soundId) return v;
    return nullptr;
}

// Tries in order: the queue's own voice, an idle or finished voice, a new voice while sources
// remain, and last a voice of lower priority. Returns null when all of that fails.
CNoise* Audio_AllocateVoice(int32_t soundId, float priority)
{
    const cAudio_Sound* sound = Audio_FindSound(soundId);
    const bool streamed = sound && sound->Streamed();
    if (sound && sound->isQueue) {
        if (CNoise* v = Audio_FindVoiceOfSound(soundId)) {
            const cAudio_Sound* vs = Audio_FindSound(v->soundId);
            if (!v->active || !vs) return v;
            const ALint st = SourceState(v);
            if (!vs->Streamed() && st != AL_PLAYING && st != AL_PAUSED) return v;
        }
    }
    for (CNoise* v : g_Audio.voices) {
        if (IsQueueId(v->soundId)) {
            ALint queued = 0;
            alGetSourcei(v->Source(), AL_BUFFERS_QUEUED, &queued);
            // Buffers still queued on this source would be lost to another sound, so the voice is
            // passed over even when idle.
            if (queued > 0) continue;
        }
        if (!v->active) return v;
        if (v->streamed) continue;
        const ALint st = SourceState(v);
        if (st == AL_STOPPED || st == AL_INITIAL) {
            // The sound has run out but its voice is still marked active, so the emitter link and
            // source are cleaned up before reuse.
            Audio_ReleaseVoice(v);
            return v;
        }
    }
    if (int(g_Audio.voices.size()) < g_Audio.voiceLimit) {
        auto* v = new CNoise();
        // Taken before the push, so voice i gets source i; voiceLimit equals the number of
        // sources.
        v->sourceIndex = int32_t(g_Audio.voices.size());
        g_Audio.voices.push_back(v);
        return v;
    }
    float limit = priority;
    CNoise* candidate = nullptr;
    for (CNoise* v : g_Audio.voices) {
        // The limit drops with each match, so the lowest priority wins, and the first voice among
        // equals. For a new sound of 10 against voices of 5, 3 and 3, the second is taken; a voice
        // of equal priority never is. A streamed voice gives way only to another streamed sound.
        if (limit > v->priority && (!v->streamed || streamed)) {
            candidate = v;
            limit = v->priority;
        }
    }
    if (candidate) Audio_StopVoice(candidate, true);
    return candidate;
}

void Audio_InitVoice(CNoise* v, const SoundPlayParams& p)
{
    v->fading = 0;
    // Every play gets a fresh number, so a handle from the voice's earlier sound no longer finds
    // it.
    v->voiceId = g_Audio.nextVoiceId++;
    v->soundId = p.soundId;
    v->priority = p.priority;
    v->loop = p.loop;
    v->gain.Set(p.gain, 0.0f);
    v->startOffset = p.startOffset;
    v->pitch = p.pitch;
    v->listenerMask = p.listenerMask;
    v->emitter = p.kind == 2 ? p.emitter : nullptr;
    if (v->emitter) v->emitter->AddVoice(v);
}

// Must follow Audio_InitVoice, because the gain, pitch and bus are worked out from the voice's
// sound and emitter.
void Audio_ApplyVoiceProperties(CNoise* v, const SoundPlayParams& p)
{
    const ALuint s = v->Source();
    alSourcef(s, AL_GAIN, v->GetGain());
    alSourcef(s, AL_PITCH, v->GetPitch());
    alSourceBus(s, v->emitter ? v->emitter->GetBus() : (g_pAudioBusManager ? g_pAudioBusManager->GetMainBus() : nullptr));
    if (p.kind == 0) {
        alSourcef(s, AL_MAX_DISTANCE, 100000.0f);
        // Relative to the listener, the origin below is the listener's own position, so the sound
        // is heard without distance or direction.
        alSourcei(s, AL_SOURCE_RELATIVE, 1);
        alSource3f(s, AL_POSITION, 0, 0, 0);
        alSource3f(s, AL_VELOCITY, 0, 0, 0);
        return;
    }
    const bool on = p.kind == 2 && p.emitter;
    alSourcef(s, AL_MAX_DISTANCE, on ? p.emitter->falloffMax : p.falloffMax);
    alSourcei(s, AL_SOURCE_RELATIVE, 0);
    if (on) {
        alSource3f(s, AL_POSITION, p.emitter->x, p.emitter->y, p.emitter->z);
        alSource3f(s, AL_VELOCITY, p.emitter->vx, p.emitter->vy, p.emitter->vz);
    } else {
        alSource3f(s, AL_POSITION, p.x, p.y, p.z);
        alSource3f(s, AL_VELOCITY, 0, 0, 0);
    }
    alSourcef(s, AL_REFERENCE_DISTANCE, on ? p.emitter->falloffRef : p.falloffRef);
    alSourcef(s, AL_ROLLOFF_FACTOR, on ? p.emitter->falloffFactor : p.falloffFactor);
    alSourcei(s, AL_DISTANCE_MODEL, Audio_GetFalloffModelAL());
}

int32_t Audio_PlaySound(const SoundPlayParams& params)
{
    if (params.Validate()) return -1;
    CNoise* v = Audio_AllocateVoice(params.soundId, params.priority);
    if (!v) return -1;
    Audio_CheckALError("Before playing sound");
    Audio_InitVoice(v, params);
    // Done before Play so that the source starts with the right gain and position.
    Audio_ApplyVoiceProperties(v, params);
    params.sound->Play(v);
    Audio_CheckALError("After playing sound");
    return v->voiceId;
}

// A hard stop acts at once; a soft stop mutes the voice and leaves the hard stop to Audio_Tick. An
// inactive voice is accepted only when it belongs to a queue, since its source may still hold
// buffers.
void Audio_StopVoice(CNoise* v, bool hard)
{
    if (!v || (!v->active && !IsQueueId(v->soundId))) return;
    if (hard) {
        v->stopRequested = true;
        if (v->streamed) {
            // The Ogg player handles the rest for a streamed voice, so it isn't released here.
            g_OggAudio.StopSound(v->sourceIndex);
            return;
        }
        alSourceStop(v->Source());
        if (const int e = alGetError()) g_ErrorConsole.Output("Error stopping sound %d error code %d\n", v->soundId, e);
        Audio_ReleaseVoice(v);
        return;
    }
    // A second soft stop is ignored, so it can't restart the countdown.
    if (v->fading != 0) return;
    v->fading = 1;
    v->gain.Set(0.0f, 0.0f);
    // Puts the muted voice first in line when Audio_AllocateVoice needs one to take over.
    v->priority = -1e9f;
    // Sent now because the tick no longer updates the gain of a fading voice.
    alSourcef(v->Source(), AL_GAIN, v->GetGain());
}

void Audio_StopSound(int32_t id)
{
    if (!Audio_IsLive()) return;
    // From this base upward an id names a single voice; lower ids stop all voices playing that
    // sound.
    if (id >= AUDIO_VOICE_BASE) return Audio_StopVoice(Audio_FindVoice(id), false);
    for (CNoise* v : g_Audio.voices)
        if (v->soundId == id && !v->stopRequested) Audio_StopVoice(v, false);
}

void Audio_StopAll(bool hard)
{
    for (CNoise* v : g_Audio.voices) Audio_StopVoice(v, hard);
}

void Audio_ReleaseVoice(CNoise* v)
{
    if (!v) return;
    v->active = false;
    v->fading = 0;
    v->stopRequested = false;
    if (v->emitter) v->emitter->RemoveVoice(v);
    // Without a context only the bookkeeping above is done.
    if (!alcGetCurrentContext()) return;
    // Has to come before buffer 0 is set, because that call clears whatever is still queued on the
    // source.
    Audio_ReleaseQueueBuffers(v, v->soundId, true);
    alSourcei(v->Source(), AL_BUFFER, 0);
}

namespace {

void PauseVoice(CNoise* v)
{
    if (!v->active || !Audio_FindSound(v->soundId)) return;
    if (v->streamed) return g_OggAudio.PauseSound(v->sourceIndex);
    if (SourceState(v) != AL_PLAYING) return;
    alSourcePause(v->Source());
    if (const int e = alGetError()) g_ErrorConsole.Output("Error pausing sound %d error code %d\n", v->soundId, e);
}

void ResumeVoice(CNoise* v)
{
    if (!v->active) return;
    if (v->streamed) return g_OggAudio.ResumeSound(v->sourceIndex, v);
    // Only a paused source is started, since alSourcePlay would restart a playing one from the
    // beginning.
    if (SourceState(v) != AL_PAUSED) return;
    alSetPlayListenerMask(v->listenerMask);
    alSourcePlay(v->Source());
    if (const int e = alGetError()) g_ErrorConsole.Output("Error resuming sound %d error code %d\n", v->soundId, e);
}

// Handles reach one voice, sound ids every voice of the sound. Idle voices are passed on too, so
// the callback must check for them itself.
template <class F>
void ForVoicesOf(int32_t id, F f)
{
    if (!Audio_IsLive()) return;
    if (id >= AUDIO_VOICE_BASE) {
        if (CNoise* v = Audio_FindVoice(id)) f(v);
        return;
    }
    for (CNoise* v : g_Audio.voices)
        if (v->soundId == id) f(v);
}

} // namespace

void Audio_PauseSound(int32_t id) { ForVoicesOf(id, PauseVoice); }
void Audio_ResumeSound(int32_t id) { ForVoicesOf(id, ResumeVoice); }

void Audio_PauseAll()
{
    if (!Audio_IsLive()) return;
    for (CNoise* v : g_Audio.voices)
        if (v->active) PauseVoice(v);
}

// Also resumes voices that were paused one by one through Audio_PauseSound.
void Audio_ResumeAll()
{
    if (!Audio_IsLive()) return;
    for (CNoise* v : g_Audio.voices)
        if (v->active) ResumeVoice(v);
}

// ---- Start-up, shutdown and the tick -------------------------------------------------------------
void Audio_CreateSources(int count)
{
    g_Audio.sources.assign(size_t(count), 0);
    alGenSources(count, g_Audio.sources.data());
    if (const int e = alGetError()) g_ErrorConsole.Output("OpenAL error: %d (%s)\n", e, "Generating AL sources");
    g_OggAudio.Init(4, count);
    // No voices are created here; Audio_AllocateVoice adds them up to this limit as they are
    // needed.
    g_Audio.voiceLimit = count;
}

int Audio_SourceCount() { return int(g_Audio.sources.size()); }

ALuint Audio_SourceName(int index)
{
    if (index < 0) return 0;
    if (size_t(index) < g_Audio.sources.size()) return g_Audio.sources[size_t(index)];
    // Before any source is generated, index 0 stands for name 1, index 1 for name 2 and so on.
    // Past the end of a filled list the result is 0.
    return g_Audio.sources.empty() ? ALuint(index + 1) : 0;
}

namespace {

void DeleteSources(const char* label)
{
    // Detached first, because OpenAL refuses to delete a buffer that a source still uses.
    for (ALuint s : g_Audio.sources) alSourcei(s, AL_BUFFER, 0);
    if (!g_Audio.sources.empty()) alDeleteSources(ALsizei(g_Audio.sources.size()), g_Audio.sources.data());
    if (label) Audio_CheckALError(label);
    g_Audio.sources.clear();
}

void EmptyVoicePool()
{
    for (CNoise* v : g_Audio.voices) delete v;
    g_Audio.voices.clear();
}

} // namespace

void Audio_SetChannelCount(int count)
{
    if (!Audio_IsLive()) return;
    count = std::max(count, 2);
    count += count % 4;
    // An unchanged count returns here, so the running sounds aren't cut off for nothing.
    if (count == Audio_SourceCount()) return;
    g_ErrorConsole.Output("Audio setting channel count to %d\n", count);
    Audio_StopAll(true);
    g_OggAudio.Shutdown();
    DeleteSources(nullptr);
    // The emitters hold pointers to the voices deleted next, so their lists are emptied first.
    for (CEmitter* e : g_Audio.emitters)
        if (e) e->voices.clear();
    EmptyVoicePool();
    Audio_CreateSources(count);
}

bool Audio_InitWithDevice(ALCdevice* device)
{
    if (g_AudioNoAudio) {
        // Turns the option off as well, so that code testing only the option, such as
        // AudioGroup_Load, skips its work too.
        g_Options.audioEnabled = false;
        return false;
    }
    if (!g_Options.audioEnabled || g_Audio.live) return false;
    // Clears an older error so that the check below reports only this start-up.
    alGetError();
    if (device) {
        g_Audio.ownContext = alcCreateContext(device, nullptr);
        alcMakeContextCurrent(g_Audio.ownContext);
        g_Audio.device = device;
    } else {
        alInitDefaultDevice(nullptr, nullptr);
        g_Audio.device = alcGetCurrentContext() ? alcGetCurrentContext()->device : nullptr;
    }
    Audio_CheckALError("Initialising AL");
    if (!g_pAudioBusManager) g_pAudioBusManager = new AudioBusManager();
    if (!g_Audio.listener) g_Audio.listener = new CListener();
    g_Audio.live = true;
    Audio_CreateSources(AUDIO_DEFAULT_SOURCES);
    alDistanceModel(AL_INVERSE_DISTANCE);
    g_Audio.falloffModel = 0;
    Audio_ListenerPosition(0, 0, 0, 0);
    Audio_ListenerOrientation(0, 0, 0, 1, 0, 1, 0);
    Audio_CheckALError("Audio_Init");
    return true;
}

void Audio_Init() { Audio_InitWithDevice(nullptr); }

void Audio_Shutdown()
{
    if (!g_Audio.live) {
        // The loaders fill the sound and group tables whether or not the engine ever starts.
        DeleteTable(g_Audio.sounds);
        g_Audio.names.clear();
        AudioGroup_Destroy();
        return;
    }
    Audio_StopAll(true);
    g_OggAudio.Shutdown();
    // Fetched now but destroyed last, because deleting the sounds needs it to be current.
    ALCcontext* context = alcGetCurrentContext();
    if (g_Audio.device && !g_Audio.ownContext) alcCloseDevice(g_Audio.device);   // a caller's device stays theirs
    g_Audio.device = nullptr;
    Audio_StopAllRecordings();
    DeleteSources("Deleting AL sources");
    delete g_Audio.listener;
    g_Audio.listener = nullptr;
    // Waits for the group loaders, which walk the sound table, before that table is deleted below.
    AudioGroup_Destroy();
    for (CEmitter*& e : g_Audio.emitters) {
        delete e;
        e = nullptr;
    }
    g_Audio.emitters.clear();
    DeleteTable(g_Audio.sounds);
    DeleteTable(g_Audio.bufferSounds);
    DeleteTable(g_Audio.queues);
    DeleteTable(g_Audio.streams);
    g_Audio.names.clear();
    EmptyVoicePool();
    alcMakeContextCurrent(nullptr);
    if (context) alcDestroyContext(context);
    g_Audio.ownContext = nullptr;
    delete g_pAudioBusManager;
    g_pAudioBusManager = nullptr;
    g_Audio.live = false;
    // Lets the next start record its own start time on its first tick.
    g_Audio.firstTick = true;
    g_Audio.nextVoiceId = AUDIO_VOICE_BASE + 1;   // a restarted engine numbers its voices afresh
}

void Audio_Tick()
{
    if (!Audio_IsLive()) return;
    const int64_t now = Timing_Time();
    if (g_Audio.firstTick) {
        g_Audio.startTime = now;
        g_Audio.firstTick = false;
        Mixer_SetLastBlockTime(now);
    }
    // Relaxed order is enough because readers need only this number and no other data along with
    // it.
    g_Audio.tickTime.store(now, std::memory_order_relaxed);
    alcStepFrame(g_Audio.device, now);      // a frame-stepped device mixes the time gone by
    AudioGroup_Tick();
    Audio_ApplyListener();
    Audio_CheckALError("Audio_Tick Start");
    g_OggAudio.Tick(g_Audio.voices);
    // Runs before the voice loop, so the gains sent there already include this frame's sound
    // ramps; AudioGroup_Tick has done the same for the groups.
    for (auto* table : {&g_Audio.sounds, &g_Audio.bufferSounds, &g_Audio.queues})
        for (cAudio_Sound* s : *table)
            if (s) s->gain.Update();
    for (CNoise* v : g_Audio.voices) {
        if (!v->active) continue;
        if (v->fading != 0) {
            // A soft stop sets 1, the next tick makes it 2, and the one after reaches 3 and stops
            // the voice for good. Only a voice still active after that, as a streamed one can be,
            // gets to 4 and is set back to 0.
            ++v->fading;
            if (v->fading == 3) Audio_StopVoice(v, true);
            else if (v->fading > 3) v->fading = 0;
            continue;
        }
        v->gain.Update();
        // Sent every tick, since any of the four gains behind it may have moved.
        if (v->sourceIndex >= 0) alSourcef(v->Source(), AL_GAIN, v->GetGain());
    }
    Audio_TickEmitters();
    Audio_TickRecording();
    Audio_TickQueues();
    Audio_CheckALError("Audio_Tick End");
}

// Gives the Ogg player extra turns between frames, but only while it relies on the main thread.
void Audio_UpdateStreams()
{
    if (Audio_IsLive() && g_OggAudio.MainThreadPolling()) g_OggAudio.Tick(g_Audio.voices);
}

int64_t Audio_GetTickTime() { return g_Audio.tickTime.load(std::memory_order_relaxed); }
void Audio_SetTickTime(int64_t micros) { g_Audio.tickTime.store(micros, std::memory_order_relaxed); }

int Audio_GetOutputChannels()
{
    ALCcontext* c = alcGetCurrentContext();
    // Falls back to stereo while there is no context or device.
    return c && c->device ? c->device->outputChannels : 2;
}

int Audio_GetOutputSampleRate()
{
    ALCcontext* c = alcGetCurrentContext();
    return c && c->device ? static_cast<int>(c->device->frequency) : 48000;
}

// Reading the error also clears it, so each label covers only the calls since the previous check.
int Audio_CheckALError(const char* label)
{
    const int code = alGetError();
    if (code != 0) {
        if (label) g_ErrorConsole.Output("OpenAL error: %d (%s)\n", code, label);
        else g_ErrorConsole.Output("OpenAL error: %d\n", code);
    }
    return code;
}

// These hand out the engine's own containers, not copies. Whoever changes them must keep the slot
// order, since ids and source indexes depend on it.
std::vector<CNoise*>& Audio_VoicePool() { return g_Audio.voices; }
std::vector<cAudio_Sound*>& Audio_SoundTable() { return g_Audio.sounds; }
std::vector<cAudio_Sound*>& Audio_BufferSoundTable() { return g_Audio.bufferSounds; }
std::vector<cAudio_Sound*>& Audio_QueueTable() { return g_Audio.queues; }
std::vector<cAudio_Sound*>& Audio_StreamTable() { return g_Audio.streams; }
std::vector<std::string>& Audio_AssetNames() { return g_Audio.names; }
int Audio_VoiceLimit() { return g_Audio.voiceLimit; }
