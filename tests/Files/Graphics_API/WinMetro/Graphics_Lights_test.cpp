/*
 * Calls the light functions by their script names and compares the two places where their results
 * land: the script tables, which the getters report from, and g_LightData, which holds the
 * device's values. The two differ in form, since a direction is negated for scripts and kept as
 * given for the device. A change to the lights also marks SD_LIGHT_CONSTANTS in the state
 * manager's dirty flags. The fixture clears those flags before each test, so a test can tell a
 * call that took effect from one that was refused.
 */
#include "Files/Graphics_API/WinMetro/Graphics_Lights.h"

#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "tests/Files/Graphics_API/WinMetro/MatrixTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Script colours are plain numbers with red in the lowest byte: 16777215 is 0xFFFFFF and 255 is
// 0x0000FF, pure red.
constexpr double kWhite = 16777215, kRed = 255;

struct Lights : ::testing::Test {
    int first = 0;
    void SetUp() override
    {
        Error_SetShowDialogs(false);
        // Registering appends to the table, so the count beforehand is the index of the first
        // light function, whatever is already registered.
        first = BuiltinTable_Count();
        Light_RegisterBuiltins();
        // Cleared last, so that the flags a test sees come from its own calls.
        g_D3DStateManager.dirty = 0;
    }
};

RValue Num(double d) { return RValue(d); }

TEST_F(Lights, RegisteredInGroupOrderWithTheirCounts)
{
    const struct { const char* name; int count; } expected[] = {
        {"draw_light_define_ambient", 1}, {"draw_light_define_direction", 5}, {"draw_light_define_point", 6},
        {"draw_light_enable", 2}, {"draw_set_lighting", 1}, {"draw_light_get_ambient", 0}, {"draw_light_get", 1},
        {"draw_get_lighting", 0},
    };
    // This has to stop the test on a mismatch, because the loop below reads one record for each
    // expected row.
    ASSERT_EQ(BuiltinTable_Count() - first, int(std::size(expected)));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const BuiltinFunction* r = BuiltinTable_Record(first + int(i));
        EXPECT_STREQ(r->name, expected[i].name);
        EXPECT_EQ(r->argCount, expected[i].count) << expected[i].name;
    }
}

TEST_F(Lights, EverythingStartsDarkAndOff)
{
    for (int i = 0; i < kLightCount; ++i) {
        Call get("draw_light_get", {Num(i)});
        // The seven numbers are the enable flag, the kind (0 directional, 1 point), three vector
        // components, a fourth that is the range of a point light or 1 for a directional one, and
        // the colour.
        EXPECT_EQ(get.numbers(), (std::vector<double>{0, 0, 0, 0, 0, 0, 0})) << i;
        EXPECT_FALSE(g_LightData.lights[i].enabled);
    }
    Call ambient("draw_light_get_ambient", {});
    EXPECT_EQ(ambient.real(), 0.0);
    Call lighting("draw_get_lighting", {});
    EXPECT_EQ(lighting.real(), 0.0);
    EXPECT_EQ(g_LightData.ambient[3], 0.0f);        // black with alpha 0 until defined
}

TEST_F(Lights, DirectionalLightIsStoredNegatedForScriptsAndAsGivenForTheDevice)
{
    // The direction (0, 0, 2) has length 2 and becomes (0, 0, 1) for the device and (0, 0, -1) for
    // scripts. White comes back as 4294967295, which is 0xFFFFFFFF, because defining a light fills
    // in full alpha.
    Call define("draw_light_define_direction", {Num(0), Num(0), Num(0), Num(2), Num(kWhite)});
    EXPECT_EQ(define.error, "");
    EXPECT_EQ(g_D3DStateManager.dirty, SD_LIGHT_CONSTANTS);
    Call get("draw_light_get", {Num(0)});
    EXPECT_EQ(get.numbers(), (std::vector<double>{0, 0, 0, 0, -1, 1, 4294967295.0}));   // not enabled by defining
    const auto& d = g_LightData.lights[0];
    EXPECT_EQ(d.kind, 0);
    EXPECT_EQ(d.vector[0], 0.0f);
    EXPECT_EQ(d.vector[1], 0.0f);
    EXPECT_EQ(d.vector[2], 1.0f);
    EXPECT_FALSE(d.enabled);
    for (float c : d.colour) EXPECT_EQ(c, 1.0f);

    // A slanted direction is normalised on both sides.
    Call slant("draw_light_define_direction", {Num(3), Num(3), Num(0), Num(-4), Num(0x0080FF)});
    // (3, 0, -4) has length 5, so the device gets (0.6, 0, -0.8) and scripts the opposite signs.
    // In the colour 0x0080FF the low byte 0xFF is red, 0x80 (128) is green and blue is 0.
    const LightScriptTables& t = Light_ScriptTables();
    EXPECT_FLOAT_EQ(t.direction[3][0], -0.6f);
    EXPECT_FLOAT_EQ(t.direction[3][2], 0.8f);
    EXPECT_EQ(t.direction[3][3], 1.0f);
    EXPECT_FLOAT_EQ(g_LightData.lights[3].vector[0], 0.6f);
    EXPECT_FLOAT_EQ(g_LightData.lights[3].vector[2], -0.8f);
    EXPECT_FLOAT_EQ(t.colour[3][0], 1.0f);
    EXPECT_FLOAT_EQ(t.colour[3][1], 128.0f / 255.0f);
    EXPECT_EQ(t.colour[3][2], 0.0f);
    EXPECT_EQ(t.colour[3][3], 1.0f);
    Call get3("draw_light_get", {Num(3)});
    EXPECT_EQ(get3.numbers().back(), double(0xFF0080FFu));      // every byte survives the round trip
}

