// Shaders from builder-written SHDR chunks: drawing with native programs, uniforms and their
// packing, the shader built-ins and their errors, custom vertex formats, and device loss.
#include "Compat/Graphics/Gfx_UserShaders.h"
#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Graphics_API/WinMetro/VertexBufferM.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_String.h"
#include "Files/Graphics/Graphics_PNGWriter.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/IO/LoadSave.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Graphics_API/WinMetro/VertexFormatM.h"
#include "tests/Files/Graphics_API/WinMetro/MatrixTestKit.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"
#include "tests/Files/Graphics_API/WinMetro/ShaderKit.h"
#include "tests/Files/IO/TempTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using Screen = HeadlessScreen<16, 12>;
// The kind is set to undefined before the string is stored, so RValue_SetString starts from a
// value that holds nothing.
RValue Text(const char* text) {
    RValue v;
    v.kind = RVK_UNDEFINED;
    RValue_SetString(&v, text);
    return v;
}
// Red sits in the lowest byte, so Rgba(0, 0, 255, 255) is 0xFFFF0000. Nothing is masked: a
// component above 255 would spill into the next channel.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// A program with the shapes the packing rules care about (registered once per process).
void RegisterPackingProgram() {
    GfxUserProgram p;
    p.name = "test_packing_ps";
    p.stage = 1;
    p.buffers = {{"Values", 2, 128}};
    // An array of four 3-float elements takes 3 * 16 + 12 = 60 bytes, because each element starts
    // a 16-byte slot and the last one has no padding after it. The colour therefore begins at the
    // next slot, byte 64.
    p.variables = {{"_u_vArray", 0, 0, 60, 1, 3, 1, 4}, {"u_vColour", 0, 64, 16, 1, 4, 1, 0}};
    p.samplers = {{"sampler__s_Extra", 3}};
    // The result ignores the inputs and uniforms; the packing test checks the stored uniform
    // bytes, not pixels.
    p.pixel = [](const GfxUserContext&, const float*, float out[4]) {
        out[0] = out[1] = out[2] = out[3] = 255.0f;
        return true;
    };
    // The same on the hardware device (the uniforms are read so that the driver keeps them).
    p.glsl = R"(#version 300 es
precision highp float;
uniform vec3 _u_vArray[4];
uniform vec4 u_vColour;
uniform sampler2D sampler__s_Extra;
out vec4 o_colour;
void main() { o_colour = vec4(1.0) + 0.0 * (u_vColour + vec4(_u_vArray[3], 0.0) + texture(sampler__s_Extra, vec2(0.0))); }
)";
    GfxRegisterUserProgram(p);
}

// The order of the entries gives the handles the tests use as plain numbers: 0 sh_tint, 1
// sh_broken, 2 sh_missing, 3 sh_packing. Add a new shader at the end and raise the count expected
// by the first test.
datafile::DataDesc ShaderFile() {
    datafile::DataDesc d;
    auto add = [&](const char* name, std::vector<uint8_t> vs, std::vector<uint8_t> ps) {
        datafile::ShaderDesc s;
        s.name = name;
        s.vertex = std::move(vs);
        s.pixel = std::move(ps);
        // The custom vertex format further down adds its elements in this same order: position,
        // colour, texture coordinate.
        s.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
        d.shaders.push_back(std::move(s));
    };
    add("sh_tint", datafile::DataFile_ShaderContainer("kk_default_vs", 0), datafile::DataFile_ShaderContainer("kk_tint_ps", 1));
    // The vertex slot carries an error text instead of a program, and shader_set later raises that
    // text word for word. The next entry has neither program nor text and gets the general
    // "Invalid shader".
    add("sh_broken", datafile::DataFile_ShaderErrorSlot("line 3: unknown type"), {});
    add("sh_missing", {}, {});
    add("sh_packing", datafile::DataFile_ShaderContainer("kk_default_vs", 0),
        datafile::DataFile_ShaderContainer("test_packing_ps", 1));
    return d;
}

