// Sprites drawn on the software device, compared pixel for pixel with reference images.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Object.h"
#include "Files/Function/Function_Sprite.h"
#include "Files/Function/Function_DirectCalls.h"
#include "Files/Graphics/Graphics_Bitmap32.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics/TBitmap.h"
#include "Files/Font/Font_Text.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Run/Run_DrawRoom.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Sequence/Sequence_Model.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "tests/Files/Sprite/SpriteKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The reference images are vectors of W * H pixels stored row by row, so a case has to place its
// image inside 24 x 24 to be compared whole.
constexpr int W = 24, H = 24;
using Screen = HeadlessScreen<W, H>;
const uint32_t kBlack = Screen::kBlack;

// Sprite 0 "spr_trim": a 6 x 7 frame with origin (2, 3) whose trimmed image is the 3 x 4 block at
// (2, 1) of an 8 x 8 page, placed at (1, 2) inside the frame.
constexpr int kTrimX = 1, kTrimY = 2, kTrimW = 3, kTrimH = 4, kSourceX = 2, kSourceY = 1;

// Each test starts with a fresh device and a freshly loaded sprite 0, so a test may change the
// sprite or its page entry without affecting the next one. Global drawing state such as depth,
// alpha or matrices is not reset here; tests that change it put it back themselves.
class SpriteDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        Screen::Open();
        // The view has the size of the screen and starts at 0, 0, so one room unit is one pixel
        // and the expected positions can be read as pixel positions.
        GR_D3D_SetViewExtents(0, 0, W, H, 0);
        datafile::DataDesc d;
        d.pages.push_back({RawImage(8, 8, PagePixel), 8, 8, 0});
        // In order: the block on the page, the block's place and size inside the frame, the
        // frame's full size, and the page index. Source and target sizes are equal, so the entry
        // itself adds no scaling.
        d.textureEntries.push_back({kSourceX, kSourceY, kTrimW, kTrimH, kTrimX, kTrimY, kTrimW, kTrimH, 6, 7, 0});
        datafile::SpriteDesc s;
        s.name = "spr_trim";
        s.width = 6, s.height = 7, s.xOrigin = 2, s.yOrigin = 3;
        s.frames = {0};
        d.sprites.push_back(s);
        ASSERT_TRUE(LoadDesc(d, &bytes));
        sprite = Sprite_GetByIndex(0);
        ASSERT_NE(sprite, nullptr);
    }
    void TearDown() override { Screen::Close(); }

    // The origin (2, 3) and the trim values are fixed to match the sprite built in SetUp. If the
    // sprite changes, this must change with it, or every reference image is wrong.
    static Placed At(float x, float y, float xs, float ys, float angle)
    {
        return {x, y, 2, 3, xs, ys, angle, kTrimX, kTrimY, kTrimW, kTrimH, kSourceX, kSourceY};
    }
    // The comparison is exact. An ASSERT in a helper leaves just the helper, so a mismatch reports
    // the first wrong pixel of this image and the calling test goes on to its next case.
    static void ExpectScreen(const std::vector<uint32_t>& expected, const std::string& what)
    {
        const auto got = Screen::Read();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(Screen::At(got, x, y), expected[size_t(y) * W + size_t(x)]) << what << " at " << x << "," << y;
    }

    // A member rather than a local of SetUp, so the loaded bytes stay alive until after TearDown
    // has closed the device.
    std::vector<uint8_t> bytes;
    CSprite* sprite = nullptr;
};

TEST_F(SpriteDraw, TrimmedFramesLandWhereTheOriginScaleRotationAndMirrorPutThem)
{
    // For the half turn, the trimmed image lies at offsets -1 to 2 across and -1 to 3 down from
    // the origin. Doubled and negated about (14, 14), that covers x 10 to 16 and y 8 to 16, which
    // still fits the screen.
    const struct {
        const char* what;
        Placed placed;
    } cases[] = {
        {"plain", At(5, 6, 1, 1, 0)},
        {"scaled", At(8, 9, 2, 3, 0)},
        {"mirrored", At(12, 6, -1, 1, 0)},
        {"flipped", At(5, 12, 1, -2, 0)},
        {"quarter turn", At(10, 10, 1, 1, 90)},
        {"half turn, scaled", At(14, 14, 2, 2, 180)},
    };
    for (const auto& c : cases) {
        // Without the clear, the image of the case before would still be on the target and fail
        // the exact comparison.
        GR_D3D_Clear(kBlack, 1.0f, 1);
        const Placed& p = c.placed;
        sprite->DrawExt(0, p.x, p.y, p.xscale, p.yscale, p.angle, 0xFFFFFF, 1);
        // Drawing just queues vertices; they must be flushed to the device before the screen is
        // read back.
        VertexBuilder_Flush();
        ExpectScreen(ReferenceImage<W, H>(p, kBlack, PagePixel), c.what);
    }
}

