// The effect built-ins of the resource group: effects made by type name, their parameters and
// single-layer switch, and effects set on, read from, enabled on and cleared from room layers.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Run/Run_Context.h"
#include "Files/Shader/EffectsManager.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"
#include "tests/Files/Graphics_API/WinMetro/ShaderKit.h"
#include "tests/Files/Resource/ResourceKit.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Adds a headless screen, one filter type with two parameters and a room with the layer "lay" to
// the resource fixture. Effects are reached only through the built-ins, as a script would reach
// them.
class EffectBuiltins : public ResourceBuiltins {
protected:
    void SetUp() override
    {
        ResourceBuiltins::SetUp();
        // The device has to be open before the shader chunk is loaded, since shaders are created
        // on it.
        Screen::Open();
        datafile::DataDesc d;                   // an effect type is made with its shader
        datafile::ShaderDesc sh;
        // A filter type finds its shader by its own name with "_shader" added, so this must stay
        // in step with "_filter_test" below. Otherwise fx_create would return -1.
        sh.name = "_filter_test_shader";
        sh.vertex = datafile::DataFile_ShaderContainer("kk_default_vs", 0);
        sh.pixel = datafile::DataFile_ShaderContainer("kk_invert_ps", 1);
        d.shaders.push_back(sh);
        ASSERT_TRUE(LoadShaderChunk(d, &file));
        auto def = std::make_unique<EffectDefinition>();
        ASSERT_TRUE(EffectDefinition_ParseJson(def.get(), R"({"name":"_filter_test","type":"filter","parameters":[
            {"name":"g_Strength","type":"float","elements":1,"default":0.5},
            {"name":"g_Tint","type":"float","elements":4,"defaults":[1,1,1,1]}]})"));
        g_EffectsManager.AddDefinition("_filter_test", std::move(def));
        // The layer built-ins look up names and ids in the current room, so the fixture's room has
        // to be the current one.
        Run_CurrentRoom = &room;
        layer = Layer_Create(&room, 0, "lay");
        ASSERT_NE(layer, nullptr);
    }
    // Goes backwards through the set-up: first the references to effects held by the test and the
    // layers, then the manager and its definitions, then the shaders, and the device only when
    // nothing made on it is left.
    void TearDown() override
    {
        RValue_FreeIfRef(&effect);
        Layer_ClearRoomLayers(&room);
        Run_CurrentRoom = nullptr;
        g_EffectsManager.Shutdown();
        g_EffectsManager.ClearDefinitions();
        Shader_FreeAll();
        D3DShader_FreeAll();
        Screen::Close();
        ResourceBuiltins::TearDown();
    }
    // A new effect of the test type, kept in `effect`.
    void Create()
    {
        RValue_FreeIfRef(&effect);
        RValue_Copy(&effect, &Call("fx_create", {Text("_filter_test")}));
        ASSERT_EQ(RValue_GetKind(&effect), RVK_OBJECT);
    }
    // Reads one array element as a number. A value that is no array, or is too short, gives -999,
    // which no test expects, so the check fails instead of reading past the end. The index must
    // not be negative.
    static double Element(const RValue& v, int i)
    {
        return RValue_GetKind(&v) == RVK_ARRAY && i < v.arr->Length() ? RValue_ToReal(v.arr->ElementAt(i)) : -999;
    }

    using Screen = HeadlessScreen<8, 8>;
    std::vector<uint8_t> file;
    CRoom room;
    CLayer* layer = nullptr;
    // Starts as a plain number, so TearDown can release it even when a test never called Create.
    RValue effect{0.0};
};

TEST_F(EffectBuiltins, ParametersAreReadAndSetByTheTypesNames)
{
    // A type without a definition or shader is reported by -1, not by a raised error.
    EXPECT_EQ(Number("fx_create", {Text("_filter_unknown")}), -1);
    Create();
    EXPECT_EQ(String("fx_get_name", {Arg(effect)}), "_filter_test");
    const RValue& names = Call("fx_get_parameter_names", {Arg(effect)});
    ASSERT_EQ(RValue_GetKind(&names), RVK_ARRAY);
    ASSERT_EQ(names.arr->Length(), 2);
    EXPECT_STREQ(names.arr->ElementAt(1)->AsString(), "g_Tint");
    // A parameter with one element comes back as a plain number, while g_Tint with its four
    // elements comes back as an array.
    EXPECT_EQ(Number("fx_get_parameter", {Arg(effect), Text("g_Strength")}), 0.5);
    EXPECT_EQ(Number("fx_get_parameter", {Arg(effect), Text("g_None")}), -1);

    // Several values make one array; a name the type lacks changes nothing.
    Call("fx_set_parameter", {Arg(effect), Text("g_Tint"), 1, 0, 0, 1});
    const RValue& tint = Call("fx_get_parameter", {Arg(effect), Text("g_Tint")});
    EXPECT_EQ(Element(tint, 0), 1);
    EXPECT_EQ(Element(tint, 1), 0);
    EXPECT_EQ(Element(tint, 3), 1);
    Call("fx_set_parameter", {Arg(effect), Text("g_Other"), 3});
    EXPECT_EQ(Number("fx_get_parameter", {Arg(effect), Text("g_Other")}), -1);
    Call("fx_set_parameter", {Arg(effect), Text("g_Strength"), 2});
    EXPECT_EQ(Number("fx_get_parameter", {Arg(effect), Text("g_Strength")}), 2);

    // The parameter struct is a copy; setting from a struct takes only the type's names.
    RValue params;
    // Copied into a variable of its own, because the struct is changed below and passed back after
    // further calls.
    RValue_Copy(&params, &Call("fx_get_parameters", {Arg(effect)}));
    ASSERT_EQ(RValue_GetKind(&params), RVK_OBJECT);
    RValue* strength = params.obj->FindVarSlotByName("g_Strength");
    ASSERT_NE(strength, nullptr);
    EXPECT_EQ(RValue_ToReal(strength), 2);
    RValue seven(7.0);
    RValue_Assign(strength, &seven);
    // GetVarSlotByName adds the slot when it is missing, unlike FindVarSlotByName above, which
    // returns null. This puts a name into the struct that the effect type does not have.
    RValue_Assign(params.obj->GetVarSlotByName("g_Extra"), &seven);
    // Still 2 although the struct now holds 7: the effect changes only when fx_set_parameters is
    // called.
    EXPECT_EQ(Number("fx_get_parameter", {Arg(effect), Text("g_Strength")}), 2);
    Call("fx_set_parameters", {Arg(effect), Arg(params)});
    EXPECT_EQ(Number("fx_get_parameter", {Arg(effect), Text("g_Strength")}), 7);
    EXPECT_EQ(Number("fx_get_parameter", {Arg(effect), Text("g_Extra")}), -1);
    RValue_FreeIfRef(&params);

    EXPECT_EQ(Number("fx_get_single_layer", {Arg(effect)}), 0);
    Call("fx_set_single_layer", {Arg(effect), 1});
    EXPECT_EQ(Number("fx_get_single_layer", {Arg(effect)}), 1);
}