class Shaders : public ::testing::Test {
protected:
    void SetUp() override {
        // This comes before the chunk is loaded, because sh_packing refers to its pixel program by
        // name.
        RegisterPackingProgram();
        int id;
        // SetUp runs for each test while the builtin table outlives them, so each group is
        // registered only if one of its names is not found yet.
        if (!BuiltinTable_Find("shader_set", &id)) InitFunctions_Shaders();
        if (!BuiltinTable_Find("vertex_format_begin", &id)) InitFunctions_VertexFormats();
        if (!BuiltinTable_Find("vertex_begin", &id)) InitFunctions_VertexBuffers();
        Screen::Open();
        ASSERT_TRUE(LoadShaderChunk(ShaderFile(), &file));
    }
    // Both sets of shaders are freed while the screen is still open, the script-side entries
    // before the device-side ones.
    void TearDown() override {
        Shader_FreeAll();
        D3DShader_FreeAll();
        Screen::Close();
    }
    // A 4 x 4 texture whose texels all differ; red is even, so halving it is exact.
    // From PNG data when `kept`: such a texture is rebuilt from its image after a device loss.
    int Texture(bool kept = false) {
        pixels.resize(16);
        // Texel 5, for example, has red 80, green 175 and blue 5, and half its red is exactly 40.
        // The largest index, 15, gives red 240 and green 15, so no channel leaves its byte.
        for (int i = 0; i < 16; ++i) pixels[size_t(i)] = Rgba(uint32_t(i * 16), 255 - uint32_t(i * 16), uint32_t(i), 255);
        if (!kept) return GR_Texture_CreateFromPixels(4, 4, pixels.data(), 64);
        TempTree tree;
        // Both folders point at the temporary tree, so the bare name "t.png" is written where the
        // stream below reads it back.
        LoadSave_SetFolders(tree.root.c_str(), tree.root.c_str());
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns int.
        EXPECT_EQ(write_png_file("t.png", pixels.data(), 4, 4), 1);
        std::ifstream in(tree.root + "/t.png", std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return GR_Texture_CreateFromFileData(bytes.data(), uint32_t(bytes.size()));
    }
    // The screen holds the texture at (3, 2) with red scaled by `red`, black elsewhere.
    void ExpectTexture(double red) {
        // The whole screen is compared, so a pixel drawn outside the texture's place fails as
        // well. A failed ASSERT leaves only this helper, not the calling test.
        const std::vector<uint32_t> s = Screen::Read();
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool in = x >= 3 && x < 7 && y >= 2 && y < 6;
                uint32_t want = Screen::kBlack;
                if (in) {
                    // Screen pixel (5, 3) maps to texel (3 - 2) * 4 + (5 - 3) = 6.
                    const uint32_t p = pixels[size_t((y - 2) * 4 + (x - 3))];
                    // Only the red byte is scaled; green, blue and alpha must come through
                    // unchanged.
                    want = (p & ~0xFFu) | uint32_t((p & 0xFF) * red);
                }
                ASSERT_EQ(Screen::At(s, x, y), want) << x << "," << y;
            }
    }
    std::vector<uint8_t> file;
    // Texture() fills this and ExpectTexture() reads it as the expected picture, so a texture has
    // to be made before the screen is checked.
    std::vector<uint32_t> pixels;
};

}  // namespace

TEST_F(Shaders, AUserShaderFromTheDataFileDrawsTheReference) {
    ASSERT_EQ(Shader_Count(), 4);
    EXPECT_EQ(Shader_FindByName("sh_tint"), 0);
    EXPECT_EQ(Call("shader_get_name", {RValue(0.0)}).result.kind, RVK_STRING);
    EXPECT_EQ(Call("shader_is_compiled", {RValue(0.0)}).real(), 1);
    const int tex = Texture();
    Call("shader_set", {RValue(0.0)});
    EXPECT_EQ(Call("shader_current", {}).real(), 0);
    const double tint = Call("shader_get_uniform", {RValue(0.0), Text("u_vTint")}).real();
    ASSERT_GE(tint, 0);
    // The tint multiplies the texture per channel: 0.5 halves red, and 1.0 leaves the other three
    // as they are.
    Call("shader_set_uniform_f", {RValue(tint), RValue(0.5), RValue(1.0), RValue(1.0), RValue(1.0)});
    ASSERT_TRUE(GR_Texture_Draw(tex, 0, 0, 3, 2, 1, 1, 0, 0xFFFFFF, 1.0f));
    // Draws are gathered in the vertex builder, so they must be flushed before the screen is read.
    VertexBuilder_Flush();
    ExpectTexture(0.5);

    // Without a shader the built-in pair draws the texture as it is.
    Call("shader_reset", {RValue(0.0)});
    EXPECT_EQ(Call("shader_current", {}).real(), -1);
    // The clear removes the tinted picture, so the second check sees only what the second draw
    // produced.
    GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
    ASSERT_TRUE(GR_Texture_Draw(tex, 0, 0, 3, 2, 1, 1, 0, 0xFFFFFF, 1.0f));
    VertexBuilder_Flush();
    ExpectTexture(1.0);
}

