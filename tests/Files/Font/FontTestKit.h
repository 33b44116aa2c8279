// Fonts in tests: a data file with the editor's fonts from assets/ and small hand-made fonts,
// built by the data-file builder and loaded through the runtime's loader; a headless screen and
// the expected picture of a line drawn with a texture font.
#pragma once

#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Function_Text.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Font/Font_Text.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "tests/Files/Data/DataTestKit.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"
#include "tests/Files/Resource/ResourceKit.h"
#include "Win32/Startup_Builtins.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <string>
#include <vector>

using FontScreen = HeadlessScreen<160, 96>;

// Fonts of the file: 0 the editor's font (assets), 1 a hand-made font of even advances on font
// 0's image, 2 the same glyph 'A' with no advance at all.
//   font 1: 'a'..'e' advance 5 and 10 high, ' ' advance 3, U+25AF advance 7, size stored as -9,
//           ascender offset 2; 'b' kerns -2 after 'a' and +1 after 'c'.
inline datafile::DataDesc FontTestDesc()
{
    datafile::DataDesc s;
    s.header.gameName = "Font Game";
    std::string error;
    EXPECT_TRUE(datafile::DataDesc_AddAssetFonts(std::string(KK_SOURCE_DIR) + "/assets", &s, &error)) << error;
    datafile::FontDesc hand;
    hand.name = "fnt_hand";
    hand.face = "Hand";
    hand.size = -9;
    hand.first = 32;
    hand.last = 0x25AF;
    hand.ascenderOffset = 2;
    hand.textureEntry = 0;
    for (uint16_t c = 'a'; c <= 'e'; ++c) hand.glyphs.push_back({c, uint16_t(2 * c), 1, 4, 10, 5, 0, {}});
    hand.glyphs[1].kerning = {{'c', 1}, {'a', -2}};
    hand.glyphs.push_back({32, 1, 1, 0, 10, 3, 0, {}});
    hand.glyphs.push_back({0x25AF, 1, 1, 6, 10, 7, 0, {}});
    s.fonts.push_back(hand);
    datafile::FontDesc flat = hand;
    flat.name = "fnt_flat";
    flat.size = 8;
    flat.ascenderOffset = 0;
    flat.glyphs.clear();
    for (const datafile::FontGlyphDesc& g : s.fonts[0].glyphs)
        if (g.character == 'A') {
            flat.glyphs.push_back(g);
            flat.glyphs.back().shift = 0;
        }
    s.fonts.push_back(flat);
    return s;
}

// Texture-font fixture: the file loaded, the graphic group registered beside the resource group,
// a headless screen open with white drawing at full alpha.
class FontTest : public ResourceBuiltins {
protected:
    void SetUp() override
    {
        ResourceBuiltins::SetUp();
        InitFunctions_Graphic();                // the rows the program registers
        FontScreen::Open();                     // the device first: loading makes the page textures
        GR_Draw_SetColour(0xFFFFFF);            // the draw colour starts black
        GR_Draw_SetAlpha(1.0f);
        bytes = datafile::DataFile_Build(FontTestDesc());
        ASSERT_TRUE(LoadBytes(bytes)) << DataFile_Error();
    }
    void TearDown() override
    {
        FontScreen::Close();
        ResourceBuiltins::TearDown();
    }
    static std::vector<uint32_t> Frame()
    {
        VertexBuilder_Flush();
        std::vector<uint32_t> s = FontScreen::Read();
        GR_D3D_Clear(FontScreen::kBlack, 1.0f, 1);
        return s;
    }
    std::vector<uint8_t> bytes;
};

// The picture of `text` (single line, ASCII) drawn with a scale-1 texture font whose glyph image
// is the PNG file `image`, at pen (x, y): each glyph's texels with their one-texel border, over
// black, as the glyph quads must lay them.
inline std::vector<uint32_t> ExpectedLine(CFontPF* font, const std::string& image, const char* text, int x, int y)
{
    std::vector<uint8_t> png;
    EXPECT_TRUE(datafile::DataFile_ReadBytes(image, &png)) << image;
    // Decoded here with libpng's own reader, apart from the runtime's decoder state.
    png_image decoded{};
    decoded.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&decoded, png.data(), png.size()));
    decoded.format = PNG_FORMAT_RGBA;
    std::vector<uint32_t> pixels(size_t(decoded.width) * decoded.height);
    EXPECT_TRUE(png_image_finish_read(&decoded, nullptr, pixels.data(), 0, nullptr));
    const int w = int(decoded.width), h = int(decoded.height);
    const uint32_t* texels = pixels.data();
    std::vector<uint32_t> out(160 * 96, FontScreen::kBlack);
    int pen = x;
    const int top = y - font->GetAscenderOffset();
    for (const char* c = text; *c; ++c) {
        const FontGlyph* g = font->FindGlyph(uint8_t(*c));
        if (!g) continue;
        for (int ty = -1; ty <= g->h; ++ty)
            for (int tx = -1; tx <= g->w; ++tx) {
                const int sx = pen + g->offset + tx, sy = top + ty, ix = g->x + tx, iy = g->y + ty;
                if (sx < 0 || sy < 0 || sx >= 160 || sy >= 96 || ix < 0 || iy < 0 || ix >= w || iy >= h) continue;
                const uint32_t t = texels[size_t(iy) * size_t(w) + size_t(ix)];
                if (t >> 24 == 255) out[size_t(sy) * 160 + size_t(sx)] = t | 0xFF000000u;
                else EXPECT_EQ(t >> 24, 0u) << "the test images are opaque or clear";
            }
        pen += g->shift;
    }
    return out;
}

