// The hardware device at the display level: chosen by the device option, it draws a data file's
// GLSL ES shader with the uniforms scripts set, and a shader the driver refuses reports its log.
#include "Compat/Graphics/Gfx_Device.h"
#include "Compat/Graphics/Gfx_GL.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_String.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Data/Data_CommandLine.h"
#include "tests/Files/Graphics_API/WinMetro/MatrixTestKit.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"
#include "tests/Files/Graphics_API/WinMetro/ShaderKit.h"
#include "Win32/Startup_Builtins.h"

#include <gtest/gtest.h>

namespace {

using Screen = HeadlessScreen<16, 12>;

// Draws a textured quad on the hardware device through GLSL ES shaders taken from a built data
// file, and checks the pixels, the error text and the recovery from a lost context. The fixture
// selects the device before it opens the screen, then loads a chunk of two shaders: index 0 works,
// index 1 does not compile. The tests drive them by calling the script built-ins by name, draw
// through the batcher and read the screen back. Pixels inside the quad may differ by one step,
// since the driver rounds.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// The programs a game brings, in GLSL ES 1.00: position by the world-view-projection matrix,
// the base texture with its red channel scaled by a uniform.
const char* const kVertex = R"(attribute vec3 in_Position;
attribute vec4 in_Colour;
attribute vec2 in_TextureCoord;
uniform mat4 pf_Matrices[5];
varying vec4 v_colour;
varying vec2 v_uv;
void main() {
    gl_Position = pf_Matrices[4] * vec4(in_Position, 1.0);
    v_colour = in_Colour;
    v_uv = in_TextureCoord;
}
)";
// The tint multiplies all four channels, so (0.5, 1, 1, 1) halves red and leaves the rest. The
// tests look the uniform up under this exact name.
const char* const kFragment = R"(precision mediump float;
varying vec4 v_colour;
varying vec2 v_uv;
uniform vec4 u_vTint;
uniform sampler2D pf_BaseTexture;
void main() {
    gl_FragColor = texture2D(pf_BaseTexture, v_uv) * v_colour * u_vTint;
}
)";

// Shared set-up for a machine that may have no driver: the tests are then skipped, not failed. The
// loaded shaders are known by their position in the chunk.
class HardwareShaders : public ::testing::Test {
protected:
    void SetUp() override {
        const char* why = "";
        // A skip here leaves out the test body, but TearDown still runs.
        if (!GfxHardwareAvailable(&why)) GTEST_SKIP() << "no OpenGL ES 3 driver here: " << why;
        int id;
        // The table of built-ins outlives a single test, so they are registered only when a lookup
        // does not find them.
        if (!BuiltinTable_Find("shader_set", &id)) InitFunctions_Shaders();
        // Must be set before the screen opens, since that is when the device is created.
        g_RunOptions.device = "gl";
        Screen::Open();
        datafile::DataDesc d;
        datafile::ShaderDesc s;
        s.name = "sh_glsl_tint";
        s.glslVertex = kVertex;
        s.glslFragment = kFragment;
        s.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
        d.shaders.push_back(s);
        // The description was copied into the list, so it can be reused: the vertex program and
        // attributes stay, and only the name and the fragment program change.
        s.name = "sh_glsl_broken";
        // The undeclared name makes the compile fail, and it is the word the test looks for in the
        // driver's log.
        s.glslFragment = "precision mediump float;\nvoid main() { gl_FragColor = vec4(no_such_value); }\n";
        d.shaders.push_back(s);
        // Loading succeeds although the second shader does not compile; that failure shows only
        // when the shader is queried or set.
        ASSERT_TRUE(LoadShaderChunk(d, &file));
    }
    void TearDown() override {
        // Cleared before the early return, so the choice does not leak into later tests even after
        // a skip.
        g_RunOptions.device.clear();
        if (!GR_D3D_Device) return;
        // The shaders are released while the device they were built on still exists; closing the
        // screen comes last.
        Shader_FreeAll();
        D3DShader_FreeAll();
        Screen::Close();
    }
    // The block given to the loader points into these bytes, so the fixture holds them for the
    // whole test.
    std::vector<uint8_t> file;
};

}  // namespace

TEST_F(HardwareShaders, AGlslShaderFromTheDataFileChangesThePixelsAsWritten) {
    // Without this check a software device could draw the quad and the test would prove nothing
    // about the driver.
    ASSERT_TRUE(GR_D3D_Device->IsHardware());
    EXPECT_EQ(Call("shader_is_compiled", {RValue(0.0)}).real(), 1);
    std::vector<uint32_t> px(16);
    // Red is the same everywhere, so one expected value serves the whole quad, while green varies
    // to show that each texel is in its place.
    for (int i = 0; i < 16; ++i) px[size_t(i)] = Rgba(200, uint32_t(i * 16), 40, 255);
    const int tex = GR_Texture_CreateFromPixels(4, 4, px.data(), 64);
    Call("shader_set", {RValue(0.0)});
    RValue name;
    name.kind = RVK_UNDEFINED;
    RValue_SetString(&name, "u_vTint");
    const double tint = Call("shader_get_uniform", {RValue(0.0), name}).real();
    RValue_FreeIfRef(&name);
    // Uniform handles count from 0; a negative one is not a valid handle.
    ASSERT_GE(tint, 0);
    Call("shader_set_uniform_f", {RValue(tint), RValue(0.5), RValue(1.0), RValue(1.0), RValue(1.0)});
    ASSERT_TRUE(GR_Texture_Draw(tex, 0, 0, 3, 2, 1, 1, 0, 0xFFFFFF, 1.0f));
    VertexBuilder_Flush();
    const std::vector<uint32_t> s = Screen::Read();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool in = x >= 3 && x < 7 && y >= 2 && y < 6;
            const uint32_t got = Screen::At(s, x, y);
            if (!in) {
                EXPECT_EQ(got, Screen::kBlack) << x << "," << y;
                continue;
            }
            // Pixel (4, 3) shows texel 5, (200, 80, 40), so it should read about 100 in red and 80
            // in green.
            const uint32_t p = px[size_t((y - 2) * 4 + (x - 3))];
            EXPECT_NEAR(int(got & 0xFF), 100, 1) << x << "," << y;   // red halved by the uniform
            EXPECT_NEAR(int((got >> 8) & 0xFF), int((p >> 8) & 0xFF), 1) << x << "," << y;
        }
}