// The flush count shows whether a set did any work: it rises for the first set and stays put when
// the same shader is set again. Handle -1 is accepted and leaves no current shader, unlike other
// unknown handles, which raise an error.
TEST_F(Shaders, SettingTheSameShaderTwiceCommitsOnceAndResetFlushes) {
    const int before = VertexBuilder_FlushCount();
    Call("shader_set", {RValue(0.0)});
    const int afterFirst = VertexBuilder_FlushCount();
    EXPECT_GT(afterFirst, before);
    Call("shader_set", {RValue(0.0)});
    EXPECT_EQ(VertexBuilder_FlushCount(), afterFirst);
    Call("shader_set", {RValue(-1.0)});
    EXPECT_EQ(g_CurrentShader, nullptr);
    EXPECT_EQ(Call("shader_current", {}).real(), -1);
}

TEST_F(Shaders, BrokenEntriesReportTheirErrorsWhenSet) {
    EXPECT_EQ(Call("shader_is_compiled", {RValue(1.0)}).real(), 0);
    EXPECT_EQ(Call("shader_is_compiled", {RValue(2.0)}).real(), 0);
    EXPECT_EQ(Call("shader_set", {RValue(1.0)}).error, "line 3: unknown type");
    // The script error holds just the compiler's text, while the last error text also names the
    // failing stage and the shader.
    EXPECT_NE(std::string(Error_LastText()).find("Vertex Shader compilation"), std::string::npos);
    EXPECT_NE(std::string(Error_LastText()).find("sh_broken"), std::string::npos);
    EXPECT_EQ(Call("shader_set", {RValue(2.0)}).error, "Invalid shader");
    // A broken shader draws nothing of its own: uniforms to it are ignored.
    EXPECT_EQ(Call("shader_get_uniform", {RValue(1.0), Text("u_vTint")}).real(), -1);
}

TEST_F(Shaders, BuiltinMisuseRaisesItsFixedText) {
    // The buffer holds 20 bytes. Four floats from offset 8 would end at 8 + 4 * 4 = 24, which is
    // why the count of 4 is refused below.
    const int buffer = Buffer_Create(20, 0, 1);
    ASSERT_GE(buffer, 0);
    const double b = buffer;
    EXPECT_EQ(Call("shader_set", {RValue(99.0)}).error, "Illegal shader handle");
    EXPECT_EQ(Call("shader_get_uniform", {RValue(-2.0), Text("x")}).error, "Illegal shader handle");
    EXPECT_EQ(Call("shader_get_name", {RValue(-1.0)}).error, "Illegal shader index -1");
    EXPECT_EQ(Call("shader_set_uniform_f_buffer", {RValue(0.0), RValue(b), RValue(8.0), RValue(4.0)}).error,
              "Illegal Buffer Count 4. Trying to read outside of the buffer.");
    EXPECT_EQ(Call("shader_set_uniform_f_buffer", {RValue(0.0), RValue(b), RValue(-1.0), RValue(1.0)}).error,
              "Illegal Buffer Offset -1");
    EXPECT_EQ(Call("shader_set_uniform_f_buffer", {RValue(0.0), RValue(77.0), RValue(0.0), RValue(1.0)}).error,
              "Illegal Buffer Index 77");
    EXPECT_EQ(Call("shader_set_uniform_f_array", {RValue(0.0), RValue(1.0)}).error, "Illegal argument type");
    // A matrix array must hold whole matrices of 16 numbers, so 15 are refused; the integer array
    // below is refused for being empty.
    EXPECT_EQ(Call("shader_set_uniform_matrix_array", {RValue(0.0), NumberArray(std::vector<double>(15, 1.0))}).error,
              "Illegal array count");
    EXPECT_EQ(Call("shader_set_uniform_i_array", {RValue(0.0), NumberArray({})}).error, "Illegal array count");
    // Texture -1 raises no error here and gives a texel width of 1.
    EXPECT_EQ(Call("texture_get_texel_width", {RValue(-1.0)}).real(), 1);
    EXPECT_EQ(Call("shaders_are_supported", {}).real(), 1);
}

