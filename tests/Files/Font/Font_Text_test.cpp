// Texture fonts end to end: the builder-written FONT chunk, the runtime's embedded font, glyph
// look-up, line breaks, measuring, block placement and the pixels of drawn lines.
#include "FontTestKit.h"

#include "Files/Code/Code_Array.h"
#include "Files/Graphics_API/WinMetro/TexturesM.h"
#include "Files/Code/Code_Object.h"
#include "Files/Data/Data_File.h"

#include <cmath>

namespace {

const std::string kAssets = std::string(KK_SOURCE_DIR) + "/assets/";

TEST_F(FontTest, BuilderFontsLoadWithTheirFields)
{
    std::vector<datafile::FontGlyphDesc> table;
    std::string image, error;
    ASSERT_TRUE(datafile::DataDesc_ReadGlyphTable(kAssets + "fonts/font0.glyphs", &table, &image, &error)) << error;
    const CFontPF* f = Font_GetByIndex(0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(String("font_get_name", {0}), "fnt_main");
    EXPECT_EQ(String("font_get_fontname", {0}), "Map Creator Pixel");
    EXPECT_EQ(Number("font_get_size", {0}), 8);
    EXPECT_EQ(Number("font_get_first", {0}), 32);
    EXPECT_EQ(Number("font_get_last", {0}), 255);
    EXPECT_EQ(f->GetGlyphCount(), int(table.size()));
    EXPECT_EQ(f->GetLineHeightUnscaled(), 9);
    EXPECT_EQ(f->GetAscender(), 8);
    ASSERT_NE(f->GetPageEntry(), nullptr);
    EXPECT_EQ(f->GetPageEntry()->sourceWidth, 256);
    EXPECT_EQ(Number("font_get_size", {1}), 9);          // stored negative
    EXPECT_EQ(Font_Find("fnt_flat"), 2);
    // Defaults of a missing font.
    EXPECT_EQ(Number("font_get_size", {7}), 0);
    EXPECT_EQ(Number("font_get_first", {7}), -1);
    EXPECT_EQ(String("font_get_name", {7}), "<undefined>");
    EXPECT_EQ(String("font_get_fontname", {7}), "");
}

TEST_F(FontTest, DamagedFontEntriesAreRejectedWithTheChunkNamed)
{
    const size_t at = ChunkData(bytes, "FONT");
    ASSERT_NE(at, 0u);
    uint32_t entry;
    std::memcpy(&entry, &bytes[at + 4], 4);
    struct Case {
        uint32_t field;
        uint32_t value;
    } cases[] = {
        {48, 0x7FFFFFFF},           // glyph count past the file
        {52, 0xFFFFFFF0},           // first glyph outside the file
        {28, 0xFFFFFFF0},           // texture-page entry outside the file
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = bytes;
        std::memcpy(&damaged[entry + c.field], &c.value, 4);
        EXPECT_FALSE(LoadBytes(damaged)) << c.field;
        EXPECT_NE(DataFile_Error().find("FONT"), std::string::npos) << DataFile_Error();
    }
}

TEST_F(FontTest, GlyphsFallBackToTheBoxAndKerningNeedsItsCharacterFirst)
{
    CFontPF* f = Font_GetByIndex(1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->FindGlyph('x'), f->FindGlyph(0x25AF));     // missing: the box
    EXPECT_EQ(f->FindGlyph(0x1F600), f->FindGlyph(0x25AF)); // beyond U+FFFF: the box
    EXPECT_EQ(Font_GetByIndex(0)->FindGlyph('x')->character, 'x');
    EXPECT_EQ(Font_GetByIndex(0)->FindGlyph(0x4E00), nullptr);   // no box in font 0: nothing
    const FontGlyph* b = f->FindGlyph('b');
    ASSERT_NE(f->FindKerning('a', b), nullptr);
    EXPECT_EQ(f->FindKerning('a', b)->amount, -2);
    EXPECT_EQ(f->FindKerning('c', b)->amount, 1);
    EXPECT_EQ(f->FindKerning('d', b), nullptr);
    EXPECT_EQ(f->FindKerning('a', f->FindGlyph('a')), nullptr);
}

// The glyph table of the first characters draws what the search finds: the hand font's pairs
// ('b' after 'a' and after 'c'), the box for its missing characters, and nothing for the missing
// characters of a font without a box.
TEST_F(FontTest, DataFontLinesStepByAdvanceAndPair)
{
    ExpectPensFollowTheSearch(Font_GetByIndex(1), "hand", 2);
    ExpectPensFollowTheSearch(Font_GetByIndex(0), "main", 0);
}

TEST_F(FontTest, LinesBreakAndMeasure)
{
    Call("draw_set_font", {1});                 // advances: letters 5, space 3, others 7; lines 10
    const struct {
        const char* text;
        int sep, w;
        double width, height;
    } rows[] = {
        {"", -1, -1, 0, 0},
        {"a", -1, -1, 5, 10},
        {"abc", -1, -1, 15, 10},
        {"ab", -1, -1, 10, 10},                 // kerning is not measured
        {"a b", -1, -1, 13, 10},
        {"x", -1, -1, 7, 10},                   // drawn with the box
        {"a\r\nbcd", -1, -1, 15, 20},           // CR LF is one break
        {"a\n\rb", -1, -1, 5, 20},              // so is LF CR
        {"a\n\nb", -1, -1, 5, 30},              // two LF: an empty line between
        {"a\r\rb", -1, -1, 5, 30},
        {"abc\n", -1, -1, 15, 10},              // a break at the end adds no line
        {"a\nb", 20, -1, 5, 30},
        {"aa aa aa", -1, 12, 10, 30},           // wrapped at the spaces
        {"aa aa aa", -1, 13, 10, 30},           // the space fits, the next word does not: cut there
        {"aa aa aa", -1, 23, 23, 20},
        {"aaaa bbbbbbbb", -1, 30, 40, 20},      // a long word overflows the width
        {"ab cd", -1, 7, 10, 20},
        {"  ab", -1, 12, 16, 10},               // leading spaces stay, unmeasured
        {"ab", -1, 3, 0, 0},                    // not one character fits: no lines
        {"ab", -1, 0, 0, 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Number("string_width_ext", {Text(r.text), r.sep, r.w}), r.width) << r.text << " w " << r.w;
        EXPECT_EQ(Number("string_height_ext", {Text(r.text), r.sep, r.w}), r.height) << r.text << " w " << r.w;
    }
    EXPECT_EQ(Number("string_width", {Text("ab\nabcd")}), 20);
    EXPECT_EQ(Number("string_height", {Text("ab\nabcd")}), 20);
}

TEST_F(FontTest, SplitKeepsLineTextsInPlace)
{
    Call("draw_set_font", {1});
    GR_Text_CurrentFont();
    const struct {
        const char* text;
        int w;
        std::vector<std::u32string> lines;
    } rows[] = {
        {"a\r\nb", -1, {U"a", U"b"}},
        {"a\n\nb", -1, {U"a", U"", U"b"}},
        {"a\n", -1, {U"a"}},
        {"aa aa  ", 12, {U"aa", U"aa", U""}},   // trailing spaces trimmed; the last space starts a line
        {"  ab", 12, {U"  ab"}},
        {"aa aa\nb", 100, {U"aa aa", U"b"}},
        {"ab ab", 3, {}},                       // stops at the first line that cannot hold a character
    };
    for (const auto& r : rows) {
        TStringList list;
        GR_Text_SplitLines(r.text, r.w, &list);
        std::vector<std::u32string> got;
        for (TStringLine* l = list.head; l; l = l->next) got.emplace_back(reinterpret_cast<const char32_t*>(l->text));
        EXPECT_EQ(got, r.lines) << r.text;
        EXPECT_EQ(list.count, int(r.lines.size()));
    }
}

// The frame layout of sequence text: greedy words in a frame, paragraph spacing, justification
// that leaves each paragraph's last line alone, and placement inside the frame.
TEST_F(FontTest, FrameLayoutPlacesWordsInTheFrame)
{
    Call("draw_set_font", {1});                 // letters 5, space 3, line height 10
    GR_Text_CurrentFont();
    const struct {
        int align;
        bool wrap;
        std::vector<std::u32string> texts;
        std::vector<float> x, y, gap;
        float width, height;
    } rows[] = {
        {3, true, {U"aa bb", U"cc", U"dd"}, {0, 0, 0}, {0, 12, 28}, {2, 0, 0}, 23, 38},
        {1 | 2 << 8, true, {U"aa bb", U"cc", U"dd"}, {1, 7.5f, 7.5f}, {62, 74, 90}, {0, 0, 0}, 23, 38},
        {2, false, {U"aa   bb cc", U"dd"}, {0, 32}, {0, 12}, {0, 0}, 42, 22},   // spaces kept unwrapped
    };
    for (const auto& r : rows) {
        TStringList list;
        float width = -1, height = -1;
        GR_Text_LayoutFrame("aa   bb cc\r\ndd", &list, 25, 100, r.align, r.wrap, 0, 2, 4, &width, &height);
        std::vector<std::u32string> texts;
        std::vector<float> x, y, gap;
        for (TStringLine* l = list.head; l; l = l->next) {
            texts.emplace_back(reinterpret_cast<const char32_t*>(l->text));
            x.push_back(l->x);
            y.push_back(l->y);
            gap.push_back(l->gap);
        }
        EXPECT_EQ(texts, r.texts) << r.align;
        EXPECT_EQ(x, r.x) << r.align;
        EXPECT_EQ(y, r.y) << r.align;
        EXPECT_EQ(gap, r.gap) << r.align;
        EXPECT_EQ(width, r.width) << r.align;
        EXPECT_EQ(height, r.height) << r.align;
    }
}

TEST_F(FontTest, StateSettersStoreOnlyKnownValues)
{
    Call("draw_set_halign", {3});
    EXPECT_EQ(Number("draw_get_halign"), 0);
    Call("draw_set_halign", {2});
    EXPECT_EQ(Number("draw_get_halign"), 2);
    Call("draw_set_valign", {1});
    EXPECT_EQ(Number("draw_get_valign"), 1);
    Call("draw_set_valign", {-1});
    EXPECT_EQ(Number("draw_get_valign"), 0);
    Call("draw_set_font", {1});
    EXPECT_EQ(Number("draw_get_font"), 1);
    Call("draw_set_font", {99});
    EXPECT_EQ(Number("draw_get_font"), -1);
}

TEST(FontManifest, InlineFontsFollowTheAssetFonts)
{
    datafile::DataDesc desc;
    std::string error;
    ASSERT_TRUE(datafile::DataDesc_ReadManifest(std::string(KK_SOURCE_DIR) + "/tests/Files/Font/data/fonts.json", &desc, &error))
        << error;
    ASSERT_TRUE(LoadBytes(datafile::DataFile_Build(desc))) << DataFile_Error();
    EXPECT_STREQ(Font_GetName(0), "fnt_main");
    EXPECT_FALSE(Font_Exists(1));
    CFontPF* f = Font_GetByIndex(2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetFirst(), 65);
    EXPECT_EQ(f->ScaleX(), 2);
    EXPECT_EQ(f->FindGlyph('A')->offset, 1);            // written sorted by character
    ASSERT_NE(f->FindKerning('A', f->FindGlyph('B')), nullptr);
    EXPECT_EQ(f->FindKerning('A', f->FindGlyph('B'))->amount, -1);
    const uint32_t ab[] = {'A', 'B', 0};
    EXPECT_EQ(f->TextWidth(ab, 0), 28);                 // advances times the x scale
    EXPECT_EQ(f->TextWidth(ab, 3), 31);                 // spacing between characters only
    EXPECT_EQ(f->TextWidthN(ab, 1, 3), 17);             // ... and after the counted run when the text goes on
}

// ---- Pixels ---------------------------------------------------------------------------------------

TEST_F(FontTest, DataFontLinesShowTheirGlyphImages)
{
    Call("draw_set_font", {0});
    Call("draw_text", {12, 20, Text("Map, 1 Wy!")});
    const std::vector<uint32_t> drawn = Frame();
    EXPECT_EQ(Differences(drawn, ExpectedLine(Font_GetByIndex(0), kAssets + "fonts/font0.png", "Map, 1 Wy!", 12, 20)), "");
    EXPECT_GT(Lit(drawn), 40);
    // A missing character draws nothing and advances nothing in a font without the box.
    Call("draw_text", {12, 20, Text("Ma\xe4\xb8\x80p")});
    EXPECT_EQ(Differences(Frame(), ExpectedLine(Font_GetByIndex(0), kAssets + "fonts/font0.png", "Map", 12, 20)), "");
}

TEST_F(FontTest, TheEmbeddedFontDrawsTextWithoutAFont)
{
    Call("draw_set_font", {-1});
    Call("draw_text", {3, 40, Text("Hello @ 42")});
    const std::vector<uint32_t> drawn = Frame();
    CFontPF* f = GR_Text_CurrentFont();
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->GetName(), "Roboto Mono");
    EXPECT_EQ(Differences(drawn, ExpectedLine(f, kAssets + "embedded/debug_font.png", "Hello @ 42", 3, 40)), "");
    EXPECT_GT(Lit(drawn), 40);
    EXPECT_EQ(Number("string_height", {Text("A")}), 13);
}

// Each aligned block equals its lines drawn unaligned at the places the alignment gives.
TEST_F(FontTest, AlignmentMovesTheBlock)
{
    Call("draw_set_font", {0});
    const char* text = "Map\nMapped";
    const int hM = 9;
    const int w0 = int(Number("string_width", {Text("Map")})), w1 = int(Number("string_width", {Text("Mapped")}));
    const struct {
        const char* form;
        int halign, valign, sep;
        int dy;                                 // block offset
    } rows[] = {
        {"draw_text_ext", 1, 1, 20, -(hM / 2 + 20 / 2)},
        {"draw_text_ext", 2, 2, 20, -(hM + 20)},
        {"draw_text_ext", 0, 0, 0, 0},          // sep 0: the line height
        {"draw_text_ext_colour", 1, 1, 20, -20},
        {"draw_text_ext_colour", 2, 2, 20, -40},
    };
    for (const auto& r : rows) {
        Call("draw_set_halign", {r.halign});
        Call("draw_set_valign", {r.valign});
        if (std::string(r.form) == "draw_text_ext") Call("draw_text_ext", {80, 50, Text(text), r.sep, -1});
        else Call("draw_text_ext_colour", {80, 50, Text(text), r.sep, -1, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1});
        const std::vector<uint32_t> aligned = Frame();
        Call("draw_set_halign", {0});
        Call("draw_set_valign", {0});
        const int sep = r.sep > 0 ? r.sep : hM;
        const auto x = [&](int w) { return 80 + (r.halign == 1 ? -(w / 2) : r.halign == 2 ? -w : 0); };
        Call("draw_text", {x(w0), 50 + r.dy, Text("Map")});
        Call("draw_text", {x(w1), 50 + r.dy + sep, Text("Mapped")});
        EXPECT_EQ(Differences(aligned, Frame()), "") << r.form << " " << r.halign << r.valign;
    }
}

TEST_F(FontTest, NearlyUnrotatedTextTakesTheUnrotatedPath)
{
    Call("draw_set_font", {0});
    Call("draw_text_transformed", {20, 30, Text("Wavy map"), 1, 1, 0.0005});
    const std::vector<uint32_t> transformed = Frame();
    Call("draw_text", {20, 30, Text("Wavy map")});
    EXPECT_EQ(Differences(transformed, Frame()), "");
    // Rotated a quarter turn, the line runs upwards from the pen.
    Call("draw_text_transformed", {20, 80, Text("Wavy map"), 1, 1, 90});
    const std::vector<uint32_t> rotated = Frame();
    int top = 96, right = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 160; ++x)
            if (FontScreen::At(rotated, x, y) != FontScreen::kBlack) top = std::min(top, y), right = std::max(right, x);
    EXPECT_LT(top, 80 - 30);
    EXPECT_LE(right, 20 + 12);
}

