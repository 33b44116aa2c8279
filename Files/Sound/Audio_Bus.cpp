/*
 * Runs the engine's sub-mixes and exposes them to scripts. A script read or write enters through
 * one of the accessor templates, which forwards by name to GetProperty or SetProperty; an effect
 * value is then clamped, stored in its struct and copied to the struct's processing instances. On
 * the mixing side ResizeBuffers has to come before ProcessBuses, because a bus whose buffer is too
 * small is left out of the sum. The two sides meet at the effect slots, so slot changes and the
 * removal of buses or structs take AudioBus_Lock.
 */
#include "Files/Sound/Audio_Bus.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Effects/AudioVector.h"
#include "Files/Sound/Effects/TwoPoleFilter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>

AudioBusManager* g_pAudioBusManager = nullptr;

Mutex& AudioBus_Lock()
{
    // A function-local static is built on first use, so the lock is ready for whichever caller
    // comes first, whatever the order of static initialisation.
    static Mutex lock("Audio Mixer Mutex");
    return lock;
}

namespace {

struct KindNames {
    const char* structName;
    const char* prototypeName;
};
// Indexed directly by the effect type number, so the rows must stay in the order of the type
// constants, with one row per type.
constexpr KindNames kKindNames[AUDIO_EFFECT_TYPE_COUNT] = {
    {"BitcrusherEffect", "BitcrusherEffectPrototype"}, {"DelayEffect", "DelayEffectPrototype"},
    {"GainEffect", "GainEffectPrototype"},             {"HPF2Effect", "HPF2EffectPrototype"},
    {"LPF2Effect", "LPF2EffectPrototype"},             {"Reverb1Effect", "Reverb1EffectPrototype"},
    {"TremoloEffect", "TremoloEffectPrototype"},
};

float ValueAsFloat(const RValue& v) { return static_cast<float>(RValue_GetKind(&v) == RVK_NUMBER ? v.real : RValue_ToReal(&v)); }

// ---- Script properties: accessors of the structs' prototypes ---------------------------------------
KKObjectBase* Self(CInstance* self) { return reinterpret_cast<KKObjectBase*>(self); }
// The plain downcast holds because these accessors are installed on the bus prototype; the effect
// accessors below rely on the same rule.
AudioBus* BusOf(CInstance* self) { return static_cast<AudioBus*>(Self(self)); }
AudioEffectStruct* EffectOf(CInstance* self) { return static_cast<AudioEffectStruct*>(Self(self)); }
// A missing or null argument becomes ARRAY_INDEX_NONE, which the accessors read as "the whole
// property" rather than one element.
int64_t IndexArg(int argc, RValue** args, int at) { return argc > at && args[at] ? args[at]->i64 : ARRAY_INDEX_NONE; }

// Each property gets its own instantiation because the accessor signature has no room for a name.
// Only "effects" takes an index: effects[2] goes to GetEffectsElement, while plain effects builds
// the whole array.
template <const char* Name>
RValue& BusGet(CInstance* self, CInstance*, RValue& result, int argc, RValue** args)
{
    const int64_t index = IndexArg(argc, args, 0);
    if (std::strcmp(Name, "effects") == 0 && index != ARRAY_INDEX_NONE) BusOf(self)->GetEffectsElement(index, &result);
    else BusOf(self)->GetProperty(Name, &result);
    return result;
}

template <const char* Name>
RValue& BusSet(CInstance* self, CInstance*, RValue& result, int, RValue** args)
{
    const int64_t index = IndexArg(2, args, 1);     // setters get (value, index), the index past argc
    if (std::strcmp(Name, "effects") == 0 && index != ARRAY_INDEX_NONE) BusOf(self)->SetEffectsElement(index, *args[0]);
    else BusOf(self)->SetProperty(Name, *args[0]);
    return result;
}

// Named arrays, since a string literal cannot be a template argument. The same array serves as
// record name and accessor name, so the two cannot drift apart.
constexpr char kBypass[] = "bypass", kGain[] = "gain", kEffects[] = "effects";
const KKObjectBase::PropertyRecord kBusProperties[] = {
    {kBypass, BusGet<kBypass>, BusSet<kBypass>},
    {kGain, BusGet<kGain>, BusSet<kGain>},
    {kEffects, BusGet<kEffects>, BusSet<kEffects>},
};
KKObjectBase* g_busPrototype = nullptr;

RValue& EffectType(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    EffectOf(self)->GetProperty("type", &result);
    return result;
}

template <int I>
RValue& EffectGet(CInstance* self, CInstance*, RValue& result, int, RValue**)
{
    AudioEffectStruct* e = EffectOf(self);
    e->GetProperty(e->GetParamTable().params[I].name, &result);
    return result;
}

template <int I>
RValue& EffectSet(CInstance* self, CInstance*, RValue& result, int, RValue** args)
{
    AudioEffectStruct* e = EffectOf(self);
    e->SetProperty(e->GetParamTable().params[I].name, *args[0]);
    return result;
}

// Upper limit of parameters that scripts can reach. A kind with more needs this constant and both
// accessor arrays extended, because the constructor registers no property past it.
constexpr int kMaxParams = 8;
constexpr PFUNC_PROPERTY kEffectGetters[kMaxParams] = {EffectGet<0>, EffectGet<1>, EffectGet<2>, EffectGet<3>,
                                                       EffectGet<4>, EffectGet<5>, EffectGet<6>, EffectGet<7>};
constexpr PFUNC_PROPERTY kEffectSetters[kMaxParams] = {EffectSet<0>, EffectSet<1>, EffectSet<2>, EffectSet<3>,
                                                       EffectSet<4>, EffectSet<5>, EffectSet<6>, EffectSet<7>};
KKObjectBase* g_effectPrototypes[AUDIO_EFFECT_TYPE_COUNT] = {};

} // namespace