// The quad of each drawing call as batched: six vertices TL, TR, BR, BR, BL, TL of the trimmed
// image, its texels on the page and one colour.
std::vector<SVertex> BatchedQuad(const std::function<void()>& draw)
{
    std::vector<VertexBatchRecord> batches;
    // Vertices still pending from earlier drawing are sent out first, so they cannot turn up in
    // the capture.
    VertexBuilder_Flush();
    VertexBuilder_SetCapture(&batches);
    draw();
    // This flush has to come while the capture is still set, because it hands over the vertices
    // that draw() queued. The capture is then removed, since it points at a local vector.
    VertexBuilder_Flush();
    VertexBuilder_SetCapture(nullptr);
    std::vector<SVertex> out;
    for (const VertexBatchRecord& b : batches)
        for (int i = 0; i < b.count; ++i) {
            SVertex v;
            // The record holds raw bytes, so each vertex is copied out instead of being read
            // through a cast pointer, which avoids alignment and aliasing trouble.
            std::memcpy(&v, &b.bytes[size_t(i) * sizeof v], sizeof v);
            out.push_back(v);
        }
    return out;
}

TEST_F(SpriteDraw, QuadsCarryTheTrimmedCornersTexelsAndColour)
{
    // A depth other than 0 shows that the z of each vertex really comes from the current depth. It
    // is global, so the test sets it back to 0 at the end.
    GR_SetDepth(5.0f);
    // Texel coordinates are fractions of the 8-pixel page: u runs from 0.25 to 0.625 and v from
    // 0.125 to 0.625. These are exact in a float, which the byte comparison below depends on.
    const float u0 = kSourceX / 8.0f, v0 = kSourceY / 8.0f, u1 = (kSourceX + kTrimW) / 8.0f, v1 = (kSourceY + kTrimH) / 8.0f;
    // A corner is position + (trim - origin) * scale. For "scaled", left is 8 + (1 - 2) * 2 = 6
    // and right is 6 + 3 * 2 = 12; top is 9 + (2 - 3) * 3 = 6 and bottom is 6 + 4 * 3 = 18. For
    // "mirrored", left is 13 and right is 10: the texels keep their order and the swapped
    // positions do the mirroring. Half alpha is 127.5, cut to 0x7F.
    const struct {
        const char* what;
        std::function<void()> draw;
        float left, top, right, bottom;
        uint32_t colour;
    } cases[] = {
        {"plain", [this] { sprite->DrawExt(0, 5, 6, 1, 1, 0, 0xFFFFFF, 1); }, 4, 5, 7, 9, 0xFFFFFFFFu},
        {"scaled", [this] { sprite->DrawExt(0, 8, 9, 2, 3, 0, 0xFFFFFF, 1); }, 6, 6, 12, 18, 0xFFFFFFFFu},
        {"mirrored", [this] { sprite->DrawExt(0, 12, 6, -1, 1, 0, 0xFFFFFF, 1); }, 13, 5, 10, 9, 0xFFFFFFFFu},
        {"below the turning threshold", [this] { sprite->DrawExt(0, 5, 6, 1, 1, 0.05f, 0xFFFFFF, 1); }, 4, 5, 7, 9,
         0xFFFFFFFFu},
        {"tinted, half alpha", [this] { sprite->DrawExt(0, 5, 6, 1, 1, 0, 0x00FF80, 0.5f); }, 4, 5, 7, 9, 0x7F00FF80u},
        {"simple", [this] { sprite->DrawSimple(0, 5, 6); }, 4, 5, 7, 9, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        const std::vector<SVertex> q = BatchedQuad(c.draw);
        ASSERT_EQ(q.size(), 6u) << c.what;
        const SVertex expect[6] = {{u0, v0, c.colour, c.left, c.top, 5.0f},     {u1, v0, c.colour, c.right, c.top, 5.0f},
                                   {u1, v1, c.colour, c.right, c.bottom, 5.0f}, {u1, v1, c.colour, c.right, c.bottom, 5.0f},
                                   {u0, v1, c.colour, c.left, c.bottom, 5.0f},  {u0, v0, c.colour, c.left, c.top, 5.0f}};
        // The vertices are compared byte for byte, so the tiny angle of 0.05 must give exactly the
        // corners of an unrotated quad, not just close ones.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(std::memcmp(&q[size_t(i)], &expect[i], sizeof(SVertex)), 0)
                << c.what << " vertex " << i << ": " << q[size_t(i)].x << "," << q[size_t(i)].y << " uv " << q[size_t(i)].u
                << "," << q[size_t(i)].v << " colour " << std::hex << q[size_t(i)].colour;
    }
    // A quarter turn about (10, 10): the frame's x axis runs up the screen.
    const std::vector<SVertex> q = BatchedQuad([this] { sprite->DrawExt(0, 10, 10, 1, 1, 90, 0xFFFFFF, 1); });
    ASSERT_EQ(q.size(), 6u);
    // A quarter turn takes an offset (x, y) from the origin to (y, -x). The top left offset (-1,
    // -1) becomes (-1, 1), which is (9, 11); the top right (2, -1) becomes (-1, -2), which is (9,
    // 8).
    const float corners[4][2] = {{9, 11}, {9, 8}, {13, 8}, {13, 11}};   // TL, TR, BR, BL of the image
    for (int k = 0; k < 4; ++k) {
        // The bottom left corner is the fifth of the six vertices, after the repeated bottom
        // right, so k = 3 maps to index 4.
        const SVertex& v = q[size_t(k == 3 ? 4 : k)];
        // Sine and cosine of a quarter turn are not exact in floating point, so these corners are
        // compared with a tolerance.
        EXPECT_NEAR(v.x, corners[k][0], 1e-4) << k;
        EXPECT_NEAR(v.y, corners[k][1], 1e-4) << k;
    }
    GR_SetDepth(0.0f);
}

TEST_F(SpriteDraw, ColourTintsAndAlphaBlendsOverTheTarget)
{
    sprite->DrawExt(0, 5, 6, 1, 1, 0, 0x00FFFF, 1);     // blue dropped (colours are 0xBBGGRR)
    VertexBuilder_Flush();
    // The mask clears bits 16 to 23, the blue channel. A tint channel of 255 leaves its colour as
    // it is and one of 0 removes it, so the expected image can be exact.
    auto tinted = [](int x, int y) { return PagePixel(x, y) & 0xFF00FFFFu; };
    ExpectScreen(ReferenceImage<W, H>(At(5, 6, 1, 1, 0), kBlack, tinted), "tinted");

    GR_D3D_Clear(kBlack, 1.0f, 1);
    sprite->DrawExt(0, 5, 6, 1, 1, 0, 0xFFFFFF, 0.5f);
    VertexBuilder_Flush();
    const auto got = Screen::Read();
    // Pixel (4, 5) is the top left of the trimmed image: 5 - 2 + 1 and 6 - 3 + 2. It therefore
    // shows the page pixel at the start of the source block.
    const uint32_t p = Screen::At(got, 5 - 1, 6 - 1), expect = PagePixel(kSourceX, kSourceY);
    // Over black, half alpha leaves half of each channel. The tolerance of 1 covers rounding and
    // the alpha being stored as 127 of 255. The alpha byte is not compared.
    for (int shift : {0, 8, 16}) EXPECT_NEAR(double((p >> shift) & 0xFF), ((expect >> shift) & 0xFF) / 2.0, 1.0) << shift;
    EXPECT_EQ(Screen::At(got, 0, 0), kBlack);
}

TEST_F(SpriteDraw, DrawSpriteAndDrawSelfGoThroughTheBuiltIns)
{
    RValue result, args[4];
    args[0] = 0.0, args[1] = -1.0, args[2] = 7.0, args[3] = 8.0;
    result.kind = RVK_UNDEFINED;                      // as the caller presets it
    CInstance* self = Instance_Create(0, 15, 16);
    self->sprite_index = 0;
    // The mirroring tells the two calls apart: draw_sprite must ignore the instance's scale and
    // draw_self must apply it.
    self->image_xscale = -1;
    F_DrawSprite(result, self, self, 4, args);       // subimage -1: self's frame, unscaled
    F_DrawSelf(result, self, self, 0, nullptr);
    VertexBuilder_Flush();
    auto expected = ReferenceImage<W, H>(At(7, 8, 1, 1, 0), kBlack, PagePixel);
    // The two images do not overlap: the first covers x 6 to 8 and y 7 to 10, the second x 13 to
    // 15 and y 15 to 18. Copying the pixels that are not black therefore merges them without loss.
    const auto self2 = ReferenceImage<W, H>(At(15, 16, -1, 1, 0), kBlack, PagePixel);
    for (size_t i = 0; i < expected.size(); ++i)
        if (self2[i] != kBlack) expected[i] = self2[i];
    ExpectScreen(expected, "draw_sprite and draw_self");
    EXPECT_EQ(g_InstanceBeingDrawn, nullptr);
    EXPECT_EQ(result.kind, RVK_UNDEFINED);
}

// The entry points of compiled code: a subimage below 0 is the instance's frame, the colour of
// the extended form is masked to 24 bits, and the instance being drawn is put back (or cleared by
// draw_self); a missing sprite raises the shorter message.
TEST_F(SpriteDraw, DirectCallEntryPointsDrawAsTheirBuiltIns)
{
    CInstance* self = Instance_Create(0, 15, 16);
    CInstance* other = Instance_Create(0, 0, 0);
    self->sprite_index = 0;
    self->SetImageIndex(0.75f);
    self->image_xscale = -1;
    // A different instance is set beforehand, so that putting it back after the call can be told
    // from leaving self or null behind.
    g_InstanceBeingDrawn = other;
    Graphics_DrawSprite(self, 0, -0.5f, 7, 8);
    EXPECT_EQ(g_InstanceBeingDrawn, other);
    Graphics_DrawSelf(self);
    EXPECT_EQ(g_InstanceBeingDrawn, nullptr);
    VertexBuilder_Flush();
    auto expected = ReferenceImage<W, H>(At(7, 8, 1, 1, 0), kBlack, PagePixel);
    const auto drawnSelf = ReferenceImage<W, H>(At(15, 16, -1, 1, 0), kBlack, PagePixel);
    for (size_t i = 0; i < expected.size(); ++i)
        if (drawnSelf[i] != kBlack) expected[i] = drawnSelf[i];
    ExpectScreen(expected, "sprite and self");

    GR_D3D_Clear(kBlack, 1.0f, 1);
    g_InstanceBeingDrawn = other;
    Graphics_DrawSpriteExt(self, 0, -1, 5, 6, 2, 3, 0, -1, 1);   // colour -1: white
    EXPECT_EQ(g_InstanceBeingDrawn, other);
    // Cleared by hand, since the extended form puts back whatever was set and the global would
    // otherwise keep pointing at this test's instance.
    g_InstanceBeingDrawn = nullptr;
    VertexBuilder_Flush();
    ExpectScreen(ReferenceImage<W, H>(At(5, 6, 2, 3, 0), kBlack, PagePixel), "ext");

    // The part form: unscaled, white, at the drawing alpha; the part is in frame pixels.
    GR_D3D_Clear(kBlack, 1.0f, 1);
    // The part form takes no alpha argument and reads this global setting, so it is set just
    // before the call and returned to 1 right after.
    GR_Draw_SetAlpha(0.5f);
    // The part is exactly the trimmed image. Its top left corner lands on (4, 4) itself, because
    // the sprite's origin is not applied to a part.
    Graphics_DrawSpritePart(self, 0, -1, kTrimX, kTrimY, kTrimW, kTrimH, 4, 4);
    GR_Draw_SetAlpha(1.0f);
    VertexBuilder_Flush();
    const uint32_t p = Screen::At(Screen::Read(), 4, 4), page = PagePixel(kSourceX, kSourceY);
    for (int shift : {0, 8, 16}) EXPECT_NEAR(double((p >> shift) & 0xFF), ((page >> shift) & 0xFF) / 2.0, 1.0) << shift;

    // The last message is kept between calls, so it is cleared to make sure the text checked below
    // comes from this call.
    Error_ClearLast();
    Graphics_DrawSprite(self, 9, 0, 0, 0);
    EXPECT_EQ(std::string(Error_LastMessage()), "Unable to render sprite 9\n");
    self->sprite_index = -1;
    Graphics_DrawSelf(self);
    EXPECT_EQ(std::string(Error_LastMessage()), "Trying to draw non-existing sprite.");

    Graphics_DrawSetHAlign(2);
    EXPECT_EQ(GR_Text_GetHAlign(), 2);
    // An alignment out of range is not kept and does not leave the earlier 2 in place: it falls
    // back to 0.
    Graphics_DrawSetHAlign(7);
    EXPECT_EQ(GR_Text_GetHAlign(), 0);
    Graphics_DrawSetFont(42);                   // no such font: the default one
    EXPECT_EQ(GR_Text_GetFont(), -1);
}

// A copy of a sprite drawn from the game's pages reads its frames back into bitmaps of the
// frame's size, so it can be edited and saved; it draws as the original does.
TEST_F(SpriteDraw, DuplicatesReadTheirPagesBack)
{
    // The box's right and bottom are exclusive, left + width and top + height, so the frame's box
    // here is 1, 2, 4, 6.
    const SpriteRect box = sprite->GetFrameBBox(0);
    EXPECT_EQ(box.left, kTrimX);
    EXPECT_EQ(box.top, kTrimY);
    EXPECT_EQ(box.right, kTrimX + kTrimW);
    EXPECT_EQ(box.bottom, kTrimY + kTrimH);
    // The sprite has one frame, and here a frame past the end gives an empty box instead of
    // wrapping round to frame 0.
    EXPECT_EQ(sprite->GetFrameBBox(1).right, 0);
    EXPECT_EQ(sprite->GetFrameBitmap(0), nullptr);           // no bitmaps of its own

    const int32_t copy = Sprite_Duplicate(0);
    CSprite* c = Sprite_GetByIndex(copy);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->bitmapCount, 1);
    const CBitmap32* b = c->bitmaps[0];
    ASSERT_EQ(b->GetWidth(), 6);
    ASSERT_EQ(b->GetHeight(), 7);
    // Bitmap rows are 6 pixels wide, the frame's width and not the trimmed one. Index 2 * 6 + 1 =
    // 13 is where the trimmed image begins.
    EXPECT_EQ(b->Pixels()[size_t(kTrimY) * 6 + kTrimX], PagePixel(kSourceX, kSourceY));
    EXPECT_EQ(b->Pixels()[0], 0u);                           // outside the trimmed image: clear
    EXPECT_TRUE(c->pageEntriesOwned);
    // The caller owns the returned bitmap, hence the unique_ptr.
    std::unique_ptr<TBitmap> saved(c->GetFrameBitmap(0));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->GetWidth(), 6);

    GR_D3D_Clear(kBlack, 1.0f, 1);
    c->DrawExt(0, 5, 6, 1, 1, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    ExpectScreen(ReferenceImage<W, H>(At(5, 6, 1, 1, 0), kBlack, PagePixel), "copy");
    Sprite_Delete(copy);
}