TEST_F(FontTest, ColourFormsShadeAcrossTheLine)
{
    Call("draw_set_font", {0});
    Call("draw_text_colour", {10, 10, Text("MMMMMM"), 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, 1});
    const std::vector<uint32_t> s = Frame();
    uint32_t first = 0, last = 0;
    for (int x = 0; x < 160; ++x)
        for (int y = 0; y < 30; ++y)
            if (uint32_t p = FontScreen::At(s, x, y); p != FontScreen::kBlack) {
                if (!first) first = p;
                last = p;
            }
    ASSERT_NE(first, 0u);
    EXPECT_GT(first & 0xFF, (first >> 16) & 0xFF);  // red at the start
    EXPECT_GT((last >> 16) & 0xFF, last & 0xFF);    // blue at the end
}

// A line whose glyphs do not advance has no width to spread the gradient over: each glyph takes
// the whole gradient instead of dividing by zero.
TEST_F(FontTest, ColourFormsOfALineWithoutWidthKeepTheirColours)
{
    Call("draw_set_font", {2});
    Call("draw_text_colour", {30, 30, Text("AA"), 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 1});
    Call("draw_text_transformed_colour", {90, 30, Text("AA"), 1, 1, 30, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 1});
    const std::vector<uint32_t> s = Frame();
    EXPECT_GT(Lit(s), 10);
    int off = 0;
    for (uint32_t p : s) off += p != FontScreen::kBlack && p != ScreenRgba(0, 255, 0);
    EXPECT_EQ(off, 0);
}

