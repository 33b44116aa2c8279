// Emitters, the listener and the falloff model. An emitter is a point with falloff distances, a
// gain, a pitch, a listener mask and a bus; voices played on it follow it each tick. Emitters are
// never deleted while the engine runs: a freed one is kept inactive and reused by the next create.
#include "Files/Code/Code_Console.h"
#include "Files/Sound/Audio_Bus.h"
#include "Files/Sound/Audio_Engine.h"
#include "Files/Support/Support_Data_Structures.h"

#include <algorithm>

namespace {

// Returns any emitter that was ever made, including freed ones; use Audio_EmitterExists to test
// for active. Entries can also be null, as the table grows ahead of use.
CEmitter* Filled(int id)
{
    return id >= 0 && size_t(id) < g_Audio.emitters.size() ? g_Audio.emitters[size_t(id)] : nullptr;
}

// Voices of an emitter that take its settings at once: active, not fading, with a source.
template <class F>
void ForLiveVoices(CEmitter* e, F f)
{
    for (CNoise* v : e->voices)
        if (v && v->active && v->fading == 0 && v->sourceIndex >= 0) f(v);
}

void ToMainBus(CEmitter* e)
{
    if (g_pAudioBusManager) g_pAudioBusManager->SetEmitterMainBus(e);
}

// There is a single listener, so any index other than 0 makes the callers below do nothing or
// return their fallback.
bool Listener0(int index) { return index == 0 && g_Audio.listener; }

} // namespace

// ---- CEmitter ------------------------------------------------------------------------------------
void CEmitter::Reset()
{
    // Runs for new and reused emitters alike, so nothing from a former owner carries over. The
    // caller sets active.
    x = y = z = vx = vy = vz = 0;
    falloffRef = 100.0f;
    falloffMax = 100000.0f;
    falloffFactor = 1.0f;
    gain = pitch = 1.0f;
    listenerMask = g_Audio.defaultListenerMask;
    // Cleared before the bus change, because SetBus reroutes every voice still in the list and
    // those would belong to the former owner.
    voices.clear();
    ToMainBus(this);
}

// Stores the bus and reroutes the voices that have a source, but does not update the bus's emitter
// list. Go through AudioBusManager::SetEmitterBus, which keeps both in step.
void CEmitter::SetBus(AudioBus* bus)
{
    m_bus = bus;
    if (!alcGetCurrentContext()) return;
    for (CNoise* v : voices)
        if (v && v->sourceIndex >= 0) alSourceBus(v->Source(), bus);
}

void CEmitter::AddVoice(CNoise* voice)
{
    for (CNoise*& slot : voices) {
        // Taking over empty or inactive entries keeps the list near the largest number of voices
        // played at once.
        if (!slot || !slot->active) {
            slot = voice;
            return;
        }
    }
    voices.push_back(voice);
}

void CEmitter::RemoveVoice(CNoise* voice)
{
    auto it = std::find(voices.begin(), voices.end(), voice);
    // The entry is nulled, not erased, so a loop walking the list keeps valid iterators. The link
    // back is cleared only if the voice has not moved to another emitter.
    if (it != voices.end()) *it = nullptr;
    if (voice && voice->emitter == this) voice->emitter = nullptr;
}

// ---- Emitters ------------------------------------------------------------------------------------
int Audio_CreateEmitter()
{
    if (!Audio_IsLive()) return -1;
    auto& table = g_Audio.emitters;
    // The id is the table index and the lowest unused one wins. On an empty table the first call
    // returns 0 and grows the table to 8; the next fills entry 1. Once emitter 0 is freed, the
    // next create returns 0 again.
    for (size_t i = 0; i < table.size(); ++i) {
        if (!table[i]) table[i] = new CEmitter();
        if (!table[i]->active) {
            table[i]->Reset();
            table[i]->active = true;
            return int(i);
        }
    }
    const size_t id = table.size();
    table.resize(id + 8, nullptr);
    table[id] = new CEmitter();
    table[id]->Reset();
    table[id]->active = true;
    return int(id);
}