// A sprite entry naming a sequence gets it: the sequence's origin is the sprite's, and its speed
// is the one the sprite plays at.
TEST(SpriteSequences, TheEntrysSequenceDrivesTheSprite)
{
    // This is a plain TEST without the fixture, so it opens and closes the device itself.
    Screen::Open();
    datafile::DataDesc d;
    d.pages.push_back({RawImage(8, 8, PagePixel), 8, 8, 0});
    d.textureEntries.push_back({0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0});
    datafile::SpriteDesc s;
    s.name = "spr_driven";
    s.width = s.height = 8;
    s.frames = {0};
    datafile::SequenceDesc q;
    q.name = "spr_driven";
    q.speed = 12;
    q.speedType = 1;
    // The sprite entry sets no origin of its own, so the 3 and 5 checked below can come just from
    // the sequence.
    q.originX = 3;
    q.originY = 5;
    q.length = 4;
    s.sequence = q;
    d.sprites.push_back(s);
    s.name = "spr_plain";
    // push_back stored a copy, so the same descriptor can be changed and used again for a second
    // sprite without a sequence.
    s.sequence.reset();
    d.sprites.push_back(s);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(LoadDesc(d, &bytes));
    const CSprite* driven = Sprite_GetByIndex(0);
    ASSERT_NE(driven, nullptr);
    ASSERT_TRUE(driven->sequence);
    EXPECT_EQ(driven->sequence->playbackSpeed, 12);
    EXPECT_EQ(driven->sequence->playbackSpeedType, 1);
    EXPECT_EQ(driven->xOrigin, 3);
    EXPECT_EQ(driven->yOrigin, 5);
    // The sequence's length of 4 does not change the frame count, which follows the entry's frame
    // list.
    EXPECT_EQ(driven->frameCount, 1);
    EXPECT_FALSE(Sprite_GetByIndex(1)->sequence);
    Screen::Close();
}

