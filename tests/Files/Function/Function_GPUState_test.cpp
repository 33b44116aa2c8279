/*
 * Exercises the 3D built-in group from registration through to the render state it changes. The
 * first two tests check the table that InitFunctions_3D fills. The GpuState tests then call
 * built-ins by name through Call objects and compare the outcome with g_RenderStateManager or with
 * the matching getter. That manager is shared global state which the fixture does not reset, so a
 * test sets or reads a value before relying on it. The built-ins must be registered before a Call
 * can look one up, which SetUp does.
 */
#include "Files/Function/Function_GPUState.h"

#include "Files/Data/Data_File.h"
#include "Files/Debug/Debug_Link.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Data/Data_GameHeader.h"
#include "Files/Support/Support_Data_Structures.h"
#include "tests/Files/Graphics_API/WinMetro/MatrixTestKit.h"
#include "Win32/Startup_Builtins.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

RValue Num(double d) { return RValue(d); }

// Registers the group before each test and turns error dialogs off, because several tests provoke
// errors on purpose and read the text from Call::error instead.
struct GpuState : ::testing::Test {
    void SetUp() override
    {
        Error_SetShowDialogs(false);
        InitFunctions_3D();
    }
    static int32_t Render(int id) { return g_RenderStateManager.GetRenderState(id); }
    // Float-valued sampler states come back as raw bits in the int32_t, so a caller has to pass
    // them through RS_BitsFloat before comparing.
    static int32_t Sampler(int stage, int index) { return g_RenderStateManager.GetSamplerState(stage, index); }
};

// The group as start-up registers it: the order fixes the function indices.
TEST(ThreeDGroup, RegistersItsNamesInOrderWithTheirCounts)
{
    // Positions below are offsets from this count, so built-ins registered earlier do not shift
    // the expected places.
    const int first = BuiltinTable_Count();
    InitFunctions_3D();
    // A count of -1 means the table sets no fixed number of arguments. gpu_set_fog, for instance,
    // is called further down with four numbers and also with one array.
    const struct { int at; const char* name; int count; } spots[] = {
        {0, "matrix_get", 1},          {9, "matrix_transform_vertex", 4}, {10, "draw_texture_flush", 0},
        {11, "draw_flush", 0},         {12, "matrix_stack_push", 0},      {17, "matrix_stack_is_empty", 0},
        {18, "gpu_set_blendenable", 1}, {22, "gpu_set_fog", -1},          {27, "gpu_set_colorwriteenable", -1},
        {50, "gpu_set_tex_mip_enable_ext", 2}, {51, "gpu_get_blendenable", 0}, {84, "gpu_get_tex_max_aniso", 1},
        {85, "gpu_get_tex_max_aniso_ext", 2}, {88, "gpu_push_state", 0},  {91, "gpu_set_state", 1},
        {92, "draw_light_define_ambient", 1}, {99, "draw_get_lighting", 0},
    };
    // Fatal on purpose: the loop reads records up to offset 99, which exist only when all 100 were
    // added.
    ASSERT_EQ(BuiltinTable_Count() - first, 100);
    for (const auto& s : spots) {
        const BuiltinFunction* r = BuiltinTable_Record(first + s.at);
        EXPECT_STREQ(r->name, s.name);
        EXPECT_EQ(r->argCount, s.count) << s.name;
    }
    // Colour and color spellings share one body, as do the texfilter and tex_filter names.
    const auto routine = [&](const char* name) {
        // Equal routine pointers prove that two names are aliases, so changing the body behind one
        // name changes the other too.
        int id = -1;
        BuiltinTable_Find(name, &id);
        return BuiltinTable_Record(id)->routine;
    };
    EXPECT_EQ(routine("gpu_set_colorwriteenable"), routine("gpu_set_colourwriteenable"));
    EXPECT_EQ(routine("gpu_get_texrepeat_ext"), routine("gpu_get_tex_repeat_ext"));
    EXPECT_EQ(GR_Draw_GetColour(), 0xFFFFFFFFu);   // the group starts drawing in opaque white
}

TEST(ThreeDGroup, OlderHeadersGetOnlyTheMatrixAndFlushBuiltins)
{
    GameHeaderInfo.headerVersion2 = false;
    const int first = BuiltinTable_Count();
    InitFunctions_3D();
    // The twelve are offsets 0 to 11 of the full list, which ends at draw_flush, just before
    // matrix_stack_push at 12.
    EXPECT_EQ(BuiltinTable_Count() - first, 12);
    int id = -1;
    EXPECT_FALSE(BuiltinTable_Find("gpu_set_blendenable", &id));
}