void AudioStruct_SetValue(RValue* out, KKObjectBase* object)
{
    // The old content is released first, so out must already hold an initialised value.
    RValue_Free(out);
    out->flags = 0;
    if (!object) {
        out->kind = RVK_UNDEFINED;
        out->i64 = 0;
        return;
    }
    out->kind = RVK_OBJECT;
    out->obj = object;
}

// ---- Effect structs --------------------------------------------------------------------------
RValue* AudioStruct_FindMember(KKObjectBase* object, const char* name)
{
    if (!object || !name) return nullptr;
    // Script variables are searched before built-in names, and an id below zero from both means
    // the name is unknown.
    int32_t id = Variable_FindSlot(name);
    if (id < 0) id = Variable_BuiltIn_Find(name);
    RValue* v = id < 0 ? nullptr : object->FindVar(id);
    // A member that exists but was never set counts as absent, so callers fall back to their
    // default.
    return v && RValue_GetKind(v) != RVK_UNSET ? v : nullptr;
}

// A null params object also gives the default, through the null test in AudioStruct_FindMember;
// this is how an effect can be created without an initial struct.
float AudioEffect_ReadStructMember(KKObjectBase* params, const char* name, float defaultValue)
{
    RValue* member = AudioStruct_FindMember(params, name);
    if (!member) return defaultValue;
    return ValueAsFloat(*member);
}

// The type indexes the name and prototype tables without a test here, so it must be in range;
// Create checks it first.
AudioEffectStruct::AudioEffectStruct(int effectType) : KKObjectBase(OBJECT_KIND_AUDIOEFFECT), type(effectType)
{
    // "type" (read only), then "bypass" and the kind's parameters in table order.
    const AudioEffectParamTable table = AudioEffect_GetParamTable(effectType);
    KKObjectBase::PropertyRecord records[kMaxParams + 1];
    int n = 0;
    records[n++] = {"type", EffectType, nullptr};
    for (int i = 0; i < table.count && i < kMaxParams; ++i) records[n++] = {table.params[i].name, kEffectGetters[i], kEffectSetters[i]};
    InitBuiltinStruct(&g_effectPrototypes[effectType], kKindNames[effectType].structName, kKindNames[effectType].prototypeName,
                      records, n);
}

AudioEffectStruct* AudioEffectStruct::Create(int type, KKObjectBase* params)
{
    if (type < 0 || type >= AUDIO_EFFECT_TYPE_COUNT) return nullptr;
    AudioEffectStruct* s = type == AUDIO_EFFECT_HPF2 || type == AUDIO_EFFECT_LPF2 ? new TwoPoleFilterEffectStruct(type)
                                                                                    : new AudioEffectStruct(type);
    // Runs after the constructor because it calls the virtual SetParam. During base construction
    // the call would reach the base version and skip the filter's own cutoff limit.
    s->Construct(params);
    return s;
}

