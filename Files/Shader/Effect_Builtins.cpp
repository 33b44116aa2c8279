// The effect built-ins of the resource group: effects made by type name, their parameters, and
// effects on room layers.
#include "Files/Shader/EffectsManager.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"

namespace {

bool Count(int argc, int expected, const char* name) {
    if (argc == expected) return true;
    RaiseRuntimeError("%s() - wrong number of arguments", name);
    return false;
}

// The effect of argument 0, raising `error` when it holds none.
EffectInstance* EffectArg(RValue* args, const char* error) {
    EffectInstance* e = FX_GetInstance(&args[0]);
    if (!e) RaiseRuntimeError("%s", error);
    return e;
}

CLayer* LayerArg(RValue* args) {
    CRoom* room = Layer_GetTargetRoom();
    if (!room) return nullptr;
    if (RValue_GetKind(&args[0]) == RVK_STRING) return Layer_FindByName(room, KKGS(args, 0));
    return Layer_FindById(room, KKGI32(args, 0));
}

void SetObjectResult(RValue& result, KKObjectBase* object) {
    RValue_FreeIfRef(&result);
    result.obj = object;
    result.flags = 0;
    result.kind = RVK_OBJECT;
}

void F_FxCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Result_SetReal(result, -1);
    if (!Count(argc, 1, "fx_create")) return;
    const char* name = KKGS(args, 0);
    if (!name) return;
    if (EffectInstance* e = g_EffectsManager.CreateEffect(name)) SetObjectResult(result, e);
}

void F_FxGetName(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Result_SetReal(result, -1);
    if (!Count(argc, 1, "fx_get_name")) return;
    if (EffectInstance* e = EffectArg(args, "fx_get_name() - parameter should be an FX object"); e && e->definition)
        RValue_SetString(&result, e->definition->name.c_str());
}

void F_FxGetParameterNames(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Result_SetReal(result, -1);
    if (!Count(argc, 1, "fx_get_parameter_names")) return;
    if (EffectInstance* e = EffectArg(args, "fx_get_parameter_names() - parameter should be an FX object"))
        e->GetParameterNames(&result);
}

void F_FxGetParameter(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Result_SetReal(result, -1);
    if (!Count(argc, 2, "fx_get_parameter")) return;
    EffectInstance* e = EffectArg(args, "fx_get_parameter() - first parameter should be an FX object");
    if (!e) return;
    if (RValue* v = e->GetParameter(KKGS(args, 1))) RValue_Assign(&result, v);
}

void F_FxGetParameters(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Result_SetReal(result, -1);
    if (!Count(argc, 1, "fx_get_parameters")) return;
    EffectInstance* e = EffectArg(args, "fx_get_parameters() - parameter should be an FX object");
    if (!e) return;
    if (KKObjectBase* s = e->GetParameters()) SetObjectResult(result, s);
}

void F_FxGetSingleLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Result_SetReal(result, -1);
    if (!Count(argc, 1, "fx_get_single_layer")) return;
    EffectInstance* e = EffectArg(args, "fx_get_single_layer() - parameter should be an FX object");
    if (!e) return;
    const RValue* v = e->GetHostMember("pfAffectsSingleLayerOnly");
    Result_SetReal(result, v && RValue_ToReal(v) > 0.5 ? 1 : 0);
}

void F_FxSetParameter(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Result_SetReal(result, -1);
    if (argc < 3) {
        RaiseRuntimeError("fx_set_parameter() - wrong number of arguments");
        return;
    }
    EffectInstance* e = EffectArg(args, "fx_set_parameter() - first parameter should be an FX object");
    if (!e) return;
    const char* name = KKGS(args, 1);
    if (argc == 3) {
        e->SetParameter(name, &args[2]);
        return;
    }
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    for (int i = 2; i < argc; ++i) a->Append(args[i]);
    RValue v;
    v.arr = a;
    v.flags = 0;
    v.kind = RVK_ARRAY;
    e->SetParameter(name, &v);
    RValue_FreeIfRef(&v);
}

