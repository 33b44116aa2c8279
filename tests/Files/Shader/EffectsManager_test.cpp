// Effect definitions from JSON and FEDS, effect objects and their parameters, the temporary
// surface pool, and filters drawn at layer begin and end on the software device.
#include "Files/Shader/EffectsManager.h"

#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_JS.h"
#include "Files/Run/Run_Event.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/Graphics_FunctionsM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_LayerMaps.h"
#include "Files/Run/Room_Layers.h"
#include "Compat/Graphics/Gfx_Device.h"
#include "Files/Data/Data_CommandLine.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_DrawRoom.h"
#include "Platform/MemoryManager.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"
#include "tests/Files/Graphics_API/WinMetro/ShaderKit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Parses one definition and returns a parameter of it by reference. The static list keeps every
// definition alive for the whole run, and holding them by pointer means that its growth does not
// move them, so references from earlier calls stay valid. An index past the parsed parameters
// throws.
const EffectParameter& Param(const char* json, int index = 0) {
    static std::vector<std::unique_ptr<EffectDefinition>> kept;
    kept.push_back(std::make_unique<EffectDefinition>());
    EXPECT_TRUE(EffectDefinition_ParseJson(kept.back().get(), json));
    return kept.back()->parameters.at(size_t(index));
}

}  // namespace

TEST(EffectDefinitions, ParametersDefaultsAndOptions) {
    // Three defaults for four elements are accepted as they are given, and the missing one is
    // filled up.
    const EffectParameter& v4 = Param(R"({"name":"f","type":"filter","parameters":[
        {"name":"c","type":"float","elements":4,"defaults":[1,0,0]}]})");
    EXPECT_EQ(v4.type, FX_PARAM_FLOAT);
    EXPECT_EQ(v4.defaults, (std::vector<double>{1, 0, 0, 0}));   // the fourth zero-filled
    const EffectParameter& one = Param(R"({"parameters":[{"name":"a","type":"float","elements":1,"default":0.5}]})");
    EXPECT_EQ(one.defaults, (std::vector<double>{0.5}));
    const EffectParameter& arr = Param(R"({"parameters":[{"name":"a","type":"float","elements":1,"arraysize":3,"default":0.5}]})");
    EXPECT_FALSE(arr.hasDefaults);   // a single value is not taken for an array
    // Options are separate words joined by "|" and may come in any order. An unknown word such as
    // "wrap" below is ignored and sets neither flag.
    const EffectParameter& both = Param(R"({"parameters":[{"name":"s","type":"sampler","options":"filter|repeat"}]})");
    EXPECT_TRUE(both.repeat);
    EXPECT_TRUE(both.filter);
    const EffectParameter& neither = Param(R"({"parameters":[{"name":"s","type":"sampler","options":"wrap"}]})");
    EXPECT_FALSE(neither.repeat || neither.filter);
    // The parameter at index 0 is the second entry of the JSON array, because dropped entries
    // leave no gap. For an unknown type the default is ignored too.
    const EffectParameter& other = Param(R"({"parameters":[7, {"name":"x","type":"vec9","default":1}]})");
    EXPECT_EQ(other.type, FX_PARAM_OTHER);   // the number was dropped as malformed
    EXPECT_FALSE(other.hasDefaults);

    // Text that is not JSON is a failure with an error message. Valid JSON that is no object,
    // below, still counts as success and leaves the definition without a kind.
    EffectDefinition broken;
    Error_ClearLast();
    EXPECT_FALSE(EffectDefinition_ParseJson(&broken, "{not json"));
    EXPECT_STREQ(Error_LastMessage(), "JSON parse error");
    EffectDefinition noName;
    EXPECT_TRUE(EffectDefinition_ParseJson(&noName, "[1, 2]"));   // not an object: empty, kind 0
    EXPECT_EQ(noName.kind, EFFECT_KIND_NONE);
}