TEST_F(FontTest, InfoStructDescribesTheFont)
{
    const RValue& info = Call("font_get_info", {1});
    ASSERT_EQ(RValue_GetKind(&info), RVK_OBJECT);
    KKObjectBase* o = info.obj;
    EXPECT_EQ(o->GetVarSlotByName("ascenderOffset")->real, 2);
    EXPECT_EQ(o->GetVarSlotByName("size")->real, 9);
    EXPECT_EQ(o->GetVarSlotByName("spriteIndex")->real, -1);
    EXPECT_STREQ(o->GetVarSlotByName("name")->AsString(), "Hand");
    EXPECT_EQ(RValue_GetKind(o->GetVarSlotByName("bold")), RVK_BOOL);
    KKObjectBase* glyphs = o->GetVarSlotByName("glyphs")->obj;
    KKObjectBase* b = glyphs->GetVarSlotByName("b")->obj;
    EXPECT_EQ(b->GetVarSlotByName("char")->real, 'b');
    EXPECT_EQ(b->GetVarSlotByName("x")->real, 2 * 'b');
    EXPECT_EQ(b->GetVarSlotByName("shift")->real, 5);
    RefDynamicArrayOfRValue* kerning = b->GetVarSlotByName("kerning")->arr;
    ASSERT_EQ(kerning->Length(), 4);
    EXPECT_EQ(kerning->ElementAt(0)->real, 'a');        // table order: sorted by character
    EXPECT_EQ(kerning->ElementAt(1)->real, -2);
    EXPECT_FALSE(glyphs->GetVarSlotByName("a")->obj->HasVar("kerning"));
    EXPECT_TRUE(glyphs->HasVar("\xe2\x96\xaf"));   // U+25AF as UTF-8
    EXPECT_EQ(RValue_GetKind(&Call("font_get_info", {9})), RVK_UNDEFINED);
}

