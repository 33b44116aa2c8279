// Sound and voice properties, and the play-parameter record every way of starting a sound fills.
// Each query takes one integer naming a sound (below 400000) or a voice, and answers a neutral
// value for an id that names neither.
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Object.h"
#include "Files/Sound/Audio_Bus.h"
#include "Files/Sound/Audio_Engine.h"
#include "Files/Sound/Audio_Group.h"
#include "Files/Sound/Audio_Ogg.h"

#include <cmath>
#include <cstring>
#include <type_traits>

// Splits ids at AUDIO_VOICE_BASE into voices and sounds, then reads or changes the matching record
// in the shared g_Audio tables. Gain and pitch set on a sound are stored there and then pushed to
// the sources of the voices playing it; set on a voice, they touch that voice alone. Length and
// position of streamed sounds depend on g_OggAudio, which supplies the file's details and the
// streaming channel's buffer counts. The second half fills SoundPlayParams through Plain, At, On
// or FromStruct. None of these rejects bad input, so Validate has to be asked before the record is
// used.
extern COggAudio g_OggAudio;

namespace {

bool IsQueueId(int32_t id) { return id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE; }

ALint StateOf(const CNoise* v)
{
    ALint st = AL_INITIAL;
    alGetSourcei(v->Source(), AL_SOURCE_STATE, &st);
    return st;
}

bool PlayingOrPaused(const CNoise* v)
{
    const ALint st = StateOf(v);
    return st == AL_PLAYING || st == AL_PAUSED;
}

// The ramp a gain call acts on: the voice's, or the sound's.
CGainRamp* RampOf(int32_t id, CNoise** voice, cAudio_Sound** sound)
{
    *voice = nullptr;
    *sound = nullptr;
    // On return at most one of voice and sound is set, and both are null when the id names
    // nothing. Callers use this to tell whether one source or all of a sound's voices need the new
    // value.
    if (id >= AUDIO_VOICE_BASE) {
        *voice = Audio_FindVoice(id);
        return *voice ? &(*voice)->gain : nullptr;
    }
    *sound = Audio_FindSound(id);
    return *sound ? &(*sound)->gain : nullptr;
}

} // namespace

bool Audio_IsPlaying(int32_t id)
{
    if (!Audio_IsLive()) return false;
    if (id >= AUDIO_VOICE_BASE) {
        const CNoise* v = Audio_FindVoice(id);
        // A streamed voice counts as playing for as long as it can be found, because its source
        // may report another state between buffers. A paused voice counts as playing too.
        return v && (v->streamed || PlayingOrPaused(v));
    }
    for (const CNoise* v : g_Audio.voices) {
        // Voices that are fading are passed over, so a sound whose remaining voices are all fading
        // is reported as not playing, although asking by voice id may still answer true.
        if (!v->active || v->fading != 0 || v->soundId != id) continue;
        const cAudio_Sound* s = Audio_FindSound(id);
        if ((s && s->Streamed()) || PlayingOrPaused(v)) return true;
    }
    return false;
}

bool Audio_IsPaused(int32_t id)
{
    if (!Audio_IsLive()) return false;
    if (id >= AUDIO_VOICE_BASE) {
        const CNoise* v = Audio_FindVoice(id);
        return v && StateOf(v) == AL_PAUSED;
    }
    for (const CNoise* v : g_Audio.voices)
        if (v->active && v->soundId == id && StateOf(v) == AL_PAUSED) return true;
    return false;
}

bool Audio_Exists(int32_t id)
{
    if (id < 0) return false;
    if (id >= AUDIO_VOICE_BASE) {
        const CNoise* v = Audio_FindVoice(id);
        // A voice exists only while its sound does too, and an unstreamed one must also be playing
        // or paused, so a voice that has run to its end no longer exists.
        return v && Audio_FindSound(v->soundId) && (v->streamed || PlayingOrPaused(v));
    }
    auto filled = [](const std::vector<cAudio_Sound*>& t, int32_t slot) {
        return slot >= 0 && size_t(slot) < t.size() && t[size_t(slot)] != nullptr;
    };
    // The bases are tested from the highest down, so each test needs only a lower bound. Swapping
    // them would send a stream id to the queue table with a slot far past its end.
    if (id >= AUDIO_STREAM_BASE) return filled(g_Audio.streams, id - AUDIO_STREAM_BASE);
    if (id >= AUDIO_QUEUE_BASE) return filled(g_Audio.queues, id - AUDIO_QUEUE_BASE);
    if (id >= AUDIO_BUFFER_SOUND_BASE) return false;
    return filled(g_Audio.sounds, id);
}