void AudioEffectStruct::Construct(KKObjectBase* initial)
{
    const AudioEffectParamTable table = GetParamTable();
    // Sized before the loop because SetParam writes into params by index. No instances exist yet,
    // so propagation does nothing at this point.
    params.assign(size_t(table.count), 0.0f);
    for (int i = 0; i < table.count; ++i) {
        SetParam(i, AudioEffect_ReadStructMember(initial, table.params[i].name, table.params[i].defaultValue));
    }
}

AudioEffectStruct::~AudioEffectStruct()
{
    // The slots are emptied under the lock before the instances are deleted below, so the mixer
    // cannot pick up a pointer that is about to be freed.
    if (!instances.empty() && g_pAudioBusManager) {
        std::lock_guard<Mutex> hold(AudioBus_Lock());
        g_pAudioBusManager->RemoveEffectStruct(this);
    }
    for (AudioEffect* e : instances) delete e;
    instances.clear();
}

void AudioEffectStruct::SetParam(int index, float value)
{
    const AudioEffectParamTable table = GetParamTable();
    if (index < 0 || index >= table.count) return;
    const AudioEffectParam& d = table.params[index];
    // With a range of 0 to 1, 1.5 becomes 1 and -0.2 becomes 0. For NaN both comparisons are false
    // and this line would yield the maximum, which is why the next line puts the NaN back.
    float v = d.minimum > value ? d.minimum : std::min(d.maximum, value);
    if (value != value) v = value;      // NaN passes through unchanged
    // Rounds down after clamping, so 3.9 is stored as 3.
    if (d.integer) v = std::floor(v);
    params[size_t(index)] = v;
    PropagateParam(index, v);
}

// Instances are seeded from params when created and keep their own settings afterwards, so a
// change to the struct has to be pushed to each of them.
void AudioEffectStruct::PropagateParam(int index, float value)
{
    for (AudioEffect* e : instances) e->SetParam(index, value);
}

AudioEffect* AudioEffectStruct::CreateInstance()
{
    AudioEffect* e = AudioEffect_Create(type, params.data());
    // A failed creation is not recorded. The caller gets null, and AudioBus::Process passes over a
    // slot without an instance.
    if (e) instances.push_back(e);
    return e;
}

void AudioEffectStruct::DestroyInstance(AudioEffect* effect)
{
    // A pointer this struct does not own is ignored. SetEffect calls this with the bus lock held,
    // which keeps the mixer away from the instance while it is deleted.
    auto it = std::find(instances.begin(), instances.end(), effect);
    if (it == instances.end()) return;
    delete *it;
    instances.erase(it);
}

const char* AudioEffectStruct::StructClassName() const { return kKindNames[type].structName; }
const char* AudioEffectStruct::PrototypeName() const { return kKindNames[type].prototypeName; }

bool AudioEffectStruct::GetProperty(const char* name, RValue* out) const
{
    if (!name || !out) return false;
    if (std::strcmp(name, "type") == 0) {
        RValue_Free(out);
        out->kind = RVK_INT32;
        out->flags = 0;
        out->i64 = 0;
        out->i32 = type;
        return true;
    }
    const AudioEffectParamTable table = GetParamTable();
    for (int i = 0; i < table.count; ++i) {
        if (std::strcmp(name, table.params[i].name) != 0) continue;
        // Parameter 0 is the bypass flag: stored as a float like the rest, but handed to scripts
        // as a boolean.
        if (i == 0) *out = RValue(params[0] != 0.0f);
        else *out = RValue(double(params[size_t(i)]));
        return true;
    }
    return false;
}

bool AudioEffectStruct::SetProperty(const char* name, const RValue& value)
{
    if (!name || std::strcmp(name, "type") == 0) return false;
    const AudioEffectParamTable table = GetParamTable();
    for (int i = 0; i < table.count; ++i) {
        if (std::strcmp(name, table.params[i].name) != 0) continue;
        // Any truthy value is stored as 1.0. The true returned afterwards means the name was
        // recognised, not that the value was kept as given; it may have been clamped.
        if (i == 0) SetParam(0, RValue_ToBool(&value) ? 1.0f : 0.0f);
        else SetParam(i, ValueAsFloat(value));
        return true;
    }
    return false;
}

