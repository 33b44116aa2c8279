// Sprite fonts: one sprite frame per character, measured by the frames' page entries.
#include "FontTestKit.h"

#include "Files/Code/Code_Object.h"
#include "Files/Font/Font_SpriteFrames.h"
#include "Files/Sprite/Sprite_Class.h"

namespace {

// A sprite of the table with the given size and origin and the given frames: as for a sprite of
// the data file, the list of entries is the sprite's own and the entries are not (the test's).
int32_t AddSprite(int w, int h, int xo, int yo, std::vector<TPageEntry>* frames = nullptr)
{
    const int32_t index = Sprite_AddEmpty();
    CSprite* s = Sprite_GetByIndex(index);
    s->width = w;
    s->height = h;
    s->xOrigin = xo;
    s->yOrigin = yo;
    s->frameCount = 0;
    if (frames && !frames->empty()) {
        s->pageEntries = new TPageEntry*[frames->size()];
        for (size_t k = 0; k < frames->size(); ++k) s->pageEntries[k] = &(*frames)[k];
        s->frameCount = int32_t(frames->size());
    }
    return index;
}

class SpriteFont : public FontTest {
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        // Three 10 x 12 frames whose cropped images are 4, 6 and 8 wide from x = 1, 2 and 3.
        for (int16_t k = 0; k < 3; ++k)
            frames.push_back({int16_t(10 * k), 0, int16_t(4 + 2 * k), 12, int16_t(1 + k), 0, int16_t(4 + 2 * k), 12, 10, 12,
                              Font_GetByIndex(0)->GetPageEntry()->texturePage});
        sprite = AddSprite(10, 12, 0, 0, &frames);
        Sprite_SetName(sprite, "spr_letters");
    }
    std::vector<TPageEntry> frames;
    int32_t sprite = -1;
};

TEST_F(SpriteFont, ProportionalGlyphsAndTheSpaceOfAMapWithoutOne)
{
    const int32_t f = int32_t(Number("font_add_sprite_ext", {sprite, Text("xyz"), 1, 2}));
    ASSERT_GE(f, 0);
    EXPECT_EQ(String("font_get_name", {f}), "__newfont" + std::to_string(f));
    EXPECT_EQ(String("font_get_fontname", {f}), "spr_letters");
    EXPECT_EQ(Number("font_get_first", {f}), 32);            // the added space sorts first
    Call("draw_set_font", {f});
    const struct {
        const char* text;
        double width;
    } rows[] = {
        {"x", 6}, {"y", 8}, {"z", 10},                        // crop width + separation
        {" ", 10},                                            // the widest glyph's advance
        {"x z", 26},
    };
    for (const auto& r : rows) EXPECT_EQ(Number("string_width", {Text(r.text)}), r.width) << r.text;
    EXPECT_EQ(Number("string_height", {Text("x")}), 12);
    CFontPF* font = Font_GetByIndex(f);
    EXPECT_EQ(font->FindGlyph('y')->offset, -2);
    EXPECT_EQ(font->FindGlyph('z')->w, 2);                    // the frame index

    const RValue& info = Call("font_get_info", {f});
    KKObjectBase* glyph = info.obj->GetVarSlotByName("glyphs")->obj->GetVarSlotByName("z")->obj;
    EXPECT_EQ(glyph->GetVarSlotByName("char")->real, 2);
    EXPECT_FALSE(glyph->HasVar("shift"));
    EXPECT_EQ(info.obj->GetVarSlotByName("spriteIndex")->real, sprite);
}

TEST_F(SpriteFont, RangeFontsAndReplacement)
{
    const int32_t f = int32_t(Number("font_add_sprite", {sprite, 'a', 0, 0}));
    ASSERT_GE(f, 0);
    Call("draw_set_font", {f});
    EXPECT_EQ(Number("string_width", {Text("abc")}), 30);    // not proportional: the sprite's width
    EXPECT_EQ(Number("font_get_last", {f}), 32 + 4);          // first + glyph count
    EXPECT_EQ(Number("font_replace_sprite_ext", {f, sprite, Text("pq "), 1, 0}), 1);
    EXPECT_EQ(String("font_get_name", {f}), "__newfont" + std::to_string(f));   // the name stays
    EXPECT_EQ(Number("string_width", {Text("pq ")}), 4 + 6 + 8);
    // A sprite without frames builds no font: the old one stays.
    const int32_t bare = AddSprite(8, 8, 0, 0);
    EXPECT_EQ(Number("font_replace_sprite", {f, bare, 32, 1, 0}), 0);
    EXPECT_EQ(Number("string_width", {Text("pq ")}), 18);
    EXPECT_EQ(Number("font_add_sprite", {bare, 32, 1, 0}), -1);
}

TEST_F(SpriteFont, SpacesAdvanceButDrawNothing)
{
    const int32_t f = int32_t(Number("font_add_sprite_ext", {sprite, Text("x y"), 1, 0}));
    Call("draw_set_font", {f});
    Call("draw_text", {10, 10, Text("x y")});
    const std::vector<uint32_t> spaced = Frame();
    Call("draw_text", {10, 10, Text("x")});
    Call("draw_text", {10 + Number("string_width", {Text("x ")}), 10, Text("y")});
    EXPECT_EQ(Differences(spaced, Frame()), "");
    EXPECT_GT(Lit(spaced), 0);
}

} // namespace