void Audio_FreeEmitter(int id)
{
    CEmitter* e = Audio_IsLive() ? Filled(id) : nullptr;
    if (!e) return;
    // The ids are collected first because stopping a sound may alter the voice list being walked.
    std::vector<int32_t> ids;
    ForLiveVoices(e, [&](CNoise* v) { ids.push_back(v->voiceId); });
    for (int32_t v : ids) Audio_StopSound(v);
    e->active = false;
    // Takes the emitter off its former bus's list, which ProcessBuses checks to decide whether
    // that bus has anything to process.
    ToMainBus(e);
}

bool Audio_EmitterExists(int id)
{
    const CEmitter* e = Filled(id);
    return e && e->active;
}

CEmitter* Audio_GetEmitter(int id) { return Filled(id); }
int Audio_EmitterTableLength() { return int(g_Audio.emitters.size()); }

// Only stores the point. Audio_TickEmitters sends position and velocity to the sources, so a move
// is heard from the next tick.
void Audio_EmitterPosition(int id, float x, float y, float z)
{
    if (CEmitter* e = Filled(id)) e->x = x, e->y = y, e->z = z;
}

void Audio_EmitterVelocity(int id, float x, float y, float z)
{
    if (CEmitter* e = Filled(id)) e->vx = x, e->vy = y, e->vz = z;
}

// All three outputs are written in every case, with zeros for an unknown id.
void Audio_GetEmitterPosition(int id, float* x, float* y, float* z)
{
    const CEmitter* e = Filled(id);
    *x = e ? e->x : 0;
    *y = e ? e->y : 0;
    *z = e ? e->z : 0;
}

void Audio_GetEmitterVelocity(int id, float* x, float* y, float* z)
{
    const CEmitter* e = Filled(id);
    *x = e ? e->vx : 0;
    *y = e ? e->vy : 0;
    *z = e ? e->vz : 0;
}

void Audio_EmitterFalloff(int id, float ref, float max, float factor)
{
    CEmitter* e = Filled(id);
    if (!e) return;
    e->falloffRef = ref;
    e->falloffMax = max;
    e->falloffFactor = factor;
    for (CNoise* v : e->voices) {
        if (!Audio_VoiceSounding(v)) continue;
        alSourcef(v->Source(), AL_MAX_DISTANCE, max);
        alSourcef(v->Source(), AL_REFERENCE_DISTANCE, ref);
        alSourcef(v->Source(), AL_ROLLOFF_FACTOR, factor);
        // alGetError also clears the error state, so each voice is checked on its own. The number
        // printed is the AL error code.
        if (const int err = alGetError()) g_ErrorConsole.Output("Error updating audio emitter %d\n", err);
    }
}

void Audio_EmitterGain(int id, float gain)
{
    CEmitter* e = Filled(id);
    if (!e) return;
    // Negative gains become 0, and so does NaN, since the comparison is then false.
    e->gain = gain > 0.0f ? gain : 0.0f;
    ForLiveVoices(e, [](CNoise* v) { alSourcef(v->Source(), AL_GAIN, v->GetGain()); });
}

float Audio_GetEmitterGain(int id)
{
    const CEmitter* e = Audio_IsLive() ? Filled(id) : nullptr;
    return e ? e->gain : 0.0f;
}

void Audio_EmitterPitch(int id, float pitch)
{
    CEmitter* e = Filled(id);
    // A negative pitch is ignored and the old one kept, unlike the gain, which is clamped. Zero is
    // accepted.
    if (!e || pitch < 0.0f) return;
    e->pitch = pitch;
    ForLiveVoices(e, [](CNoise* v) { alSourcef(v->Source(), AL_PITCH, v->GetPitch()); });
}

float Audio_GetEmitterPitch(int id)
{
    const CEmitter* e = Filled(id);
    return e ? e->pitch : 1.0f;
}

void Audio_EmitterSetListenerMask(int id, uint32_t mask)
{
    CEmitter* e = Filled(id);
    if (!e) return;
    e->listenerMask = mask;
    ForLiveVoices(e, [mask](CNoise* v) {
        // The mask is kept on the voice as well as on its source, so the two agree.
        v->listenerMask = mask;
        alSourceListenerMask(v->Source(), mask);
    });
}