void AudioEffectStruct::Free(bool keepMap) { FreeDeferred(keepMap, nullptr); }

void AudioEffectStruct::FreeDeferred(bool keepMap, GCDeferredList* deferred)
{
    // Weak references are cleared here only for an immediate free, when there is no deferred list.
    // The variables are released before the delete, and nothing may touch the object after it.
    if (!deferred) ClearWeakRefs();
    FreeVars(keepMap, deferred);
    delete this;
}

void TwoPoleFilterEffectStruct::SetParam(int index, float value)
{
    // Parameter 1 is the cutoff, limited by ClampCutoff instead of the table's range. The base
    // version is not called for it, so storing and propagating are repeated here.
    if (index != 1) return AudioEffectStruct::SetParam(index, value);
    const float v = TwoPoleFilter::ClampCutoff(value);
    params[1] = v;
    PropagateParam(1, v);
}

// ---- Buses -----------------------------------------------------------------------------------
AudioBus::AudioBus() : KKObjectBase(OBJECT_KIND_AUDIOBUS)
{
    InitBuiltinStruct(&g_busPrototype, "AudioBus", "AudioBusPrototype", kBusProperties,
                      int(sizeof kBusProperties / sizeof kBusProperties[0]));
}

AudioBus::~AudioBus()
{
    std::lock_guard<Mutex> hold(AudioBus_Lock());
    for (EffectSlot& slot : slots) slot = EffectSlot{};    // the instances stay with their structs
}

// The slots hold plain pointers rather than script variables, so their structs are queued here.
// Otherwise an effect that a script no longer refers to could be collected while the bus still
// uses it.
bool AudioBus::Mark(uint32_t* bitmap, int bitCount)
{
    if (!KKObjectBase::Mark(bitmap, bitCount)) return false;
    for (const EffectSlot& slot : slots) GC_QueueObject(slot.effect, false);
    return true;
}

void AudioBus::Free(bool keepMap) { FreeDeferred(keepMap, nullptr); }

void AudioBus::FreeDeferred(bool keepMap, GCDeferredList* deferred)
{
    if (!deferred) ClearWeakRefs();
    FreeVars(keepMap, deferred);
    {
        // RemoveBus expects its caller to hold the lock. The manager may already be gone at
        // shutdown, in which case there is no list to leave.
        std::lock_guard<Mutex> hold(AudioBus_Lock());
        if (g_pAudioBusManager) g_pAudioBusManager->RemoveBus(this);
    }
    delete this;
}

// The old instance is destroyed and the new one made inside one lock, so the mixer sees the slot
// before or after the change, never between. Setting the same struct again still replaces its
// instance, and null empties the slot.
void AudioBus::SetEffect(int index, AudioEffectStruct* effect)
{
    if (index < 0 || index >= AUDIO_BUS_SLOTS) return;
    std::lock_guard<Mutex> hold(AudioBus_Lock());
    EffectSlot& slot = slots[index];
    if (slot.effect && slot.instance) {
        slot.effect->DestroyInstance(slot.instance);
        slot.instance = nullptr;
    }
    slot.effect = effect;
    if (effect) slot.instance = effect->CreateInstance();
}

void AudioBus::Process(int channels, int64_t frames)
{
    float* data = buffer.Data();
    if (!data) return;
    // The slots run in index order over the same buffer, so slot 0's output is slot 1's input. The
    // bypass flag is tested by ProcessBuses, not here.
    for (EffectSlot& slot : slots) {
        if (slot.instance) slot.instance->Process(data, channels, frames);
    }
    gain.Process(data, channels, frames);
}

bool AudioBus::GetProperty(const char* name, RValue* out) const
{
    if (!name || !out) return false;
    if (std::strcmp(name, "bypass") == 0) {
        *out = RValue(bypass);
        return true;
    }
    // Reports the target, so a script reads back the gain it set even while smoothing is still
    // under way.
    if (std::strcmp(name, "gain") == 0) {
        *out = RValue(double(gain.TargetGain()));
        return true;
    }
    if (std::strcmp(name, "effects") == 0) {
        // Each read builds a new array, so writing into that copy does not change the bus. Slots
        // change through SetEffectsElement.
        RefDynamicArrayOfRValue* array = RefDynamicArrayOfRValue::Create();
        array->Grow(AUDIO_BUS_SLOTS);
        for (int i = 0; i < AUDIO_BUS_SLOTS; ++i) AudioStruct_SetValue(array->ElementAt(i), slots[i].effect);
        RValue_Free(out);
        out->kind = RVK_ARRAY;
        out->flags = 0;
        out->arr = array;
        return true;
    }
    return false;
}

