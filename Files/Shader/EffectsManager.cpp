// Effect definitions, effect objects, filter hosts and the effects manager (design note in the
// header).
#include "Files/Shader/EffectsManager.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Data/Data_Block.h"
#include "Files/Data/Data_File.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/ShaderM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Event.h"
#include "Files/Code/Script_Main.h"
#include "Files/Run/Run_WorldHooks.h"
#include "Files/Code/Code_Function.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Platform/Timing.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstring>

EffectsManager g_EffectsManager;

namespace {

constexpr uint32_t kMember = KKMF_ENUMERABLE | KKMF_CONFIGURABLE | KKMF_WRITABLE;
constexpr const char* kSingleLayer = "pfAffectsSingleLayerOnly";
int32_t g_Serial = 0;

// ---- JSON ----
std::string JsonText(json_object* o, const char* key) {
    json_object* v;
    if (!json_object_object_get_ex(o, key, &v) || !json_object_is_type(v, json_type_string)) return {};
    return json_object_get_string(v);
}
int32_t JsonInt(json_object* o, const char* key) {
    json_object* v;
    if (!json_object_object_get_ex(o, key, &v)) return 0;
    const double d = json_object_get_double(v);
    return Real_TruncToInt32(d);
}
json_object* JsonMember(json_object* o, const char* key) {
    json_object* v;
    return json_object_object_get_ex(o, key, &v) ? v : nullptr;
}

// Values of `v` (an array, or one value) converted by type; an array gives `count` values (zero
// filled), one value only for a single-element parameter.
bool ReadValues(const EffectParameter& p, json_object* array, json_object* single, bool numbersOnly,
                std::vector<double>* numbers, std::vector<std::string>* texts) {
    const int count = std::max(0, p.Count());
    auto convert = [&](json_object* v, size_t i) {
        if (p.type == FX_PARAM_SAMPLER) {
            if (texts && v && json_object_is_type(v, json_type_string)) (*texts)[i] = json_object_get_string(v);
            return;
        }
        if (numbersOnly && p.type != FX_PARAM_FLOAT && p.type != FX_PARAM_INT) return;
        if (!v) return;
        if (p.type == FX_PARAM_BOOL) (*numbers)[i] = json_object_get_boolean(v) ? 1.0 : 0.0;
        else if (p.type == FX_PARAM_INT) (*numbers)[i] = double(Real_TruncToInt32(json_object_get_double(v)));
        else (*numbers)[i] = double(float(json_object_get_double(v)));
    };
    auto allocate = [&](size_t n) {
        numbers->assign(n, 0.0);
        if (texts) texts->assign(p.type == FX_PARAM_SAMPLER ? n : 0, std::string());
    };
    if (array && json_object_is_type(array, json_type_array)) {
        allocate(size_t(count));
        const size_t n = std::min(size_t(count), json_object_array_length(array));
        for (size_t i = 0; i < n; ++i) convert(json_object_array_get_idx(array, i), i);
        return true;
    }
    if (p.elements == 1 && p.arraySize == 0 && single && !json_object_is_type(single, json_type_array)) {
        allocate(1);
        convert(single, 0);
        return true;
    }
    return false;
}

void ParseParameter(json_object* o, EffectParameter* p) {
    p->name = JsonText(o, "name");
    p->displayName = JsonText(o, "displayname");
    const std::string type = JsonText(o, "type");
    p->type = type == "float" ? FX_PARAM_FLOAT : type == "int" ? FX_PARAM_INT : type == "bool" ? FX_PARAM_BOOL
              : type == "sampler" ? FX_PARAM_SAMPLER : FX_PARAM_OTHER;
    p->elements = JsonInt(o, "elements");
    p->arraySize = JsonInt(o, "arraysize");
    if (p->elements < 0) p->elements = 0;
    if (p->arraySize < 0) p->arraySize = 0;
    if (p->Count() > (1 << 20)) p->elements = p->arraySize = 0;   // no room for such a block
    if (p->type != FX_PARAM_OTHER) {
        json_object* defaults = JsonMember(o, "defaults");
        json_object* fallback = JsonMember(o, "default");
        json_object* array = defaults && json_object_is_type(defaults, json_type_array) ? defaults
                             : fallback && json_object_is_type(fallback, json_type_array) ? fallback : nullptr;
        p->hasDefaults = ReadValues(*p, array, fallback ? fallback : defaults, false, &p->defaults, &p->samplerDefaults);
        for (auto [key, out] : {std::pair{"min", &p->minimum}, std::pair{"max", &p->maximum}}) {
            json_object* v = JsonMember(o, key);
            ReadValues(*p, v && json_object_is_type(v, json_type_array) ? v : nullptr, v, true, out, nullptr);
        }
    }
    if (p->type == FX_PARAM_SAMPLER) {
        const std::string options = JsonText(o, "options");
        size_t start = 0;
        while (start <= options.size()) {
            size_t end = options.find('|', start);
            if (end == std::string::npos) end = options.size();
            const std::string word = options.substr(start, end - start);
            if (word == "repeat") p->repeat = true;
            if (word == "filter") p->filter = true;
            start = end + 1;
        }
    }
}

// ---- Members of hosts ----
void SetMember(KKObjectBase* host, const char* name, const RValue* value) {
    GC_PushOwner(host);
    RValue_Assign(host->GetVarSlotByName(name), value);
    GC_PopOwner(1);
}

RValue Int32Value(int32_t v) {
    RValue r;
    r.i32 = v;
    r.flags = 0;
    r.kind = RVK_INT32;
    return r;
}

// One parameter value: count below 2 a single value, else an array (linked to the host).
void SetConverted(KKObjectBase* host, const EffectParameter& p, size_t count,
                  const std::vector<double>& numbers, const std::vector<std::string>& texts) {
    auto one = [&](size_t i) -> RValue {
        switch (p.type) {
        case FX_PARAM_FLOAT: return RValue(i < numbers.size() ? double(float(numbers[i])) : 0.0);
        case FX_PARAM_INT:
        case FX_PARAM_BOOL: return Int32Value(i < numbers.size() ? Real_TruncToInt32(numbers[i]) : 0);
        case FX_PARAM_SAMPLER: return Int32Value(i < texts.size() ? Sprite_FindByName(texts[i].c_str()) : -1);
        default: return RValue();
        }
    };
    RValue undefined;
    undefined.kind = RVK_UNDEFINED;
    SetMember(host, p.name.c_str(), &undefined);
    if (count < 2) {
        RValue v = one(0);
        SetMember(host, p.name.c_str(), &v);
        return;
    }
    GC_PushOwner(host);
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    for (size_t i = 0; i < count; ++i) a->Append(one(i));
    RValue v;
    v.arr = a;
    v.flags = 0;
    v.kind = RVK_ARRAY;
    RValue_Assign(host->GetVarSlotByName(p.name.c_str()), &v);
    RValue_FreeIfRef(&v);
    GC_PopOwner(1);
}

FilterHost* AsFilterHost(KKObjectBase* self) {
    return self && self->m_objectKind == OBJECT_KIND_FILTERHOST ? static_cast<FilterHost*>(self) : nullptr;
}

// ---- Native members of filter hosts ----
void HostStep(RValue&, KKObjectBase* self, KKObjectBase*, int, RValue*) {
    if (FilterHost* h = AsFilterHost(self)) {
        const int64_t now = Timing_Time();
        if (h->startTime < 0) h->startTime = now;
        else h->elapsed = now - h->startTime;
    }
}
void HostLayerBegin(RValue&, KKObjectBase* self, KKObjectBase*, int, RValue*) {
    if (FilterHost* h = AsFilterHost(self)) h->LayerBegin();
}
void HostLayerEnd(RValue&, KKObjectBase* self, KKObjectBase*, int, RValue*) {
    if (FilterHost* h = AsFilterHost(self)) h->LayerEnd();
}
void HostRoomStart(RValue&, KKObjectBase*, KKObjectBase*, int, RValue*) {}
void HostRoomEnd(RValue&, KKObjectBase* self, KKObjectBase*, int, RValue*) {
    if (FilterHost* h = AsFilterHost(self)) {
        if (h->tempSurface >= 0) Surface_Free(h->tempSurface, false);
        h->tempSurface = -1;
    }
}
void HostCleanup(RValue&, KKObjectBase* self, KKObjectBase*, int, RValue*) {
    if (FilterHost* h = AsFilterHost(self)) h->tempSurface = -1;
}

// A script effect's host calls its own "cleanup" when it is collected.
void ScriptHostDispose(RValue&, KKObjectBase* self, KKObjectBase*, int, RValue*) { FX_CallMethod(self, "cleanup", 0, nullptr); }

void AddNative(KKObjectBase* host, const char* name, TBuiltinEntry entry, int argc) {
    KKObjectBase* f = JS_NewBuiltinFunction(entry, argc, false);
    host->AddObject(name, f, kMember);
}

bool InDrawEvent() { return EventContext.eventType == 8 && EventContext.eventNumber == 0; }

// The current target surface's size, else the back buffer's.
void TargetSize(int* w, int* h) {
    const int s = Surface_GetTarget();
    if (s != -1) {
        *w = Surface_GetWidth(s);
        *h = Surface_GetHeight(s);
    } else {
        *w = GR_D3D_GetBackBufferWidth();
        *h = GR_D3D_GetBackBufferHeight();
    }
}

}  // namespace