uint32_t Audio_EmitterGetListenerMask(int id)
{
    const CEmitter* e = Filled(id);
    return e ? e->listenerMask : 1u;
}

void Audio_EmitterSetBus(int id, AudioBus* bus)
{
    CEmitter* e = Filled(id);
    // A null bus is refused here, although SetEmitterBus would take it and leave the emitter
    // without one.
    if (e && g_pAudioBusManager && bus) g_pAudioBusManager->SetEmitterBus(e, bus);
}

AudioBus* Audio_EmitterGetBus(int id)
{
    const CEmitter* e = Filled(id);
    return e ? e->GetBus() : nullptr;
}

std::vector<int> Audio_BusGetEmitters(AudioBus* bus)
{
    std::vector<int> ids;
    // Scans the table rather than the bus's own list, because freed emitters stay on the main
    // bus's list and must not be reported. The ids come out in ascending order.
    for (size_t i = 0; i < g_Audio.emitters.size(); ++i) {
        const CEmitter* e = g_Audio.emitters[i];
        if (e && e->active && e->GetBus() == bus) ids.push_back(int(i));
    }
    return ids;
}

// Counts every emitter ever made, active or not. After a single create on an empty table it
// returns 1, with last index 0 and table length 8.
int Audio_EmitterStats(int* lastIndex, int* tableLength)
{
    int filled = 0;
    *lastIndex = -1;
    for (size_t i = 0; i < g_Audio.emitters.size(); ++i) {
        if (!g_Audio.emitters[i]) continue;
        ++filled;
        *lastIndex = int(i);
    }
    *tableLength = int(g_Audio.emitters.size());
    return filled;
}

void Audio_TickEmitters()
{
    for (CEmitter* e : g_Audio.emitters) {
        if (!e || !e->active) continue;
        // Taken by reference so that nulling v empties the list entry itself. A voice that has
        // stopped sounding is reset and unlinked on both sides, which frees the entry for
        // AddVoice.
        for (CNoise*& v : e->voices) {
            if (!v) continue;
            if (!Audio_VoiceSounding(v)) {
                v->active = false;
                v->fading = 0;
                v->stopRequested = false;
                v->emitter = nullptr;
                v = nullptr;
                continue;
            }
            alSource3f(v->Source(), AL_POSITION, e->x, e->y, e->z);
            alSource3f(v->Source(), AL_VELOCITY, e->vx, e->vy, e->vz);
            if (const int err = alGetError()) g_ErrorConsole.Output("Error updating audio emitter %d\n", err);
        }
    }
}

// ---- Listener ------------------------------------------------------------------------------------
CListener* Audio_GetListener() { return g_Audio.listener; }

// The three setters only store values and raise changed; nothing reaches AL until
// Audio_ApplyListener runs.
void Audio_ListenerPosition(int index, float x, float y, float z)
{
    if (!Listener0(index)) return;
    CListener* l = g_Audio.listener;
    l->x = x, l->y = y, l->z = z;
    l->changed = true;
}

void Audio_ListenerVelocity(int index, float x, float y, float z)
{
    if (!Listener0(index)) return;
    CListener* l = g_Audio.listener;
    l->vx = x, l->vy = y, l->vz = z;
    l->changed = true;
}

void Audio_ListenerOrientation(int index, float ax, float ay, float az, float ux, float uy, float uz)
{
    if (!Listener0(index)) return;
    CListener* l = g_Audio.listener;
    l->atX = ax, l->atY = ay, l->atZ = az, l->upX = ux, l->upY = uy, l->upZ = uz;
    l->changed = true;
}