inline int Lit(const std::vector<uint32_t>& s)
{
    int n = 0;
    for (uint32_t p : s) n += p != FontScreen::kBlack;
    return n;
}

// "" when the pictures are equal, else the first differing pixels (x,y: got/want) and their count.
inline std::string Differences(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want)
{
    std::string out;
    int n = 0;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        if (got[i] == want[i]) continue;
        if (++n <= 8) {
            char line[80];
            std::snprintf(line, sizeof line, "(%d,%d: %08x/%08x) ", int(i % 160), int(i / 160), got[i], want[i]);
            out += line;
        }
    }
    return n ? out + std::to_string(n) + " pixels differ" : out;
}

inline void DumpRegion(const std::vector<uint32_t>& a, int x0, int y0, int w, int h)
{
    for (int y = y0; y < y0 + h; ++y) {
        std::string row;
        for (int x = x0; x < x0 + w; ++x) row += a[size_t(y) * 160 + size_t(x)] != FontScreen::kBlack ? '#' : '.';
        std::printf("%s\n", row.c_str());
    }
}

// The quads of one line drawn with `f` (pen at x 10, line top at y 40), as batched: the vertex
// bytes, and the pen position of each character's glyph read back from its left edge (NaN for a
// character without a glyph).
struct LineQuads {
    std::vector<uint8_t> bytes;
    std::vector<float> pens;
};
inline LineQuads DrawnLine(CFontPF* f, const std::vector<uint32_t>& codes)
{
    std::vector<VertexBatchRecord> records;
    VertexBuilder_Flush();
    VertexBuilder_SetCapture(&records);
    std::vector<uint32_t> line = codes;
    line.push_back(0);
    f->DrawLine(line.data(), 10, 40, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    VertexBuilder_SetCapture(nullptr);
    LineQuads q;
    for (const VertexBatchRecord& r : records) q.bytes.insert(q.bytes.end(), r.bytes.begin(), r.bytes.end());
    const auto* v = reinterpret_cast<const SVertex*>(q.bytes.data());
    size_t k = 0;
    for (uint32_t c : codes) {
        const FontGlyph* g = f->FindGlyph(c);
        if (!g || (k + 1) * 6 * sizeof(SVertex) > q.bytes.size()) {
            q.pens.push_back(NAN);
            continue;
        }
        q.pens.push_back(v[k++ * 6].x + 1 + f->TexelInset() - float(g->offset) * f->ScaleX());
    }
    return q;
}

// Every printable ASCII character after every other (and a few beyond the first 256), drawn by a
// font of scale 1: each pen step is the advance of the glyph before plus the pair the font's
// kerning search finds (none across a character without a glyph).
inline void ExpectPensFollowTheSearch(CFontPF* f, const char* what, int minKerned)
{
    std::vector<uint32_t> codes;
    for (uint32_t p = 32; p < 127; ++p)
        for (uint32_t c = 32; c < 127; ++c) codes.insert(codes.end(), {p, c});
    codes.insert(codes.end(), {0x3A9, 'A', 0x416, 'V', 0x25AF, 'T', 0xE9, 'o'});
    const LineQuads q = DrawnLine(f, codes);
    int kerned = 0, drawn = 0;
    const FontGlyph* previous = nullptr;
    float pen = 0, advance = 0;
    for (size_t k = 0; k < codes.size(); ++k) {
        const FontGlyph* g = f->FindGlyph(codes[k]);
        if (!g) {
            previous = nullptr;
            continue;
        }
        ASSERT_FALSE(std::isnan(q.pens[k])) << what << ": U+" << std::hex << codes[k] << " not drawn";
        ++drawn;
        if (drawn > 1) {
            const FontKerning* pair = previous ? f->FindKerning(previous->character, g) : nullptr;
            kerned += pair != nullptr;
            const float step = advance + (pair ? float(pair->amount) : 0.0f);
            ASSERT_EQ(q.pens[k] - pen, step) << what << ": U+" << std::hex << codes[k - 1] << " U+" << codes[k];
        }
        previous = g;
        pen = q.pens[k];
        advance = float(g->shift);
    }
    EXPECT_GT(drawn, 100) << what;
    EXPECT_GE(kerned, minKerned) << what;
}