int Audio_GetType(int32_t id)
{
    if (id >= AUDIO_VOICE_BASE) return -1;
    const cAudio_Sound* s = Audio_FindSound(id);
    // Answers 1 for a sound streamed from a file and 0 for any other sound; voices and unknown ids
    // give -1.
    return s ? (s->fileStreamed ? 1 : 0) : -1;
}

const char* Audio_GetName(int32_t id)
{
    if (!Audio_IsLive()) return "<undefined>";
    if (id >= AUDIO_VOICE_BASE) {
        const CNoise* v = Audio_FindVoice(id);
        // A voice id is replaced by the id of its sound; -1 for a missing voice then fails the
        // range test below. The pointer returned belongs to the string in g_Audio.names, so it
        // must not be kept across a change to that table.
        id = v ? v->soundId : -1;
    }
    if (id >= 0 && size_t(id) < g_Audio.names.size()) return g_Audio.names[size_t(id)].c_str();
    return "<undefined>";
}

int Audio_FindSoundByName(const char* name)
{
    // The loop does not stop at a match, so of several sounds with the same name the one with the
    // highest index wins. A null name ends the loop at once and gives -1. Slots with a name but no
    // sound are skipped.
    int found = -1;
    for (size_t i = 0; name && i < g_Audio.names.size(); ++i)
        if (g_Audio.sounds[i] && g_Audio.names[i] == name) found = int(i);
    return found;
}

void Audio_SoundGain(int32_t id, float gain, float milliseconds)
{
    if (!Audio_IsLive()) return;
    if (gain < 0.0f) gain = 0.0f;
    CNoise* voice;
    cAudio_Sound* sound;
    CGainRamp* ramp = RampOf(id, &voice, &sound);
    if (!ramp) return;
    // The ramp is set first because GetGain below reads the new value. With a nonzero time nothing
    // is sent to the source here, and the change is left to the ramp.
    ramp->Set(gain, milliseconds);
    if (milliseconds != 0.0f) return;
    if (voice) {
        if (voice->sourceIndex >= 0) alSourcef(voice->Source(), AL_GAIN, voice->GetGain());
        return;
    }
    // A sound's gain reaches the voices playing it, except those fading, whose level must not be
    // disturbed, and those without a source.
    for (CNoise* v : g_Audio.voices)
        if (v->active && v->fading == 0 && v->soundId == id && v->sourceIndex >= 0) alSourcef(v->Source(), AL_GAIN, v->GetGain());
}

float Audio_GetGain(int32_t id)
{
    if (!Audio_IsLive()) return 0.0f;
    CNoise* voice;
    cAudio_Sound* sound;
    const CGainRamp* ramp = RampOf(id, &voice, &sound);
    return ramp ? ramp->Get() : 0.0f;
}

void Audio_SetPitch(int32_t id, float pitch)
{
    if (!Audio_IsLive()) return;
    // The lower limit is about 1/256, so pitch can move some eight octaves either way. A request
    // of 0 becomes 0.0039 and one of 1000 becomes 256, which keeps zero and negative values away
    // from the mixer.
    pitch = pitch < 0.0039f ? 0.0039f : (pitch > 256.0f ? 256.0f : pitch);
    if (id >= AUDIO_VOICE_BASE) {
        CNoise* v = Audio_FindVoice(id);
        if (!v) return;
        v->pitch = pitch;
        // The source is given GetPitch() rather than the argument, while Audio_GetPitch answers
        // the stored field, so a script reads back the clamped value it set.
        if (v->sourceIndex >= 0) alSourcef(v->Source(), AL_PITCH, v->GetPitch());
        return;
    }
    cAudio_Sound* s = Audio_FindSound(id);
    if (!s) return;
    s->pitch = pitch;
    for (CNoise* v : g_Audio.voices)
        if (v->active && v->fading == 0 && v->soundId == id) alSourcef(v->Source(), AL_PITCH, v->GetPitch());
}