bool AudioBus::SetProperty(const char* name, const RValue& value)
{
    if (!name) return false;
    if (std::strcmp(name, "bypass") == 0) {
        bypass = RValue_ToBool(&value);
        return true;
    }
    if (std::strcmp(name, "gain") == 0) {
        // Parameter 1 of GainEffect is the gain. Negative values are raised to 0, and FLT_MAX
        // leaves no practical ceiling.
        gain.SetParam(1, AudioEffect_Clamp(ValueAsFloat(value), 0.0f, FLT_MAX));
        return true;
    }
    if (std::strcmp(name, "effects") == 0) {
        RaiseRuntimeError("Cannot overwrite AudioBus.effects - access elements by index.");
        return true;
    }
    return false;
}

void AudioBus::GetEffectsElement(int64_t index, RValue* out) const
{
    // The unsigned cast lets one comparison reject both ends: -1 turns into a huge number and
    // fails just as 8 does. On failure out is left as it was.
    if (static_cast<uint64_t>(index) >= AUDIO_BUS_SLOTS) {
        RaiseRuntimeError("Invalid index %d for array of size %d.", static_cast<int>(index), AUDIO_BUS_SLOTS);
        return;
    }
    AudioStruct_SetValue(out, slots[index].effect);
}

void AudioBus::SetEffectsElement(int64_t index, const RValue& value)
{
    if (static_cast<uint64_t>(index) >= AUDIO_BUS_SLOTS) {
        RaiseRuntimeError("Invalid index %d for array of size %d.", static_cast<int>(index), AUDIO_BUS_SLOTS);
        return;
    }
    const uint32_t kind = RValue_GetKind(&value);
    // The object kind is checked before the cast, as a script may assign any struct. Undefined
    // clears the slot; anything else raises an error and leaves the slot unchanged.
    if (kind == RVK_OBJECT && value.obj && value.obj->m_objectKind == OBJECT_KIND_AUDIOEFFECT) {
        SetEffect(static_cast<int>(index), static_cast<AudioEffectStruct*>(value.obj));
    } else if (kind == RVK_UNDEFINED) {
        SetEffect(static_cast<int>(index), nullptr);
    } else {
        RaiseRuntimeError("Elements in AudioBus.effects must be either an AudioEffect struct or undefined.");
    }
}

// ---- Manager ---------------------------------------------------------------------------------
AudioBusManager::AudioBusManager() : m_mainBus(new AudioBus())
{
    // No script has to hold the main bus, so it is registered with the collector and put in the
    // object container, which keeps it alive until it is removed there.
    GC_RegisterObject(m_mainBus);
    ObjectContainer_Add(m_mainBus);
}

AudioBusManager::~AudioBusManager()
{
    AudioBus* main = nullptr;
    {
        std::lock_guard<Mutex> hold(AudioBus_Lock());
        // The manager is detached under the lock first. Buses freed later find g_pAudioBusManager
        // null and skip RemoveBus.
        main = m_mainBus;
        m_mainBus = nullptr;
        std::fill(m_buses.begin(), m_buses.end(), nullptr);
        if (g_pAudioBusManager == this) g_pAudioBusManager = nullptr;
    }
    ObjectContainer_Remove(main);   // the collector frees it once nothing refers to it
}

AudioBus* AudioBusManager::CreateBus()
{
    std::lock_guard<Mutex> hold(AudioBus_Lock());
    auto* bus = new AudioBus();
    // Entries emptied by RemoveBus are reused before the list grows.
    auto it = std::find(m_buses.begin(), m_buses.end(), nullptr);
    if (it != m_buses.end()) *it = bus;
    else m_buses.push_back(bus);
    return bus;
}