// ---- Definitions -------------------------------------------------------------------------------
bool EffectDefinition_ParseJson(EffectDefinition* d, const char* text) {
    json_tokener* tok = json_tokener_new();
    json_object* root = text ? json_tokener_parse_ex(tok, text, int(std::strlen(text))) : nullptr;
    const bool ok = root && json_tokener_get_error(tok) == json_tokener_success;
    json_tokener_free(tok);
    if (!ok) {
        if (root) json_object_put(root);
        RaiseRuntimeError("JSON parse error");
        return false;
    }
    if (json_object_is_type(root, json_type_object)) {
        d->name = JsonText(root, "name");
        d->displayName = JsonText(root, "displayname");
        const std::string type = JsonText(root, "type");
        d->kind = type == "filter" ? EFFECT_KIND_FILTER : type == "effect" ? EFFECT_KIND_EFFECT : EFFECT_KIND_NONE;
        d->targetName = d->kind == EFFECT_KIND_EFFECT ? d->name : d->name + "_shader";
        json_object* params = JsonMember(root, "parameters");
        if (params && json_object_is_type(params, json_type_array)) {
            for (size_t i = 0; i < json_object_array_length(params); ++i) {
                json_object* p = json_object_array_get_idx(params, i);
                if (!p || !json_object_is_type(p, json_type_object)) {
                    g_ErrorConsole.Output("Malformed parameter in filter/effect %s\n", d->name.c_str());
                    continue;
                }
                d->parameters.emplace_back();
                ParseParameter(p, &d->parameters.back());
            }
        }
    }
    json_object_put(root);
    return true;
}