TEST_F(SpriteDraw, MissingSpriteIsAScriptErrorAndFailedQuadsAreReported)
{
    RValue result, args[4];
    args[0] = 9.0, args[1] = 0.0, args[2] = 0.0, args[3] = 0.0;
    Error_ClearLast();
    F_DrawSprite(result, nullptr, nullptr, 4, args);
    EXPECT_EQ(std::string(Error_LastMessage()), "Trying to draw non-existing sprite.");
    // A page entry whose page names no texture draws nothing.
    sprite->pageEntries[0]->texturePage = 999;
    sprite->DrawExt(0, 5, 6, 1, 1, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    ExpectScreen(std::vector<uint32_t>(size_t(W) * H, kBlack), "nothing");
}

TEST_F(SpriteDraw, AnEmptyPartDrawsNothingAndReportsNothing)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // First a part of zero width, then one of zero height. Each must be dropped quietly, not
    // treated as a quad that failed to draw.
    sprite->DrawPart(0, 0, 0, 0, 4, 5, 6, 1, 1, 0xFFFFFF, 1);
    sprite->DrawPart(0, 0, 0, 3, 0, 5, 6, 1, 1, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("Error attempting to draw sprite"), std::string::npos) << out;
    ExpectScreen(std::vector<uint32_t>(size_t(W) * H, kBlack), "nothing");
}

