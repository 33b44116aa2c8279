// The sound built-ins: thin wrappers over the audio engine, registered as the "Sound.." group.
// With -noaudio every one returns at once without touching its result, except the four that
// report the engine's availability, stop a recording or answer the control interface.
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_String.h"
#include "Files/Data/Data_Options.h"
#include "Files/Code/Code_BuiltinArgs.h"
#include "Files/Sound/Audio_Bus.h"
#include "Files/Sound/Audio_Group.h"
#include "Files/Sound/Audio_Main.h"
#include "Files/Sound/Audio_Ogg.h"
#include "Files/Graphics/DebugOverlay.h"

#include <cstring>

namespace {

// Every built-in shares this signature so that its address fits the function column of kSoundRows.
// The parameters are marked maybe_unused because many bodies ignore some of them. It expands to a
// plain function header, so a template line can stand in front of it, as F_AudioEmitterGet and
// F_Deprecated do.
#define SOUND_BUILTIN(name)                                                                                    \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, [[maybe_unused]] CInstance* other, \
              [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)
// Has to be the first statement of a body: arguments are then not read at all under -noaudio, so
// neither an argument check nor an engine call can run. The result keeps whatever the caller put
// there. The macro leaves off its semicolon, so each use supplies one.
#define NOAUDIO_RETURN                                                                                         \
    if (g_AudioNoAudio) return

void SetNumber(RValue& r, double d) { Result_SetReal(r, d); }
// Script-facing yes/no answers are stored as the reals 1.0 and 0.0, not as a boolean kind.
void SetFlag(RValue& r, bool b) { Result_SetReal(r, b ? 1.0 : 0.0); }
// For calls that have no value to report but still leave a number kind behind. It changes the kind
// and flags only and writes no numeric value.
void SetNumberKind(RValue& r)
{
    // The release must come before the kind is overwritten. Once the kind says number, a string,
    // array or object held in the result could no longer be recognised as something to release.
    RValue_FreeIfRef(&r);
    r.flags = 0;
    r.kind = RVK_NUMBER;
}

// Null is an expected input: F_AudioEmitterBus passes it on purpose, and the bus and effect
// creators pass it when they have no object to give.
void SetObject(RValue& r, KKObjectBase* object) { AudioStruct_SetValue(&r, object); }

// An argument counts as omitted when it is undefined or unset, so a script can skip a middle
// option and still give a later one. Passing undefined for gain and 0.5 for offset changes the
// offset alone.
bool Passed(const RValue& v)
{
    const uint32_t k = RValue_GetKind(&v);
    return k != RVK_UNDEFINED && k != RVK_UNSET;
}

// Gives the bus held in args[i], or null for anything else: another kind of value, an empty object
// pointer, or an object that is not a bus. No error is raised, so callers have to accept null. The
// index is not checked against an argument count here.
AudioBus* BusArg(RValue* args, int i)
{
    const RValue& v = args[i];
    // The order of the tests matters. The obj field is meaningful only for the object kind, it
    // must be non-null before m_objectKind is read, and that tag must match because the
    // static_cast below does no check at run time.
    if (RValue_GetKind(&v) != RVK_OBJECT || !v.obj || v.obj->m_objectKind != OBJECT_KIND_AUDIOBUS) return nullptr;
    return static_cast<AudioBus*>(v.obj);
}

// A setter of three coordinates (emitters, listener) fed from args[first .. first + 2].
void Apply3(void (*set)(int, float, float, float), int index, RValue* args, int first)
{
    set(index, float(KKGR(args, first)), float(KKGR(args, first + 1)), float(KKGR(args, first + 2)));
}

// ---- Playing -----------------------------------------------------------------------------------
// The trailing gain, offset, pitch and listener mask: taken only when one to four are passed.
void TakeTrailing(SoundPlayParams& p, int argc, RValue* args, int first)
{
    // Here first is the number of required arguments. For audio_play_sound called with 5
    // arguments, k = 5 - 3 = 2, so gain comes from args[3] and offset from args[4], while pitch
    // and mask keep the values the factory gave them. With 8 arguments k is 5 and all the extras
    // are ignored, not just the fifth.
    const int k = argc - first;
    if (k < 1 || k > 4) return;
    if (Passed(args[first])) p.gain = float(KKGR(args, first));
    // The test on k stands before Passed so that args is never indexed at or beyond argc. Keep
    // that order when adding another option, and raise the upper limit of 4 along with it.
    if (k > 1 && Passed(args[first + 1])) p.startOffset = float(KKGR(args, first + 1));
    if (k > 2 && Passed(args[first + 2])) p.pitch = float(KKGR(args, first + 2));
    if (k > 3 && Passed(args[first + 3])) p.listenerMask = KKGU32(args, first + 3);
}

// The play functions share one path: check the count, build a SoundPlayParams with the factory for
// that form, let TakeTrailing override the options, then hand the whole to Audio_PlaySound, whose
// return value becomes the script's result.
SOUND_BUILTIN(F_AudioPlaySound)
{
    NOAUDIO_RETURN;
    // The table row gives -1 instead of a fixed count, so the function guards its own required
    // arguments. It must return before the readers below touch args[0] to args[2]. The result is
    // left alone on this path.
    if (argc < 3) return RaiseRuntimeError("audio_play_sound requires at least 3 arguments");
    SoundPlayParams p = SoundPlayParams::Plain(KKGI32(args, 0), float(KKGR(args, 1)), KKGB(args, 2));
    TakeTrailing(p, argc, args, 3);
    SetNumber(result, Audio_PlaySound(p));
}

SOUND_BUILTIN(F_AudioPlaySoundAt)
{
    NOAUDIO_RETURN;
    if (argc < 9) return RaiseRuntimeError("audio_play_sound_at requires at least 9 arguments");
    // The factory does not take its values in script order. Arguments 7 and 8 come straight after
    // the sound in args[0], and then arguments 1 to 6 follow in sequence. A change to either order
    // has to be matched here, since most of the parameters are floats and the compiler would not
    // notice a swap.
    SoundPlayParams p = SoundPlayParams::At(KKGI32(args, 0), KKGB(args, 7), float(KKGR(args, 8)), float(KKGR(args, 1)),
                                            float(KKGR(args, 2)), float(KKGR(args, 3)), float(KKGR(args, 4)),
                                            float(KKGR(args, 5)), float(KKGR(args, 6)));
    // Nine arguments are required, so the options start at args[9]. A call with 10 arguments sets
    // only the gain, and one with 13 sets all four.
    TakeTrailing(p, argc, args, 9);
    SetNumber(result, Audio_PlaySound(p));
}

SOUND_BUILTIN(F_AudioPlaySoundOn)
{
    NOAUDIO_RETURN;
    if (argc < 4) return RaiseRuntimeError("audio_play_sound_on requires at least 4 arguments");
    // Unlike the positional form, the four required arguments go to the factory in script order:
    // two integers, a flag and a float.
    SoundPlayParams p = SoundPlayParams::On(KKGI32(args, 0), KKGI32(args, 1), KKGB(args, 2), float(KKGR(args, 3)));
    TakeTrailing(p, argc, args, 4);
    SetNumber(result, Audio_PlaySound(p));
}

SOUND_BUILTIN(F_AudioPlaySoundExt)
{
    NOAUDIO_RETURN;
    ArgList<1> a(argc, args);
    // The kind is tested before obj is read. A value that is not an object reaches FromStruct as
    // null instead of raising an error here. TakeTrailing is not used in this form, so every
    // option has to come from the struct.
    KKObjectBase* s = RValue_GetKind(&a[0]) == RVK_OBJECT ? a[0].obj : nullptr;
    SetNumber(result, Audio_PlaySound(SoundPlayParams::FromStruct(s)));
}

SOUND_BUILTIN(F_AudioStopSound) { NOAUDIO_RETURN; Audio_StopSound(KKGI32(args, 0)); }
// The engine is asked to stop only when it is live. Otherwise the call does nothing, and the
// result is not written in either case.
SOUND_BUILTIN(F_AudioStopAll) { NOAUDIO_RETURN; if (Audio_IsLive()) Audio_StopAll(false); }
SOUND_BUILTIN(F_AudioPauseSound) { NOAUDIO_RETURN; Audio_PauseSound(KKGI32(args, 0)); }
SOUND_BUILTIN(F_AudioResumeSound) { NOAUDIO_RETURN; Audio_ResumeSound(KKGI32(args, 0)); }
SOUND_BUILTIN(F_AudioPauseAll) { NOAUDIO_RETURN; Audio_PauseAll(); }
SOUND_BUILTIN(F_AudioResumeAll) { NOAUDIO_RETURN; Audio_ResumeAll(); }
SOUND_BUILTIN(F_AudioIsPlaying) { NOAUDIO_RETURN; SetFlag(result, Audio_IsPlaying(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioIsPaused) { NOAUDIO_RETURN; SetFlag(result, Audio_IsPaused(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioExists) { NOAUDIO_RETURN; SetFlag(result, Audio_Exists(KKGI32(args, 0))); }
// Has no early return, so it answers 0 when the engine is not live. The && keeps the sound lookup,
// and the reading of the argument, from happening in that case.
SOUND_BUILTIN(F_AudioSoundIsPlayable) { SetFlag(result, Audio_IsLive() && Audio_Exists(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioGetType) { NOAUDIO_RETURN; SetNumber(result, Audio_GetType(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioGetName) { NOAUDIO_RETURN; RValue_SetString(&result, Audio_GetName(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioSoundLength) { NOAUDIO_RETURN; SetNumber(result, Audio_GetSoundLength(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioSoundGain) { NOAUDIO_RETURN; Audio_SoundGain(KKGI32(args, 0), KKGF(args, 1), KKGF(args, 2)); }
SOUND_BUILTIN(F_AudioSoundGetGain) { NOAUDIO_RETURN; SetNumber(result, Audio_GetGain(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioSoundPitch) { NOAUDIO_RETURN; Audio_SetPitch(KKGI32(args, 0), KKGF(args, 1)); }
SOUND_BUILTIN(F_AudioSoundGetPitch) { NOAUDIO_RETURN; SetNumber(result, Audio_GetPitch(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioSoundSetTrackPosition) { NOAUDIO_RETURN; Audio_SetTrackPos(KKGI32(args, 0), KKGF(args, 1)); }
SOUND_BUILTIN(F_AudioSoundGetTrackPosition) { NOAUDIO_RETURN; SetNumber(result, Audio_GetTrackPos(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioSoundGetListenerMask) { NOAUDIO_RETURN; SetNumber(result, Audio_GetSoundListenerMask(KKGI32(args, 0))); }
// Masks are read with KKGU32, not KKGI32, because a mask that uses the top bit, such as
// 2147483648, does not fit a signed 32-bit integer. The emitter and global mask setters follow the
// same rule.
SOUND_BUILTIN(F_AudioSoundSetListenerMask) { NOAUDIO_RETURN; Audio_SetSoundListenerMask(KKGI32(args, 0), KKGU32(args, 1)); }
SOUND_BUILTIN(F_AudioChannelNum) { NOAUDIO_RETURN; Audio_SetChannelCount(KKGI32(args, 0)); }
// Reports the audioEnabled option as 1 or 0, not the state of the engine.
SOUND_BUILTIN(F_AudioSystem) { NOAUDIO_RETURN; SetNumber(result, g_Options.audioEnabled ? 1 : 0); }
SOUND_BUILTIN(F_AudioSystemIsAvailable) { Result_SetBool(result, true); }

SOUND_BUILTIN(F_AudioDebug)
{
    NOAUDIO_RETURN;
    // This assigns the whole flag word and does not merge a bit into it. Switching on 16 here
    // drops the 32 set by F_AudioSyncGroupDebug, and an argument of zero or less clears
    // everything.
    DebugOverlay_Flags = KKGR(args, 0) > 0 ? 16u : 0u;
    SetNumberKind(result);
}

// ---- Emitters and buses --------------------------------------------------------------------------
SOUND_BUILTIN(F_AudioEmitterCreate) { NOAUDIO_RETURN; SetNumber(result, Audio_CreateEmitter()); }
SOUND_BUILTIN(F_AudioEmitterFree) { NOAUDIO_RETURN; Audio_FreeEmitter(KKGI32(args, 0)); }
SOUND_BUILTIN(F_AudioEmitterExists) { NOAUDIO_RETURN; SetFlag(result, Audio_EmitterExists(KKGI32(args, 0))); }

// The emitter index is args[0] and the three values start at args[1], which is why the table asks
// for 4 arguments.
SOUND_BUILTIN(F_AudioEmitterPosition) { NOAUDIO_RETURN; Apply3(Audio_EmitterPosition, KKGI32(args, 0), args, 1); }

SOUND_BUILTIN(F_AudioEmitterVelocity) { NOAUDIO_RETURN; Apply3(Audio_EmitterVelocity, KKGI32(args, 0), args, 1); }

// These three values are falloff settings and not coordinates, but the engine call has the same
// shape, an index and three floats, so Apply3 serves it too.
SOUND_BUILTIN(F_AudioEmitterFalloff) { NOAUDIO_RETURN; Apply3(Audio_EmitterFalloff, KKGI32(args, 0), args, 1); }

SOUND_BUILTIN(F_AudioEmitterGain) { NOAUDIO_RETURN; Audio_EmitterGain(KKGI32(args, 0), float(KKGR(args, 1))); }
SOUND_BUILTIN(F_AudioEmitterPitch) { NOAUDIO_RETURN; Audio_EmitterPitch(KKGI32(args, 0), float(KKGR(args, 1))); }
SOUND_BUILTIN(F_AudioEmitterGetGain) { NOAUDIO_RETURN; SetNumber(result, Audio_GetEmitterGain(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioEmitterGetPitch) { NOAUDIO_RETURN; SetNumber(result, Audio_GetEmitterPitch(KKGI32(args, 0))); }

// One getter per coordinate: position (0 .. 2) and velocity (3 .. 5).
template <int Axis>
SOUND_BUILTIN(F_AudioEmitterGet)
{
    NOAUDIO_RETURN;
    // Position fills slots 0 to 2 and velocity slots 3 to 5, so Axis is a plain index:
    // F_AudioEmitterGet<4> returns v[4], the y velocity. Both queries run whatever the axis is.
    // Axis must stay within 0 to 5, the values the table uses.
    float v[6];
    Audio_GetEmitterPosition(KKGI32(args, 0), &v[0], &v[1], &v[2]);
    Audio_GetEmitterVelocity(KKGI32(args, 0), &v[3], &v[4], &v[5]);
    SetNumber(result, v[Axis]);
}

SOUND_BUILTIN(F_AudioEmitterGetListenerMask) { NOAUDIO_RETURN; SetNumber(result, Audio_EmitterGetListenerMask(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioEmitterSetListenerMask) { NOAUDIO_RETURN; Audio_EmitterSetListenerMask(KKGI32(args, 0), KKGU32(args, 1)); }

SOUND_BUILTIN(F_AudioEmitterBus)
{
    NOAUDIO_RETURN;
    ArgList<2> a(argc, args);
    // A second argument that is not a bus arrives here as null, and the engine is still called
    // with it.
    Audio_EmitterSetBus(KKGI32(a, 0), BusArg(a, 1));
    SetObject(result, nullptr);
}

SOUND_BUILTIN(F_AudioEmitterGetBus) { NOAUDIO_RETURN; SetObject(result, Audio_EmitterGetBus(KKGI32(args, 0))); }

SOUND_BUILTIN(F_AudioBusCreate)
{
    NOAUDIO_RETURN;
    // Without a bus manager the script gets a null object and no error, and nothing is registered
    // with the collector.
    if (!g_pAudioBusManager) return SetObject(result, nullptr);
    AudioBus* bus = g_pAudioBusManager->CreateBus();
    // The collector is told about the new bus before the script receives it, since from then on
    // script references decide how long it is needed. F_AudioEffectCreate does the same for
    // effects.
    GC_RegisterObject(bus);
    SetObject(result, bus);
}

SOUND_BUILTIN(F_AudioBusGetEmitters)
{
    NOAUDIO_RETURN;
    ArgList<1> a(argc, args);
    // The ids are held in a local vector, so building the array below does not depend on the
    // engine's own list staying unchanged.
    const std::vector<int> ids = Audio_BusGetEmitters(BusArg(a, 0));
    RefDynamicArrayOfRValue* array = RefDynamicArrayOfRValue::Create();
    // Grow makes room for all the elements before ElementAt is used on them. With no emitters, or
    // with an argument that yields an empty list, the step is skipped and the script gets an empty
    // array. Ids are stored as doubles, the script's number type.
    if (!ids.empty()) array->Grow(int(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) *array->ElementAt(int(i)) = double(ids[i]);
    // The old content is released only once the array is complete, and before kind and arr are
    // overwritten. The result then holds the reference made by Create, so nothing is released here
    // afterwards.
    RValue_FreeIfRef(&result);
    result.kind = RVK_ARRAY;
    result.flags = 0;
    result.arr = array;
}

SOUND_BUILTIN(F_AudioEffectCreate)
{
    NOAUDIO_RETURN;
    if (argc < 1) return RaiseRuntimeError("audio_effect_create requires at least 1 argument");
    // The parameter struct is optional. If it is missing or not an object, Create gets null for
    // it. The argc test comes first so that args[1] is not read in a one-argument call.
    KKObjectBase* params = argc > 1 && RValue_GetKind(&args[1]) == RVK_OBJECT ? args[1].obj : nullptr;
    AudioEffectStruct* effect = AudioEffectStruct::Create(int(KKGU32(args, 0)), params);
    // Create may give null, and a null must not be registered. The script then receives a null
    // object.
    if (effect) GC_RegisterObject(effect);
    SetObject(result, effect);
}

// ---- Listener and falloff --------------------------------------------------------------------------
SOUND_BUILTIN(F_AudioListenerPosition) { NOAUDIO_RETURN; Apply3(Audio_ListenerPosition, 0, args, 0); }

SOUND_BUILTIN(F_AudioListenerVelocity) { NOAUDIO_RETURN; Apply3(Audio_ListenerVelocity, 0, args, 0); }

// Reads six consecutive values starting at args[first], so the table must ask for first + 6
// arguments: 6 for the plain form, which starts at 0, and 7 for the indexed form, which starts at
// 1.
void Orientation(int index, RValue* args, int first)
{
    float v[6];
    for (int i = 0; i < 6; ++i) v[i] = float(KKGR(args, first + i));
    Audio_ListenerOrientation(index, v[0], v[1], v[2], v[3], v[4], v[5]);
}

SOUND_BUILTIN(F_AudioListenerOrientation) { NOAUDIO_RETURN; Orientation(0, args, 0); }

// The set forms name the listener in args[0] and take their values from args[1] on. The older
// forms above have no index, always act on listener 0 and start at args[0].
SOUND_BUILTIN(F_AudioListenerSetPosition) { NOAUDIO_RETURN; Apply3(Audio_ListenerPosition, KKGI32(args, 0), args, 1); }

SOUND_BUILTIN(F_AudioListenerSetVelocity) { NOAUDIO_RETURN; Apply3(Audio_ListenerVelocity, KKGI32(args, 0), args, 1); }

SOUND_BUILTIN(F_AudioListenerSetOrientation) { NOAUDIO_RETURN; Orientation(KKGI32(args, 0), args, 1); }
SOUND_BUILTIN(F_AudioListenerGetData) { NOAUDIO_RETURN; SetNumber(result, Audio_ListenerGetData(KKGI32(args, 0))); }
// The form without an index, fixed to listener 0. The setter below takes the listener first and
// the gain second.
SOUND_BUILTIN(F_AudioMasterGain) { NOAUDIO_RETURN; Audio_SetMasterGain(0, float(KKGR(args, 0))); }
SOUND_BUILTIN(F_AudioSetMasterGain) { NOAUDIO_RETURN; Audio_SetMasterGain(KKGI32(args, 0), float(KKGR(args, 1))); }
SOUND_BUILTIN(F_AudioGetMasterGain) { NOAUDIO_RETURN; SetNumber(result, Audio_GetMasterGain(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioGetListenerCount) { NOAUDIO_RETURN; SetNumber(result, Audio_GetListenerCount()); }

SOUND_BUILTIN(F_AudioGetListenerInfo)
{
    NOAUDIO_RETURN;
    ArgList<1> a(argc, args);
    SetNumber(result, Audio_GetListenerInfo(KKGI32(a, 0)));
}

SOUND_BUILTIN(F_AudioGetListenerMask) { NOAUDIO_RETURN; SetNumber(result, Audio_GetListenerMask()); }
SOUND_BUILTIN(F_AudioSetListenerMask) { NOAUDIO_RETURN; Audio_SetListenerMask(KKGU32(args, 0)); }
SOUND_BUILTIN(F_AudioFalloffSetModel) { NOAUDIO_RETURN; Audio_SetFalloffModel(KKGI32(args, 0)); }

// ---- Audio groups ----------------------------------------------------------------------------------
SOUND_BUILTIN(F_AudioGroupLoad) { NOAUDIO_RETURN; SetFlag(result, AudioGroup_LoadGroup(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioGroupUnload) { NOAUDIO_RETURN; SetFlag(result, AudioGroup_UnloadGroup(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioGroupIsLoaded) { NOAUDIO_RETURN; SetFlag(result, AudioGroup_IsLoaded(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioGroupLoadProgress) { NOAUDIO_RETURN; SetNumber(result, AudioGroup_GetProgress(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioGroupName) { NOAUDIO_RETURN; RValue_SetString(&result, AudioGroup_GetName(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioGroupStopAll) { NOAUDIO_RETURN; AudioGroup_StopAll(KKGI32(args, 0)); }
SOUND_BUILTIN(F_AudioGroupSetGain) { NOAUDIO_RETURN; AudioGroup_SetGain(KKGI32(args, 0), KKGF(args, 1), KKGF(args, 2)); }
SOUND_BUILTIN(F_AudioGroupGetGain) { NOAUDIO_RETURN; SetNumber(result, AudioGroup_GetGain(KKGI32(args, 0))); }

// ---- Buffer sounds, queues, streams and recording ------------------------------------------------
SOUND_BUILTIN(F_AudioCreateBufferSound)
{
    NOAUDIO_RETURN;
    SetNumber(result, Audio_CreateBufferSound(KKGI32(args, 0), KKGI32(args, 1), KKGI32(args, 2), KKGI32(args, 3),
                                              KKGI32(args, 4), KKGI32(args, 5)));
}

SOUND_BUILTIN(F_AudioFreeBufferSound) { NOAUDIO_RETURN; SetNumber(result, Audio_FreeBufferSound(KKGI32(args, 0))); }

SOUND_BUILTIN(F_AudioCreatePlayQueue)
{
    NOAUDIO_RETURN;
    SetNumber(result, Audio_CreatePlayQueue(KKGI32(args, 0), KKGI32(args, 1), KKGI32(args, 2)));
}

SOUND_BUILTIN(F_AudioQueueSound)
{
    NOAUDIO_RETURN;
    SetNumber(result, Audio_QueueBufferSound(KKGI32(args, 0), KKGI32(args, 1), KKGI32(args, 2), KKGI32(args, 3)));
}

SOUND_BUILTIN(F_AudioFreePlayQueue)
{
    NOAUDIO_RETURN;
    ArgList<1> a(argc, args);
    SetNumber(result, Audio_FreePlayQueue(KKGI32(a, 0)));
}

SOUND_BUILTIN(F_AudioCreateStream) { NOAUDIO_RETURN; SetNumber(result, Audio_CreateStream(KKGS(args, 0))); }
SOUND_BUILTIN(F_AudioDestroyStream) { NOAUDIO_RETURN; SetNumber(result, Audio_DestroyStream(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioStartRecording) { NOAUDIO_RETURN; SetNumber(result, Audio_StartRecording(KKGI32(args, 0))); }
// Has no early return, so the argument is read and the engine is called even under -noaudio, and
// the result is always written.
SOUND_BUILTIN(F_AudioStopRecording) { SetNumber(result, Audio_StopRecording(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioGetRecorderCount) { NOAUDIO_RETURN; SetNumber(result, Audio_GetRecorderCount()); }
SOUND_BUILTIN(F_AudioGetRecorderInfo) { NOAUDIO_RETURN; SetNumber(result, Audio_GetRecorderInfo(KKGI32(args, 0))); }

// ---- Sync groups -------------------------------------------------------------------------------------
SOUND_BUILTIN(F_AudioCreateSyncGroup) { NOAUDIO_RETURN; SetNumber(result, Audio_CreateSyncGroup(KKGR(args, 0) > 0)); }
// The engine call gives nothing to return, so SetNumberKind marks the result as a number. The
// start, stop, pause and resume calls for sync groups do the same.
SOUND_BUILTIN(F_AudioDestroySyncGroup) { NOAUDIO_RETURN; Audio_DestroySyncGroup(KKGI32(args, 0)); SetNumberKind(result); }

SOUND_BUILTIN(F_AudioPlayInSyncGroup)
{
    NOAUDIO_RETURN;
    ArgList<2> a(argc, args);
    SetNumber(result, Audio_PlayInSyncGroup(KKGI32(a, 0), KKGI32(a, 1)));
}

SOUND_BUILTIN(F_AudioStartSyncGroup) { NOAUDIO_RETURN; Audio_StartSyncGroup(KKGI32(args, 0)); SetNumberKind(result); }
SOUND_BUILTIN(F_AudioStopSyncGroup) { NOAUDIO_RETURN; Audio_StopSyncGroup(KKGI32(args, 0)); SetNumberKind(result); }
SOUND_BUILTIN(F_AudioPauseSyncGroup) { NOAUDIO_RETURN; Audio_PauseSyncGroup(KKGI32(args, 0)); SetNumberKind(result); }
SOUND_BUILTIN(F_AudioResumeSyncGroup) { NOAUDIO_RETURN; Audio_ResumeSyncGroup(KKGI32(args, 0)); SetNumberKind(result); }
SOUND_BUILTIN(F_AudioSyncGroupGetTrackPos) { NOAUDIO_RETURN; SetNumber(result, Audio_SyncGroupGetTrackPos(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioSyncGroupIsPlaying) { NOAUDIO_RETURN; SetFlag(result, Audio_SyncGroupIsPlaying(KKGI32(args, 0))); }
SOUND_BUILTIN(F_AudioSyncGroupIsPaused) { NOAUDIO_RETURN; SetFlag(result, Audio_SyncGroupIsPaused(KKGI32(args, 0))); }

SOUND_BUILTIN(F_AudioSyncGroupDebug)
{
    NOAUDIO_RETURN;
    const int group = KKGI32(args, 0);
    // A group of -1 switches the overlay off and any other value switches it on: group 3 gives 32.
    // As in F_AudioDebug the whole word is replaced, so the 16 set there is lost.
    DebugOverlay_Flags = group == -1 ? 0u : 32u;
    // The group is passed on even when it is -1, so that the mixer side hears of the switch-off as
    // well.
    g_OggAudio.SetSyncGroupDebug(group);
    SetNumberKind(result);
}

// ---- Retired and system functions ------------------------------------------------------------------
template <const char* Line>
SOUND_BUILTIN(F_Deprecated)
{
    NOAUDIO_RETURN;
    // The line is printed through a %s format, so a percent sign in it would be printed as it
    // stands and not taken as a format code. The result is not written.
    g_ErrorConsole.Output("%s", Line);
}

// These are named arrays because a string literal cannot be a template argument. Each array gives
// F_Deprecated its own instance with the table's plain signature, so the message needs no lookup
// at run time.
constexpr char kPlayMusic[] = "audio_play_music :: deprecated function\n";
constexpr char kStopMusic[] = "audio_stop_music :: deprecated function\n";
constexpr char kPauseMusic[] = "audio_pause_music :: deprecated function\n";
constexpr char kResumeMusic[] = "audio_resume_music :: deprecated function\n";
constexpr char kMusicGain[] = "audio_music_gain :: deprecated function\n";

SOUND_BUILTIN(F_AudioMusicIsPlaying)
{
    NOAUDIO_RETURN;
    g_ErrorConsole.Output("audio_music_is_playing :: deprecated function\n");
    // This retired function is a question, so unlike the others it also needs an answer: 0,
    // meaning that no music is playing.
    SetNumber(result, 0);
}

// The system has no multimedia control interface: no command text reaches anything that could
// act on it, and the reply (at most 255 characters of a 256-byte buffer) is empty.
SOUND_BUILTIN(F_MCICommand)
{
    char reply[256] = {};
    RValue_SetString(&result, reply);
}

// Each row holds the script name, the function and its argument count, where -1 leaves the count
// to the function. The four rows with -1 check argc themselves. Most other bodies index args
// directly and rely on the count given here, so a body that reads a further argument needs its row
// raised too.
const BuiltinRow kSoundRows[] = {
    {"MCI_command", F_MCICommand, 1},
    {"audio_listener_position", F_AudioListenerPosition, 3},
    {"audio_listener_velocity", F_AudioListenerVelocity, 3},
    {"audio_listener_orientation", F_AudioListenerOrientation, 6},
    {"audio_emitter_position", F_AudioEmitterPosition, 4},
    {"audio_emitter_velocity", F_AudioEmitterVelocity, 4},
    {"audio_system", F_AudioSystem, 0},
    {"audio_emitter_create", F_AudioEmitterCreate, 0},
    {"audio_emitter_free", F_AudioEmitterFree, 1},
    {"audio_play_sound", F_AudioPlaySound, -1},
    {"audio_play_sound_on", F_AudioPlaySoundOn, -1},
    {"audio_play_sound_at", F_AudioPlaySoundAt, -1},
    {"audio_play_sound_ext", F_AudioPlaySoundExt, 1},
    {"audio_falloff_set_model", F_AudioFalloffSetModel, 1},
    {"audio_stop_sound", F_AudioStopSound, 1},
    {"audio_pause_sound", F_AudioPauseSound, 1},
    {"audio_resume_sound", F_AudioResumeSound, 1},
    {"audio_pause_all", F_AudioPauseAll, 0},
    {"audio_resume_all", F_AudioResumeAll, 0},
    {"audio_is_playing", F_AudioIsPlaying, 1},
    {"audio_is_paused", F_AudioIsPaused, 1},
    {"audio_exists", F_AudioExists, 1},
    {"audio_system_is_available", F_AudioSystemIsAvailable, 0},
    {"audio_sound_is_playable", F_AudioSoundIsPlayable, 1},
    {"audio_master_gain", F_AudioMasterGain, 1},
    {"audio_emitter_exists", F_AudioEmitterExists, 1},
    {"audio_get_type", F_AudioGetType, 1},
    {"audio_emitter_gain", F_AudioEmitterGain, 2},
    {"audio_emitter_pitch", F_AudioEmitterPitch, 2},
    {"audio_emitter_falloff", F_AudioEmitterFalloff, 4},
    {"audio_channel_num", F_AudioChannelNum, 1},
    {"audio_play_music", F_Deprecated<kPlayMusic>, 2},
    {"audio_stop_music", F_Deprecated<kStopMusic>, 0},
    {"audio_pause_music", F_Deprecated<kPauseMusic>, 0},
    {"audio_resume_music", F_Deprecated<kResumeMusic>, 0},
    {"audio_music_is_playing", F_AudioMusicIsPlaying, 0},
    {"audio_music_gain", F_Deprecated<kMusicGain>, 2},
    {"audio_sound_gain", F_AudioSoundGain, 3},
    {"audio_sound_pitch", F_AudioSoundPitch, 2},
    {"audio_stop_all", F_AudioStopAll, 0},
    {"audio_sound_length", F_AudioSoundLength, 1},
    {"audio_emitter_get_gain", F_AudioEmitterGetGain, 1},
    {"audio_emitter_get_pitch", F_AudioEmitterGetPitch, 1},
    {"audio_emitter_get_x", F_AudioEmitterGet<0>, 1},
    {"audio_emitter_get_y", F_AudioEmitterGet<1>, 1},
    {"audio_emitter_get_z", F_AudioEmitterGet<2>, 1},
    {"audio_emitter_get_vx", F_AudioEmitterGet<3>, 1},
    {"audio_emitter_get_vy", F_AudioEmitterGet<4>, 1},
    {"audio_emitter_get_vz", F_AudioEmitterGet<5>, 1},
    {"audio_listener_set_position", F_AudioListenerSetPosition, 4},
    {"audio_listener_set_velocity", F_AudioListenerSetVelocity, 4},
    {"audio_listener_set_orientation", F_AudioListenerSetOrientation, 7},
    {"audio_listener_get_data", F_AudioListenerGetData, 1},
    {"audio_set_master_gain", F_AudioSetMasterGain, 2},
    {"audio_get_master_gain", F_AudioGetMasterGain, 1},
    {"audio_sound_get_gain", F_AudioSoundGetGain, 1},
    {"audio_sound_get_pitch", F_AudioSoundGetPitch, 1},
    {"audio_get_name", F_AudioGetName, 1},
    {"audio_sound_set_track_position", F_AudioSoundSetTrackPosition, 2},
    {"audio_sound_get_track_position", F_AudioSoundGetTrackPosition, 1},
    {"audio_group_load", F_AudioGroupLoad, 1},
    {"audio_group_unload", F_AudioGroupUnload, 1},
    {"audio_group_is_loaded", F_AudioGroupIsLoaded, 1},
    {"audio_group_load_progress", F_AudioGroupLoadProgress, 1},
    {"audio_group_name", F_AudioGroupName, 1},
    {"audio_group_stop_all", F_AudioGroupStopAll, 1},
    {"audio_group_set_gain", F_AudioGroupSetGain, 3},
    {"audio_group_get_gain", F_AudioGroupGetGain, 1},
    {"audio_create_buffer_sound", F_AudioCreateBufferSound, 6},
    {"audio_free_buffer_sound", F_AudioFreeBufferSound, 1},
    {"audio_create_play_queue", F_AudioCreatePlayQueue, 3},
    {"audio_free_play_queue", F_AudioFreePlayQueue, 0},
    {"audio_queue_sound", F_AudioQueueSound, 4},
    {"audio_start_recording", F_AudioStartRecording, 1},
    {"audio_stop_recording", F_AudioStopRecording, 1},
    {"audio_get_recorder_count", F_AudioGetRecorderCount, 0},
    {"audio_get_recorder_info", F_AudioGetRecorderInfo, 1},
    {"audio_sound_get_listener_mask", F_AudioSoundGetListenerMask, 1},
    {"audio_sound_set_listener_mask", F_AudioSoundSetListenerMask, 2},
    {"audio_emitter_get_listener_mask", F_AudioEmitterGetListenerMask, 1},
    {"audio_emitter_set_listener_mask", F_AudioEmitterSetListenerMask, 2},
    {"audio_get_listener_mask", F_AudioGetListenerMask, 0},
    {"audio_set_listener_mask", F_AudioSetListenerMask, 1},
    {"audio_get_listener_info", F_AudioGetListenerInfo, 0},
    {"audio_get_listener_count", F_AudioGetListenerCount, 0},
    {"audio_create_sync_group", F_AudioCreateSyncGroup, 1},
    {"audio_destroy_sync_group", F_AudioDestroySyncGroup, 1},
    {"audio_play_in_sync_group", F_AudioPlayInSyncGroup, 4},
    {"audio_start_sync_group", F_AudioStartSyncGroup, 1},
    {"audio_pause_sync_group", F_AudioPauseSyncGroup, 1},
    {"audio_resume_sync_group", F_AudioResumeSyncGroup, 1},
    {"audio_stop_sync_group", F_AudioStopSyncGroup, 1},
    {"audio_sync_group_get_track_pos", F_AudioSyncGroupGetTrackPos, 1},
    {"audio_sync_group_debug", F_AudioSyncGroupDebug, 1},
    {"audio_sync_group_is_playing", F_AudioSyncGroupIsPlaying, 1},
    {"audio_sync_group_is_paused", F_AudioSyncGroupIsPaused, 1},
    {"audio_create_stream", F_AudioCreateStream, 1},
    {"audio_destroy_stream", F_AudioDestroyStream, 1},
    {"audio_bus_create", F_AudioBusCreate, 0},
    {"audio_effect_create", F_AudioEffectCreate, -1},
    {"audio_emitter_bus", F_AudioEmitterBus, 2},
    {"audio_emitter_get_bus", F_AudioEmitterGetBus, 1},
    {"audio_bus_get_emitters", F_AudioBusGetEmitters, 1},
    {"audio_debug", F_AudioDebug, 1},
};

} // namespace

// The only function here with external linkage. The built-ins sit in an unnamed namespace and are
// reached from outside through the pointers in the table, so one without a row cannot be called by
// a script.
void InitFunctions_Sound() { BuiltinRows_Add(kSoundRows); }