bool Effects_LoadChunk(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength) {
    if (chunkLength < 8) return true;
    uint32_t count = 0;
    block.U32(chunkOffset + 4, &count);
    if (uint64_t(count) * 4 > chunkLength - 8) {
        Data_Complain("the effect list runs past the chunk");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        block.U32(chunkOffset + 8 + 4 * uint64_t(i), &at);
        const char* name = nullptr;
        const char* json = nullptr;
        if (!at || !block.StringField(at, &name) || !block.StringField(at + 4, &json) || !name || !json) {
            Data_Complain("effect %u lies outside the file or has no name", i);
            return false;
        }
        auto d = std::make_unique<EffectDefinition>();
        EffectDefinition_ParseJson(d.get(), json);
        g_EffectsManager.AddDefinition(name, std::move(d));
    }
    return true;
}

bool FEDS_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength) {
    return Effects_LoadChunk(block, chunkOffset, chunkLength);
}

void EffectsManager::AddDefinition(const std::string& name, std::unique_ptr<EffectDefinition> d) {
    definitions[name] = std::move(d);
}

const EffectDefinition* EffectsManager::GetDefinition(const std::string& name) {
    auto it = definitions.find(name);
    if (it != definitions.end()) return it->second.get();
    // A global variable named for the type with "_info" may hold its JSON definition.
    if (g_pGlobal) {
        const std::string info = name + "_info";
        const int32_t slot = Variable_FindSlot(info.c_str());
        const RValue* v = slot >= 0 ? g_pGlobal->FindVar(slot) : nullptr;
        if (v && RValue_GetKind(v) == RVK_STRING) {
            const char* text = KKGS(const_cast<RValue*>(v), 0);
            g_ErrorConsole.Output("Info string found for filter/effect \"%s\":\n%s\n", name.c_str(), text);
            auto d = std::make_unique<EffectDefinition>();
            EffectDefinition_ParseJson(d.get(), text);
            EffectDefinition* out = d.get();
            definitions[name] = std::move(d);
            return out;
        }
    }
    auto d = std::make_unique<EffectDefinition>();
    d->name = d->displayName = name;
    const bool effect = name.rfind("effect_", 0) == 0 || name.rfind("_effect_", 0) == 0;
    d->kind = effect ? EFFECT_KIND_EFFECT : EFFECT_KIND_FILTER;
    d->targetName = effect ? name : name + "_shader";
    EffectDefinition* out = d.get();
    definitions[name] = std::move(d);
    return out;
}