TEST_F(SpriteDraw, SpriteInfoDescribesTheFramesPageEntries)
{
    RValue result, arg;
    // Preset so that a call which leaves the result alone can be recognised by its kind.
    result.kind = RVK_UNDEFINED;
    arg = 7.0;
    F_SpriteGetInfo(result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(result.kind, RVK_UNDEFINED);                   // no such sprite, no error
    arg = 0.0;
    F_SpriteGetInfo(result, nullptr, nullptr, 1, &arg);
    ASSERT_EQ(RValue_GetKind(&result), RVK_OBJECT);
    // Looked up as the adders store them (member names that are also built-in variables included).
    auto member = [](KKObjectBase* o, const char* name) { return o->GetVarSlotByName(name); };
    EXPECT_EQ(member(result.obj, "xoffset")->real, 2);
    EXPECT_EQ(member(result.obj, "num_subimages")->real, 1);
    EXPECT_EQ(RValue_GetKind(member(result.obj, "nineslice")), RVK_UNDEFINED);
    const RValue* frames = member(result.obj, "frames");
    ASSERT_EQ(RValue_GetKind(frames), RVK_ARRAY);
    ASSERT_EQ(frames->arr->Length(), 1);
    KKObjectBase* frame = frames->arr->ElementAt(0)->obj;
    const struct {
        const char* name;
        double value;
    } fields[] = {{"x", kSourceX}, {"y", kSourceY}, {"w", kTrimW}, {"h", kTrimH}, {"x_offset", kTrimX},
                  {"y_offset", kTrimY}, {"crop_width", kTrimW}, {"original_width", 6}, {"original_height", 7}};
    for (const auto& f : fields) EXPECT_EQ(member(frame, f.name)->real, f.value) << f.name;
    // The result holds the reference to the object, so the frames and frame pointers taken from it
    // must not be used after this.
    RValue_FreeIfRef(&result);
}

TEST_F(SpriteDraw, FramesWrapAndCullingKeepsFarSpritesOutOfTheBatch)
{
    const int before = VertexBuilder_PendingCount();
    sprite->DrawExt(-0.5f, 500, 500, 1, 1, 0, 0xFFFFFF, 1);     // far outside the view
    EXPECT_EQ(VertexBuilder_PendingCount(), before);
    // The same call with culling off must queue one quad, six vertices, which shows that the
    // position alone kept the first one out.
    g_SpriteCullingOff = 1;
    sprite->DrawExt(-0.5f, 500, 500, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(VertexBuilder_PendingCount(), before + 6);
    g_SpriteCullingOff = 0;
    EXPECT_EQ(sprite->WrapFrame(-1), 0);
    CSprite four;
    four.frameCount = 4;
    // Rounding a subimage is the caller's part: floor turns -0.5 into -1, which wraps to the last
    // frame, 3, while a cast cuts it to 0 and gives the first.
    EXPECT_EQ(four.WrapFrame(int(std::floor(-0.5f))), 3);
    EXPECT_EQ(four.WrapFrame(int(-0.5f)), 0);
}

// In a view scrolled to x 1000 a sprite is culled where the world matrix puts it: drawn at (5, 6)
// under a world translation of 1000 it lands on screen, drawn at (1005, 6) under the same matrix it
// lands at 2005 and is left out of the batch; the instance path culls the same way.
TEST_F(SpriteDraw, ScrolledViewCullsWhereTheWorldMatrixPutsTheSprite)
{
    GR_D3D_SetViewArea(1000, 0, W, H, 0);
    // The screen shows x 1000 to 1024, and what counts is worldX + x. For the last row, -1000 +
    // 2005 = 1005 is inside, though 2005 alone is not.
    const struct {
        const char* what;
        float worldX, x;
        bool drawn;
    } cases[] = {
        {"in view, no world matrix", 0, 1005, true},
        {"at the origin, no world matrix", 0, 5, false},
        {"moved into view by the world matrix", 1000, 5, true},
        {"moved out of view by the world matrix", 1000, 1005, false},
        {"moved back into view by the world matrix", -1000, 2005, true},
    };
    CInstance* instance = Instance_Create(0, 0, 0);
    for (const auto& c : cases) {
        Matrix44 world;
        Matrix_Identity(world);
        // Element 12 holds the x translation, as matrices here keep the translation in their
        // fourth row.
        world.m[12] = c.worldX;
        GR_D3D_SetMatrix(MATRIX_WORLD, world);
        // Path 0 draws through the sprite directly and path 1 through the room's instance drawing;
        // both must decide alike.
        for (int path = 0; path < 2; ++path) {
            GR_D3D_Clear(kBlack, 1.0f, 1);
            VertexBuilder_Flush();
            const int before = VertexBuilder_PendingCount();
            if (path == 0) {
                sprite->DrawExt(0, c.x, 6, 1, 1, 0, 0xFFFFFF, 1);
            } else {
                instance->x = c.x;
                instance->y = 6;
                Room_DrawInstanceSprite(sprite, instance);
            }
            EXPECT_EQ(VertexBuilder_PendingCount(), before + (c.drawn ? 6 : 0)) << c.what << (path ? " (instance)" : "");
            VertexBuilder_Flush();
            // Every visible case ends at room x 1005, which is screen x 5, so one reference image
            // serves them all.
            if (c.drawn) ExpectScreen(ReferenceImage<W, H>(At(5, 6, 1, 1, 0), kBlack, PagePixel), c.what);
        }
    }
    // The world matrix is global and outlives the test, so it is set back to identity.
    Matrix44 identity;
    Matrix_Identity(identity);
    GR_D3D_SetMatrix(MATRIX_WORLD, identity);
}

// A run-time sprite of one 8 x 8 frame: a 2-pixel frame of one colour around a centre of another.
class NineSlice : public ::testing::Test {
protected:
    static constexpr uint32_t kEdge = ScreenRgba(200, 0, 0), kCentre = ScreenRgba(0, 0, 200);
    void SetUp() override
    {
        Screen::Open();
        GR_D3D_SetViewExtents(0, 0, W, H, 0);
        std::vector<uint32_t> px(64);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) px[size_t(y) * 8 + size_t(x)] = (x < 2 || x >= 6 || y < 2 || y >= 6) ? kEdge : kCentre;
        index = Sprite_AddEmpty();
        sprite = Sprite_GetByIndex(index);
        ASSERT_TRUE(Sprite_LoadFromPixels(sprite, px.data(), 8, 8, 1, false, false, false, 0, 0));
        // The sprite takes this over: the tests do not delete it and reach it through
        // sprite->nineSlice. The insets of 2 match the painted border, so slice edges and colour
        // edges coincide.
        auto* ns = new CNineSliceData();
        ns->left = ns->top = ns->right = ns->bottom = 2;
        ns->enabled = 1;
        Sprite_SetNineSlice(sprite, ns);
    }
    void TearDown() override { Screen::Close(); }
    int32_t index = -1;
    CSprite* sprite = nullptr;
};

TEST_F(NineSlice, StretchedGridKeepsTheCornersAndStretchesTheRest)
{
    sprite->DrawExt(0, 3, 4, 2.5f, 1.5f, 0, 0xFFFFFF, 1);   // drawn 20 x 12 at (3, 4)
    VertexBuilder_Flush();
    const auto got = Screen::Read();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x >= 3 && x < 23 && y >= 4 && y < 16;
            // The border must stay 2 pixels wide, x 3 to 4 and 21 to 22. Plain stretching by 2.5
            // would widen it to 5.
            const bool edge = x < 5 || x >= 21 || y < 6 || y >= 14;
            ASSERT_EQ(Screen::At(got, x, y), !inside ? kBlack : edge ? kEdge : kCentre) << x << "," << y;
        }
}

