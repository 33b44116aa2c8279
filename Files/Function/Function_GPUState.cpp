// GPU state built-ins and the "3D.." group (design note in the header).
#include "Files/Function/Function_GPUState.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Debug/Debug_Link.h"
#include "Files/Graphics/Graphics_Colour.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics_API/WinMetro/Graphics_Lights.h"
#include "Files/Graphics_API/WinMetro/Graphics_MatrixBuiltins.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Data/Data_GameHeader.h"
#include "Files/Support/Support_Data_Structures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Lets scripts read and change the GPU's render and sampler states. Setters check the argument
// count, turn each argument into a 32-bit value and hand it to the shared g_RenderStateManager;
// getters read from that same manager, so no state is kept here. Float states travel as their bit
// pattern, through RS_FloatBits on the way in and RS_BitsFloat on the way out. The two key tables
// drive snapshots in both directions, from F_GpuGetState to a map and from a map through
// ApplyStateEntry. InitFunctions_3D decides which of the built-ins a game gets.
const GpuStateKey kGpuRenderStateKeys[18] = {
    {"blendenable", RS_ALPHABLENDENABLE, false}, {"ztestenable", RS_ZENABLE, false},
    {"zfunc", RS_ZFUNC, false},                  {"zwriteenable", RS_ZWRITEENABLE, false},
    {"fogenable", RS_FOGENABLE, false},          {"fogcolor", RS_FOGCOLOR, false},
    {"fogstart", RS_FOGSTART, true},             {"fogend", RS_FOGEND, true},
    {"cullmode", RS_CULLMODE, false},            {"srcblend", RS_SRCBLEND, false},
    {"destblend", RS_DESTBLEND, false},          {"srcblendalpha", RS_SRCBLENDALPHA, false},
    {"destblendalpha", RS_DESTBLENDALPHA, false}, {"sepalphaenable", RS_SEPARATEALPHABLENDENABLE, false},
    {"colorwriteenable", RS_COLORWRITEENABLE, false}, {"alphatestenable", RS_ALPHATESTENABLE, false},
    {"alphatestref", RS_ALPHAREF, false},        {"alphatestfunc", RS_ALPHAFUNC, false},
};

// Each key is a prefix that gets a stage number, giving "magfilter0" to "magfilter7". No key may
// be the start of another, because ApplyStateEntry stops at the first prefix that matches. The
// isFloat flag must agree with how the setters store the value, or a snapshot would read bits as a
// number.
const GpuStateKey kGpuSamplerStateKeys[10] = {
    {"magfilter", SS_MAGFILTER, false}, {"minfilter", SS_MINFILTER, false}, {"addressu", SS_ADDRESSU, false},
    {"addressv", SS_ADDRESSV, false},   {"mipfilter", SS_MIPFILTER, false}, {"mipmip", SS_MINMIP, true},
    {"maxmip", SS_MAXMIP, true},        {"mipbias", SS_MIPBIAS, true},      {"maxaniso", SS_MAXANISO, false},
    {"mipenable", SS_MIPENABLE, false},
};