void AudioBusManager::SetEmitterBus(CEmitter* emitter, AudioBus* bus)
{
    if (!emitter) return;
    std::lock_guard<Mutex> hold(AudioBus_Lock());
    // An emitter belongs in one bus list at a time, so it leaves the old one before joining the
    // new. A null bus only detaches it.
    if (AudioBus* old = emitter->GetBus()) {
        auto it = std::find(old->emitters.begin(), old->emitters.end(), emitter);
        if (it != old->emitters.end()) old->emitters.erase(it);
    }
    if (bus && std::find(bus->emitters.begin(), bus->emitters.end(), emitter) == bus->emitters.end()) {
        bus->emitters.push_back(emitter);
    }
    emitter->SetBus(bus);
}

void AudioBusManager::RemoveBus(AudioBus* bus)
{
    if (!bus) return;
    // Sources point straight at their bus, so they are redirected before it goes. When the main
    // bus itself is removed there is nothing to fall back on and they get null.
    if (ALCcontext* ctx = alcGetCurrentContext()) {
        std::lock_guard<Mutex> hold(*ctx->lock);
        AudioBus* replacement = bus == m_mainBus ? nullptr : m_mainBus;
        for (ALsource* s = ctx->sourceHead; s; s = s->next)
            if (s->bus == bus) s->bus = replacement;
        // Free sources are redirected too, so that one taken into use again does not bring back a
        // pointer to the deleted bus.
        for (ALsource* s = ctx->freeSources; s; s = s->next)
            if (s->bus == bus) s->bus = replacement;
    }
    if (bus == m_mainBus) ObjectContainer_Remove(bus);
    if (bus == m_mainBus) {
        for (CEmitter* e : bus->emitters) e->SetBus(nullptr);
        m_mainBus = nullptr;
    } else {
        auto it = std::find(m_buses.begin(), m_buses.end(), bus);
        if (it != m_buses.end()) {
            *it = nullptr;
            // Uses the emitter's own SetBus, which leaves the bus lists alone; SetEmitterBus would
            // erase from the very list this loop is walking.
            for (CEmitter* e : bus->emitters) e->SetBus(m_mainBus);
        }
    }
    bus->emitters.clear();
}

void AudioBusManager::RemoveEffectStruct(AudioEffectStruct* effect)
{
    // The struct's destructor already holds this lock when it calls here, so the mutex must allow
    // the same thread to take it twice.
    std::lock_guard<Mutex> hold(AudioBus_Lock());
    auto clear = [effect](AudioBus* bus) {
        if (!bus) return;
        for (AudioBus::EffectSlot& slot : bus->slots) {
            // Only the pointers are dropped; the struct's destructor deletes the instances
            // afterwards.
            if (slot.effect == effect) slot = AudioBus::EffectSlot{};
        }
    };
    clear(m_mainBus);
    for (AudioBus* b : m_buses) clear(b);
}

// Walks the bus list without locking, as ProcessBuses does, so the caller must hold the bus lock
// around both.
void AudioBusManager::ResizeBuffers(int sourceChannels, int outputChannels, int64_t frames)
{
    m_scratch.Resize(sourceChannels, frames);
    if (m_mainBus) m_mainBus->buffer.Resize(outputChannels, frames);
    for (AudioBus* b : m_buses) {
        if (b) b->buffer.Resize(outputChannels, frames);
    }
}

void AudioBusManager::ProcessBuses(float* output, int channels, int64_t frames)
{
    if (!m_mainBus || !output) return;
    const int64_t n = int64_t(channels) * frames;
    float* main = m_mainBus->buffer.Data();
    // n counts samples, not frames: 2 channels of 512 frames need room for 1024. A bus created
    // since the last resize fails the same test below and is skipped.
    if (!main || m_mainBus->buffer.Channels() * m_mainBus->buffer.Frames() < n) return;
    for (AudioBus* bus : m_buses) {
        if (!bus) continue;
        float* data = bus->buffer.Data();
        if (!data || bus->buffer.Channels() * bus->buffer.Frames() < n) continue;
        // Bypass, or having no emitters, skips only the effects and gain; the buffer is still
        // added to the main bus.
        if (!bus->bypass && !bus->emitters.empty()) bus->Process(channels, frames);
        Audio_AddInto(main, data, n);
    }
    if (!m_mainBus->bypass) m_mainBus->Process(channels, frames);
    // Adds to the output instead of overwriting it, so the caller decides what the block starts
    // from.
    Audio_AddInto(output, main, n);
}

void AudioBusManager::Lock() { AudioBus_Lock().Lock(); }
void AudioBusManager::Unlock() { AudioBus_Lock().Unlock(); }