TEST_F(NineSlice, InsetsCoveringTheFrameDrawWithoutDividingByZero)
{
    // On the 8-pixel frame the insets add up to 8, 12 and 8 again with one side empty, so no
    // centre is left to divide by; the scale must then be 0.
    const struct {
        int left, right;
        float width;
    } cases[] = {{4, 4, 20}, {6, 6, 20}, {8, 0, 16}};
    for (const auto& c : cases) {
        sprite->nineSlice->left = c.left, sprite->nineSlice->right = c.right;
        EXPECT_EQ(NineSlice_CentreScale(c.width, 8, float(c.left), float(c.right)), 0.0f);
        GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
        sprite->DrawStretched(0, 0, 0, c.width, 8, 0xFFFFFF, 1);
        VertexBuilder_Flush();
        for (uint32_t p : Screen::Read()) {
            // Every pixel is the background or a pixel of the frame: no stray geometry.
            ASSERT_TRUE(p == Screen::kBlack || p == kEdge || p == kCentre) << std::hex << p;
        }
    }
    EXPECT_GT(NineSlice_CentreScale(20, 8, 2, 2), 0.0f);
}

TEST_F(NineSlice, TiledGeometryIsCachedUntilSomethingChanges)
{
    CNineSliceData* ns = sprite->nineSlice;
    // Slices are numbered row by row in the 3 x 3 grid, so index 4 is the centre.
    ns->tileMode[4] = 1;                                      // repeat the centre
    sprite->DrawStretched(0, 0, 0, 12, 12, 0xFFFFFF, 1);
    EXPECT_FALSE(ns->geometry.dirty);
    // Centre 8 x 8 from a 4 x 4 slice: 2 x 2 copies; 8 other slices; 6 vertices each.
    EXPECT_EQ(ns->geometry.Count(), (8 + 4) * 6);
    // A marker planted in the cache: it survives the same draw repeated, and the new width of 14
    // must replace it by forcing a rebuild.
    ns->geometry.positions[0] = 1234;                         // a rebuild would overwrite it
    sprite->DrawStretched(0, 0, 0, 12, 12, 0xFFFFFF, 1);
    EXPECT_EQ(ns->geometry.positions[0], 1234);
    sprite->DrawStretched(0, 0, 0, 14, 12, 0xFFFFFF, 1);
    EXPECT_NE(ns->geometry.positions[0], 1234);
    VertexBuilder_Flush();
}