TEST_F(Lights, ZeroLengthDirectionGivesADarkLightNotNaN)
{
    // Dividing by a length of zero would give NaN, so this input needs its own case; the light is
    // still accepted without an error.
    Call define("draw_light_define_direction", {Num(1), Num(0), Num(0), Num(0), Num(kWhite)});
    EXPECT_EQ(define.error, "");
    for (float v : g_LightData.lights[1].vector) EXPECT_EQ(v, 0.0f);
    Call get("draw_light_get", {Num(1)});
    const std::vector<double> n = get.numbers();
    ASSERT_EQ(n.size(), 7u);
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(n[i], 0.0);
        // Negative zero compares equal to 0.0, so the check above would miss a zero that was
        // merely negated for scripts; the sign bit shows it.
        EXPECT_FALSE(std::signbit(n[i]));
    }
}

TEST_F(Lights, PointLightAndItsRangeOnTheDevice)
{
    Call point("draw_light_define_point", {Num(2), Num(10), Num(20), Num(30), Num(400), Num(kWhite)});
    Call get("draw_light_get", {Num(2)});
    EXPECT_EQ(get.numbers(), (std::vector<double>{0, 1, 10, 20, 30, 400, 4294967295.0}));
    // A reference, not a copy: the checks after the redefinition below read the new state through
    // it, and the same goes for the tables.
    const auto& d = g_LightData.lights[2];
    EXPECT_EQ(d.kind, 1);
    EXPECT_EQ(d.vector[0], 10.0f);
    EXPECT_EQ(d.vector[2], 30.0f);
    EXPECT_EQ(d.range, 400.0f);
    const LightScriptTables& t = Light_ScriptTables();
    // Defining one kind of light zeroes the script row of the other kind, here the direction.
    for (float v : t.direction[2]) EXPECT_EQ(v, 0.0f);

    // Redefined as directional: scripts lose the position, the device keeps the old range.
    Call dir("draw_light_define_direction", {Num(2), Num(1), Num(0), Num(0), Num(kRed)});
    EXPECT_EQ(d.kind, 0);
    EXPECT_EQ(d.range, 400.0f);
    for (float v : t.posRange[2]) EXPECT_EQ(v, 0.0f);
    Call again("draw_light_get", {Num(2)});
    EXPECT_EQ(again.numbers(), (std::vector<double>{0, 0, -1, 0, 0, 1, double(0xFF0000FFu)}));
}

TEST_F(Lights, EnableSwitchesBothSides)
{
    // Light 5 has not been defined in this test; enabling works on its own and does not need a
    // definition first.
    Call on("draw_light_enable", {Num(5), Num(1)});
    EXPECT_EQ(Light_ScriptTables().enable[5], 1.0f);
    EXPECT_TRUE(g_LightData.lights[5].enabled);
    EXPECT_EQ(g_D3DStateManager.dirty, SD_LIGHT_CONSTANTS);
    Call get("draw_light_get", {Num(5)});
    EXPECT_EQ(get.numbers()[0], 1.0);
    Call off("draw_light_enable", {Num(5), Num(0.4)});           // a bool: 0.4 is off
    EXPECT_EQ(Light_ScriptTables().enable[5], 0.0f);
    EXPECT_FALSE(g_LightData.lights[5].enabled);
}

