// Run-time fonts: a TrueType face of the system's fonts rasterised through the glyph cache.
#include "FontTestKit.h"

#include "Compat/Graphics/Gfx_Device.h"
#include "Files/Data/Data_CommandLine.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Object.h"
#include "Files/Font/Font_FreeType.h"
#include "Files/Graphics_API/WinMetro/ShaderM.h"
#include "Files/Graphics_API/WinMetro/StateManagerM.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "tests/Files/Graphics_API/WinMetro/ShaderKit.h"
#include "Win32/Loader_File.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

class RuntimeFont : public FontTest {
protected:
    // The font added from the file; first > last keeps it free of kerning pairs.
    int32_t Add(const char* name, float size, int first = 1, int last = 0)
    {
        return int32_t(Number("font_add", {Text(name), size, 0, 0, first, last}));
    }
    // Coverage of the cache texture in a rectangle: pixels whose alpha is not 0.
    static int CacheCoverage(const CFontPF* f, int x, int y, int w, int h)
    {
        const D3DTexture* t = GR_Texture_GetEntry(f->GetCacheTexture())->texture;
        const auto* px = reinterpret_cast<const uint32_t*>(t->pixels);
        int n = 0;
        for (int r = y; r < y + h && r < t->height; ++r)
            for (int c = x; c < x + w && c < t->width; ++c) n += (px[size_t(r) * size_t(t->width) + size_t(c)] >> 24) != 0;
        return n;
    }    // The frame of `line` drawn at (2, 30) one character at a time, each flushed before the next.
    std::vector<uint32_t> DrawnOneAtATime(const std::string& line)
    {
        for (size_t i = 0; i < line.size(); ++i) {
            const double x = 2 + Number("string_width", {Text(line.substr(0, i).c_str())});
            Call("draw_text", {x, 30, Text(line.substr(i, 1).c_str())});
            VertexBuilder_Flush();
        }
        return Frame();
    }
};

TEST_F(RuntimeFont, FoundInTheSystemFontsWithOrWithoutItsExtension)
{
    const int32_t f = Add("DejaVuSans.ttf", 12);
    ASSERT_GE(f, 0);
    EXPECT_EQ(String("font_get_fontname", {f}), "DejaVuSans.ttf");
    EXPECT_EQ(String("font_get_name", {f}), "__newfont" + std::to_string(f));
    EXPECT_EQ(Number("font_get_first", {f}), 1);
    EXPECT_GE(Add("DejaVuSans", 12), 0);
    EXPECT_EQ(Add("../DejaVuSans.ttf", 12), -1);            // plain file names only
    EXPECT_EQ(Add("dejavu/DejaVuSans.ttf", 12), -1);
}