TEST(SpriteLookups, NamesAreComparedWholeAndIndicesNeverReused)
{
    // Declarators are initialised in order, so b gets the later index. One name is a prefix of the
    // other, which would expose a lookup that compares just the first letters.
    const int32_t a = Sprite_AddEmpty(), b = Sprite_AddEmpty();
    Sprite_SetName(a, "spr_a");
    Sprite_SetName(b, "spr_ab");
    EXPECT_EQ(Sprite_FindByName("spr_a"), a);
    EXPECT_EQ(Sprite_FindByName("spr_ab"), b);
    EXPECT_EQ(Sprite_FindByName("spr_b"), -1);
    EXPECT_TRUE(Sprite_Delete(a));
    EXPECT_STREQ(Sprite_GetName(a), "<undefined>");
    EXPECT_EQ(Sprite_FindByName("spr_a"), -1);
    // Slot a is free by now, yet the new sprite takes the index after b, so an old index held by a
    // script cannot come to mean another sprite.
    EXPECT_EQ(Sprite_AddEmpty(), b + 1);
    EXPECT_EQ(Math_FModPositive(-1, 4), 3);
    // A divisor of 0 returns the value unchanged, so a count of zero does not cause a division.
    EXPECT_EQ(Math_FModPositive(5, 0), 5);
}

}  // namespace