int Audio_ListenerGetData(int index)
{
    if (!Listener0(index)) return -1;
    const CListener* l = g_Audio.listener;
    const char* none = nullptr;
    // Each entry is a name, a number and a string. The arguments are variadic and unchecked, so
    // the leading count must match the number of triples, and none is a typed null so that a
    // pointer is passed.
    return DsMap_CreateWithPairs(12, "x", double(l->x), none, "y", double(l->y), none, "z", double(l->z), none, "vx",
                                 double(l->vx), none, "vy", double(l->vy), none, "vz", double(l->vz), none, "lookat_x",
                                 double(l->atX), none, "lookat_y", double(l->atY), none, "lookat_z", double(l->atZ), none,
                                 "up_x", double(l->upX), none, "up_y", double(l->upY), none, "up_z", double(l->upZ), none);
}

void Audio_SetMasterGain(int index, float gain)
{
    if (!Listener0(index)) return;
    g_Audio.listener->gain = gain > 0.0f ? gain : 0.0f;
    // The gain is sent at once, as Audio_ApplyListener does not cover it.
    alListenerf(AL_GAIN, g_Audio.listener->gain);
}

float Audio_GetMasterGain(int index) { return Listener0(index) ? g_Audio.listener->gain : 0.0f; }

int Audio_GetListenerInfo(int index)
{
    if (index != 0) return -1;
    const char* none = nullptr;
    return DsMap_CreateWithPairs(3, "name", 0.0, "default", "mask", 1.0, none, "index", 0.0, none);
}

int Audio_GetListenerCount() { return 1; }
uint32_t Audio_GetListenerMask() { return g_Audio.defaultListenerMask; }
// Emitters copy this mask when they are created or reused, so a change does not touch existing
// ones.
void Audio_SetListenerMask(uint32_t mask) { g_Audio.defaultListenerMask = mask; }

void Audio_ApplyListener()
{
    CListener* l = g_Audio.listener;
    if (!l) return;
    alListener3f(AL_POSITION, l->x, l->y, l->z);
    // The error is read after each call so that the message names the setting that failed.
    if (const int e = alGetError()) g_ErrorConsole.Output("Error setting listener position %d\n", e);
    alListener3f(AL_VELOCITY, l->vx, l->vy, l->vz);
    if (const int e = alGetError()) g_ErrorConsole.Output("Error setting listener velocity %d\n", e);
    // AL expects the look-at vector first, then the up vector.
    const float orientation[6] = {l->atX, l->atY, l->atZ, l->upX, l->upY, l->upZ};
    alListenerfv(AL_ORIENTATION, orientation);
    if (const int e = alGetError()) g_ErrorConsole.Output("Error setting listener orientation %d\n", e);
    // Cleared even after an error, so the flag alone will not cause another attempt.
    l->changed = false;
}

// ---- Falloff -------------------------------------------------------------------------------------
namespace {
// Indexed by the script's model number, so the order matters: model 4 selects
// AL_LINEAR_DISTANCE_CLAMPED. The range checks below use 8 as the last index.
constexpr ALenum kModels[9] = {AL_NONE,
                               AL_INVERSE_DISTANCE,
                               AL_INVERSE_DISTANCE_CLAMPED,
                               AL_LINEAR_DISTANCE,
                               AL_LINEAR_DISTANCE_CLAMPED,
                               AL_EXPONENT_DISTANCE,
                               AL_EXPONENT_DISTANCE_CLAMPED,
                               AL_INVERSE_DISTANCE_SCALED,
                               AL_EXPONENT_DISTANCE_SCALED};
} // namespace

void Audio_SetFalloffModel(int model)
{
    if (g_AudioNoAudio) return;
    // Stored before the range check, so an unknown number is remembered while AL keeps its
    // previous model. Audio_GetFalloffModel then returns that number, and Audio_GetFalloffModelAL
    // reports it and returns -1.
    g_Audio.falloffModel = model;
    if (model >= 0 && model <= 8) alDistanceModel(kModels[model]);
    else g_ErrorConsole.Output("Attempting to set audio falloff to unknown model\n");
}

int Audio_GetFalloffModel() { return g_Audio.falloffModel; }

ALenum Audio_GetFalloffModelAL()
{
    const int m = g_Audio.falloffModel;
    if (m >= 0 && m <= 8) return kModels[m];
    g_ErrorConsole.Output("Audio falloff is an unknown model\n");
    return -1;
}