TEST_F(RuntimeFont, GlyphsRenderIntoTheCacheOnFirstUse)
{
    const int32_t index = Add("DejaVuSans.ttf", 12);
    CFontPF* f = Font_GetByIndex(index);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->IsRuntimeFont());
    // Records exist for every mapped character, uncached until drawn.
    const auto cached = [&](uint32_t c) {
        const FontGlyph* g = f->GetGlyph(0);
        for (int i = 0; i < f->GetGlyphCount(); ++i)
            if (f->GetGlyph(i)->character == c && f->GetGlyph(i)->w) g = f->GetGlyph(i);
        return !(g->x == kGlyphNotCached && g->y == kGlyphNotCached);
    };
    EXPECT_FALSE(cached('H'));
    EXPECT_GT(Number("string_width", {Text("Hello")}), 20);  // measuring renders nothing
    EXPECT_FALSE(cached('H'));
    Call("draw_set_font", {index});
    Call("draw_text", {10, 10, Text("Hello")});
    EXPECT_GT(Lit(Frame()), 40);
    EXPECT_TRUE(cached('H'));
    EXPECT_FALSE(cached('Q'));

    // The cell holds FreeType's own rendering of the glyph.
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    std::vector<uint8_t> file;
    ASSERT_TRUE(datafile::DataFile_ReadBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", &file));
    ASSERT_EQ(FT_New_Memory_Face(library, file.data(), FT_Long(file.size()), 0, &face), 0);
    FT_Set_Char_Size(face, 0, 12 * 64, 96, 96);
    ASSERT_EQ(FT_Load_Char(face, 'H', FT_LOAD_DEFAULT | FT_LOAD_RENDER), 0);
    int reference = 0;
    const FT_Bitmap& b = face->glyph->bitmap;
    for (unsigned r = 0; r < b.rows; ++r)
        for (unsigned c = 0; c < b.width; ++c) reference += b.buffer[r * unsigned(b.pitch) + c] != 0;
    const FontGlyph* h = f->FindGlyph('H');
    EXPECT_EQ(h->w, b.width);
    EXPECT_EQ(CacheCoverage(f, h->x, h->y, h->w, h->h), reference);
    EXPECT_GT(reference, 20);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// With fewer cells than distinct characters, cells used in this frame are reclaimed only after
// the batch is flushed: the line looks the same as its characters drawn one at a time.
TEST_F(RuntimeFont, ReclaimingCellsOfThisFrameFlushesFirst)
{
    Font_TexturePageSize = 64;
    const int32_t index = Add("DejaVuSans.ttf", 9);
    CFontPF* f = Font_GetByIndex(index);
    ASSERT_NE(f, nullptr);
    const std::string line = "abcdefghijklmnopqrstuvwxyz";
    ASSERT_LT(f->CacheCellCount(), int(line.size()));
    Call("draw_set_font", {index});
    const int flushes = VertexBuilder_FlushCount();
    Call("draw_text", {2, 30, Text(line.c_str())});
    const std::vector<uint32_t> whole = Frame();
    EXPECT_GT(VertexBuilder_FlushCount() - flushes, 2);
    EXPECT_EQ(Differences(whole, DrawnOneAtATime(line)), "");
    EXPECT_GT(Lit(whole), 100);
}

// The fonts a game added and the switches it changed go when its data file is unloaded.
TEST_F(RuntimeFont, UnloadingTheGameTakesItsFontsAndSwitches)
{
    Font_TexturePageSize = 64;
    Call("font_add_enable_aa", {0});
    ASSERT_GE(Add("DejaVuSans.ttf", 9), 0);
    UnloadGameData();
    EXPECT_EQ(Font_Count(), 0);
    EXPECT_EQ(Font_TexturePageSize, 1024);
    EXPECT_EQ(Number("font_add_get_enable_aa", {}), 1);
}

TEST_F(RuntimeFont, SwitchingSDFEmptiesTheCacheOnce)
{
    const int32_t index = Add("DejaVuSans.ttf", 12);
    CFontPF* f = Font_GetByIndex(index);
    ASSERT_NE(f, nullptr);
    const int cells = f->CacheCellCount();
    f->FindGlyph('W');
    ASSERT_NE(f->FindGlyph('W')->x, kGlyphNotCached);
    Call("font_enable_sdf", {index, 1});
    EXPECT_EQ(Number("font_get_sdf_enabled", {index}), 1);
    EXPECT_EQ(f->FindGlyph('W') != nullptr, true);
    EXPECT_LT(f->CacheCellCount(), cells);                  // cells widened by the spread
    f->FindGlyph('M');
    Call("font_enable_sdf", {index, 1});                    // already on: nothing changes
    EXPECT_NE(f->FindGlyph('M')->x, kGlyphNotCached);
    Call("font_enable_sdf", {index, 0});
    EXPECT_EQ(f->CacheCellCount(), cells);
}

// An SDF font's line draws through "__kk_sdf_shader" with linear filtering, both undone after it;
// under a user shader, or without the SDF shader, the line keeps the shader in force.
TEST_F(RuntimeFont, SDFLinesDrawThroughTheirShader)
{
    datafile::DataDesc d;
    for (const char* name : {"sh_user", "__kk_sdf_shader"}) {
        datafile::ShaderDesc s;
        s.name = name;
        s.vertex = datafile::DataFile_ShaderContainer("kk_default_vs", 0);
        s.pixel = datafile::DataFile_ShaderContainer("kk_tint_ps", 1);
        s.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
        d.shaders.push_back(std::move(s));
    }
    std::vector<uint8_t> file;
    ASSERT_TRUE(LoadShaderChunk(d, &file));
    Font_FindSDFShader();                                   // as the loader does after the shader chunk
    ShaderEntry* sdf = Shader_Get(Shader_FindByName("__kk_sdf_shader"));
    ASSERT_NE(sdf, nullptr);
    g_RenderStateManager.SetSamplerState(sdf->baseTextureSlot, SS_MAGFILTER, 0);
    g_RenderStateManager.SetSamplerState(sdf->baseTextureSlot, SS_MINFILTER, 0);

    Font_BeginSDF();
    EXPECT_TRUE(Font_SDFActive());
    EXPECT_EQ(g_CurrentShader, sdf);
    EXPECT_EQ(g_RenderStateManager.GetSamplerState(sdf->baseTextureSlot, SS_MAGFILTER), 1);
    EXPECT_EQ(g_RenderStateManager.GetSamplerState(sdf->baseTextureSlot, SS_MINFILTER), 1);
    Font_BeginSDF();                                        // already open: nothing more
    Font_EndSDF();
    EXPECT_FALSE(Font_SDFActive());
    EXPECT_EQ(g_CurrentShader, nullptr);
    EXPECT_EQ(g_RenderStateManager.GetSamplerState(sdf->baseTextureSlot, SS_MAGFILTER), 0);

    ShaderEntry* user = Shader_Get(Shader_FindByName("sh_user"));
    Shader_SetPending(user);
    Shader_Commit();
    Font_BeginSDF();
    EXPECT_FALSE(Font_SDFActive());
    EXPECT_EQ(g_CurrentShader, user);
    Shader_SetPending(nullptr);
    Shader_Commit();

    Shader_FreeAll();
    D3DShader_FreeAll();
    Font_BeginSDF();                                        // no shader table: nothing happens
    EXPECT_FALSE(Font_SDFActive());
}

// A distance-field line drawn at twice its size through the carried distance-field program ("kk_sdf_ps")
// gives the same pixels on the hardware device as on the software device, with soft edges. The
// device is made again of the other kind between the two, as after a loss.
TEST_F(RuntimeFont, SDFTextLooksTheSameOnBothDevices)
{
    const char* why = "";
    if (!GfxHardwareAvailable(&why)) GTEST_SKIP() << "no OpenGL ES 3 driver here: " << why;
    datafile::DataDesc d;
    datafile::ShaderDesc s;
    s.name = "__kk_sdf_shader";
    s.vertex = datafile::DataFile_ShaderContainer("kk_default_vs", 0);
    s.pixel = datafile::DataFile_ShaderContainer("kk_sdf_ps", 1);
    s.attributes = {"in_Position", "in_Colour", "in_TextureCoord"};
    d.shaders.push_back(std::move(s));
    std::vector<uint8_t> file;
    ASSERT_TRUE(LoadShaderChunk(d, &file));
    Font_FindSDFShader();                                   // as the loader does after the shader chunk
    const int32_t index = Add("DejaVuSans.ttf", 14, 32, 127);
    Call("font_enable_sdf", {index, 1});
    Call("draw_set_font", {index});
    std::vector<uint32_t> px[2];
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(GR_D3D_EndFrame(false));
        g_RunOptions.device = pass ? "gl" : "soft";
        GR_D3D_HandleDeviceLost();
        ASSERT_NE(GR_D3D_Device, nullptr);
        ASSERT_EQ(GR_D3D_Device->IsHardware(), pass == 1);
        ASSERT_TRUE(GR_D3D_StartFrame());
        GR_D3D_SetTextureFiltering(false);
        GR_D3D_Clear(FontScreen::kBlack, 1.0f, 1);
        GR_Draw_SetColour(0x40E0FF);
        Call("draw_text_transformed", {4, 2, Text("Sdf @g"), 2, 2, 0});
        VertexBuilder_Flush();
        px[pass] = FontScreen::Read();
    }
    g_RunOptions.device.clear();
    int differ = 0, lit = 0, soft = 0;
    for (size_t i = 0; i < px[0].size(); ++i) {
        int worst = 0;
        for (int c = 0; c < 4; ++c)
            worst = std::max(worst, std::abs(int((px[0][i] >> (8 * c)) & 0xFF) - int((px[1][i] >> (8 * c)) & 0xFF)));
        differ += worst > 3;
        const int red = int(px[0][i] & 0xFF);
        lit += red >= 0xF0;
        soft += red > 0 && red < 0xC0;
    }
    EXPECT_LE(differ, 8) << differ << " pixels differ by more than 3";
    EXPECT_GT(lit, 50);     // the strokes, enlarged
    EXPECT_GT(soft, 100);   // and their edges, smooth
    Shader_FreeAll();
    D3DShader_FreeAll();
}

