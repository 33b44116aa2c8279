// Audio buses and the script-visible effect structs.
//
// A bus is a sub-mix: sources routed to it are mixed into its buffer, it runs up to eight effects
// and a smoothed gain over that buffer, and the result is added into the main bus, whose effects
// and gain run last and whose sum is the output. Invariants:
//   1. The bus lock "Audio Mixer Mutex" is held by the mixer for a whole block; the bus list, the
//      main bus, the effect slots and the emitter lists change only under it. Lock order: the bus
//      lock before the mixer context's lock.
//   2. An effect struct may sit in several slots; each slot gets its own processing instance,
//      owned by the struct. An instance leaves its slot (under the lock) before it is deleted, so
//      the mixer never sees a half-made or freed instance.
//   3. Buffers only grow; every block clears them once.
#pragma once

#include "Files/Code/Code_Object.h"
#include "Files/Sound/Effects/AudioEffect.h"
#include "Files/Sound/Effects/GainEffect.h"
#include "Platform/Mutex.h"

#include <vector>

class CEmitter;

constexpr int OBJECT_KIND_AUDIOBUS = 24;
constexpr int OBJECT_KIND_AUDIOEFFECT = 25;
constexpr int AUDIO_BUS_SLOTS = 8;

// ---- Effect structs --------------------------------------------------------------------------
class AudioEffectStruct : public KKObjectBase {
public:
    // A new struct of the type, parameters from the members of params (or defaults); null for a
    // type outside 0 .. 6.
    static AudioEffectStruct* Create(int type, KKObjectBase* params);
    ~AudioEffectStruct() override;

    virtual void SetParam(int index, float value);          // clamps, stores, propagates
    AudioEffectParamTable GetParamTable() const { return AudioEffect_GetParamTable(type); }
    void PropagateParam(int index, float value);
    AudioEffect* CreateInstance();
    void DestroyInstance(AudioEffect* effect);
    void Free(bool keepMap = false) override;               // the collector's release: destroyed
    void FreeDeferred(bool keepMap, GCDeferredList* deferred) override;

    // Struct properties: "type" (read only), "bypass", then the kind's parameters in table order.
    // false for a name the struct does not have (or a write to "type").
    bool GetProperty(const char* name, RValue* out) const;
    bool SetProperty(const char* name, const RValue& value);
    const char* StructClassName() const;
    const char* PrototypeName() const;

    int32_t type;
    std::vector<float> params;
    std::vector<AudioEffect*> instances;

protected:
    explicit AudioEffectStruct(int effectType);
    void Construct(KKObjectBase* initial);
};

// Filter structs limit the cutoff by the output rate as well.
class TwoPoleFilterEffectStruct : public AudioEffectStruct {
public:
    explicit TwoPoleFilterEffectStruct(int effectType) : AudioEffectStruct(effectType) {}
    void SetParam(int index, float value) override;
};

// A struct's own member by name as the adders place it (names of built-in variables such as "x"
// included), or null when it has none; nothing is made.
RValue* AudioStruct_FindMember(KKObjectBase* object, const char* name);
// Stores a struct (or undefined for none) into a value, releasing what it held.
void AudioStruct_SetValue(RValue* out, KKObjectBase* object);

float AudioEffect_ReadStructMember(KKObjectBase* params, const char* name, float defaultValue);

// ---- Buses -----------------------------------------------------------------------------------
class AudioBus : public KKObjectBase {
public:
    struct EffectSlot {
        AudioEffect* instance = nullptr;
        AudioEffectStruct* effect = nullptr;
    };

    AudioBus();
    ~AudioBus() override;
    AudioBuffer& GetBuffer() { return buffer; }
    void SetEffect(int index, AudioEffectStruct* effect);
    void Process(int channels, int64_t frames);     // effects then gain, when it should run

    // Properties "bypass", "gain", "effects"; scripting errors are raised as runtime errors.
    bool GetProperty(const char* name, RValue* out) const;
    bool SetProperty(const char* name, const RValue& value);
    void GetEffectsElement(int64_t index, RValue* out) const;
    void SetEffectsElement(int64_t index, const RValue& value);
    // The collector's release: the members go, the bus leaves the manager, then it is destroyed.
    bool Mark(uint32_t* bitmap, int bitCount) override;     // also the structs of its slots
    void Free(bool keepMap = false) override;
    void FreeDeferred(bool keepMap, GCDeferredList* deferred) override;

    bool bypass = false;
    GainEffect gain{false, 1.0f};
    EffectSlot slots[AUDIO_BUS_SLOTS];
    AudioBuffer buffer;
    std::vector<CEmitter*> emitters;
};

class AudioBusManager {
public:
    AudioBusManager();
    ~AudioBusManager();
    AudioBusManager(const AudioBusManager&) = delete;
    AudioBusManager& operator=(const AudioBusManager&) = delete;

    AudioBus* CreateBus();
    AudioBus* GetMainBus() const { return m_mainBus; }
    void SetEmitterBus(CEmitter* emitter, AudioBus* bus);
    void SetEmitterMainBus(CEmitter* emitter) { SetEmitterBus(emitter, m_mainBus); }
    // Caller holds the lock. Sources mixed into the bus are moved to the main bus first, so the
    // next block never reaches a bus that is gone.
    void RemoveBus(AudioBus* bus);
    void RemoveEffectStruct(AudioEffectStruct* effect);
    void ResizeBuffers(int sourceChannels, int outputChannels, int64_t frames);
    AudioBuffer& GetScratchBuffer() { return m_scratch; }
    void ProcessBuses(float* output, int channels, int64_t frames);
    void Lock();
    void Unlock();
    const std::vector<AudioBus*>& Buses() const { return m_buses; }

private:
    AudioBus* m_mainBus;
    std::vector<AudioBus*> m_buses;     // an entry is null after its bus has gone
    AudioBuffer m_scratch;
};

extern AudioBusManager* g_pAudioBusManager;     // made by the engine's start-up
Mutex& AudioBus_Lock();                         // "Audio Mixer Mutex"