// ---- Filter hosts ------------------------------------------------------------------------------
FilterHost::FilterHost(ShaderEntry* s, const EffectDefinition* d)
    : KKObjectBase(OBJECT_KIND_FILTERHOST), shader(s), definition(d) {
    m_className = "FilterHost";
    AddNative(this, "cleanup", HostCleanup, 0);
    AddNative(this, "step", HostStep, 0);
    AddNative(this, "layer_begin", HostLayerBegin, 1);
    AddNative(this, "layer_end", HostLayerEnd, 1);
    AddNative(this, "room_start", HostRoomStart, 0);
    AddNative(this, "room_end", HostRoomEnd, 0);
    AddNative(this, "@@Dispose@@", HostCleanup, 0);
    timeV = D3DShader_FindUniform(s, "pf_vTime");
    timeP = D3DShader_FindUniform(s, "pf_pTime");
    dimensions = D3DShader_FindUniform(s, "pf_pSurfaceDimensions");
    texelSize = D3DShader_FindUniform(s, "pf_pSurfaceTexelSize");
    camOffset = D3DShader_FindUniform(s, "pf_pCamOffset");
    premultiply = D3DShader_FindUniform(s, "pf_pPreMultiplyAlpha");
    if (s && d)
        for (const EffectParameter& p : d->parameters) {
            const bool sampler = p.type == FX_PARAM_SAMPLER;
            paramHandles.push_back(sampler ? D3DShader_FindSampler(s, p.name.c_str()) : D3DShader_FindUniform(s, p.name.c_str()));
            dimensionHandles.push_back(sampler ? D3DShader_FindUniform(s, (p.name + "Dimensions").c_str()) : -1);
            texelHandles.push_back(sampler ? D3DShader_FindUniform(s, (p.name + "TexelSize").c_str()) : -1);
        }
}

FilterHost::~FilterHost() = default;
void FilterHost::Free(bool keepMap) { FreeDeferred(keepMap, nullptr); }
void FilterHost::FreeDeferred(bool keepMap, GCDeferredList* deferred) {
    if (!deferred) ClearWeakRefs();
    FreeVars(keepMap, deferred);
    delete this;
}

bool FilterHost::SingleLayer() {
    RValue* m = FindVarSlotByName(kSingleLayer);
    if (!m) return false;
    const uint32_t k = RValue_GetKind(m);
    return k != RVK_UNSET && k != RVK_UNDEFINED && RValue_ToReal(m) > 0.5;
}

void FilterHost::LayerBegin() {
    if (!InDrawEvent() || !SingleLayer()) return;
    int w, h;
    TargetSize(&w, &h);
    tempSurface = g_EffectsManager.AcquireTempSurface(w, h);
    CCamera* active = g_CameraManager.GetActiveCamera();
    CCamera* clone = active ? g_CameraManager.CloneCamera(active->id) : nullptr;
    Surface_SetTarget(0, tempSurface);
    GR_Draw_ClearAlpha(0, 0.0f);
    if (clone) {
        Camera_SetViewArea(clone->viewX, clone->viewY, clone->viewWidth, clone->viewHeight, clone->angle, active);
        clone->Apply();
        g_CameraManager.DestroyCamera(clone->id);
    }
    RenderStateManager& rs = g_RenderStateManager;
    rs.PushStates();
    if (!rs.GetRenderState(RS_SEPARATEALPHABLENDENABLE) && rs.GetRenderState(RS_SRCBLEND) == 5 &&
        rs.GetRenderState(RS_DESTBLEND) == 6) {
        rs.SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
        rs.SetRenderState(RS_SRCBLENDALPHA, 8);
        rs.SetRenderState(RS_DESTBLENDALPHA, 2);
    }
}