TEST_F(Shaders, UniformPackingNameFormsAndHandlesAcrossADeviceReset) {
    ShaderEntry* e = Shader_Get(3);
    ASSERT_NE(e, nullptr);
    ASSERT_GE(e->deviceShader, 0);
    // The lookup also tries the name with a leading underscore, so callers use the plain name. The
    // sampler below is found without its "sampler__" prefix, and the result is its register, 3.
    const int array = D3DShader_FindUniform(e, "u_vArray");   // emitted as "_u_vArray"
    const int colour = D3DShader_FindUniform(e, "u_vColour");
    ASSERT_GE(array, 0);
    ASSERT_GE(colour, 0);
    EXPECT_EQ(D3DShader_FindSampler(e, "s_Extra"), 3);
    EXPECT_EQ(D3DShader_FindUniform(e, std::string(1200, 'x').c_str()), -1);   // too long for the name forms
    // The uniform setters take no shader argument, so this shader has to be committed before they
    // are called.
    Shader_SetPending(e);
    Shader_Commit();

    float values[15];
    for (int i = 0; i < 15; ++i) values[i] = float(i + 1);
    // The twelve floats are packed tightly at the source and spread over four slots. Slot 2,
    // component 1 must hold a[9] = 2 * 3 + 1 + 1 = 8.
    ASSERT_TRUE(D3DShader_SetUniformFloatArray(array, 12, values));
    const auto* a = reinterpret_cast<const float*>(UniformShadow(e->deviceShader, array));
    for (int slot = 0; slot < 4; ++slot)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(a[slot * 4 + c], float(slot * 3 + c + 1)) << slot;
    EXPECT_EQ(a[3], 0.0f);   // the padding of each 16-byte slot is left alone
    // Fifteen floats match the declared 60 bytes but are still refused, since the four elements
    // take only 12 * 4 = 48 bytes of data. Two floats do not even fill one 12-byte element.
    EXPECT_FALSE(D3DShader_SetUniformFloatArray(array, 15, values));   // 60 bytes: too much
    EXPECT_FALSE(D3DShader_SetUniformFloatArray(array, 2, values));    // 8 bytes: too little

    ASSERT_TRUE(D3DShader_SetUniformF(colour, 4, 1, 2, 3, 4));
    ASSERT_TRUE(D3DShader_SetUniformF(colour, 1, 9, 0, 0, 0));   // one component: the others keep theirs
    const auto* c = reinterpret_cast<const float*>(UniformShadow(e->deviceShader, colour));
    EXPECT_EQ(c[0], 9.0f);
    EXPECT_EQ(c[3], 4.0f);
    // -1 is what a failed lookup returns, so setting a uniform that was not found is refused
    // without harm to the stored values.
    EXPECT_FALSE(D3DShader_SetUniformF(-1, 1, 0, 0, 0, 0));
    EXPECT_FALSE(D3DShader_SetUniformF(1000, 1, 0, 0, 0, 0));

    // After the loss the same handle must still name the uniform, its stored value must be kept
    // and the pixel shader must exist again. The shadow address is fetched anew, so the check does
    // not rely on the old one.
    GR_D3D_HandleDeviceLost();
    EXPECT_EQ(D3DShader_FindUniform(e, "u_vColour"), colour);
    c = reinterpret_cast<const float*>(UniformShadow(e->deviceShader, colour));
    EXPECT_EQ(c[0], 9.0f);
    EXPECT_NE(D3DShader_Get(e->deviceShader)->ps, nullptr);
}