TEST_F(HardwareShaders, AShaderTheDriverRefusesReportsItsLogWhenSet) {
    EXPECT_EQ(Call("shader_is_compiled", {RValue(1.0)}).real(), 0);
    // The short message carries the driver's log, and the full text checked below names the
    // shader. Both belong to this call: the next one through the helper clears the last error.
    const std::string error = Call("shader_set", {RValue(1.0)}).error;
    EXPECT_NE(error.find("no_such_value"), std::string::npos) << error;
    EXPECT_NE(std::string(Error_LastText()).find("sh_glsl_broken"), std::string::npos);
}

// A lost context (a driver reset, a display gone) is found at the next present: the device is made
// again, the hardware device still, and the frames after draw as before, the data file's GLSL
// shader included. What is drawn between the loss and the present goes nowhere.
TEST_F(HardwareShaders, ALostContextIsFoundAtPresentAndTheDeviceIsMadeAgain) {
    ASSERT_TRUE(GR_D3D_Device->IsHardware());
    std::vector<uint32_t> px(16);
    for (int i = 0; i < 16; ++i) px[size_t(i)] = Rgba(200, uint32_t(i * 16), 40, 255);
    const int tex = GR_Texture_CreateFromPixels(4, 4, px.data(), 64);
    // A red of 1 draws with the default shader, a smaller one through the GLSL shader. The uniform
    // is looked up on each such draw, so no handle is carried over from the lost device. The clear
    // comes first so that an earlier quad cannot pass for a new one.
    auto draw = [&](double red) {
        GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
        if (red < 1) {
            Call("shader_set", {RValue(0.0)});
            RValue name;
            name.kind = RVK_UNDEFINED;
            RValue_SetString(&name, "u_vTint");
            const double tint = Call("shader_get_uniform", {RValue(0.0), name}).real();
            RValue_FreeIfRef(&name);
            Call("shader_set_uniform_f", {RValue(tint), RValue(red), RValue(1.0), RValue(1.0), RValue(1.0)});
        }
        ASSERT_TRUE(GR_Texture_Draw(tex, 0, 0, 3, 2, 1, 1, 0, 0xFFFFFF, 1.0f));
        VertexBuilder_Flush();
        // Follows the flush, so the quad is drawn before the shader is taken off.
        if (red < 1) Call("shader_reset", {});
    };
    // Compares all four channels. Only red inside the quad is scaled: 200 at 0.5 gives 100; alpha
    // stays 255 inside and out.
    auto expect = [&](double red, const char* when) {
        const std::vector<uint32_t> s = Screen::Read();
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool in = x >= 3 && x < 7 && y >= 2 && y < 6;
                const uint32_t got = Screen::At(s, x, y);
                const uint32_t p = in ? px[size_t((y - 2) * 4 + (x - 3))] : Screen::kBlack;
                for (int c = 0; c < 4; ++c) {
                    const double want = double((p >> (8 * c)) & 0xFF) * (c == 0 && in ? red : 1.0);
                    ASSERT_NEAR(int((got >> (8 * c)) & 0xFF), want, 1.0) << when << ": " << x << "," << y;
                }
            }
    };
    draw(1);
    expect(1, "before");
    // Taken before the loss; a higher number afterwards shows that the device was really made
    // again.
    const uint32_t generation = GR_D3D_GetDeviceGeneration();
    GfxGLLoseContext(*GR_D3D_Device);
    draw(0.5);   // nothing reaches a driver
    // The loss can already be seen here, but the device is replaced only by the present that
    // follows.
    EXPECT_EQ(GfxGLCheckLost(*GR_D3D_Device), GFX_ERROR_DEVICE_REMOVED);
    ASSERT_TRUE(GR_D3D_EndFrame(true));
    EXPECT_GT(GR_D3D_GetDeviceGeneration(), generation);
    ASSERT_NE(GR_D3D_Device, nullptr);
    EXPECT_TRUE(GR_D3D_Device->IsHardware());
    EXPECT_FALSE(GR_D3D_Device->IsRemoved());
    // The frame is started and filtering switched off again, since the comparison needs unblended
    // texels from the new device too.
    ASSERT_TRUE(GR_D3D_StartFrame());
    GR_D3D_SetTextureFiltering(false);
    // Uses the texture id from before the loss, so its pixels must have survived the change of
    // device.
    draw(1);
    expect(1, "after");
    // The chunk is not loaded again; shader 0 has to work on the new device as it stands.
    draw(0.5);
    expect(0.5, "after, through the GLSL shader");
    GR_Texture_Free(tex);
}
