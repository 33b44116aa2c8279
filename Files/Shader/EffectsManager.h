// Layer effects: effect definitions, the effect objects scripts hold, filter hosts and the effects
// manager with its pool of temporary surfaces.
//
// Design:
//   - An effect type is an EffectDefinition: a name, whether it is a filter (a shader drawn over a
//     layer's output) or an effect (a struct made by a script), and typed parameters with defaults.
//     Definitions come from the FEDS chunk (one JSON text each) or, when a type is asked for that no
//     chunk names, are made from the name alone ("effect_" / "_effect_" names are script effects,
//     every other name a filter whose shader is the name followed by "_shader").
//   - Scripts hold an EffectInstance (object kind 22): its definition, a serial number and a host.
//     The host holds the parameter values as members named after the parameters and answers
//     "step", "layer_begin", "layer_end", "room_start", "room_end" and "cleanup". A filter's host is
//     a FilterHost (object kind 21) bound to the shader; an effect instance keeps its host alive
//     through its mark step.
//   - A filter at "layer_end" draws the current render target through its shader into a temporary
//     surface and copies it back (everything drawn so far is filtered). With the host member
//     "pfAffectsSingleLayerOnly" set, "layer_begin" redirects the layer into a cleared temporary
//     surface and "layer_end" composites it through the filter with premultiplied alpha, so the
//     filter sees that layer only. Both calls leave blending, shader, matrices and depth as found.
//   - Temporary surfaces are pooled by size: one released in a frame serves any request of the same
//     size in that frame and the next, and is freed by the step after that.
#pragma once

#include "Files/Code/Code_Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct ShaderEntry;
struct DataBlock;
struct CRoom;
struct CLayer;

enum EffectKind : int32_t { EFFECT_KIND_NONE = 0, EFFECT_KIND_FILTER = 1, EFFECT_KIND_EFFECT = 2 };
enum EffectParamType : int32_t { FX_PARAM_OTHER = 0, FX_PARAM_FLOAT = 1, FX_PARAM_INT = 2, FX_PARAM_BOOL = 3,
                                 FX_PARAM_SAMPLER = 4 };

struct EffectParameter {
    std::string name, displayName;
    int32_t type = FX_PARAM_OTHER;
    int32_t elements = 0;
    int32_t arraySize = 0;
    bool hasDefaults = false;
    std::vector<double> defaults;          // float, int and bool values (count of them)
    std::vector<std::string> samplerDefaults;   // sampler: sprite names
    std::vector<double> minimum, maximum;
    bool repeat = false, filter = false;
    int32_t Count() const { return elements * (arraySize > 1 ? arraySize : 1); }
};

struct EffectDefinition {
    std::string name, displayName, targetName;
    int32_t kind = EFFECT_KIND_NONE;
    std::vector<EffectParameter> parameters;
};

// Fills an empty definition from a JSON text; false (definition left empty) for text that is not
// JSON, after raising "JSON parse error".
bool EffectDefinition_ParseJson(EffectDefinition* definition, const char* text);
bool Effects_LoadChunk(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);
bool FEDS_Load(const DataBlock& block, uint64_t chunkOffset, uint32_t chunkLength);

class FilterHost : public KKObjectBase {
public:
    FilterHost(ShaderEntry* shader, const EffectDefinition* definition);
    ~FilterHost() override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCDeferredList* deferred) override;

    void LayerBegin();
    void LayerEnd();
    bool SingleLayer();

    ShaderEntry* shader;
    const EffectDefinition* definition;
    int32_t tempSurface = -1;
    int64_t startTime = -1, elapsed = 0;
    int32_t timeV = -1, timeP = -1, dimensions = -1, texelSize = -1, camOffset = -1, premultiply = -1;
    std::vector<int32_t> paramHandles, dimensionHandles, texelHandles;
};

class EffectInstance : public KKObjectBase {
public:
    EffectInstance();
    bool Mark(uint32_t* bitmap, int bitCount) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCDeferredList* deferred) override;
    void ClearWeakRefs() override;

    void ApplyDefaults();
    // Raw room data: a parameter's numbers or sprite names.
    void SetParameterFromData(const std::string& name, const std::vector<float>& numbers,
                              const std::vector<std::string>& texts);
    const EffectParameter* FindParameter(const char* name) const;
    void GetParameterNames(RValue* result) const;
    RValue* GetParameter(const char* name) const;
    KKObjectBase* GetParameters() const;
    bool SetParameter(const char* name, const RValue* value);
    bool SetParameters(KKObjectBase* values);
    RValue* GetHostMember(const char* name) const;

    KKObjectBase* host = nullptr;
    const EffectDefinition* definition = nullptr;
    int32_t serial = 0;
    int32_t lastStep = -1;
};

bool FX_IsEffect(const RValue* value);
KKObjectBase* FX_GetHost(const RValue* value);
EffectInstance* FX_GetInstance(const RValue* value);
// Calls the struct's member `name` when it is a method, with the struct as self and other.
void FX_CallMethod(KKObjectBase* object, const char* name, int argc, RValue* args);
void FX_CallRoomLayerEffects(CRoom* room, const char* method, bool visibleOnly);
// The room drawing's hooks around a layer (the current event is set to Draw, subtype 0).
void FX_LayerBegin(CLayer* layer);
void FX_LayerEnd(CLayer* layer);

struct TempSurface {
    int32_t width = 0, height = 0, surface = -1, releaseFrame = -1;
    bool inUse = false;
};

class EffectsManager {
public:
    void Init();
    void Step();
    void Shutdown();
    const EffectDefinition* GetDefinition(const std::string& name);
    void AddDefinition(const std::string& name, std::unique_ptr<EffectDefinition> definition);
    EffectInstance* CreateEffect(const std::string& typeName);
    void CreateLayerEffect(CRoom* room, CLayer* layer);
    int AcquireTempSurface(int width, int height);
    void ReleaseTempSurface(int surface);
    void ClearDefinitions() { definitions.clear(); }

    std::unordered_map<std::string, std::unique_ptr<EffectDefinition>> definitions;
    int32_t frame = 0;
    std::vector<TempSurface> pool;
    bool started = false;
};
extern EffectsManager g_EffectsManager;

// The effect built-ins of the resource group, in their table order.
void Effects_RegisterBuiltins();
// Fills the frame's effect hooks (Run_WorldHooks.h) with the manager and the layer calls above;
// start-up calls it.
void Effects_InstallWorldHooks();