// A texture flush is reported to the debugger as a graphics event when the game allows events.
TEST_F(GpuState, TextureFlushIsRecordedForTheDebugger)
{
    // The flag is a global that other tests share, so its value is kept here and put back after
    // the loop.
    const uint8_t disabled = g_GameHeader.debuggerDisabled;
    for (const uint8_t off : {uint8_t(0), uint8_t(1)}) {
        g_GameHeader.debuggerDisabled = off;
        // The event list may already hold records, so the check is on growth: one more with the
        // flag at 0, none with it at 1.
        const size_t before = Debug_Events().size();
        Call flush("draw_texture_flush", {});
        ASSERT_EQ(Debug_Events().size(), before + (off ? 0 : 1)) << int(off);
        // With events disabled the last record, if there is one, belongs to something earlier and
        // says nothing about this flush.
        if (!off) {
            EXPECT_EQ(Debug_Events().back().kind, 4);
            EXPECT_EQ(Debug_Events().back().text, "Flushed all textures");
        }
    }
    g_GameHeader.debuggerDisabled = disabled;
}

TEST_F(GpuState, IntAndBoolArgumentsAreReadDifferently)
{
    // 0.6 tells the two readings apart: dropping the fraction gives 0, while the bool reading
    // gives true. A whole number would pass either way.
    Call blend("gpu_set_blendenable", {Num(0.6)});
    EXPECT_EQ(blend.real(), -1.0);
    EXPECT_EQ(Render(RS_ALPHABLENDENABLE), 0);   // read as an int: 0
    Call zwrite("gpu_set_zwriteenable", {Num(0.6)});
    EXPECT_EQ(Render(RS_ZWRITEENABLE), 1);       // read as a bool: true
    Call wrong("gpu_set_blendenable", {Num(1), Num(2)});
    // The \f in this literal is a single form feed character, and the comparison is exact, so the
    // text has to keep it.
    EXPECT_EQ(wrong.error, "gpu_set_blendenable() - wrong number of parameters (takes a single true\ffalse parameter)");
}

TEST_F(GpuState, FogOffKeepsColourAndRange)
{
    Call on("gpu_set_fog", {Num(1), Num(0x00FF00), Num(10), Num(50)});
    // The colour and range passed along with the off switch differ from the first call, so the
    // getter shows whether they were ignored. The colour reads back with its top byte set and as a
    // signed number: 0xFF00FF00 becomes -16711936.
    Call off("gpu_set_fog", {Num(0), Num(255), Num(0), Num(100)});
    Call get("gpu_get_fog", {});
    EXPECT_EQ(get.numbers(), (std::vector<double>{0, double(int32_t(0xFF00FF00u)), 10, 50}));
    Call bad("gpu_set_fog", {NumberArray({1, 2, 3})});
    EXPECT_EQ(bad.error, "gpu_set_fog() - invalid array (must be 4 values)");
}