// A record built again, and a cache laid out again (SDF switched), draw their own glyphs and
// pairs: the line equals that of a record fresh from the same file.
TEST_F(RuntimeFont, RebuiltFontsDrawTheirOwnGlyphsAndPairs)
{
    const std::vector<uint32_t> text = {'A', 'V', 'A', ' ', 'T', 'o', 'y', 0xE9, 'L', 'T', 0x3A9, 'W', 'a'};
    CFontPF reused;
    reused.CreateFreeType("DejaVuSans.ttf", 12, false, false, 32, 127, true);
    ASSERT_TRUE(reused.IsValid());
    ExpectPensFollowTheSearch(&reused, "sans", 50);
    const LineQuads sans = DrawnLine(&reused, text);

    reused.CreateFreeType("DejaVuSerif.ttf", 15, false, false, 32, 127, true);
    ASSERT_TRUE(reused.IsValid());
    CFontPF fresh;
    fresh.CreateFreeType("DejaVuSerif.ttf", 15, false, false, 32, 127, true);
    const LineQuads serif = DrawnLine(&fresh, text);
    EXPECT_EQ(DrawnLine(&reused, text).bytes, serif.bytes);
    EXPECT_NE(serif.pens, sans.pens);
    ExpectPensFollowTheSearch(&reused, "serif", 50);

    // The cache laid out again: cached glyphs move to their new cells.
    reused.SetSDF(true);
    fresh.SetSDF(true);
    CFontPF sdf;
    sdf.CreateFreeType("DejaVuSerif.ttf", 15, false, false, 32, 127, true);
    sdf.SetSDF(true);
    const LineQuads spread = DrawnLine(&sdf, text);
    EXPECT_EQ(DrawnLine(&reused, text).bytes, spread.bytes);
    EXPECT_NE(spread.bytes, serif.bytes);
}