float Audio_GetPitch(int32_t id)
{
    if (!Audio_IsLive()) return 1.0f;
    if (id >= AUDIO_VOICE_BASE) {
        const CNoise* v = Audio_FindVoice(id);
        return v ? v->pitch : 1.0f;
    }
    const cAudio_Sound* s = Audio_FindSound(id);
    return s ? s->pitch : 1.0f;
}

float Audio_GetSoundLength(int32_t id)
{
    if (!Audio_IsLive()) return -1.0f;
    if (id >= AUDIO_VOICE_BASE) {
        const CNoise* v = Audio_FindVoice(id);
        if (!v) return -1.0f;
        id = v->soundId;
    }
    cAudio_Sound* s = Audio_FindSound(id);
    if (!s) return -1.0f;
    // A positive length is kept in the sound, so the work below is done once for each sound. Zero
    // or less means it is not yet known.
    if (s->length > 0.0f) return s->length;
    if (s->Streamed()) {
        g_OggAudio.GetSoundInfo(s);
        return s->length;
    }
    if (s->mixerBuffer > 0) {
        ALint size = 0, bits = 0, channels = 0, frequency = 0;
        const ALuint b = ALuint(s->mixerBuffer);
        alGetBufferi(b, AL_SIZE, &size);
        alGetBufferi(b, AL_BITS, &bits);
        alGetBufferi(b, AL_CHANNELS, &channels);
        alGetBufferi(b, AL_FREQUENCY, &frequency);
        // These limits guard the divisions that follow: no channels, a frequency of zero or fewer
        // than 8 bits per sample would otherwise divide by zero.
        if (alGetError() != 0 || channels <= 0 || bits < 8 || frequency <= 0) return -1.0f;
        // Bytes become frames and then seconds. For example, 176400 bytes with 2 channels of 16
        // bits at 44100 give 88200 bytes per channel, 44100 frames and a length of 1.0 second.
        s->length = float((size / channels) / (bits / 8)) / float(frequency);
        return s->length;
    }
    return -1.0f;
}

float Audio_GetTrackPos(int32_t id)
{
    if (!Audio_IsLive()) return 0.0f;
    const CNoise* v = nullptr;
    if (id >= AUDIO_VOICE_BASE) {
        v = Audio_FindVoice(id);
    } else if (IsQueueId(id)) {
        v = Audio_FindVoiceOfSound(id);
    } else {
        const cAudio_Sound* s = Audio_FindSound(id);
        // For a sound other than a queue the answer is the offset at which it will start, not the
        // position of any voice playing it.
        return s ? s->startOffset : 0.0f;
    }
    if (!v) return 0.0f;
    cAudio_Sound* s = Audio_FindSound(v->soundId);
    if (!s) return 0.0f;
    if (!s->Streamed()) {
        float seconds = 0.0f;
        alGetSourcef(v->Source(), AL_SEC_OFFSET, &seconds);
        return seconds;
    }
    if (v->stopRequested) return 0.0f;
    // The sample rate is the divisor below, so it is fetched here if the file has not been
    // examined yet.
    if (s->sampleRate <= 0) g_OggAudio.GetSoundInfo(s);
    ALint samples = 0;
    alGetSourcei(v->Source(), AL_SAMPLE_OFFSET, &samples);
    Audio_CheckALError("Audio_GetTrackPos");
    // The streamer's channels are looked up by the voice's source index. Without a channel there
    // is no count of played buffers, so the position is given as 0.
    const SOggChannel* c = g_OggAudio.FindChannel(v->sourceIndex);
    if (!c || s->sampleRate <= 0) return 0.0f;
    ALint processed = 0;
    // Buffers the mixer has finished but the streamer has not yet counted are added to
    // finishedBuffers; without them the position would jump back until the streamer catches up.
    alGetSourcei(ALuint(c->source), AL_BUFFERS_PROCESSED, &processed);
    const int frameBytes = s->channels * 2;
    // Samples are 16-bit, so a frame takes two bytes for each channel. The fallback of 2 avoids a
    // division by zero when the channel count is still unknown.
    const int framesPerBuffer = OGG_HALF_BYTES / (frameBytes > 0 ? frameBytes : 2);
    // The frames of all finished buffers plus the offset in the current one are divided by the
    // rate, and positionSeconds, the channel's base position, is added. The product is formed in
    // 64 bits and divided as a double so that long playback keeps its precision.
    float pos = float(double(int64_t(framesPerBuffer) * (c->finishedBuffers + processed) + samples) / double(s->sampleRate)) +
                c->positionSeconds;
    // With a length of 10 seconds, a raw position of 23.5 becomes 3.5 for a looping voice and 10
    // for one that does not loop.
    if (s->length > 0.0f && pos > s->length) pos = v->loop ? std::fmod(pos, s->length) : s->length;
    return pos;
}