TEST(EffectDefinitions, FromTheChunkOrFromTheName) {
    datafile::DataDesc d;
    // Two entries with the same name but different types, so the kind found afterwards tells which
    // of them won.
    d.effects = {{"_filter_a", R"({"name":"_filter_a","type":"filter","parameters":[]})"},
                 {"_filter_a", R"({"name":"_filter_a","type":"effect","parameters":[]})"}};
    std::vector<uint8_t> file = datafile::DataFile_Build(d);
    DataBlock block{file.data(), file.size()};
    std::vector<DataChunk> chunks;
    std::string error;
    ASSERT_TRUE(DataFile_Layout(block, &chunks, &error));
    bool loaded = false;
    // The chunk is found by its tag in the file layout, and `loaded` stays false when the file has
    // none, so a missing chunk fails the test.
    for (const DataChunk& c : chunks)
        if (c.tag == DataTag("FEDS")) loaded = FEDS_Load(block, c.offset, c.length);
    ASSERT_TRUE(loaded);
    const EffectDefinition* a = g_EffectsManager.GetDefinition("_filter_a");
    EXPECT_EQ(a->kind, EFFECT_KIND_EFFECT);   // the second entry replaced the first
    // The target follows the kind, not the name: as an effect it keeps its bare name, although it
    // begins with "_filter_".
    EXPECT_EQ(a->targetName, "_filter_a");
    // Names that the chunk does not list get a definition built from their prefix. "_effect_glow"
    // targets itself, while "_filter_blur" targets a shader with "_shader" added.
    const EffectDefinition* e = g_EffectsManager.GetDefinition("_effect_glow");
    EXPECT_EQ(e->kind, EFFECT_KIND_EFFECT);
    EXPECT_EQ(e->targetName, "_effect_glow");
    const EffectDefinition* f = g_EffectsManager.GetDefinition("_filter_blur");
    EXPECT_EQ(f->kind, EFFECT_KIND_FILTER);
    EXPECT_EQ(f->targetName, "_filter_blur_shader");
    EXPECT_EQ(g_EffectsManager.CreateEffect("_filter_blur"), nullptr);   // no such shader
    // The manager is global, so the definitions loaded here would otherwise be found by later
    // tests.
    g_EffectsManager.ClearDefinitions();
}

namespace {

using Screen = HeadlessScreen<16, 12>;
// Packs a colour as the surfaces store it, with red in the lowest byte. Opaque red is 0xFF0000FF
// and its inverse, Rgba(0, 255, 255, 255), is 0xFFFFFF00.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// Each case runs on the software device and on the hardware device (where a driver answers), whose
// programs for the filter are the GLSL twins of the native ones.
class Filters : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const char* why = "";
        // Skipping leaves SetUp before the device option is set. TearDown still runs afterwards
        // and recognises the skip by the empty option.
        if (std::strcmp(GetParam(), "gl") == 0 && !GfxHardwareAvailable(&why))
            GTEST_SKIP() << "no OpenGL ES 3 driver here: " << why;
        g_RunOptions.device = GetParam();
        Screen::Open();
        // Checks that the device asked for was really opened. A quiet fall back to software would
        // make the "gl" cases repeat the "soft" ones.
        ASSERT_EQ(GR_D3D_Device->IsHardware(), std::strcmp(GetParam(), "gl") == 0);
        datafile::DataDesc d;
        datafile::ShaderDesc s;
        // Effect creation looks for this exact name: the definition's name with "_shader" added.
        s.name = "_filter_invert_shader";
        s.vertex = datafile::DataFile_ShaderContainer("kk_default_vs", 0);
        s.pixel = datafile::DataFile_ShaderContainer("kk_invert_ps", 1);
        d.shaders.push_back(s);
        ASSERT_TRUE(LoadShaderChunk(d, &file));
        auto def = std::make_unique<EffectDefinition>();
        ASSERT_TRUE(EffectDefinition_ParseJson(def.get(), R"({"name":"_filter_invert","type":"filter",
            "parameters":[{"name":"g_Strength","type":"float","elements":1,"default":1}]})"));
        g_EffectsManager.AddDefinition("_filter_invert", std::move(def));
        effect = g_EffectsManager.CreateEffect("_filter_invert");
        ASSERT_NE(effect, nullptr);
        target = Surface_Create(8, 6, -1);
        ASSERT_GE(target, 0);
        layer.id = 7;
        // Wraps the effect as an object value by hand, the form in which Layer_SetFX takes effects
        // from scripts.
        RValue v;
        v.obj = effect;
        v.flags = 0;
        v.kind = RVK_OBJECT;
        Layer_SetFX(&layer, &v);
    }
    void TearDown() override {
        if (g_RunOptions.device.empty()) return;   // skipped
        // Emptied again so that a later skipped case is recognised; a name left here would make
        // its TearDown release things that were never opened.
        g_RunOptions.device.clear();
        RValue undefined;
        undefined.kind = RVK_UNDEFINED;
        // Setting undefined takes the effect off the layer before the manager, the shaders and
        // finally the device are shut down.
        Layer_SetFX(&layer, &undefined);
        Layer_ReleaseProxy(&layer);
        g_EffectsManager.Shutdown();
        g_EffectsManager.ClearDefinitions();
        Shader_FreeAll();
        D3DShader_FreeAll();
        Screen::Close();
    }
    // Copies the surface's 48 pixels, row by row. If the read fails, the result stays all zero,
    // which matches no expected colour, so the test fails. The buffer belongs to the caller and
    // has to be freed here.
    std::vector<uint32_t> Pixels(int surface) {
        D3DTexture* t = GR_Texture_GetGPUTexture(Surface_GetTexture(surface));
        uint8_t* p = GR_D3D_ReadTexturePixels(t, 0, 0, 8, 6);
        std::vector<uint32_t> out(48);
        if (p) std::memcpy(out.data(), p, 48 * 4);
        MemoryManager::Free(p);
        return out;
    }
    // Draws a filled, opaque rectangle whose right and bottom edges are included: x from 0 to 3
    // covers four columns. The flush sends the batched vertices to the current target before that
    // target can change.
    void Rect(float x0, float y0, float x1, float y1, uint32_t colour) {
        GR_Draw_SetColour(colour | 0xFF000000u);
        GR_Draw_Rectangle(x0, y0, x1, y1, false);
        VertexBuilder_Flush();
    }
    std::vector<uint8_t> file;
    EffectInstance* effect = nullptr;
    int target = -1;
    CLayer layer;
};

}  // namespace