// Glyphs cached in an earlier frame and drawn again are stamped with this frame: reclaiming their
// cells later in the same line flushes first, so the line looks the same as its characters drawn
// one at a time.
TEST_F(RuntimeFont, CellsOfGlyphsDrawnAgainAreStampedWithThisFrame)
{
    Font_TexturePageSize = 64;
    const int32_t index = Add("DejaVuSans.ttf", 9);
    CFontPF* f = Font_GetByIndex(index);
    ASSERT_NE(f, nullptr);
    const std::string line = "zyxwvutsrqponmlkjihgfedcbaabcdefghijklmnopqrstuvwxyz";
    ASSERT_LT(f->CacheCellCount(), 26);
    Call("draw_set_font", {index});
    Call("draw_text", {2, 30, Text(line.c_str())});
    Frame();
    Font_AdvanceFrame();
    const int flushes = VertexBuilder_FlushCount();
    Call("draw_text", {2, 30, Text(line.c_str())});
    const std::vector<uint32_t> whole = Frame();
    EXPECT_GT(VertexBuilder_FlushCount() - flushes, 2);
    Font_AdvanceFrame();
    EXPECT_EQ(Differences(whole, DrawnOneAtATime(line)), "");
    EXPECT_GT(Lit(whole), 100);
}

TEST_F(RuntimeFont, InfoAndTextureOfARuntimeFont)
{
    const int32_t index = Add("DejaVuSans.ttf", 12, 32, 127);
    CFontPF* f = Font_GetByIndex(index);
    ASSERT_NE(f, nullptr);
    const RValue& uvs = Call("font_get_uvs", {index});
    ASSERT_EQ(uvs.arr->Length(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(uvs.arr->ElementAt(i)->real, i < 2 ? 0 : 1);
    EXPECT_EQ(Call("font_get_texture", {index}).ptr, reinterpret_cast<void*>(intptr_t(f->GetCacheTexture())));
    const RValue& glyph = Call("font_cache_glyph", {index, 'k'});
    ASSERT_EQ(RValue_GetKind(&glyph), RVK_OBJECT);
    EXPECT_EQ(glyph.obj->GetVarSlotByName("x")->real, f->FindGlyph('k')->x);
    EXPECT_NE(f->FindGlyph('k')->x, kGlyphNotCached);
    // Kerning pairs (characters 32 to 127 only) reach the info struct as flat pairs.
    const FontGlyph* kerned = nullptr;
    for (int i = 0; i < f->GetGlyphCount() && !kerned; ++i)
        if (f->GetGlyph(i)->kerningCount > 0) kerned = f->GetGlyph(i);
    if (kerned) {
        const RValue& info = Call("font_get_info", {index});
        char key[4] = {char(kerned->character), 0};
        if (kerned->character < 128) {
            RValue* pairs = info.obj->GetVarSlotByName("glyphs")->obj->GetVarSlotByName(key)->obj->GetVarSlotByName("kerning");
            EXPECT_EQ(pairs->arr->Length(), 2 * kerned->kerningCount);
        }
    }
}

} // namespace
