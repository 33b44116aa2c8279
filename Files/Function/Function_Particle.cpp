// The particle family of built-ins: types, systems, particles, emitters and the legacy effects.
// Each one reads its arguments with the runtime's getters and passes them to the particle module.
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Function/Function_Math.h"
#include "Files/Particle/Particle_Main.h"
#include "Files/Run/Room_Layers.h"

namespace {

// The bodies below use result, args and argc without declaring them, so MATH_BUILTIN has to supply
// parameters with exactly these names.
#define PT(name) MATH_BUILTIN(name)
// Declares a local t and leaves the enclosing function when the id in args[0] has no type, so a
// setter called with an unknown id does nothing. It expands to several statements and a bare
// return: use it once per scope, in a void function with an args parameter, and not as the body of
// an unbraced if.
#define TYPE_OR_RETURN                                                                                           \
    ParticleType* t = ParticleType_Get(KKGI32(args, 0));                                                         \
    if (!t) return

PT(F_TypeCreate) { Result_SetReal(result, ParticleType_Create()); }
PT(F_TypeDestroy) { ParticleType_Destroy(KKGI32(args, 0)); }
// The looked-up pointer is reduced to 1 or 0, so scripts see a flag and not the type itself.
PT(F_TypeExists) { Result_SetReal(result, ParticleType_Get(KKGI32(args, 0)) ? 1 : 0); }
PT(F_TypeClear) { ParticleType_Clear(KKGI32(args, 0)); }
PT(F_TypeShape)
{
    // Values are read before the lookup here and in the setters below. The readers therefore run
    // even for an id without a type, and nothing comes between finding t and writing to it.
    const int32_t shape = KKGI32(args, 1);
    TYPE_OR_RETURN;
    // Choosing a shape drops an earlier sprite: after sprite 12, a call with shape 3 leaves shape
    // 3 and sprite -1.
    t->shape = shape, t->sprite = -1;
}
PT(F_TypeSprite)
{
    const int32_t sprite = KKGI32(args, 1);
    const bool animate = KKGB(args, 2), stretch = KKGB(args, 3), random = KKGB(args, 4);
    TYPE_OR_RETURN;
    // Unlike F_TypeShape, which resets the sprite, this leaves the type's shape as it was. The
    // three flags are replaced together with the sprite, so none of them survives from an earlier
    // sprite.
    t->sprite = sprite, t->animate = animate, t->stretch = stretch, t->randomImage = random;
}
// Four floats after the id into four consecutive fields.
void SetFour(RValue* args, float ParticleType::*a, float ParticleType::*b, float ParticleType::*c, float ParticleType::*d)
{
    // The braces fix the reading order as arguments 1 to 4, and the four values are held until the
    // type has been found.
    const float v[4] = {KKGF(args, 1), KKGF(args, 2), KKGF(args, 3), KKGF(args, 4)};
    TYPE_OR_RETURN;
    // The member pointers decide the targets, so one body serves several setters: part_type_size
    // with 1, 2, 0.5, 0 stores sizeMin 1, sizeMax 2, sizeIncr 0.5 and sizeWiggle 0.
    t->*a = v[0], t->*b = v[1], t->*c = v[2], t->*d = v[3];
}
// The order of the member pointers is the script's argument order: minimum, maximum, increment,
// wiggle. Swapping two of them still compiles, since they have the same type, but stores the
// values in the wrong fields.
PT(F_TypeSize) { SetFour(args, &ParticleType::sizeMin, &ParticleType::sizeMax, &ParticleType::sizeIncr, &ParticleType::sizeWiggle); }
PT(F_TypeSpeed) { SetFour(args, &ParticleType::speedMin, &ParticleType::speedMax, &ParticleType::speedIncr, &ParticleType::speedWiggle); }
PT(F_TypeDirection) { SetFour(args, &ParticleType::dirMin, &ParticleType::dirMax, &ParticleType::dirIncr, &ParticleType::dirWiggle); }
PT(F_TypeOrientation)
{
    const bool relative = KKGB(args, 5);
    SetFour(args, &ParticleType::angMin, &ParticleType::angMax, &ParticleType::angIncr, &ParticleType::angWiggle);
    // SetFour does not report whether it found the type, so the id is looked up again for the
    // sixth argument. An unknown id skips both writes.
    if (ParticleType* t = ParticleType_Get(KKGI32(args, 0))) t->angRelative = relative;
}
// The unnamed last parameter carries no value of interest; its type alone picks this overload or
// the integer one below.
float ReadArg(RValue* args, int i, float) { return KKGF(args, i); }
int32_t ReadArg(RValue* args, int i, int32_t) { return KKGI32(args, i); }
// Two arguments after the id into two fields, read as the fields' kinds.
template <class A, class B>
void SetTwo(RValue* args, A ParticleType::*a, B ParticleType::*b)
{
    // A{} is a throwaway zero of the field's type, which selects the matching reader: float fields
    // go through KKGF and int32_t fields through KKGI32. A double field would fit both overloads
    // equally and fail to compile, so a new kind of field needs its own ReadArg.
    const A va = ReadArg(args, 1, A{});
    const B vb = ReadArg(args, 2, B{});
    TYPE_OR_RETURN;
    t->*a = va, t->*b = vb;
}
PT(F_TypeScale) { SetTwo(args, &ParticleType::xscale, &ParticleType::yscale); }
PT(F_TypeLife) { SetTwo(args, &ParticleType::lifeMin, &ParticleType::lifeMax); }
// The amount comes first and the type id second, in the same order as for F_TypeDeath.
PT(F_TypeStep) { SetTwo(args, &ParticleType::stepNumber, &ParticleType::stepType); }
PT(F_TypeDeath) { SetTwo(args, &ParticleType::deathNumber, &ParticleType::deathType); }
PT(F_TypeGravity) { SetTwo(args, &ParticleType::gravAmount, &ParticleType::gravDir); }
// Colour setters: mode and the first `n` parameters, the others kept.
void SetColours(RValue* args, int32_t mode, int n)
{
    // Room for six values, so n must not exceed 6; the callers below pass 1, 2, 3 or 6.
    int32_t v[6];
    for (int i = 0; i < n; ++i) v[i] = KKGI32(args, 1 + i);
    TYPE_OR_RETURN;
    t->colourMode = mode;
    // Entries from n upwards keep their old values. After an RGB call has filled all six,
    // part_type_colour1 sets mode 0 and colourPar[0] while colourPar[1] to colourPar[5] still hold
    // the RGB numbers, so a reader of colourPar must go by colourMode.
    for (int i = 0; i < n; ++i) t->colourPar[i] = v[i];
}
// In these six setters n is the row's argument count in kTypeRows less one for the id: mix has 3
// arguments and passes 2, RGB has 7 and passes 6. Change both together, or SetColours reads past
// the arguments given.
PT(F_TypeColourMix) { SetColours(args, 5, 2); }
PT(F_TypeColourRGB) { SetColours(args, 3, 6); }
PT(F_TypeColourHSV) { SetColours(args, 4, 6); }
PT(F_TypeColour1) { SetColours(args, 0, 1); }
PT(F_TypeColour2) { SetColours(args, 1, 2); }
PT(F_TypeColour3) { SetColours(args, 2, 3); }
// Writes the full triple, so the one-value and two-value forms leave no alpha behind from an
// earlier call.
void SetAlphas(RValue* args, float a, float b, float c)
{
    TYPE_OR_RETURN;
    t->alpha1 = a, t->alpha2 = b, t->alpha3 = c;
}
PT(F_TypeAlpha1)
{
    const float a = KKGF(args, 1);
    SetAlphas(args, a, a, a);
}
PT(F_TypeAlpha2)
{
    const float a = KKGF(args, 1), b = KKGF(args, 2);
    // Two alphas are stored as three with the mean in the middle: 1 and 0.5 become 1, 0.75, 0.5.
    SetAlphas(args, a, (a + b) / 2, b);
}
PT(F_TypeAlpha3) { SetAlphas(args, KKGF(args, 1), KKGF(args, 2), KKGF(args, 3)); }
PT(F_TypeBlend)
{
    const bool additive = KKGB(args, 1);
    TYPE_OR_RETURN;
    t->additive = additive;
}

// The counterpart of TYPE_OR_RETURN for systems: it declares s, returns on an unknown id, and has
// the same limits on where it can be used.
#define SYSTEM_OR_RETURN                                                                                         \
    ParticleSystem* s = ParticleSystem_Get(KKGI32(args, 0));                                                     \
    if (!s) return

// The two values stand where F_SystemCreateLayer passes a layer id and its persistent flag: here
// no layer is looked up, and the flag is on.
PT(F_SystemCreate) { Result_SetReal(result, ParticleSystem_Create(-1, true)); }
PT(F_SystemDestroy) { ParticleSystem_Destroy(KKGI32(args, 0)); }
PT(F_SystemExists) { Result_SetReal(result, ParticleSystem_Get(KKGI32(args, 0)) ? 1 : 0); }
PT(F_SystemClear) { ParticleSystem_Clear(KKGI32(args, 0), true); }
// Shared by the on/off settings below. The member pointer names the bool to set, and an unknown
// system id changes nothing.
void SetSwitch(RValue* args, bool ParticleSystem::*field)
{
    const bool v = KKGB(args, 1);
    SYSTEM_OR_RETURN;
    s->*field = v;
}
PT(F_SystemDrawOrder) { SetSwitch(args, &ParticleSystem::oldToNew); }
PT(F_SystemDepth)
{
    const int32_t id = KKGI32(args, 0);
    // The depth goes through the module's own function, unlike the position below, which is
    // written straight into the system. No lookup is made here, so an unknown id is left to that
    // function.
    ParticleSystem_SetDepth(id, KKGF(args, 1));
}
PT(F_SystemPosition)
{
    const float x = KKGF(args, 1), y = KKGF(args, 2);
    SYSTEM_OR_RETURN;
    s->x = x, s->y = y;
}
PT(F_SystemAutoUpdate) { SetSwitch(args, &ParticleSystem::automaticUpdate); }
PT(F_SystemAutoDraw) { SetSwitch(args, &ParticleSystem::automaticDraw); }
PT(F_SystemUpdate) { ParticleSystem_UpdateOne(KKGI32(args, 0)); }
PT(F_SystemDrawit) { ParticleSystem_Draw(KKGI32(args, 0)); }

// The layer named or numbered by argument i in the target room of the layer built-ins.
CLayer* LayerArg(RValue* args, int i)
{
    // Layers are looked up in the built-ins' current target room, so the same name or number can
    // give another layer once that target changes. Without a room the result is null, which both
    // callers treat as no layer.
    CRoom* room = Layer_GetTargetRoom();
    if (!room) return nullptr;
    // The kind of the argument decides the lookup, not its contents: the string "5" is searched
    // for as a name, while the number 5 is searched for as an id.
    if (args[i].kind == RVK_STRING) return Layer_FindByName(room, KKGS(args, i));
    return Layer_FindById(room, KKGI32(args, i));
}
PT(F_SystemCreateLayer)
{
    CLayer* layer = LayerArg(args, 0);
    // argc is tested first, so args[1] is not touched when it was left out; a missing flag means
    // not persistent.
    const bool persistent = argc >= 2 && KKGB(args, 1);
    // When the layer is not found, no system is created and the script gets -1.
    Result_SetReal(result, layer ? ParticleSystem_Create(layer->id, persistent) : -1);
}
PT(F_SystemGetLayer) { Result_SetReal(result, ParticleSystem_GetLayer(KKGI32(args, 0))); }
PT(F_SystemLayer)
{
    const int32_t id = KKGI32(args, 0);
    // A layer that cannot be found leaves the system where it is. The result is -1 in either case,
    // so it does not tell a script whether the move took place.
    if (CLayer* layer = LayerArg(args, 1)) ParticleSystem_MoveToLayer(id, layer->id);
    Result_SetReal(result, -1);
}

PT(F_ParticlesCreate)
{
    ParticleSystem_CreateParticles(KKGI32(args, 0), KKGF(args, 1), KKGF(args, 2), KKGI32(args, 3), KKGI32(args, 4));
}
PT(F_ParticlesCreateColour)
{
    // Takes the same five arguments as F_ParticlesCreate and adds the colour as a sixth.
    ParticleSystem_CreateParticlesColour(KKGI32(args, 0), KKGF(args, 1), KKGF(args, 2), KKGI32(args, 3), KKGI32(args, 4),
                                         KKGI32(args, 5));
}
PT(F_ParticlesClear) { ParticleSystem_ClearParticles(KKGI32(args, 0)); }
PT(F_ParticlesCount) { Result_SetReal(result, ParticleSystem_ParticleCount(KKGI32(args, 0))); }
PT(F_EmitterCreate) { Result_SetReal(result, ParticleEmitter_Create(KKGI32(args, 0))); }
PT(F_EmitterDestroy) { ParticleEmitter_Destroy(KKGI32(args, 0), KKGI32(args, 1)); }
PT(F_EmitterDestroyAll) { ParticleEmitter_DestroyAll(KKGI32(args, 0)); }
PT(F_EmitterExists) { Result_SetReal(result, ParticleEmitter_Exists(KKGI32(args, 0), KKGI32(args, 1)) ? 1 : 0); }
PT(F_EmitterClear) { ParticleEmitter_Clear(KKGI32(args, 0), KKGI32(args, 1)); }
PT(F_EmitterRegion)
{
    // The system id and emitter id come first, then four floats for the region, then two integers:
    // eight arguments, as the table row states.
    ParticleEmitter_Region(KKGI32(args, 0), KKGI32(args, 1), KKGF(args, 2), KKGF(args, 3), KKGF(args, 4), KKGF(args, 5),
                           KKGI32(args, 6), KKGI32(args, 7));
}
PT(F_EmitterBurst) { ParticleEmitter_Burst(KKGI32(args, 0), KKGI32(args, 1), KKGI32(args, 2), KKGI32(args, 3)); }
PT(F_EmitterStream) { ParticleEmitter_Stream(KKGI32(args, 0), KKGI32(args, 1), KKGI32(args, 2), KKGI32(args, 3)); }

// Differs from F_EffectAbove just in the first flag, so a change to the arguments belongs in both.
PT(F_EffectBelow) { Effect_Create(false, KKGI32(args, 0), KKGF(args, 1), KKGF(args, 2), KKGI32(args, 3), KKGI32(args, 4)); }
PT(F_EffectAbove) { Effect_Create(true, KKGI32(args, 0), KKGF(args, 1), KKGF(args, 2), KKGI32(args, 3), KKGI32(args, 4)); }
PT(F_EffectClear) { Effect_Clear(); }

// Each row gives the script name, the function and its argument count, with the id included in the
// count. The count has to cover the highest index read: part_type_orientation reads args[5] and so
// has 6. The colour and color spellings share one function.
const BuiltinRow kTypeRows[] = {
    {"part_type_create", F_TypeCreate, 0},
    {"part_type_destroy", F_TypeDestroy, 1},
    {"part_type_exists", F_TypeExists, 1},
    {"part_type_clear", F_TypeClear, 1},
    {"part_type_shape", F_TypeShape, 2},
    {"part_type_sprite", F_TypeSprite, 5},
    {"part_type_size", F_TypeSize, 5},
    {"part_type_scale", F_TypeScale, 3},
    {"part_type_life", F_TypeLife, 3},
    {"part_type_step", F_TypeStep, 3},
    {"part_type_death", F_TypeDeath, 3},
    {"part_type_speed", F_TypeSpeed, 5},
    {"part_type_direction", F_TypeDirection, 5},
    {"part_type_orientation", F_TypeOrientation, 6},
    {"part_type_gravity", F_TypeGravity, 3},
    {"part_type_colour_mix", F_TypeColourMix, 3},
    {"part_type_color_mix", F_TypeColourMix, 3},
    {"part_type_colour_rgb", F_TypeColourRGB, 7},
    {"part_type_color_rgb", F_TypeColourRGB, 7},
    {"part_type_colour_hsv", F_TypeColourHSV, 7},
    {"part_type_color_hsv", F_TypeColourHSV, 7},
    {"part_type_colour1", F_TypeColour1, 2},
    {"part_type_color1", F_TypeColour1, 2},
    {"part_type_colour2", F_TypeColour2, 3},
    {"part_type_color2", F_TypeColour2, 3},
    {"part_type_colour3", F_TypeColour3, 4},
    {"part_type_color3", F_TypeColour3, 4},
    {"part_type_alpha1", F_TypeAlpha1, 2},
    {"part_type_alpha2", F_TypeAlpha2, 3},
    {"part_type_alpha3", F_TypeAlpha3, 4},
    {"part_type_blend", F_TypeBlend, 2},
    {"part_system_create", F_SystemCreate, 0},
    {"part_system_destroy", F_SystemDestroy, 1},
    {"part_system_exists", F_SystemExists, 1},
    {"part_system_clear", F_SystemClear, 1},
    {"part_system_draw_order", F_SystemDrawOrder, 2},
    {"part_system_depth", F_SystemDepth, 2},
    {"part_system_position", F_SystemPosition, 3},
    {"part_system_automatic_update", F_SystemAutoUpdate, 2},
    {"part_system_automatic_draw", F_SystemAutoDraw, 2},
    {"part_system_update", F_SystemUpdate, 1},
    {"part_system_drawit", F_SystemDrawit, 1},
};
// Kept apart from the other tables because these names are registered just when layers are in use.
const BuiltinRow kLayerRows[] = {
    {"part_system_create_layer", F_SystemCreateLayer, 2},
    {"part_system_get_layer", F_SystemGetLayer, 1},
    {"part_system_layer", F_SystemLayer, 2},
};
const BuiltinRow kParticleRows[] = {
    {"part_particles_create", F_ParticlesCreate, 5},
    {"part_particles_create_colour", F_ParticlesCreateColour, 6},
    {"part_particles_create_color", F_ParticlesCreateColour, 6},
    {"part_particles_clear", F_ParticlesClear, 1},
    {"part_particles_count", F_ParticlesCount, 1},
    {"part_emitter_create", F_EmitterCreate, 1},
    {"part_emitter_destroy", F_EmitterDestroy, 2},
    {"part_emitter_destroy_all", F_EmitterDestroyAll, 1},
    {"part_emitter_exists", F_EmitterExists, 2},
    {"part_emitter_clear", F_EmitterClear, 2},
    {"part_emitter_region", F_EmitterRegion, 8},
    {"part_emitter_burst", F_EmitterBurst, 4},
    {"part_emitter_stream", F_EmitterStream, 4},
    {"effect_create_below", F_EffectBelow, 5},
    {"effect_create_above", F_EffectAbove, 5},
    {"effect_clear", F_EffectClear, 0},
};

} // namespace

void InitFunctions_Particle()
{
    BuiltinRows_Add(kTypeRows);
    // The layer rows go in between the other two tables, and without layer mode these three names
    // are not added here. Merging the tables would lose that choice and could change the order of
    // registration.
    if (Layer_Mode()) BuiltinRows_Add(kLayerRows);
    BuiltinRows_Add(kParticleRows);
}