void FilterHost::LayerEnd() {
    if (!InDrawEvent()) return;
    const int S = Surface_GetTarget();
    if (S == -1) return;
    const int w = Surface_GetWidth(S), h = Surface_GetHeight(S);
    const bool single = tempSurface >= 0;
    RenderStateManager& rs = g_RenderStateManager;
    int source = S, T = -1;
    if (single) {
        VertexBuilder_Flush();
        rs.PopStates();
        Surface_ResetTarget();
    } else {
        T = g_EffectsManager.AcquireTempSurface(w, h);
    }
    ShaderEntry* remembered = g_CurrentShader;
    rs.PushStates();
    Matrix44 saved[3], identity;
    for (int k = 0; k < 3; ++k) GR_D3D_GetMatrix(k, saved[k]);
    Matrix_Identity(identity);
    const float depth = GR_GetDepth();
    float camX = 0, camY = 0;
    if (CCamera* c = g_CameraManager.GetActiveCamera()) {
        camX = c->viewX;
        camY = c->viewY;
    }
    if (!single) Surface_SetTarget(0, T);
    Shader_SetPending(shader);
    Shader_Commit();
    rs.SetRenderState(RS_ZENABLE, 0);
    rs.SetRenderState(RS_ZWRITEENABLE, 0);
    rs.SetRenderState(RS_ALPHABLENDENABLE, 0);
    rs.SetRenderState(RS_COLORWRITEENABLE, int32_t(0xFFFFFFFF));
    rs.SetRenderState(RS_CULLMODE, 0);
    for (int k = 0; k < 3; ++k) GR_D3D_SetMatrix(k, identity);
    const float seconds = float(double(elapsed) / 1000000.0);
    D3DShader_SetUniformF(timeV, 1, seconds, 0, 0, 0);
    D3DShader_SetUniformF(timeP, 1, seconds, 0, 0, 0);
    D3DShader_SetUniformF(dimensions, 2, w, h, 0, 0);
    D3DShader_SetUniformF(texelSize, 2, w >= 1 ? 1.0 / w : 0.0, h >= 1 ? 1.0 / h : 0.0, 0, 0);
    D3DShader_SetUniformF(camOffset, 2, camX, camY, 0, 0);
    D3DShader_SetUniformF(premultiply, 1, single ? 1 : 0, 0, 0, 0);
    if (definition)
        for (size_t i = 0; i < definition->parameters.size() && i < paramHandles.size(); ++i) {
            const EffectParameter& p = definition->parameters[i];
            RValue* v = FindVarSlotByName(p.name.c_str());
            if (!v) continue;
            if (RValue_GetKind(v) == RVK_ARRAY && v->arr) {
                if (p.type == FX_PARAM_SAMPLER) continue;
                const int n = v->arr->Length();
                std::vector<uint32_t> words(static_cast<size_t>(n));
                for (int e = 0; e < n; ++e) {
                    const double d = RValue_ToReal(v->arr->ElementAt(e));
                    if (p.type == FX_PARAM_FLOAT) {
                        const float f = float(d);
                        std::memcpy(&words[size_t(e)], &f, 4);
                    } else {
                        const int32_t x = Real_TruncToInt32(d);
                        std::memcpy(&words[size_t(e)], &x, 4);
                    }
                }
                D3DShader_SetUniformFloatArray(paramHandles[i], n, words.data());
                continue;
            }
            const double d = RValue_ToReal(v);
            if (p.type == FX_PARAM_FLOAT) D3DShader_SetUniformF(paramHandles[i], 1, d, 0, 0, 0);
            else if (p.type == FX_PARAM_INT || p.type == FX_PARAM_BOOL) D3DShader_SetUniformI(paramHandles[i], 1, d, 0, 0, 0);
            else if (p.type == FX_PARAM_SAMPLER && paramHandles[i] >= 0) {
                CSprite* sprite = Sprite_GetByIndex(Real_TruncToInt32(d));
                if (!sprite || sprite->type == 1 || sprite->type == 2) continue;
                const int slot = paramHandles[i];
                VertexBuilder_Flush();
                GR_D3D_SetTexture(slot, GR_Texture_GetGPUTexture(sprite->GetTextureId(0)));
                const double sw = sprite->width, sh = sprite->height;
                D3DShader_SetUniformF(dimensionHandles[i], 2, sw, sh, 0, 0);
                D3DShader_SetUniformF(texelHandles[i], 2, sw >= 1 ? 1.0 / sw : 0.0, sh >= 1 ? 1.0 / sh : 0.0, 0, 0);
                const int32_t address = p.repeat ? 0 : 1, filter = p.filter ? 1 : 0;
                rs.SetSamplerState(slot, SS_ADDRESSU, address);
                rs.SetSamplerState(slot, SS_ADDRESSV, address);
                rs.SetSamplerState(slot, SS_MAGFILTER, filter);
                rs.SetSamplerState(slot, SS_MINFILTER, filter);
            }
        }
    if (single) {
        rs.SetRenderState(RS_ALPHABLENDENABLE, 1);
        rs.SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
        rs.SetRenderState(RS_SRCBLEND, 2);
        rs.SetRenderState(RS_DESTBLEND, 6);
    }
    GR_SetDepth(0);
    Surface_DrawExt(source, -1, 1, 2.0f / float(w), -2.0f / float(h), 0, 0xFFFFFF, 1.0f);
    VertexBuilder_Flush();
    if (!single) {
        Surface_ResetTarget();
        for (int k = 0; k < 3; ++k) GR_D3D_SetMatrix(k, identity);
        Shader_SetPending(nullptr);
        Shader_Commit();
        Surface_DrawExt(T, -1, 1, 2.0f / float(w), -2.0f / float(h), 0, 0xFFFFFF, 1.0f);
        VertexBuilder_Flush();
        g_EffectsManager.ReleaseTempSurface(T);
    } else {
        g_EffectsManager.ReleaseTempSurface(tempSurface);
        tempSurface = -1;
    }
    rs.PopStates();
    Shader_SetPending(remembered);
    Shader_Commit();
    GR_SetDepth(depth);
    for (int k = 0; k < 3; ++k) GR_D3D_SetMatrix(k, saved[k]);
}