TEST_F(Lights, AmbientIsKeptAsGivenAndSpreadForTheDevice)
{
    Call define("draw_light_define_ambient", {Num(kRed)});
    Call get("draw_light_get_ambient", {});
    EXPECT_EQ(get.real(), 255.0);
    EXPECT_EQ(g_LightData.ambient[0], 1.0f);
    EXPECT_EQ(g_LightData.ambient[1], 0.0f);
    EXPECT_EQ(g_LightData.ambient[2], 0.0f);
    EXPECT_EQ(g_LightData.ambient[3], 1.0f);
    EXPECT_EQ(g_D3DStateManager.dirty, SD_LIGHT_CONSTANTS);

    // The cast makes the number negative, -2143281136, as a script using signed colours would pass
    // it. It reads back as 2151686160, the same 32 bits. Blue is 0x40, or 64, and the alpha byte
    // 0x80 survives for scripts while the device's alpha stays 1.
    Call withAlpha("draw_light_define_ambient", {Num(double(int32_t(0x80402010u)))});
    Call get2("draw_light_get_ambient", {});
    EXPECT_EQ(get2.real(), double(0x80402010u));                  // read back unsigned
    EXPECT_FLOAT_EQ(g_LightData.ambient[2], 64.0f / 255.0f);
    EXPECT_EQ(g_LightData.ambient[3], 1.0f);
}

TEST_F(Lights, LightingSwitch)
{
    Call on("draw_set_lighting", {Num(1)});
    Call get("draw_get_lighting", {});
    EXPECT_EQ(get.real(), 1.0);
    EXPECT_TRUE(Light_ScriptTables().lightingEnabled);
    // The switch is held twice, in the script tables and as a render state, and both have to
    // follow it.
    EXPECT_TRUE((g_RenderStateManager.GetRenderState(RS_LIGHTING) != 0));
    Call off("draw_set_lighting", {Num(0)});
    Call get2("draw_get_lighting", {});
    EXPECT_EQ(get2.real(), 0.0);
    EXPECT_FALSE((g_RenderStateManager.GetRenderState(RS_LIGHTING) != 0));
}

TEST_F(Lights, BadIndicesAndCountsChangeNothing)
{
    const char* range = "Light index out of range - must be between 0 and 7 (inclusive)";
    // Each call runs as its row is built, so all of them are done before the loop starts, and the
    // state checks after the loop cover the whole set. Indices 8 and -1 lie just outside the valid
    // 0 to 7.
    struct Row { Call call; const char* message; } rows[] = {
        {Call("draw_light_define_point", {Num(8), Num(0), Num(0), Num(0), Num(10), Num(kWhite)}), range},
        {Call("draw_light_define_point", {Num(-1), Num(0), Num(0), Num(0), Num(10), Num(kWhite)}), range},
        {Call("draw_light_define_direction", {Num(8), Num(0), Num(0), Num(1), Num(kWhite)}), range},
        {Call("draw_light_enable", {Num(9), Num(1)}), range},
        {Call("draw_light_get", {}), "draw_light_get() - wrong number of arguments - should take light index"},
        {Call("draw_light_get", {Num(0), Num(1)}), "draw_light_get() - wrong number of arguments - should take light index"},
        {Call("draw_light_get", {Num(8)}), "draw_light_get() - light index out of range"},
        {Call("draw_light_define_point", {Num(0), Num(1)}), "draw_light_define_point() - wrong number of arguments"},
        {Call("draw_light_define_direction", {Num(0)}), "draw_light_define_direction() - wrong number of arguments"},
        {Call("draw_light_enable", {Num(0)}), "draw_light_enable() - wrong number of arguments"},
        {Call("draw_light_define_ambient", {}), "draw_light_define_ambient() - wrong number of arguments"},
        {Call("draw_set_lighting", {}), "draw_set_lighting() - wrong number of arguments"},
    };
    for (Row& r : rows) {
        EXPECT_EQ(r.call.error, r.message);
        EXPECT_EQ(RValue_GetKind(&r.call.result), RVK_UNDEFINED) << r.message;
    }
    // A refused call must not mark the constants as changed, nor write part of a light before it
    // notices the bad argument; the zeros read below check the second point.
    EXPECT_EQ(g_D3DStateManager.dirty, 0u);
    for (int i = 0; i < kLightCount; ++i) {
        Call get("draw_light_get", {Num(i)});
        EXPECT_EQ(get.numbers(), (std::vector<double>{0, 0, 0, 0, 0, 0, 0})) << i;
    }

    // The device-side setters ignore indices out of range on their own.
    Light_DefinePoint(8, 1, 2, 3, 4, 0xFFFFFF);
    Light_Enable(-1, true);
    EXPECT_EQ(g_D3DStateManager.dirty, 0u);
}

}  // namespace