TEST_P(Filters, OrdinaryModeFiltersTheWholeTargetAndRestoresTheState) {
    Surface_SetTarget(0, target);
    GR_Draw_Clear(0xFF0000FFu);   // red
    // World matrix and blending are noted before the filter draws its full-target pass, which
    // needs settings of its own, and must be the same afterwards.
    Matrix44 world;
    GR_D3D_GetMatrix(MATRIX_WORLD, world);
    const int blend = g_RenderStateManager.GetRenderState(RS_ALPHABLENDENABLE);

    FX_LayerBegin(&layer);   // ordinary mode: nothing happens at begin
    EXPECT_EQ(Surface_GetTarget(), target);
    FX_LayerEnd(&layer);
    for (uint32_t p : Pixels(target)) ASSERT_EQ(p, Rgba(0, 255, 255, 255));
    EXPECT_EQ(g_CurrentShader, nullptr);
    EXPECT_EQ(g_RenderStateManager.GetRenderState(RS_ALPHABLENDENABLE), blend);
    Matrix44 after;
    GR_D3D_GetMatrix(MATRIX_WORLD, after);
    EXPECT_EQ(std::memcmp(&after, &world, sizeof world), 0);

    // The strength parameter reaches the shader: 0 leaves the target as it is.
    RValue zero(0.0);
    // The target is already inverted. With strength 0 it stays so, while a pass at full strength
    // would turn it back to red. An unknown parameter name is refused with false.
    EXPECT_TRUE(effect->SetParameter("g_Strength", &zero));
    EXPECT_FALSE(effect->SetParameter("g_Nothing", &zero));
    FX_LayerEnd(&layer);
    for (uint32_t p : Pixels(target)) ASSERT_EQ(p, Rgba(0, 255, 255, 255));

    // Outside the Draw event the host's layer_end does nothing.
    RValue one(1.0);
    // Back to full strength, so that a pass that wrongly ran below would be visible.
    effect->SetParameter("g_Strength", &one);
    EventContext.eventType = 8;
    // The type 8 is the one used for drawing; only the number differs from the 0 that the layer
    // methods normally see. Calling the host's method directly bypasses FX_LayerEnd, which would
    // set the context itself.
    EventContext.eventNumber = 64;
    RValue id(7.0);
    FX_CallMethod(effect->host, "layer_end", 1, &id);
    EventContext.eventType = -1;
    for (uint32_t p : Pixels(target)) ASSERT_EQ(p, Rgba(0, 255, 255, 255));
    Surface_ResetTarget();
}