// ---- Effect instances --------------------------------------------------------------------------
EffectInstance::EffectInstance() : KKObjectBase(OBJECT_KIND_EFFECT_INSTANCE) { m_className = "EffectInstance"; }

bool EffectInstance::Mark(uint32_t* bitmap, int bitCount) {
    if (!KKObjectBase::Mark(bitmap, bitCount)) return false;
    if (host) GC_QueueObject(host, false);
    return true;
}
void EffectInstance::Free(bool keepMap) {
    ClearWeakRefs();
    FreeDeferred(keepMap, nullptr);
}
void EffectInstance::FreeDeferred(bool keepMap, GCDeferredList* deferred) {
    FreeVars(keepMap, deferred);
    delete this;
}
void EffectInstance::ClearWeakRefs() {
    host = nullptr;
    KKObjectBase::ClearWeakRefs();
}

const EffectParameter* EffectInstance::FindParameter(const char* name) const {
    if (!definition || !name) return nullptr;
    for (const EffectParameter& p : definition->parameters)
        if (p.name == name) return &p;
    return nullptr;
}

void EffectInstance::ApplyDefaults() {
    if (!host || !definition) return;
    for (const EffectParameter& p : definition->parameters) {
        if (p.name.empty() || !p.hasDefaults) continue;
        SetConverted(host, p, size_t(std::max(0, p.Count())), p.defaults, p.samplerDefaults);
    }
}

void EffectInstance::SetParameterFromData(const std::string& name, const std::vector<float>& numbers,
                                          const std::vector<std::string>& texts) {
    const EffectParameter* p = FindParameter(name.c_str());
    if (!host || !p) return;
    const std::vector<double> values(numbers.begin(), numbers.end());
    SetConverted(host, *p, p->type == FX_PARAM_SAMPLER ? texts.size() : numbers.size(), values, texts);
}

void EffectInstance::GetParameterNames(RValue* result) const {
    if (!host || !definition || definition->parameters.empty()) return;
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    for (const EffectParameter& p : definition->parameters) {
        RValue s;
        s.kind = RVK_UNDEFINED;
        RValue_SetString(&s, p.name.c_str());
        a->Append(s);
        RValue_FreeIfRef(&s);
    }
    RValue_FreeIfRef(result);
    result->arr = a;
    result->flags = 0;
    result->kind = RVK_ARRAY;
}

RValue* EffectInstance::GetHostMember(const char* name) const {
    if (!host) return nullptr;
    RValue* m = host->FindVarSlotByName(name);
    return m && RValue_GetKind(m) != RVK_UNSET ? m : nullptr;
}

RValue* EffectInstance::GetParameter(const char* name) const { return FindParameter(name) ? GetHostMember(name) : nullptr; }

KKObjectBase* EffectInstance::GetParameters() const {
    if (!host || !definition || definition->parameters.empty()) return nullptr;
    RValue out;
    RValue_NewStruct(&out);
    KKObjectBase* s = out.obj;
    s->m_className = "EffectParameterObject";
    for (const EffectParameter& p : definition->parameters)
        if (RValue* v = GetHostMember(p.name.c_str())) SetMember(s, p.name.c_str(), v);
    return s;
}

bool EffectInstance::SetParameter(const char* name, const RValue* value) {
    if (!host || !FindParameter(name)) return false;
    SetMember(host, name, value);
    return true;
}