namespace {

RenderStateManager& RSM() { return g_RenderStateManager; }

// Gives each handler the signature the row tables expect. The two instance parameters have no
// names because no handler here uses them.
#define GPU_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

// Element i of an array argument, read as the getters read arguments.
int32_t ElementI(RefDynamicArrayOfRValue* a, int i) { return KKGI32(a->ElementAt(i), 0); }
// The element is passed as if it were an argument list of one, hence index 0.
float ElementF(RefDynamicArrayOfRValue* a, int i) { return KKGF(a->ElementAt(i), 0); }

// n integer values, either as n arguments or as one array argument of at least `least` (exactly
// n when least == n) elements. False after raising the matching error.
bool ReadInts(int argc, RValue* args, int n, bool atLeast, const char* countText, const char* arrayText, int32_t* out)
{
    // Separate arguments are tried first, so n must be more than 1: with n of 1, a lone array
    // would be read as a number instead of being opened.
    if (argc == n) {
        for (int i = 0; i < n; ++i) out[i] = KKGI32(args, i);
        return true;
    }
    if (argc != 1) {
        RaiseRuntimeErrorText(countText);
        return false;
    }
    // Anything but an array gets length -1 and fails with the array message. With n of 2 and
    // atLeast set, three elements pass and the third is ignored; with n of 4 and atLeast off, five
    // elements raise.
    RefDynamicArrayOfRValue* a = RValue_GetKind(&args[0]) == RVK_ARRAY ? args[0].arr : nullptr;
    const int length = a ? a->Length() : -1;
    if (!a || (atLeast ? length < n : length != n)) {
        RaiseRuntimeErrorText(arrayText);
        return false;
    }
    for (int i = 0; i < n; ++i) out[i] = ElementI(a, i);
    return true;
}

// All five states are written together, so the separate-alpha flag of an earlier call cannot
// linger after a switch to a plain blend mode.
void SetBlend(int32_t src, int32_t dest, int32_t srcAlpha, int32_t destAlpha, int32_t separate)
{
    RSM().SetRenderState(RS_SRCBLEND, src);
    RSM().SetRenderState(RS_DESTBLEND, dest);
    RSM().SetRenderState(RS_SRCBLENDALPHA, srcAlpha);
    RSM().SetRenderState(RS_DESTBLENDALPHA, destAlpha);
    RSM().SetRenderState(RS_SEPARATEALPHABLENDENABLE, separate);
}

// ---- Render-state setters ----------------------------------------------------------------------

bool One(int argc, const char* text)
{
    // False means the error has already been raised, so callers only skip their work.
    if (argc == 1) return true;
    RaiseRuntimeErrorText(text);
    return false;
}

// The result is -1 whether or not the call succeeds, here and in the other setters, so a script
// learns nothing from it. The number is stored as given; F_GpuGetBlendenable folds it to 0 or 1 on
// reading.
GPU_BUILTIN(F_GpuSetBlendenable)
{
    result = -1.0;
    if (One(argc, "gpu_set_blendenable() - wrong number of parameters (takes a single true\ffalse parameter)"))
        RSM().SetRenderState(RS_ALPHABLENDENABLE, KKGI32(args, 0));
}
GPU_BUILTIN(F_GpuSetZtestenable)
{
    result = -1.0;
    if (One(argc, "gpu_set_ztestenable() - wrong number of parameters (takes a single true\ffalse parameter)"))
        RSM().SetRenderState(RS_ZENABLE, KKGI32(args, 0));
}
GPU_BUILTIN(F_GpuSetZwriteenable)
{
    result = -1.0;
    // Stored as exactly 0 or 1, unlike the blend and depth-test switches, which keep the script's
    // integer.
    if (One(argc, "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\ffalse parameter)"))
        RSM().SetRenderState(RS_ZWRITEENABLE, KKGB(args, 0) ? 1 : 0);
}
GPU_BUILTIN(F_GpuSetAlphatestenable)
{
    result = -1.0;
    if (One(argc, "gpu_set_alphatestenable() - wrong number of parameters (takes a single true\ffalse parameter)"))
        RSM().SetRenderState(RS_ALPHATESTENABLE, KKGB(args, 0) ? 1 : 0);
}
GPU_BUILTIN(F_GpuSetAlphatestref)
{
    result = -1.0;
    if (One(argc, "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"))
        RSM().SetRenderState(RS_ALPHAREF, KKGI32(args, 0));
}
GPU_BUILTIN(F_GpuSetZfunc)
{
    result = -1.0;
    if (One(argc, "gpu_set_zfunc() - should be passed a single parameter")) RSM().SetRenderState(RS_ZFUNC, KKGI32(args, 0));
}
GPU_BUILTIN(F_GpuSetCullmode)
{
    result = -1.0;
    if (One(argc, "gpu_set_cullmode() - should be passed a single parameter"))
        RSM().SetRenderState(RS_CULLMODE, KKGI32(args, 0));
}

// Modes: 1 add, 2 max, 3 subtract, anything else normal.
GPU_BUILTIN(F_GpuSetBlendmode)
{
    result = -1.0;
    if (!One(argc, "gpu_set_blendmode() - should be passed a single parameter")) return;
    // The starting pair 5 and 6 is the normal mode, and each case overrides only what differs:
    // mode 2 gives 5 and 4, mode 3 gives 1 and 4. F_GpuGetBlendmode recognises these same four
    // pairs, so a change here must be made there too.
    int32_t src = 5, dest = 6;
    switch (KKGI32(args, 0)) {
    case 1: dest = 2; break;
    case 2: dest = 4; break;
    case 3: src = 1, dest = 4; break;
    default: break;
    }
    // Alpha gets the same factors as colour. The getter relies on this, since it reports a mode
    // only when both pairs agree.
    SetBlend(src, dest, src, dest, 0);
}

GPU_BUILTIN(F_GpuSetBlendmodeExt)
{
    result = -1.0;
    int32_t v[2];
    // The two factors serve colour and alpha alike. An array longer than two is accepted, so one
    // built by gpu_get_blendmode_ext_sepalpha sets just its colour pair here.
    if (ReadInts(argc, args, 2, true, "gpu_set_blendmode_ext() - should be passed two parameters",
                 "gpu_set_blendmode_ext() - invalid array (must be 2 values)", v))
        SetBlend(v[0], v[1], v[0], v[1], 0);
}

GPU_BUILTIN(F_GpuSetBlendmodeExtSepalpha)
{
    result = -1.0;
    int32_t v[4];
    // The order is source, destination, source alpha, destination alpha, the same as the matching
    // getter returns. Here the separate flag is 1, so the alpha pair can differ.
    if (ReadInts(argc, args, 4, false, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                 "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)", v))
        SetBlend(v[0], v[1], v[2], v[3], 1);
}

GPU_BUILTIN(F_GpuSetColourwriteenable)
{
    result = -1.0;
    int32_t v[4];
    // Packs four switches into one mask, the first in bit 0 and the fourth in bit 3. Any nonzero
    // value counts as on, so (1, 0, 5, 1) becomes 1 + 4 + 8 = 13.
    if (ReadInts(argc, args, 4, false, "gpu_set_colourwriteenable() - should be passed four parameters",
                 "gpu_set_colourwriteenable() - invalid array (must be 4 values)", v))
        RSM().SetRenderState(RS_COLORWRITEENABLE, (v[0] != 0) | (v[1] != 0) << 1 | (v[2] != 0) << 2 | (v[3] != 0) << 3);
}

// Only an enabled fog changes colour and range: switching it off keeps them.
GPU_BUILTIN(F_GpuSetFog)
{
    result = -1.0;
    int32_t enable, colour;
    float start, end;
    // Takes either four arguments or one array of exactly four elements in the same order, which
    // is the shape F_GpuGetFog returns. The values are read into locals first, so a rejected call
    // changes no state.
    if (argc == 4) {
        enable = KKGI32(args, 0), colour = KKGI32(args, 1), start = KKGF(args, 2), end = KKGF(args, 3);
    } else if (argc == 1) {
        RefDynamicArrayOfRValue* a = RValue_GetKind(&args[0]) == RVK_ARRAY ? args[0].arr : nullptr;
        if (!a || a->Length() != 4) {
            RaiseRuntimeErrorText("gpu_set_fog() - invalid array (must be 4 values)");
            return;
        }
        enable = ElementI(a, 0), colour = ElementI(a, 1), start = ElementF(a, 2), end = ElementF(a, 3);
    } else {
        RaiseRuntimeErrorText("gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))");
        return;
    }
    RSM().SetRenderState(RS_FOGENABLE, enable);
    if (enable == 0) return;
    RSM().SetRenderState(RS_FOGCOLOR, int32_t(Colour_WithAlpha(uint32_t(colour), 0xFF)));
    // The manager stores 32-bit integers, so the float's bits are passed unchanged: 100.5 is
    // stored as 0x42C90000. An ordinary cast would store 100, which the getter would then decode
    // as a tiny fraction.
    RSM().SetRenderState(RS_FOGSTART, RS_FloatBits(start));
    RSM().SetRenderState(RS_FOGEND, RS_FloatBits(end));
}

// ---- Sampler-state setters ---------------------------------------------------------------------
// The plain form sets every stage, the _ext form one (outside 0..7: silently nothing).

enum class SamplerValue { Bool, Int, Float };

struct SamplerSetter {
    const char* plainText;
    const char* extText;
    SamplerValue kind;
    int32_t (*convert)(RValue* args, int index, int* firstIndex, int* lastIndex);
};

// Contract of the converters: read argument i, return the value to store, and give in first and
// last the inclusive range of sampler states that receive it. This one covers magnification and
// minification together, which relies on their ids being neighbours in that order, since
// SetSampler walks from one to the other.
int32_t ConvertFilter(RValue* a, int i, int* first, int* last)
{
    *first = SS_MAGFILTER, *last = SS_MINFILTER;
    return KKGB(a, i) ? 1 : 0;
}
// The sense is reversed: repeat on stores 0 and repeat off stores 1, for both address directions.
// The getter undoes this with Read::EqualsZero.
int32_t ConvertRepeat(RValue* a, int i, int* first, int* last)
{
    *first = SS_ADDRESSU, *last = SS_ADDRESSV;
    return KKGB(a, i) ? 0 : 1;
}
// The state id is a template parameter, so one body serves several states while each instance
// still fits the plain function pointer that PlainSampler and ExtSampler take.
template <int Index> int32_t ConvertInt(RValue* a, int i, int* first, int* last)
{
    *first = *last = Index;
    return KKGI32(a, i);
}
// Same as ConvertInt, but keeps the fraction by storing the float's bits: a mip bias of -0.5 is
// stored as 0xBF000000, not as 0.
template <int Index> int32_t ConvertFloat(RValue* a, int i, int* first, int* last)
{
    *first = *last = Index;
    return RS_FloatBits(KKGF(a, i));
}

// Both ends are included, so equal first and last write a single state.
void SetSampler(int stage, int32_t value, int first, int last)
{
    for (int index = first; index <= last; ++index) RSM().SetSamplerState(stage, index, value);
}

template <int32_t (*Convert)(RValue*, int, int*, int*)>
void PlainSampler(RValue& result, int argc, RValue* args, const char* text)
{
    result = -1.0;
    if (!One(argc, text)) return;
    int first, last;
    // Converted once before the loop, so each stage receives the same value and a bad argument is
    // met before any state changes.
    const int32_t value = Convert(args, 0, &first, &last);
    for (int stage = 0; stage < RS_STAGES; ++stage) SetSampler(stage, value, first, last);
}

template <int32_t (*Convert)(RValue*, int, int*, int*)>
void ExtSampler(RValue& result, int argc, RValue* args, const char* text)
{
    result = -1.0;
    if (argc != 2) {
        RaiseRuntimeErrorText(text);
        return;
    }
    const int stage = KKGI32(args, 0);
    int first, last;
    // The value is converted before the stage is checked, so the argument is still read when the
    // stage is out of range. Argument 0 is the stage and argument 1 the value.
    const int32_t value = Convert(args, 1, &first, &last);
    if (stage >= 0 && stage < RS_STAGES) SetSampler(stage, value, first, last);
}

// One use defines two handlers: Name TexFilter gives F_GpuSetTexFilter and F_GpuSetTexFilterExt.
// The row table at the end refers to those pasted names, so renaming a pair means changing its
// rows as well.
#define SAMPLER_PAIR(Name, Convert, plainText, extText)                                                           \
    GPU_BUILTIN(F_GpuSet##Name) { PlainSampler<Convert>(result, argc, args, plainText); }                          \
    GPU_BUILTIN(F_GpuSet##Name##Ext) { ExtSampler<Convert>(result, argc, args, extText); }

SAMPLER_PAIR(TexFilter, ConvertFilter, "gpu_set_texfilter() - should be passed a single parameter",
             "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)")
SAMPLER_PAIR(TexRepeat, ConvertRepeat, "gpu_set_texrepeat() - should be passed a single parameter",
             "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)")
SAMPLER_PAIR(TexMipFilter, ConvertInt<SS_MIPFILTER>, "gpu_set_texmipfilter() - should be passed a single parameter",
             "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)")
SAMPLER_PAIR(TexMipBias, ConvertFloat<SS_MIPBIAS>, "gpu_set_texmipbias() - should be passed a single parameter",
             "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)")
SAMPLER_PAIR(TexMinMip, ConvertFloat<SS_MINMIP>, "gpu_set_texminmip() - should be passed a single parameter",
             "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)")
SAMPLER_PAIR(TexMaxMip, ConvertFloat<SS_MAXMIP>, "gpu_set_texmaxmip() - should be passed a single parameter",
             "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)")
SAMPLER_PAIR(TexMipEnable, ConvertInt<SS_MIPENABLE>, "gpu_set_texmipenable() - should be passed a single parameter",
             "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)")

// A value outside 1..16 is logged and changes nothing; the _ext form checks it before the stage.
constexpr const char* kAnisoRange = "gpu_set_tex_max_aniso() - value must be between 1 and 16";
// Written out in full because the range test must come between reading the value and storing it, a
// step SAMPLER_PAIR has no place for. A value of 20 leaves a line on the debug console and raises
// no error.
GPU_BUILTIN(F_GpuSetTexMaxAniso)
{
    result = -1.0;
    if (!One(argc, "gpu_set_texmaxaniso() - should be passed a single parameter")) return;
    const int32_t v = KKGI32(args, 0);
    if (v < 1 || v > 16) {
        g_DebugConsole.Output("%s\n", kAnisoRange);
        return;
    }
    for (int stage = 0; stage < RS_STAGES; ++stage) RSM().SetSamplerState(stage, SS_MAXANISO, v);
}
GPU_BUILTIN(F_GpuSetTexMaxAnisoExt)
{
    result = -1.0;
    if (argc != 2) {
        RaiseRuntimeErrorText("gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)");
        return;
    }
    const int stage = KKGI32(args, 0);
    const int32_t v = KKGI32(args, 1);
    // With stage 9 and value 20 the range message still appears; with stage 9 and value 4 nothing
    // happens at all.
    if (v < 1 || v > 16) {
        g_DebugConsole.Output("%s\n", kAnisoRange);
        return;
    }
    if (stage >= 0 && stage < RS_STAGES) RSM().SetSamplerState(stage, SS_MAXANISO, v);
}

// ---- Getters -----------------------------------------------------------------------------------

// Presets the initial result; true when the count is right, else raises the text.
bool Getter(RValue& result, double initial, int argc, int expected, const char* text)
{
    // Assigned before the count is checked, so the result holds a defined number even when the
    // error is raised.
    result = initial;
    if (argc == expected) return true;
    RaiseRuntimeErrorText(text);
    return false;
}

// With asFlag set, any nonzero state reads as 1, which evens out setters that store the script's
// integer: a blend switch stored as 5 comes back as 1. Without it the stored number is returned
// unchanged.
#define RENDER_GETTER(Name, id, text, asFlag)                                                                      \
    GPU_BUILTIN(F_GpuGet##Name)                                                                                    \
    {                                                                                                              \
        (void)args;                                                                                                \
        if (!Getter(result, 0.0, argc, 0, text)) return;                                                           \
        const int32_t v = RSM().GetRenderState(id);                                                                \
        result = (asFlag) ? (v != 0 ? 1.0 : 0.0) : double(v);                                                      \
    }

RENDER_GETTER(Blendenable, RS_ALPHABLENDENABLE, "gpu_get_blendenable() - shouldn't take any arguments", true)
RENDER_GETTER(Ztestenable, RS_ZENABLE, "gpu_get_ztestenable() - shouldn't take any arguments", true)
RENDER_GETTER(Zwriteenable, RS_ZWRITEENABLE, "gpu_get_zwriteenable() - shouldn't take any arguments", true)
RENDER_GETTER(Alphatestenable, RS_ALPHATESTENABLE, "gpu_get_alphatestenable() - shouldn't take any arguments", true)
RENDER_GETTER(Alphatestref, RS_ALPHAREF, "gpu_get_alphatestref() - shouldn't take any arguments", false)
RENDER_GETTER(Zfunc, RS_ZFUNC, "gpu_get_zfunc() - shouldn't take any arguments", false)
RENDER_GETTER(Cullmode, RS_CULLMODE, "gpu_get_cullmode() - shouldn't take any arguments", false)
RENDER_GETTER(BlendmodeSrc, RS_SRCBLEND, "gpu_get_blendmode_src() - shouldn't take any arguments", false)
RENDER_GETTER(BlendmodeDest, RS_DESTBLEND, "gpu_get_blendmode_dest() - shouldn't take any arguments", false)
RENDER_GETTER(BlendmodeSrcalpha, RS_SRCBLENDALPHA, "gpu_get_blendmode_srcalpha() - shouldn't take any arguments", false)
RENDER_GETTER(BlendmodeDestalpha, RS_DESTBLENDALPHA, "gpu_get_blendmode_destalpha() - shouldn't take any arguments",
              false)

GPU_BUILTIN(F_GpuGetBlendmode)
{
    (void)args;
    if (!Getter(result, -1.0, argc, 0, "gpu_get_blendmode() - shouldn't take any arguments")) return;
    const int32_t s = RSM().GetRenderState(RS_SRCBLEND), d = RSM().GetRenderState(RS_DESTBLEND);
    // The result is still the preset -1 here, and it stays so when the alpha factors differ from
    // the colour ones.
    if (s != RSM().GetRenderState(RS_SRCBLENDALPHA) || d != RSM().GetRenderState(RS_DESTBLENDALPHA)) return;
    // The reverse of the table in F_GpuSetBlendmode. Only the factors count, not how they were
    // set: after gpu_set_blendmode_ext(5, 2) this returns 1, while after (2, 2) no pair matches
    // and the answer is -1.
    if (s == 5 && d == 6) result = 0.0;
    else if (s == 5 && d == 2) result = 1.0;
    else if (s == 5 && d == 4) result = 2.0;
    else if (s == 1 && d == 4) result = 3.0;
}

GPU_BUILTIN(F_GpuGetBlendmodeExt)
{
    (void)args;
    if (!Getter(result, -1.0, argc, 0, "gpu_get_blendmode_ext() - shouldn't take any arguments")) return;
    // The array replaces the preset -1 and can be passed straight back to gpu_set_blendmode_ext.
    RValue_CreateArrayOfReals(&result, 2, double(RSM().GetRenderState(RS_SRCBLEND)),
                              double(RSM().GetRenderState(RS_DESTBLEND)));
}

GPU_BUILTIN(F_GpuGetBlendmodeExtSepalpha)
{
    (void)args;
    if (!Getter(result, -1.0, argc, 0, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments")) return;
    // Same order as the four-value setter takes, so a script can save the array and restore it
    // later. The separate flag is not included, because that setter turns it on itself.
    RValue_CreateArrayOfReals(&result, 4, double(RSM().GetRenderState(RS_SRCBLEND)),
                              double(RSM().GetRenderState(RS_DESTBLEND)), double(RSM().GetRenderState(RS_SRCBLENDALPHA)),
                              double(RSM().GetRenderState(RS_DESTBLENDALPHA)));
}

GPU_BUILTIN(F_GpuGetColourwriteenable)
{
    (void)args;
    if (!Getter(result, 0.0, argc, 0, "gpu_get_colorwriteenable_r() - shouldn't take any arguments")) return;
    // Unpacks the mask that the setter builds: 13 gives the array 1, 0, 1, 1, with bit 0 first.
    const int32_t m = RSM().GetRenderState(RS_COLORWRITEENABLE);
    RValue_CreateArrayOfReals(&result, 4, double((m & 1) != 0), double((m & 2) != 0), double((m & 4) != 0),
                              double((m & 8) != 0));
}

GPU_BUILTIN(F_GpuGetFog)
{
    (void)argc, (void)args;
    // Start and end are decoded from their stored bits back to floats. The colour and range are
    // those of the last call that enabled fog, even while fog is now off.
    RValue_CreateArrayOfReals(&result, 4, RSM().GetRenderState(RS_FOGENABLE) != 0 ? 1.0 : 0.0,
                              double(RSM().GetRenderState(RS_FOGCOLOR)),
                              double(RS_BitsFloat(RSM().GetRenderState(RS_FOGSTART))),
                              double(RS_BitsFloat(RSM().GetRenderState(RS_FOGEND))));
}

// Sampler getters: the plain form takes nothing and reads stage 0, the _ext form takes the stage
// and leaves the initial result for a stage outside 0..7.
enum class Read { EqualsOne, EqualsZero, Int, Float };

// Each way of reading undoes one converter: EqualsOne matches ConvertFilter, EqualsZero matches
// ConvertRepeat, Int matches ConvertInt and Float matches ConvertFloat. A state given the wrong
// one would return a number the script never set.
double SamplerResult(int stage, int index, Read how)
{
    const int32_t v = RSM().GetSamplerState(stage, index);
    switch (how) {
    case Read::EqualsOne: return v == 1 ? 1.0 : 0.0;
    case Read::EqualsZero: return v == 0 ? 1.0 : 0.0;
    case Read::Int: return double(v);
    case Read::Float: return double(RS_BitsFloat(v));
    }
    // Reached only if how holds none of the four listed values; it gives the function a result on
    // each path.
    return 0.0;
}

// Stage 0 speaks for the rest because the plain setters write all stages alike. A value set on
// stage 3 by an _ext call does not show here.
void PlainGet(RValue& result, int argc, int accepted, int index, Read how, double initial, const char* text)
{
    if (Getter(result, initial, argc, accepted, text)) result = SamplerResult(0, index, how);
}

void ExtGet(RValue& result, int argc, RValue* args, int accepted, int index, Read how, double initial, const char* text)
{
    if (!Getter(result, initial, argc, accepted, text)) return;
    // Read only after the count check, because args[0] need not exist when the count is wrong.
    const int stage = KKGI32(args, 0);
    if (stage >= 0 && stage < RS_STAGES) result = SamplerResult(stage, index, how);
}

// The plain form accepts 0 arguments and the _ext form 1. Both share one index, reading mode and
// initial value, so the two cannot drift apart.
#define SAMPLER_GETTERS(Name, index, how, initial, plainText, extText)                                            \
    GPU_BUILTIN(F_GpuGet##Name) { (void)args; PlainGet(result, argc, 0, index, how, initial, plainText); }         \
    GPU_BUILTIN(F_GpuGet##Name##Ext) { ExtGet(result, argc, args, 1, index, how, initial, extText); }

// Filter and repeat are written to two states each but read from one, the magnification filter and
// the U address. The setters here keep each pair equal, but gpu_set_state can set them apart, and
// then only the state named here is reported.
SAMPLER_GETTERS(TexFilter, SS_MAGFILTER, Read::EqualsOne, 0.0, "gpu_get_texfilter() - shouldn't take any arguments",
                "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index")
SAMPLER_GETTERS(TexRepeat, SS_ADDRESSU, Read::EqualsZero, 0.0, "gpu_get_texrepeat() - shouldn't take any arguments",
                "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index")
SAMPLER_GETTERS(TexMipFilter, SS_MIPFILTER, Read::Int, -1.0, "gpu_get_texmipfilter() - shouldn't take any arguments",
                "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index")
SAMPLER_GETTERS(TexMipBias, SS_MIPBIAS, Read::Float, -1.0, "gpu_get_texmipbias() - shouldn't take any parameters",
                "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index")
SAMPLER_GETTERS(TexMinMip, SS_MINMIP, Read::Float, -1.0, "gpu_get_texminmip() - shouldn't take any parameters",
                "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index")
SAMPLER_GETTERS(TexMaxMip, SS_MAXMIP, Read::Float, -1.0, "gpu_get_texmaxmip() - shouldn't take any parameters",
                "gpu_get_texmaxmip_ext() - should take stage index")
SAMPLER_GETTERS(TexMaxAniso, SS_MAXANISO, Read::Int, -1.0, "gpu_get_texmaxaniso() - shouldn't take any parameters",
                "gpu_get_texmaxaniso_ext() - should take stage index")
SAMPLER_GETTERS(TexMipEnable, SS_MIPENABLE, Read::Int, -1.0, "gpu_get_texmipenable() - shouldn't take any parameters",
                "gpu_get_texmipenable_ext() - should take stage index")

// ---- Stack and snapshots -----------------------------------------------------------------------

GPU_BUILTIN(F_GpuPushState) { (void)result, (void)argc, (void)args; RSM().PushStates(); }
// The saved states live in the manager, so the script has to pair its pushes and pops. Neither
// call checks its arguments or touches the result.
GPU_BUILTIN(F_GpuPopState) { (void)result, (void)argc, (void)args; RSM().PopStates(); }

// Whole numbers are widened as unsigned, so a fog colour of 0xFF0000FF appears in the map as
// 4278190335 and not as a negative number.
double StateNumber(int32_t v, bool isFloat) { return isFloat ? double(RS_BitsFloat(v)) : double(uint32_t(v)); }

GPU_BUILTIN(F_GpuGetState)
{
    (void)argc, (void)args;
    // Held until the function returns, so the new map cannot be changed or destroyed from another
    // thread under the same lock while it is being filled.
    DsMutexLock lock;
    const int index = DsMap_CreateWithPairs(0);
    CDS_Map* map = DsMap_Get(index);
    if (!map) return;
    // The map ends up with 18 render entries and 10 sampler entries for each of the 8 stages, 98
    // in all.
    for (const GpuStateKey& k : kGpuRenderStateKeys)
        map->AddKeyRealOrString(k.key, StateNumber(RSM().GetRenderState(k.id), k.isFloat), nullptr);
    // The longest sampler key has 9 characters, so with a stage digit and the terminator 11 bytes
    // are used. A much longer key would be cut off by snprintf and no longer match on the way
    // back.
    char key[32];
    for (const GpuStateKey& k : kGpuSamplerStateKeys)
        for (int stage = 0; stage < RS_STAGES; ++stage) {
            std::snprintf(key, sizeof key, "%s%d", k.key, stage);
            map->AddKeyRealOrString(key, StateNumber(RSM().GetSamplerState(stage, k.id), k.isFloat), nullptr);
        }
    // Only the index is handed out and nothing here destroys the map, so it lives on until the
    // script disposes of it.
    result = double(index);
}

// A stage number of decimal digits only; -1 otherwise (the setter then ignores it).
int ParseStage(const char* text)
{
    // A key with no digits after its prefix, such as plain "magfilter", names no stage.
    if (!*text) return -1;
    int stage = 0;
    for (const char* p = text; *p; ++p) {
        // The limit is tested before the multiplication, so a long run of digits cannot overflow:
        // the largest value that still grows is 1000, giving at most 10009. "7x" gives -1, and
        // "12" gives 12, which the caller then rejects as out of range.
        if (*p < '0' || *p > '9' || stage > 1000) return -1;
        stage = stage * 10 + (*p - '0');
    }
    return stage;
}

// Render names must match in full and are tried first; sampler names match by prefix, with the
// rest read as the stage. A key that fits neither is ignored, so a map may carry extra entries.
void ApplyStateEntry(const char* key, RValue* value)
{
    for (const GpuStateKey& k : kGpuRenderStateKeys)
        if (std::strcmp(key, k.key) == 0) {
            // The isFloat flag picks the same encoding the single setters use, so a state set from
            // a map reads back through the ordinary getters.
            RSM().SetRenderState(k.id, k.isFloat ? RS_FloatBits(KKGF(value, 0)) : KKGI32(value, 0));
            return;
        }
    for (const GpuStateKey& k : kGpuSamplerStateKeys) {
        const size_t n = std::strlen(k.key);
        if (std::strncmp(key, k.key, n) != 0) continue;
        // For "mipbias3" the prefix is 7 characters long, the rest is "3", and stage 3 receives
        // the value.
        const int stage = ParseStage(key + n);
        if (stage >= 0 && stage < RS_STAGES)
            RSM().SetSamplerState(stage, k.id, k.isFloat ? RS_FloatBits(KKGF(value, 0)) : KKGI32(value, 0));
        // Leaves even when the stage was bad: the prefix has matched, and no later key could fit.
        return;
    }
}

GPU_BUILTIN(F_GpuSetState)
{
    result = -1.0;
    if (argc != 1) {
        RaiseRuntimeErrorText("gpu_set_state() - wrong number of arguments - should take ds_map");
        return;
    }
    // Taken before the lookup and held through the walk, so the map found here cannot be destroyed
    // under the same lock while its entries are being applied.
    DsMutexLock lock;
    CDS_Map* map = DsMap_Get(KKGI32(args, 0));
    if (!map) {
        RaiseRuntimeErrorText("gpu_set_state() - ds_map index is invalid");
        return;
    }
    // Only the states named in the map change, so a script may pass a small map with just a few
    // keys. The order of the entries does not matter, since each one sets a state of its own.
    map->ForEach([](CDS_MapEntry* e) {
        // Numeric keys and strings without data are skipped, because ApplyStateEntry compares
        // text.
        if (RValue_GetKind(&e->m_Key) != RVK_STRING || !e->m_Key.str) return;
        ApplyStateEntry(e->m_Key.str->m_text, &e->m_Value);
    });
}

// ---- Flushes -----------------------------------------------------------------------------------

GPU_BUILTIN(F_DrawFlush)
{
    (void)argc, (void)args;
    VertexBuilder_Flush();
    result = 0.0;
}

GPU_BUILTIN(F_DrawTextureFlush)
{
    (void)argc, (void)args;
    // Queued vertices go out before the textures are flushed, so drawing that was already asked
    // for does not meet textures that have just been dropped.
    VertexBuilder_Flush();
    GR_D3D_FlushAllTextures(false);
    // The event is added only when someone is collecting events.
    if (Debug_EventsWanted()) Debug_AddEvent(4, "Flushed all textures");
    result = 0.0;
}

// Kept apart from the gpu_ rows because InitFunctions_3D adds these for every game, before it
// looks at the header version.
constexpr BuiltinRow kFlushBuiltins[] = {
    {"draw_texture_flush", F_DrawTextureFlush, 0},
    {"draw_flush", F_DrawFlush, 0},
};

// Each row holds the script name, the handler and the argument count. The count is -1 for handlers
// that take either separate values or one array and so do their own checking. Both spellings of
// colour, and both texfilter and tex_filter, lead to the same handler, so a change in behaviour
// reaches all the names at once.
constexpr BuiltinRow kGpuStateBuiltins[] = {
    {"gpu_set_blendenable", F_GpuSetBlendenable, 1},
    {"gpu_set_ztestenable", F_GpuSetZtestenable, 1},
    {"gpu_set_zfunc", F_GpuSetZfunc, 1},
    {"gpu_set_zwriteenable", F_GpuSetZwriteenable, 1},
    {"gpu_set_fog", F_GpuSetFog, -1},
    {"gpu_set_cullmode", F_GpuSetCullmode, 1},
    {"gpu_set_blendmode", F_GpuSetBlendmode, 1},
    {"gpu_set_blendmode_ext", F_GpuSetBlendmodeExt, -1},
    {"gpu_set_blendmode_ext_sepalpha", F_GpuSetBlendmodeExtSepalpha, -1},
    {"gpu_set_colorwriteenable", F_GpuSetColourwriteenable, -1},
    {"gpu_set_colourwriteenable", F_GpuSetColourwriteenable, -1},
    {"gpu_set_alphatestenable", F_GpuSetAlphatestenable, 1},
    {"gpu_set_alphatestref", F_GpuSetAlphatestref, 1},
    {"gpu_set_texfilter", F_GpuSetTexFilter, 1},
    {"gpu_set_texfilter_ext", F_GpuSetTexFilterExt, 2},
    {"gpu_set_texrepeat", F_GpuSetTexRepeat, 1},
    {"gpu_set_texrepeat_ext", F_GpuSetTexRepeatExt, 2},
    {"gpu_set_tex_filter", F_GpuSetTexFilter, 1},
    {"gpu_set_tex_filter_ext", F_GpuSetTexFilterExt, 2},
    {"gpu_set_tex_repeat", F_GpuSetTexRepeat, 1},
    {"gpu_set_tex_repeat_ext", F_GpuSetTexRepeatExt, 2},
    {"gpu_set_tex_mip_filter", F_GpuSetTexMipFilter, 1},
    {"gpu_set_tex_mip_filter_ext", F_GpuSetTexMipFilterExt, 2},
    {"gpu_set_tex_mip_bias", F_GpuSetTexMipBias, 1},
    {"gpu_set_tex_mip_bias_ext", F_GpuSetTexMipBiasExt, 2},
    {"gpu_set_tex_min_mip", F_GpuSetTexMinMip, 1},
    {"gpu_set_tex_min_mip_ext", F_GpuSetTexMinMipExt, 2},
    {"gpu_set_tex_max_mip", F_GpuSetTexMaxMip, 1},
    {"gpu_set_tex_max_mip_ext", F_GpuSetTexMaxMipExt, 2},
    {"gpu_set_tex_max_aniso", F_GpuSetTexMaxAniso, 1},
    {"gpu_set_tex_max_aniso_ext", F_GpuSetTexMaxAnisoExt, 2},
    {"gpu_set_tex_mip_enable", F_GpuSetTexMipEnable, 1},
    {"gpu_set_tex_mip_enable_ext", F_GpuSetTexMipEnableExt, 2},
    {"gpu_get_blendenable", F_GpuGetBlendenable, 0},
    {"gpu_get_ztestenable", F_GpuGetZtestenable, 0},
    {"gpu_get_zfunc", F_GpuGetZfunc, 0},
    {"gpu_get_zwriteenable", F_GpuGetZwriteenable, 0},
    {"gpu_get_fog", F_GpuGetFog, 0},
    {"gpu_get_cullmode", F_GpuGetCullmode, 0},
    {"gpu_get_blendmode", F_GpuGetBlendmode, 0},
    {"gpu_get_blendmode_ext", F_GpuGetBlendmodeExt, 0},
    {"gpu_get_blendmode_ext_sepalpha", F_GpuGetBlendmodeExtSepalpha, 0},
    {"gpu_get_blendmode_src", F_GpuGetBlendmodeSrc, 0},
    {"gpu_get_blendmode_dest", F_GpuGetBlendmodeDest, 0},
    {"gpu_get_blendmode_srcalpha", F_GpuGetBlendmodeSrcalpha, 0},
    {"gpu_get_blendmode_destalpha", F_GpuGetBlendmodeDestalpha, 0},
    {"gpu_get_colorwriteenable", F_GpuGetColourwriteenable, 0},
    {"gpu_get_colourwriteenable", F_GpuGetColourwriteenable, 0},
    {"gpu_get_alphatestenable", F_GpuGetAlphatestenable, 0},
    {"gpu_get_alphatestref", F_GpuGetAlphatestref, 0},
    {"gpu_get_texfilter", F_GpuGetTexFilter, 0},
    {"gpu_get_texfilter_ext", F_GpuGetTexFilterExt, 1},
    {"gpu_get_texrepeat", F_GpuGetTexRepeat, 0},
    {"gpu_get_texrepeat_ext", F_GpuGetTexRepeatExt, 1},
    {"gpu_get_tex_filter", F_GpuGetTexFilter, 0},
    {"gpu_get_tex_filter_ext", F_GpuGetTexFilterExt, 1},
    {"gpu_get_tex_repeat", F_GpuGetTexRepeat, 0},
    {"gpu_get_tex_repeat_ext", F_GpuGetTexRepeatExt, 1},
    {"gpu_get_tex_mip_filter", F_GpuGetTexMipFilter, 0},
    {"gpu_get_tex_mip_filter_ext", F_GpuGetTexMipFilterExt, 1},
    {"gpu_get_tex_mip_bias", F_GpuGetTexMipBias, 0},
    {"gpu_get_tex_mip_bias_ext", F_GpuGetTexMipBiasExt, 1},
    {"gpu_get_tex_min_mip", F_GpuGetTexMinMip, 0},
    {"gpu_get_tex_min_mip_ext", F_GpuGetTexMinMipExt, 1},
    {"gpu_get_tex_max_mip", F_GpuGetTexMaxMip, 0},
    {"gpu_get_tex_max_mip_ext", F_GpuGetTexMaxMipExt, 1},
    {"gpu_get_tex_max_aniso", F_GpuGetTexMaxAniso, 1},
    {"gpu_get_tex_max_aniso_ext", F_GpuGetTexMaxAnisoExt, 2},
    {"gpu_get_tex_mip_enable", F_GpuGetTexMipEnable, 0},
    {"gpu_get_tex_mip_enable_ext", F_GpuGetTexMipEnableExt, 1},
    {"gpu_push_state", F_GpuPushState, 0},
    {"gpu_pop_state", F_GpuPopState, 0},
    {"gpu_get_state", F_GpuGetState, 0},
    {"gpu_set_state", F_GpuSetState, 1},
};

} // namespace

// Gives code outside the unnamed namespace a way to add the table, which is otherwise visible only
// here.
void GpuState_RegisterBuiltins() { BuiltinRows_Add(kGpuStateBuiltins); }

void InitFunctions_3D()
{
    // Matrix and flush built-ins are registered whatever the header says, so they must stay above
    // the version test.
    Matrix_RegisterBuiltins();
    BuiltinRows_Add(kFlushBuiltins);
    // With headerVersion2 at zero, the gpu_ names, the matrix stack and the lights are never
    // registered, and the draw colour and alpha are left as they were.
    if (!GameHeaderInfo.headerVersion2) return;
    // Drawing starts from opaque white, so images are not tinted until a script picks a colour.
    GR_Draw_SetColour(0xFFFFFFFFu);
    GR_Draw_SetAlpha(1.0f);
    MatrixStack_RegisterBuiltins();
    GpuState_RegisterBuiltins();
    Light_RegisterBuiltins();
    // Empties the matrix stack at the end of the setup, so nothing is left on it when scripts
    // start to use it.
    MatrixStack_Clear();
}