TEST_F(GpuState, BlendModes)
{
    // Each row holds the mode, the two blend factors it must set and the mode read back. Mode 9 is
    // unknown, so it gets the factors of mode 0, 5 and 6, and is reported as 0.
    const struct { int mode; int src, dest, reported; } modes[] = {{0, 5, 6, 0}, {1, 5, 2, 1}, {2, 5, 4, 2}, {3, 1, 4, 3}, {9, 5, 6, 0}};
    for (const auto& m : modes) {
        Call set("gpu_set_blendmode", {Num(m.mode)});
        EXPECT_EQ(Render(RS_SRCBLEND), m.src) << m.mode;
        EXPECT_EQ(Render(RS_DESTBLEND), m.dest) << m.mode;
        EXPECT_EQ(Render(RS_SEPARATEALPHABLENDENABLE), 0);
        Call get("gpu_get_blendmode", {});
        EXPECT_EQ(get.real(), m.reported) << m.mode;
    }
    Call ext("gpu_set_blendmode_ext", {NumberArray({2, 3, 4})});   // the first two of a longer array
    EXPECT_EQ(ext.error, "");
    Call getExt("gpu_get_blendmode_ext", {});
    EXPECT_EQ(getExt.numbers(), (std::vector<double>{2, 3}));
    Call sep3("gpu_set_blendmode_ext_sepalpha", {NumberArray({2, 3, 4})});
    EXPECT_EQ(sep3.error, "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
    // The first pair, 5 and 6, would be reported as mode 0 by itself. With a different alpha pair
    // no single mode describes the state, so the getter gives -1.
    Call sep("gpu_set_blendmode_ext_sepalpha", {Num(5), Num(6), Num(1), Num(1)});
    EXPECT_EQ(Render(RS_SEPARATEALPHABLENDENABLE), 1);
    Call mixed("gpu_get_blendmode", {});
    EXPECT_EQ(mixed.real(), -1.0);
    Call getter("gpu_get_blendmode", {Num(1)});
    EXPECT_EQ(getter.error, "gpu_get_blendmode() - shouldn't take any arguments");
    EXPECT_EQ(getter.real(), -1.0);
}

TEST_F(GpuState, ColourWriteMaskAndSamplerStages)
{
    // The flags are packed from the lowest bit up: 1, 0, 1, 0 gives 1 + 4 = 5.
    Call mask("gpu_set_colourwriteenable", {Num(1), Num(0), Num(1), Num(0)});
    EXPECT_EQ(Render(RS_COLORWRITEENABLE), 5);
    Call get("gpu_get_colorwriteenable", {});
    EXPECT_EQ(get.numbers(), (std::vector<double>{1, 0, 1, 0}));

    // The plain name writes every stage, the _ext name only the one given. Repeat on is stored as
    // address mode 0 and repeat off as 1.
    Call repeat("gpu_set_texrepeat", {Num(1)});
    for (int stage = 0; stage < RS_STAGES; ++stage) EXPECT_EQ(Sampler(stage, SS_ADDRESSV), 0) << stage;
    Call clamp3("gpu_set_texrepeat_ext", {Num(3), Num(0)});
    EXPECT_EQ(Sampler(3, SS_ADDRESSU), 1);
    EXPECT_EQ(Sampler(2, SS_ADDRESSU), 0);
    Call outside("gpu_set_texrepeat_ext", {Num(8), Num(0)});   // silently nothing
    EXPECT_EQ(outside.error, "");
    Call read3("gpu_get_texrepeat_ext", {Num(3)});
    EXPECT_EQ(read3.real(), 0.0);
    Call bias("gpu_set_tex_mip_bias_ext", {Num(1), Num(-0.5)});
    Call readBias("gpu_get_tex_mip_bias_ext", {Num(1)});
    EXPECT_EQ(readBias.real(), -0.5);
    Call badStage("gpu_get_tex_mip_bias_ext", {Num(9)});
    EXPECT_EQ(badStage.real(), -1.0);

    // Stage 0 stands in for the rest, so the loop below also needs all stages to hold the same
    // value beforehand.
    const int32_t before = Sampler(0, SS_MAXANISO);
    Call aniso("gpu_set_tex_max_aniso", {Num(0)});
    EXPECT_EQ(aniso.error, "");   // logged, not raised
    for (int stage = 0; stage < RS_STAGES; ++stage) EXPECT_EQ(Sampler(stage, SS_MAXANISO), before);
    Call anisoGet("gpu_get_tex_max_aniso", {});   // registered with 1 but takes none
    EXPECT_EQ(anisoGet.error, "");
}

TEST_F(GpuState, SnapshotMapRestoresEveryState)
{
    // One render state, one integer sampler state and one float sampler state, so the round trip
    // covers each kind of storage.
    Call zfunc("gpu_set_zfunc", {Num(7)});
    Call filter("gpu_set_texfilter_ext", {Num(5), Num(1)});
    Call min("gpu_set_tex_min_mip_ext", {Num(6), Num(2.5)});
    Call snap("gpu_get_state", {});
    const int map = int(snap.real());
    ASSERT_NE(DsMap_Get(map), nullptr);
    EXPECT_EQ(DsMap_Get(map)->Size(), 98);

    // Every state is moved away from its snapshot value first; otherwise a restore that did
    // nothing would pass.
    Call other("gpu_set_zfunc", {Num(3)});
    Call other2("gpu_set_texfilter_ext", {Num(5), Num(0)});
    Call other3("gpu_set_tex_min_mip_ext", {Num(6), Num(0)});
    Call restore("gpu_set_state", {Num(map)});
    EXPECT_EQ(restore.error, "");
    EXPECT_EQ(Render(RS_ZFUNC), 7);
    EXPECT_EQ(Sampler(5, SS_MINFILTER), 1);
    EXPECT_EQ(RS_BitsFloat(Sampler(6, SS_MINMIP)), 2.5f);

    // A map holding only "zfunc" changes only that state.
    const int only = DsMap_CreateWithPairs(1, "zfunc", 2.0, nullptr);
    // Read just before the partial restore, so the check compares with the current value and not
    // with a default.
    const int32_t blend = Render(RS_SRCBLEND);
    Call one("gpu_set_state", {Num(only)});
    EXPECT_EQ(Render(RS_ZFUNC), 2);
    EXPECT_EQ(Render(RS_SRCBLEND), blend);
    Call missing("gpu_set_state", {Num(12345)});
    EXPECT_EQ(missing.error, "gpu_set_state() - ds_map index is invalid");
}

} // namespace