// What the effect host's layer methods see of the event context while they run.
struct SeenContext { int object, type, number, argument; };
std::vector<SeenContext> g_seen;
// Takes the place of the host's layer methods and notes the event context at the time of the call.
// -99 marks a call without an argument, which no layer id in these tests equals.
void RecordContext(RValue& result, KKObjectBase*, KKObjectBase*, int argc, RValue* args) {
    g_seen.push_back({EventContext.objectIndex, EventContext.eventType, EventContext.eventNumber,
                      argc > 0 ? int(args[0].real) : -99});
    result.kind = RVK_UNDEFINED;
}

TEST_P(Filters, LayerMethodsRunWithTheLayerAsTheEventObject) {
    // Adding a function under an existing name replaces the host's own method, so the filter does
    // not draw in this test and only the calls are observed.
    effect->host->AddObject("layer_begin", JS_NewBuiltinFunction(RecordContext, 1, false), KKMF_WRITABLE);
    effect->host->AddObject("layer_end", JS_NewBuiltinFunction(RecordContext, 1, false), KKMF_WRITABLE);
    g_seen.clear();
    // These values differ from the 7, 8 and 0 expected inside the methods, so the test can tell a
    // context that was set from one merely left over, and one that was restored from one that was
    // not.
    EventContext.objectIndex = 3;
    EventContext.eventType = 0;
    EventContext.eventNumber = 5;
    FX_LayerBegin(&layer);
    FX_LayerEnd(&layer);
    ASSERT_EQ(g_seen.size(), 2u);
    for (const SeenContext& c : g_seen) {
        EXPECT_EQ(c.object, 7);   // the layer's id
        EXPECT_EQ(c.type, 8);
        EXPECT_EQ(c.number, 0);
        EXPECT_EQ(c.argument, 7);
    }
    // The caller's context comes back.
    EXPECT_EQ(EventContext.objectIndex, 3);
    EXPECT_EQ(EventContext.eventType, 0);
    EXPECT_EQ(EventContext.eventNumber, 5);
    // The context is global and these values were made up for this test, so they are cleared for
    // the tests that follow.
    EventContext.objectIndex = -1;
    EventContext.eventType = -1;
    EventContext.eventNumber = 0;
}

TEST_P(Filters, SingleLayerModeFiltersOnlyTheLayer) {
    // The switch is written straight into the host object's variable, as an int32 value, because
    // the filter reads it from there when the layer begins.
    RValue flag;
    flag.i32 = 1;
    flag.flags = 0;
    flag.kind = RVK_INT32;
    RValue_Assign(effect->host->GetVarSlotByName("pfAffectsSingleLayerOnly"), &flag);
    Surface_SetTarget(0, target);
    GR_Draw_Clear(0xFFFF0000u);   // blue
    // The begin call pushes a surface target and the end call must pop it; an unbalanced stack
    // would leave later drawing on the temporary surface.
    const int depth = Surface_StackCount();
    FX_LayerBegin(&layer);
    EXPECT_NE(Surface_GetTarget(), target);   // the layer draws into a cleared temporary surface
    Rect(0, 0, 3, 5, 0x0000FF);               // red, 4 x 6 pixels on the left
    FX_LayerEnd(&layer);
    EXPECT_EQ(Surface_GetTarget(), target);
    EXPECT_EQ(Surface_StackCount(), depth);
    const std::vector<uint32_t> px = Pixels(target);
    // The left four columns were red in the layer and arrive inverted. The right half stays blue:
    // inverting the whole target would have made it yellow, Rgba(255, 255, 0, 255).
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(px[size_t(y * 8 + x)], x < 4 ? Rgba(0, 255, 255, 255) : Rgba(0, 0, 255, 255)) << x << "," << y;
    Surface_ResetTarget();
}