TEST_F(Shaders, CustomFormatWithAFrozenBufferDrawsThroughTheUserShaderAndSurvivesDeviceLoss) {
    Call("vertex_format_begin", {});
    Call("vertex_format_add_position", {});
    Call("vertex_format_add_colour", {});
    Call("vertex_format_add_texcoord", {});
    const double format = Call("vertex_format_end", {}).real();
    const double vb = Call("vertex_create_buffer", {}).real();
    Call("vertex_begin", {RValue(vb), RValue(format)});
    // The 4 x 4 texture at (3, 2), as two triangles.
    const float q[6][4] = {{3, 2, 0, 0}, {7, 2, 1, 0}, {3, 6, 0, 1}, {7, 2, 1, 0}, {7, 6, 1, 1}, {3, 6, 0, 1}};
    // The three calls per vertex must follow the order in which the format was built.
    for (const auto& v : q) {
        Call("vertex_position", {RValue(vb), RValue(double(v[0])), RValue(double(v[1]))});
        Call("vertex_colour", {RValue(vb), RValue(double(0xFFFFFF)), RValue(1.0)});
        Call("vertex_texcoord", {RValue(vb), RValue(double(v[2])), RValue(double(v[3]))});
    }
    Call("vertex_end", {RValue(vb)});
    Call("vertex_freeze", {RValue(vb)});
    const int tex = Texture(true);
    // The shader and its uniform are set afresh in each frame, so the second call carries nothing
    // over from before the loss except the frozen buffer and the texture.
    auto frame = [&] {
        GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
        Call("shader_set", {RValue(0.0)});
        const double tint = Call("shader_get_uniform", {RValue(0.0), Text("u_vTint")}).real();
        Call("shader_set_uniform_f", {RValue(tint), RValue(0.5), RValue(1.0), RValue(1.0), RValue(1.0)});
        // Primitive kind 4 is a triangle list: the six vertices make two separate triangles.
        EXPECT_EQ(Call("vertex_submit", {RValue(vb), RValue(4.0), RValue(double(tex))}).error, "");
        VertexBuilder_Flush();
        Call("shader_reset", {RValue(0.0)});
    };
    frame();
    ExpectTexture(0.5);
    // The device is lost at the end of the frame; the next frame draws the same.
    ASSERT_TRUE(GR_D3D_EndFrame(false));
    GR_D3D_HandleDeviceLost();
    ASSERT_NE(GR_D3D_Device, nullptr);
    ASSERT_TRUE(GR_D3D_StartFrame());
    // Filtering is switched off again after the loss, because the exact comparison needs unblended
    // texels.
    GR_D3D_SetTextureFiltering(false);
    frame();
    ExpectTexture(0.5);
}

TEST_F(Shaders, AViewportClearDrawsWithTheBuiltInShadersAndKeepsTheUserShader) {
    Call("shader_set", {RValue(0.0)});
    const double tint = Call("shader_get_uniform", {RValue(0.0), Text("u_vTint")}).real();
    // With a tint of all zeros, anything drawn through the user shader would lose its colour and
    // alpha, so a blue result proves the clear did not use it.
    Call("shader_set_uniform_f", {RValue(tint), RValue(0.0), RValue(0.0), RValue(0.0), RValue(0.0)});
    // The viewport covers x 2 to 5 and y 2 to 4, so (3, 3) must be cleared and (8, 8) must stay
    // black. The full area is restored before the screen is read.
    GR_D3D_SetViewportAndScissor(2, 2, 4, 3);
    GR_D3D_Clear(Rgba(0, 0, 255, 255), 1.0f, 1);
    GR_D3D_SetViewportAndScissor(0, 0, 16, 12);
    EXPECT_EQ(g_CurrentShader, Shader_Get(0));
    const std::vector<uint32_t> s = Screen::Read();
    EXPECT_EQ(Screen::At(s, 3, 3), Rgba(0, 0, 255, 255));   // not tinted to nothing by the user shader
    EXPECT_EQ(Screen::At(s, 8, 8), Screen::kBlack);
}