void Audio_SetTrackPos(int32_t id, float seconds)
{
    if (!Audio_IsLive()) return;
    // Written as a negated comparison so that NaN, which fails every comparison, becomes 0 along
    // with the negative values.
    if (!(seconds >= 0.0f)) seconds = 0.0f;
    if (IsQueueId(id)) {
        g_ErrorConsole.Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    if (id < AUDIO_VOICE_BASE) {
        cAudio_Sound* s = Audio_FindSound(id);
        // An offset at or past the end is ignored and the old one stays. A sound whose length
        // cannot be found reports -1, so no offset is accepted for it. Voices already playing are
        // not moved.
        if (s && seconds < Audio_GetSoundLength(id)) s->startOffset = seconds;
        return;
    }
    CNoise* v = Audio_FindVoice(id);
    if (!v) return;
    // A streamed voice holds only a few decoded buffers, so the move has to go through the
    // streamer rather than the source's own offset.
    if (v->streamed) return g_OggAudio.SetTrackPosition(v->sourceIndex, seconds);
    if (!PlayingOrPaused(v)) return;
    alSourcef(v->Source(), AL_SEC_OFFSET, seconds);
    Audio_CheckALError("Set track position failed");
}

void Audio_SetSoundListenerMask(int32_t voiceId, uint32_t mask)
{
    if (voiceId < AUDIO_VOICE_BASE) return;
    CNoise* v = Audio_FindVoice(voiceId);
    if (!v) return;
    // The mask is stored in the voice as well as sent to the source, since
    // Audio_GetSoundListenerMask answers from the voice.
    v->listenerMask = mask;
    alSourceListenerMask(v->Source(), mask);
}

uint32_t Audio_GetSoundListenerMask(int32_t voiceId)
{
    if (voiceId < AUDIO_VOICE_BASE) return 1;
    const CNoise* v = Audio_FindVoice(voiceId);
    return v ? v->listenerMask : 1u;
}

// ---- Play parameters -----------------------------------------------------------------------------
SoundPlayParams SoundPlayParams::Plain(int32_t sound, float priority, bool loop)
{
    SoundPlayParams p;
    p.soundId = sound;
    // The lookup may give null. The record is still returned, and Validate reports the missing
    // sound by its id.
    p.sound = Audio_FindSound(sound);
    p.priority = priority;
    p.loop = loop;
    return p;
}

SoundPlayParams SoundPlayParams::At(int32_t sound, bool loop, float priority, float x, float y, float z, float ref,
                                    float max, float factor)
{
    SoundPlayParams p = Plain(sound, priority, loop);
    // The kind tells what places the sound: 1 for a position held in the record, 2 for an emitter.
    p.kind = 1;
    p.x = x, p.y = y, p.z = z;
    p.falloffRef = ref, p.falloffMax = max, p.falloffFactor = factor;
    return p;
}

SoundPlayParams SoundPlayParams::On(int32_t emitter, int32_t sound, bool loop, float priority)
{
    SoundPlayParams p = Plain(sound, priority, loop);
    p.kind = 2;
    p.emitterIndex = emitter;
    p.emitter = Audio_GetEmitter(emitter);
    // The emitter's listener mask is taken over when the record is made; with no emitter the mask
    // is 1 and Validate refuses the record later.
    p.listenerMask = p.emitter ? p.emitter->listenerMask : 1u;
    return p;
}

namespace {

// A member taken by the struct reader: a real, a 32-bit integer or a boolean.
bool Member(KKObjectBase* o, const char* name, double* out)
{
    // Leaves out untouched and answers false when the member is absent or of another kind, such as
    // a string, so the caller's default survives.
    RValue* v = AudioStruct_FindMember(o, name);
    if (!v) return false;
    const uint32_t k = RValue_GetKind(v);
    if (k == RVK_NUMBER || k == RVK_BOOL) *out = v->real;
    else if (k == RVK_INT32) *out = double(v->i32);
    else return false;
    return true;
}

KKObjectBase* StructMember(KKObjectBase* o, const char* name)
{
    RValue* v = AudioStruct_FindMember(o, name);
    return v && RValue_GetKind(v) == RVK_OBJECT ? v->obj : nullptr;
}

// Writes the field only if the member is there and usable, which makes every struct member
// optional. A boolean field is true for any nonzero number, and an integer field drops the
// fraction, so 2.9 becomes 2.
template <class T>
void Take(KKObjectBase* o, const char* name, T* field)
{
    double d;
    if (!Member(o, name, &d)) return;
    if constexpr (std::is_same_v<T, bool>) *field = d != 0.0;
    else if constexpr (std::is_floating_point_v<T>) *field = T(d);
    else *field = T(Real_TruncToInt64(d));
}

} // namespace

SoundPlayParams SoundPlayParams::FromStruct(KKObjectBase* object)
{
    SoundPlayParams p;
    Take(object, "sound", &p.soundId);
    p.sound = Audio_FindSound(p.soundId);
    Take(object, "emitter", &p.emitterIndex);
    // An emitter takes precedence: when one is named, the position struct is not read at all. With
    // neither, the record keeps its default kind.
    if (p.emitterIndex == -1) {
        if (KKObjectBase* pos = StructMember(object, "position")) {
            p.kind = 1;
            Take(pos, "x", &p.x);
            Take(pos, "y", &p.y);
            Take(pos, "z", &p.z);
            Take(pos, "falloff_ref", &p.falloffRef);
            Take(pos, "falloff_max", &p.falloffMax);
            Take(pos, "falloff_factor", &p.falloffFactor);
        }
    } else {
        p.kind = 2;
        p.emitter = Audio_GetEmitter(p.emitterIndex);
    }
    Take(object, "priority", &p.priority);
    Take(object, "loop", &p.loop);
    Take(object, "gain", &p.gain);
    Take(object, "offset", &p.startOffset);
    Take(object, "pitch", &p.pitch);
    Take(object, "listener_mask", &p.listenerMask);
    return p;
}

// Answers true when the sound must not be played, so callers stop on true. An engine that is not
// live refuses silently, while the other refusals print a message. The order matters: the sound is
// known to exist before its group is read, and the emitter before its active flag.
bool SoundPlayParams::Validate() const
{
    if (!Audio_IsLive()) return true;
    if (!sound) {
        g_ErrorConsole.Output("Error: No sound found for asset index %d\n", soundId);
        return true;
    }
    if (!AudioGroup_IsLoaded(sound->group)) {
        g_ErrorConsole.Output("Error: Audio group for %s (%d) is not loaded\n", Audio_GetName(soundId), sound->group);
        return true;
    }
    if (kind == 2) {
        if (!emitter) {
            g_ErrorConsole.Output("Error: No emitter found for index %d\n", emitterIndex);
            return true;
        }
        if (!emitter->active) {
            g_ErrorConsole.Output("Error: Emitter %d is inactive\n", emitterIndex);
            return true;
        }
    }
    return false;
}