bool EffectInstance::SetParameters(KKObjectBase* values) {
    if (!host || !definition || definition->parameters.empty() || !values) return false;
    for (const EffectParameter& p : definition->parameters)
        if (RValue* v = values->FindVarSlotByName(p.name.c_str()); v && RValue_GetKind(v) != RVK_UNSET)
            SetMember(host, p.name.c_str(), v);
    return true;
}

bool FX_IsEffect(const RValue* v) {
    return RValue_GetKind(v) == RVK_OBJECT && v->obj && v->obj->m_objectKind == OBJECT_KIND_EFFECT_INSTANCE;
}
EffectInstance* FX_GetInstance(const RValue* v) { return FX_IsEffect(v) ? static_cast<EffectInstance*>(v->obj) : nullptr; }
KKObjectBase* FX_GetHost(const RValue* v) {
    EffectInstance* e = FX_GetInstance(v);
    return e ? e->host : nullptr;
}

void FX_CallMethod(KKObjectBase* object, const char* name, int argc, RValue* args) {
    if (!object) return;
    RValue* m = object->FindVarSlotByName(name);
    if (!m || RValue_GetKind(m) != RVK_OBJECT || !JS_IsCallable(m)) return;
    const RValue method = *m;   // held while it runs
    RValue result;
    result.kind = RVK_UNDEFINED;
    Method_CallIfMethod(object, &result, &method, argc, args);
    RValue_FreeIfRef(&result);
}

void FX_CallRoomLayerEffects(CRoom* room, const char* method, bool visibleOnly) {
    if (!room) room = Run_CurrentRoom;
    if (!room) return;
    const std::vector<int32_t> ids = room->fxLayerIds;
    for (int32_t id : ids) {
        CLayer* l = Layer_FindById(room, id);
        if (!l || (visibleOnly && !l->visible)) continue;
        if (KKObjectBase* host = FX_GetHost(&l->effect)) FX_CallMethod(host, method, 0, nullptr);
    }
}

namespace {
void CallLayerHost(CLayer* layer, const char* method) {
    if (!layer || !layer->fxEnabled) return;
    KKObjectBase* host = FX_GetHost(&layer->effect);
    if (!host) return;
    const EventContextGuard restore(false);
    EventContext.objectIndex = layer->id;   // the layer stands as the event's object while it runs
    EventContext.eventType = 8;
    EventContext.eventNumber = 0;
    RValue id(double(layer->id));
    FX_CallMethod(host, method, 1, &id);
}
}  // namespace

void FX_LayerBegin(CLayer* layer) { CallLayerHost(layer, "layer_begin"); }
void FX_LayerEnd(CLayer* layer) { CallLayerHost(layer, "layer_end"); }

// ---- The manager -------------------------------------------------------------------------------
EffectInstance* EffectsManager::CreateEffect(const std::string& typeName) {
    const EffectDefinition* d = GetDefinition(typeName);
    KKObjectBase* host = nullptr;
    if (d->kind == EFFECT_KIND_FILTER) {
        const int s = Shader_FindByName(d->targetName.c_str());
        if (s < 0) return nullptr;
        host = new FilterHost(Shader_Get(s), d);
        GC_RegisterObject(host);
    } else if (d->kind == EFFECT_KIND_EFFECT) {
        // A struct made by the constructor script named by the target, as `new` makes it, with the
        // layer scripts' dummy instance as self.
        const int script = Script_FindId(d->targetName.c_str());
        int construct = -1;
        if (script < 0 || !BuiltinTable_Find("@@NewPFLObject@@", &construct)) return nullptr;
        Layer_MakeScriptInstance();
        RValue made;
        made.kind = RVK_UNDEFINED;
        RValue id = RValue(double(script));
        BuiltinTable_CallByIndex(construct, made, Layer_ScriptInstance, Layer_ScriptInstance, 1, &id);
        if (RValue_GetKind(&made) != RVK_OBJECT || !made.obj) {
            RValue_FreeIfRef(&made);
            return nullptr;
        }
        host = made.obj;
        AddNative(host, "@@Dispose@@", ScriptHostDispose, 0);
    } else {
        return nullptr;
    }
    auto* e = new EffectInstance();
    GC_RegisterObject(e);
    e->host = host;
    GC_WriteBarrier(e, host);
    e->definition = d;
    g_Serial = g_Serial == 0x7FFFFFFF ? 0 : g_Serial + 1;
    e->serial = g_Serial;
    e->ApplyDefaults();
    RValue zero = Int32Value(0);
    SetMember(host, kSingleLayer, &zero);
    return e;
}