void F_FxSetParameters(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Result_SetReal(result, -1);
    if (!Count(argc, 2, "fx_set_parameters")) return;
    EffectInstance* e = EffectArg(args, "fx_set_parameters() - first parameter should be an FX object");
    if (!e) return;
    if (RValue_GetKind(&args[1]) != RVK_OBJECT || !args[1].obj) {
        RaiseRuntimeError("fx_set_parameters() - second parameter should be a parameter struct");
        return;
    }
    e->SetParameters(args[1].obj);
}

void F_FxSetSingleLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Result_SetReal(result, -1);
    if (!Count(argc, 2, "fx_set_single_layer")) return;
    EffectInstance* e = EffectArg(args, "fx_set_single_layer() - first parameter should be an FX object");
    if (!e || !e->host) return;
    RValue flag;
    flag.i32 = KKGB(args, 1) ? 1 : 0;
    flag.flags = 0;
    flag.kind = RVK_INT32;
    RValue_Assign(e->host->GetVarSlotByName("pfAffectsSingleLayerOnly"), &flag);
}

void F_LayerGetFx(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Result_SetReal(result, -1);
    if (!Count(argc, 1, "layer_get_fx")) return;
    if (CLayer* l = LayerArg(args); l && FX_IsEffect(&l->effect)) RValue_Assign(&result, &l->effect);
}

void F_LayerSetFx(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Result_SetReal(result, -1);
    if (!Count(argc, 2, "layer_set_fx")) return;
    if (!FX_IsEffect(&args[1])) {
        RaiseRuntimeError("layer_set_fx() - second parameter should be an FX object");
        return;
    }
    CLayer* l = LayerArg(args);
    if (!l) return;
    Layer_SetFX(l, &args[1]);
    if (CRoom* room = Layer_GetTargetRoom()) room->AddFXLayer(l->id);
}

void F_LayerClearFx(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Result_SetReal(result, -1);
    if (!Count(argc, 1, "layer_clear_fx")) return;
    CLayer* l = LayerArg(args);
    if (!l) return;
    RValue undefined;
    undefined.kind = RVK_UNDEFINED;
    Layer_SetFX(l, &undefined);
    if (CRoom* room = Layer_GetTargetRoom()) room->RemoveFXLayer(l->id);
}

void F_LayerEnableFx(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Result_SetReal(result, -1);
    if (!Count(argc, 2, "layer_enable_fx")) return;
    if (CLayer* l = LayerArg(args)) l->fxEnabledFromData = KKGB(args, 1);
}

void F_LayerFxIsEnabled(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Result_SetReal(result, -1);
    if (!Count(argc, 1, "layer_fx_is_enabled")) return;
    CLayer* l = LayerArg(args);
    Result_SetReal(result, !l || l->fxEnabledFromData ? 1 : 0);
}

constexpr BuiltinRow kEffectBuiltins[] = {
    {"fx_create", F_FxCreate, 1},
    {"fx_get_name", F_FxGetName, 1},
    {"fx_get_parameter_names", F_FxGetParameterNames, 1},
    {"fx_get_parameter", F_FxGetParameter, 2},
    {"fx_get_parameters", F_FxGetParameters, 1},
    {"fx_get_single_layer", F_FxGetSingleLayer, 1},
    {"fx_set_parameter", F_FxSetParameter, -1},
    {"fx_set_parameters", F_FxSetParameters, 2},
    {"fx_set_single_layer", F_FxSetSingleLayer, 2},
    {"layer_get_fx", F_LayerGetFx, 1},
    {"layer_set_fx", F_LayerSetFx, 2},
    {"layer_clear_fx", F_LayerClearFx, 1},
    {"layer_enable_fx", F_LayerEnableFx, 2},
    {"layer_fx_is_enabled", F_LayerFxIsEnabled, 1},
};

}  // namespace

void Effects_RegisterBuiltins() { BuiltinRows_Add(kEffectBuiltins); }
