// Sprite bounding boxes and collision masks: the bounding radius, the automatic box, the mask
// kinds with tolerance and manual boxes, combined masks, the scaled box in both collision modes,
// and the sprite-against-sprite tests.
#include "Files/Data/Data_Options.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_NineSlice.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

constexpr uint32_t kOpaque = 0xFF808080u;

CSprite* Make(int w, int h, const std::function<uint32_t(int, int, int)>& pixel, int frames = 1, int xorig = 0,
              int yorig = 0)
{
    std::vector<uint32_t> strip(size_t(w) * size_t(frames) * size_t(h));
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) strip[size_t(y) * size_t(w * frames) + size_t(f * w + x)] = pixel(x, y, f);
    CSprite* s = Sprite_GetByIndex(Sprite_AddEmpty());
    EXPECT_TRUE(Sprite_LoadFromPixels(s, strip.data(), w * frames, h, frames, true, false, false, xorig, yorig));
    return s;
}

bool Bit(const CSprite* s, int frame, int x, int y)
{
    const uint8_t* m = s->GetMaskData(frame);
    return m && ((m[size_t(y) * size_t((s->width + 7) >> 3) + size_t(x >> 3)] >> (7 - (x & 7))) & 1);
}

void ExpectBox(const CSprite* s, float l, float t, float r, float b)
{
    EXPECT_EQ(s->bboxLeft, l);
    EXPECT_EQ(s->bboxTop, t);
    EXPECT_EQ(s->bboxRight, r);
    EXPECT_EQ(s->bboxBottom, b);
}

struct Legacy {
    explicit Legacy(bool on) { g_Options.boundingBoxEdgeMode = on; }
    ~Legacy() { g_Options.boundingBoxEdgeMode = false; }
};

} // namespace

TEST(SpriteBoxes, RadiusAndAutomaticBox)
{
    CSprite* square = Make(32, 32, [](int, int, int) { return kOpaque; });
    square->ComputeBoundingBox();
    EXPECT_EQ(square->boundingRadius, 46);
    CSprite* empty = Make(8, 6, [](int, int, int) { return 0u; });
    ExpectBox(empty, 7, 5, 0, 0);
    // The union over frames of the pixels with alpha.
    CSprite* two = Make(8, 8, [](int x, int y, int f) { return (f == 0 ? x == 2 && y == 3 : x == 6 && y == 1) ? 0x01000000u : 0; }, 2);
    ExpectBox(two, 2, 1, 6, 3);
}

TEST(SpriteBoxes, CollisionMaskKindsToleranceAndManualBox)
{
    // Alpha rises to the right: 0, 64, 128, 192, 255 in columns 0-4.
    const uint32_t alpha[5] = {0, 64, 128, 192, 255};
    CSprite* ramp = Make(5, 2, [&](int x, int, int) { return alpha[x] << 24; });
    ramp->SetCollisionMask(true, 0, {}, 0, 128u << 24);
    ExpectBox(ramp, 3, 0, 4, 1);                   // only alpha above 128 widens the box
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Bit(ramp, 0, x, 1), x >= 1) << x;   // any alpha sets a bit

    CSprite* wide = Make(64, 32, [](int, int, int) { return kOpaque; });
    wide->SetCollisionMask(true, 2, {-5, -5, 500, 500}, 0, 0);
    ExpectBox(wide, 0, 0, 63, 31);

    CSprite* round = Make(16, 16, [](int, int, int) { return kOpaque; });
    round->SetCollisionMask(true, 1, {}, 2, 0);
    ExpectBox(round, 0, 0, 15, 15);
    for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}}) EXPECT_FALSE(Bit(round, 0, x, y));
    for (auto [x, y] : {std::pair{0, 7}, {7, 0}, {15, 8}, {8, 15}, {7, 7}}) EXPECT_TRUE(Bit(round, 0, x, y));
    round->SetCollisionMask(true, 1, {}, 3, 0);       // diamond
    EXPECT_TRUE(Bit(round, 0, 7, 7));
    EXPECT_TRUE(Bit(round, 0, 7, 1));
    EXPECT_FALSE(Bit(round, 0, 7, 0));
    EXPECT_FALSE(Bit(round, 0, 2, 2));
    EXPECT_FALSE(Bit(round, 0, 13, 13));
    round->SetCollisionMask(true, 1, {}, 1, 0);       // rectangle: no masks
    EXPECT_EQ(round->masks, nullptr);
    EXPECT_EQ(round->GetMaskData(0), nullptr);
    round->SetCollisionMask(true, 1, {}, 7, 0);       // unknown kind: empty masks
    EXPECT_FALSE(Bit(round, 0, 7, 7));
}

TEST(SpriteBoxes, CombinedMasksOrEveryFrameIntoTheFirst)
{
    CSprite* s = Make(4, 1, [](int x, int, int f) { return x == f % 2 || (f == 2 && x == 2) ? kOpaque : 0; }, 3);
    s->SetCollisionMask(false, 0, {}, 0, 0);
    for (int frame : {0, 1, 2}) {
        EXPECT_TRUE(Bit(s, frame, 1, 0));
        EXPECT_TRUE(Bit(s, frame, 0, 0));               // every frame sees the union
        EXPECT_TRUE(Bit(s, frame, 2, 0));               // the third frame's pixel too
        EXPECT_FALSE(Bit(s, frame, 3, 0));
    }
    s->SetCollisionMask(true, 0, {}, 0, 0);
    EXPECT_FALSE(Bit(s, 1, 0, 0));
    EXPECT_TRUE(Bit(s, 1, 1, 0));
    EXPECT_TRUE(Bit(s, 4, 1, 0));                       // frames wrap
}