TEST_F(EffectBuiltins, MisuseRaisesTheBuiltinsOwnTexts)
{
    Create();
    // Rows with 5 where the effect belongs reach the check for an FX object; the others break the
    // argument count or the struct. The two layer_set_fx rows raise the same text for a known and
    // an unknown layer, so the effect is checked whether or not the layer exists.
    const struct {
        const char* name;
        std::vector<Arg> args;
        const char* error;
    } rows[] = {
        {"fx_get_name", {5}, "fx_get_name() - parameter should be an FX object"},
        {"fx_get_parameter_names", {5}, "fx_get_parameter_names() - parameter should be an FX object"},
        {"fx_get_parameter", {5, Text("a")}, "fx_get_parameter() - first parameter should be an FX object"},
        {"fx_get_parameters", {5}, "fx_get_parameters() - parameter should be an FX object"},
        {"fx_get_single_layer", {5}, "fx_get_single_layer() - parameter should be an FX object"},
        {"fx_set_parameter", {Arg(effect), Text("g_Strength")}, "fx_set_parameter() - wrong number of arguments"},
        {"fx_set_parameter", {5, Text("a"), 1}, "fx_set_parameter() - first parameter should be an FX object"},
        {"fx_set_parameters", {Arg(effect), 5}, "fx_set_parameters() - second parameter should be a parameter struct"},
        {"fx_set_single_layer", {5, 1}, "fx_set_single_layer() - first parameter should be an FX object"},
        {"layer_set_fx", {Text("lay"), 5}, "layer_set_fx() - second parameter should be an FX object"},
        {"layer_set_fx", {Text("nowhere"), 5}, "layer_set_fx() - second parameter should be an FX object"},
        {"layer_clear_fx", {}, "layer_clear_fx() - wrong number of arguments"},
        {"fx_create", {}, "fx_create() - wrong number of arguments"},
    };
    for (const auto& r : rows) {
        // Clears the last error first, or a row that raises nothing could pass on the text left by
        // the row before.
        Error_ClearLast();
        std::vector<RValue> a;
        a.reserve(r.args.size());
        for (const Arg& x : r.args) a.push_back(x.value);
        CallValues(r.name, a.data(), int(a.size()));
        for (RValue& v : a) RValue_FreeIfRef(&v);
        EXPECT_EQ(LastError(), r.error) << r.name;
    }
}

TEST_F(EffectBuiltins, LayersHoldEnableAndClearTheirEffect)
{
    Create();
    EXPECT_EQ(Number("layer_get_fx", {Text("lay")}), -1);
    // A layer that does not exist counts as enabled, so this answer alone does not tell whether
    // the layer is there.
    EXPECT_EQ(Number("layer_fx_is_enabled", {Text("nowhere")}), 1);
    Call("layer_set_fx", {Text("LAY"), Arg(effect)});           // names match in any case
    const RValue& got = Call("layer_get_fx", {layer->id});
    ASSERT_EQ(RValue_GetKind(&got), RVK_OBJECT);
    // The layer holds the very same object, not a copy, so later parameter changes through the
    // script's value also affect the layer.
    EXPECT_EQ(got.obj, effect.obj);
    // Sets the same effect again. The room's list of layers with effects must not gain a second
    // entry for the id.
    Call("layer_set_fx", {Text("lay"), Arg(effect)});
    EXPECT_EQ(std::count(room.fxLayerIds.begin(), room.fxLayerIds.end(), layer->id), 1);   // listed once

    // Switching the effect off keeps it on the layer; the switch is separate from setting and
    // clearing.
    Call("layer_enable_fx", {Text("lay"), 0});
    EXPECT_EQ(Number("layer_fx_is_enabled", {Text("lay")}), 0);
    Call("layer_enable_fx", {Text("lay"), 1});
    EXPECT_EQ(Number("layer_fx_is_enabled", {Text("lay")}), 1);

    Call("layer_clear_fx", {Text("lay")});
    EXPECT_EQ(Number("layer_get_fx", {Text("lay")}), -1);
    // Clearing also takes the layer out of the room's list, not just the effect out of the layer.
    EXPECT_EQ(std::count(room.fxLayerIds.begin(), room.fxLayerIds.end(), layer->id), 0);
    Call("layer_clear_fx", {Text("nowhere")});                  // nothing to do, nothing raised
}

}  // namespace