void EffectsManager::CreateLayerEffect(CRoom* room, CLayer* layer) {
    if (!room || !layer) return;
    std::string type;
    bool single = false;
    if (layer->effectInfo) {
        type = layer->effectInfo->type;
        single = layer->effectInfo->singleLayerOnly;
    } else if ((layer->name.rfind("effect_", 0) == 0 || layer->name.rfind("filter_", 0) == 0) &&
               (RValue_GetKind(&layer->effect) == RVK_UNDEFINED || RValue_GetKind(&layer->effect) == RVK_UNSET)) {
        type = "_" + layer->name;
    } else {
        return;
    }
    EffectInstance* e = CreateEffect(type);
    if (!e) return;
    RValue v;
    v.obj = e;
    v.flags = 0;
    v.kind = RVK_OBJECT;
    Layer_SetFX(layer, &v);
    room->AddFXLayer(layer->id);
    if (layer->effectInfo)
        for (const LayerEffectParam& p : layer->effectInfo->params) e->SetParameterFromData(p.name, p.numbers, p.texts);
    RValue flag = Int32Value(single ? 1 : 0);
    SetMember(e->host, kSingleLayer, &flag);
}

void EffectsManager::Init() {
    if (started) return;
    for (int32_t r = 0; r < Room_Number(); ++r) {
        CRoom* room = Room_Data(r);
        if (!room) continue;
        for (CLayer* l = room->layerHead; l; l = l->next) {
            if (!l->effectInfo && l->name.rfind("effect_", 0) != 0 && l->name.rfind("filter_", 0) != 0) continue;
            if (!l->effectInfo) GetDefinition("_" + l->name);
            CreateLayerEffect(room, l);
        }
    }
    started = true;
}

void EffectsManager::Step() {
    if (CRoom* room = Run_CurrentRoom) {
        const std::vector<int32_t> ids = room->fxLayerIds;
        for (int32_t id : ids) {
            CLayer* l = Layer_FindById(room, id);
            if (!l) continue;
            l->fxEnabled = l->fxEnabledFromData;
            if (!l->visible || !l->fxEnabled || RValue_GetKind(&l->effect) != RVK_OBJECT) continue;
            if (EffectInstance* e = FX_GetInstance(&l->effect); e && e->lastStep != frame) {
                if (e->host) FX_CallMethod(e->host, "step", 0, nullptr);
                e->lastStep = frame;
            }
        }
    }
    for (size_t i = 0; i < pool.size();) {
        TempSurface& t = pool[i];
        if ((t.inUse || frame - t.releaseFrame <= 1) && Surface_Exists(t.surface)) {
            ++i;
            continue;
        }
        if (Surface_Exists(t.surface)) Surface_Free(t.surface, false);
        t = pool.back();
        pool.pop_back();
    }
    ++frame;
}

int EffectsManager::AcquireTempSurface(int width, int height) {
    for (TempSurface& t : pool)
        if (!t.inUse && t.width == width && t.height == height && Surface_Exists(t.surface)) {
            t.inUse = true;
            return t.surface;
        }
    TempSurface t;
    t.width = width;
    t.height = height;
    t.surface = Surface_Create(width, height, -1);
    t.inUse = true;
    pool.push_back(t);
    return t.surface;
}

void EffectsManager::ReleaseTempSurface(int surface) {
    for (TempSurface& t : pool) {
        if (t.surface != surface) continue;
        if (t.inUse) {
            t.inUse = false;
            t.releaseFrame = frame;
        } else {
            g_ErrorConsole.Output("Temporary surface %d released while not in use\n", surface);
        }
    }
}

void EffectsManager::Shutdown() {
    for (int32_t r = 0; r < Room_Number(); ++r) {
        CRoom* room = Room_Data(r);
        if (!room) continue;
        for (int32_t id : room->fxLayerIds)
            if (CLayer* l = Layer_FindById(room, id)) {
                RValue undefined;
                undefined.kind = RVK_UNDEFINED;
                Layer_SetFX(l, &undefined);
            }
        room->ClearFXLayers();
    }
    for (TempSurface& t : pool)
        if (Surface_Exists(t.surface)) Surface_Free(t.surface, false);
    pool.clear();
    pool.shrink_to_fit();
    started = false;
}

void Effects_InstallWorldHooks()
{
    g_EffectsHooks = EffectsWorldHooks{[] { g_EffectsManager.Init(); }, [] { g_EffectsManager.Step(); },
                                       [] { g_EffectsManager.Shutdown(); }, FX_CallRoomLayerEffects, FX_LayerBegin,
                                       FX_LayerEnd};
}