TEST_F(FontTest, TextureQueriesAndTheirErrors)
{
    int id = -1;
    ASSERT_TRUE(BuiltinTable_Find("font_get_uvs", &id));
    EXPECT_EQ(BuiltinTable_Record(id)->argCount, 2);
    const TPageEntry* e = Font_GetByIndex(0)->GetPageEntry();
    const RValue& uvs = Call("font_get_uvs", {0});
    ASSERT_EQ(RValue_GetKind(&uvs), RVK_ARRAY);
    ASSERT_EQ(uvs.arr->Length(), 4);
    EXPECT_EQ(uvs.arr->ElementAt(2)->real, double(float(e->sourceX + e->targetWidth) * (1.0f / 256.0f)));
    EXPECT_EQ(Call("font_get_texture", {0}).ptr, static_cast<const void*>(e));
    const RValue& glyph = Call("font_cache_glyph", {0, 'M'});
    EXPECT_EQ(glyph.obj->GetVarSlotByName("x")->real, Font_GetByIndex(0)->FindGlyph('M')->x + e->sourceX);
    const struct {
        const char* name;
        std::vector<double> args;
        const char* error;
    } rows[] = {
        {"font_get_uvs", {9}, "trying to get texture from non-existing font"},
        {"font_get_texture", {9}, "trying to get texture from non-existing font"},
        {"font_cache_glyph", {9, 65}, "trying to get texture from non-existing font"},
        {"font_enable_sdf", {9, 1}, "font_enable_sdf() - font not found"},
        {"font_enable_sdf", {0, 1}, "font_enable_sdf() - SDF rendering can only be enabled for freetype fonts"},
        {"font_get_sdf_enabled", {9}, "font_get_sdf_enabled() - font not found"},
        {"font_delete", {9}, "Trying to delete non-existing font."},
        {"font_replace_sprite", {9, 0, 32, 0, 0}, "Trying to replace non-existing font."},
        {"font_replace_sprite", {0, 77, 32, 0, 0}, "Trying to replace font from non-existing sprite."},
        {"font_add_sprite", {77, 32, 0, 0}, "Trying to create font from non-existing sprite."},
    };
    for (const auto& r : rows) {
        Error_ClearLast();
        std::vector<RValue> a;
        for (double d : r.args) a.push_back(RValue(d));
        CallValues(r.name, a.data(), int(a.size()));
        EXPECT_EQ(LastError(), r.error) << r.name;
    }
    EXPECT_EQ(Number("font_get_sdf_enabled", {0}), 0);
}

TEST_F(FontTest, DeletedFontsLeaveTheirSlotEmpty)
{
    EXPECT_EQ(Number("font_delete", {1}), 1);
    EXPECT_EQ(Number("font_exists", {1}), 0);
    EXPECT_EQ(String("font_get_name", {1}), "<undefined>");
    Call("draw_set_font", {1});
    EXPECT_EQ(Number("draw_get_font"), -1);
    EXPECT_EQ(Number("font_add_get_enable_aa"), 1);
    const int32_t added = int32_t(Number("font_add", {Text("DejaVuSans.ttf"), 10, 0, 0, 32, 127}));
    EXPECT_EQ(added, 3);                        // appended, the deleted slot is not reused
    EXPECT_EQ(String("font_get_name", {added}), "__newfont3");
    EXPECT_EQ(Number("font_add", {Text("no such font file"), 10, 0, 0, 32, 127}), -1);
    EXPECT_EQ(Font_Count(), 4);
}

} // namespace