TEST(SpriteBoxes, AutomaticCollisionBoxTrimsOwnedFrameEntries)
{
    // Frame 0 has alpha in columns 2-4 of rows 1-3 (faint in one corner), frame 1 none at all.
    CSprite* s = Make(8, 6, [](int x, int y, int f) {
        if (f == 1 || x < 2 || x > 4 || y < 1 || y > 3) return 0u;
        return x == 4 && y == 3 ? 0x01000000u : kOpaque;
    }, 2);
    ASSERT_TRUE(s->pageEntriesOwned);
    for (int pass = 0; pass < 2; ++pass) {   // trimming again gives the same entries
        s->SetCollisionMask(true, 0, {}, 0, 0x80u << 24);
        ExpectBox(s, 2, 1, 4, 3);
        const TPageEntry& a = *s->pageEntries[0];
        EXPECT_EQ((std::vector<int>{a.sourceX, a.sourceY, a.sourceWidth, a.sourceHeight}), (std::vector<int>{2, 1, 3, 3})) << pass;
        EXPECT_EQ((std::vector<int>{a.targetX, a.targetY, a.targetWidth, a.targetHeight}), (std::vector<int>{2, 1, 3, 3})) << pass;
        const TPageEntry& b = *s->pageEntries[1];
        EXPECT_EQ((std::vector<int>{b.targetX, b.targetY, b.targetWidth, b.targetHeight}), (std::vector<int>{0, 0, 1, 1})) << pass;
    }
    // The manual box leaves the entries alone.
    CSprite* whole = Make(4, 4, [](int x, int, int) { return x == 1 ? kOpaque : 0u; });
    whole->SetCollisionMask(true, 1, {}, 0, 0);
    EXPECT_EQ(whole->pageEntries[0]->targetWidth, 4);
}

TEST(SpriteBoxes, ScaledBoxInBothModes)
{
    CSprite* s = Make(16, 16, [](int, int, int) { return kOpaque; }, 1, 4, 2);
    const struct {
        bool legacy;
        float xscale, yscale;
        SpriteRect box;
    } rows[] = {
        {false, 1, 1, {-4, -2, 12, 14}}, {true, 1, 1, {-4, -2, 11, 13}}, {false, -2, 1, {-24, -2, 8, 14}},
        {false, 1, -1, {-4, -14, 12, 2}},
    };
    for (const auto& r : rows) {
        Legacy mode(r.legacy);
        const SpriteRect b = s->GetScaledBBox(r.xscale, r.yscale);
        EXPECT_EQ(b.left, r.box.left) << r.legacy << " " << r.xscale;
        EXPECT_EQ(b.top, r.box.top);
        EXPECT_EQ(b.right, r.box.right);
        EXPECT_EQ(b.bottom, r.box.bottom);
    }
    // Nine-slice: a box covering the frame stretches with the scale.
    auto* nine = new CNineSliceData();
    nine->enabled = 1;
    nine->left = nine->right = nine->top = nine->bottom = 4;
    Sprite_SetNineSlice(s, nine);
    const SpriteRect b = s->GetScaledBBox(2, 3);
    EXPECT_EQ(b.left, -8);
    EXPECT_EQ(b.right, 24);
    EXPECT_EQ(b.top, -6);
    EXPECT_EQ(b.bottom, 42);
}

// Two 4 x 4 sprites with one opaque pixel each.
TEST(SpriteBoxes, SpriteAgainstSpriteInBothModes)
{
    CSprite* dot = Make(4, 4, [](int x, int y, int) { return x == 1 && y == 1 ? kOpaque : 0; });
    dot->SetCollisionMask(true, 1, {}, 0, 0);            // full-frame box, precise mask
    const SpriteRect box{10, 10, 14, 14};
    auto at = [](float x) { return SpritePlacement{x, 10, 1, 1, 0}; };
    EXPECT_TRUE(dot->CollideSprite(0, box, at(10), dot, 0, box, at(10)));
    EXPECT_FALSE(dot->CollideSprite(0, box, at(10), dot, 0, {11, 10, 15, 14}, at(11)));
    EXPECT_FALSE(dot->CollideSprite(0, box, at(10), dot, 0, box, {10, 10, 0, 1, 0}));   // zero scale
    {
        Legacy mode(true);
        EXPECT_TRUE(dot->CollideSpriteLegacy(0, box, at(10), dot, 0, box, at(10)));
        // Mirrored about its origin at 14: the pixel at image x 1 lands one further left than
        // the plain mirror image (room 12 rather than 13).
        const SpritePlacement mirrored{14, 10, -1, 1, 0};
        EXPECT_TRUE(dot->CollideSpriteLegacy(0, {10, 10, 14, 14}, mirrored, dot, 0, box, at(11)));
        EXPECT_FALSE(dot->CollideSpriteLegacy(0, {10, 10, 14, 14}, mirrored, dot, 0, box, at(12)));
    }
    // A rectangle sprite (no masks) counts every pixel of its box.
    CSprite* plain = Make(4, 4, [](int, int, int) { return 0u; });
    plain->SetCollisionMask(true, 1, {}, 1, 0);
    EXPECT_TRUE(plain->CollideRectangle(0, box, at(10), {13, 13, 13, 13}));
    EXPECT_TRUE(plain->CollidePoint(0, at(10), 13, 13));
    EXPECT_FALSE(plain->CollidePoint(0, at(10), 14, 13));
}