TEST_P(Filters, TemporarySurfacesAreReusedAndSweptTwoStepsAfterRelease) {
    // Size and state decide what is handed out: a free surface of the same size is reused, and one
    // in use is never shared.
    const int a = g_EffectsManager.AcquireTempSurface(8, 8);
    g_EffectsManager.ReleaseTempSurface(a);   // released in frame n
    g_EffectsManager.Step();
    EXPECT_EQ(g_EffectsManager.AcquireTempSurface(8, 8), a);   // reused in frame n + 1
    EXPECT_NE(g_EffectsManager.AcquireTempSurface(8, 8), a);   // in use: a second one
    g_EffectsManager.ReleaseTempSurface(a);   // released in frame m
    g_EffectsManager.Step();
    g_EffectsManager.Step();
    EXPECT_TRUE(Surface_Exists(a));    // kept through frame m + 1
    g_EffectsManager.Step();
    EXPECT_FALSE(Surface_Exists(a));   // nobody took it: freed by the sweep of frame m + 2
    // The surface left in the pool is the second one, which was never released; the sweep must not
    // touch surfaces in use, however old they are.
    EXPECT_EQ(g_EffectsManager.pool.size(), 1u);

    // Serial numbers of consecutive effects increase by one.
    EffectInstance* e = g_EffectsManager.CreateEffect("_filter_invert");
    ASSERT_NE(e, nullptr);
    // The fixture's effect was the last one created before this, so the two serial numbers are
    // neighbours.
    EXPECT_EQ(e->serial, effect->serial + 1);
}

TEST_P(Filters, LayersNamedForAFilterGetItWhenItsShaderExists) {
    CRoom room;
    // The layer name lacks the leading underscore of the definition's name; it is added in the
    // lookup, so "filter_invert" finds "_filter_invert".
    CLayer* named = Layer_Create(&room, 100, "filter_invert");
    CLayer* missing = Layer_Create(&room, 200, "filter_none");
    ASSERT_NE(named, nullptr);
    ASSERT_NE(missing, nullptr);
    g_EffectsManager.CreateLayerEffect(&room, named);
    g_EffectsManager.CreateLayerEffect(&room, missing);
    EXPECT_TRUE(FX_IsEffect(&named->effect));
    EXPECT_FALSE(FX_IsEffect(&missing->effect));
    // Only the layer that got an effect is listed in the room. The other keeps no effect, since
    // "_filter_none" has no shader, and that is not an error.
    EXPECT_EQ(room.fxLayerIds, std::vector<int32_t>{named->id});
    EXPECT_EQ(FX_GetInstance(&named->effect)->definition->name, "_filter_invert");
}

TEST_P(Filters, TheRoomDrawingRunsALayersFilterAroundTheLayer) {
    CRoom room;
    CLayer* l = Layer_Create(&room, 0, "filter_invert");
    ASSERT_NE(l, nullptr);
    g_EffectsManager.CreateLayerEffect(&room, l);
    ASSERT_TRUE(FX_IsEffect(&l->effect));
    GC_Collect(4);   // the layer keeps its effect, and the effect its host, alive
    ASSERT_TRUE(FX_IsEffect(&l->effect));
    ASSERT_NE(FX_GetHost(&l->effect), nullptr);
    Run_CurrentRoom = &room;
    Surface_SetTarget(0, target);
    GR_Draw_Clear(0xFF0000FFu);   // red
    // Covers exactly the 8 x 6 target; fields that are not set below stay zero.
    CullRect rect{};
    rect.left = 0;
    rect.top = 0;
    rect.right = 8;
    rect.bottom = 6;
    Room_DrawLayers(rect);
    for (uint32_t p : Pixels(target)) ASSERT_EQ(p, Rgba(0, 255, 255, 255));
    // The target is not cleared in between. A filter that still ran would invert it back to red,
    // so the unchanged colour shows that it was left out.
    l->fxEnabled = false;   // a layer whose effect is off draws as it is
    Room_DrawLayers(rect);
    for (uint32_t p : Pixels(target)) ASSERT_EQ(p, Rgba(0, 255, 255, 255));
    // The room is a local variable, so the global pointer must not outlive this test.
    Run_CurrentRoom = nullptr;
    Surface_ResetTarget();
}

// Each parameter is the device name given to the run options and also the suffix of the test's
// name, so a failure shows which device it happened on.
INSTANTIATE_TEST_SUITE_P(Devices, Filters, ::testing::Values("soft", "gl"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });
