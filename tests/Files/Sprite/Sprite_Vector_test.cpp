// Vector sprites: the blob reader (versions, gradients, masks, damaged data) and frames drawn on
// the software device against reference pixels, clip masks included.
#include "Files/Code/Code_Console.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Font/Font_SpriteFrames.h"
#include "Files/IO/LoadSave.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Sprite/Sprite_Vector.h"
#include "tests/Files/Graphics_API/WinMetro/ScreenKit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <functional>
#include <vector>

namespace {

constexpr int W = 32, H = 32;
using Screen = HeadlessScreen<W, H>;

// A blob written word by word.
struct BlobWriter {
    std::vector<uint32_t> w;
    void I(int32_t v) { w.push_back(uint32_t(v)); }
    void F(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        w.push_back(u);
    }
    // A shape of one solid-filled square of `twips` on a side, two triangles.
    void Square(int id, uint32_t rgba, float twips)
    {
        I(1), I(id), I(0), I(0), I(0), I(0), I(1);   // kind, id, four stored words, one sub-shape
        I(1), I(0), I(1);                            // one fill, no lines, one mesh
        I(1), I(int32_t(rgba));                      // solid fill
        I(0), I(0), I(-1), I(4), I(0), I(2), I(0), I(0);
        const float v[8] = {0, 0, twips, 0, twips, twips, 0, twips};
        for (float f : v) F(f);
        for (int t : {0, 1, 2, 0, 2, 3}) I(t);
    }
    // An object: kind 1, item, depth, clip depth, identity colour transform, matrix.
    void Object(int item, int depth, int clip, float scale = 1, float tx = 0, float ty = 0)
    {
        I(1), I(item), I(depth), I(clip);
        for (int k = 0; k < 4; ++k) I(256);
        for (int k = 0; k < 8; ++k) I(0);
        F(scale), F(0), F(tx), F(0), F(scale), F(ty);
        I(0), I(0), I(0);
    }
    void Timeline(int objects, float right, float bottom, int masks = 0, int mw = 0, int mh = 0)
    {
        I(0), I(1), F(0), F(right), F(0), F(bottom), I(masks), I(mw), I(mh);
        I(objects), F(0), F(right), F(0), F(bottom);
    }
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(w.data()); }
    size_t Size() const { return w.size() * 4; }
};

constexpr uint32_t kRed = 0xFF0000FF, kBlue = 0xFFFF0000, kGreen = 0xFF00FF00;

class VectorSprite : public ::testing::Test {
protected:
    void SetUp() override
    {
        Screen::Open();
        GR_D3D_SetViewExtents(0, 0, W, H, 0);
        sprite = std::make_unique<CSprite>();
    }
    void TearDown() override
    {
        sprite.reset();
        Screen::Close();
    }
    // Every pixel is `inside(x, y)`'s colour, each channel within one of it, or black.
    static void ExpectScreen(const std::function<uint32_t(int, int)>& inside)
    {
        const auto got = Screen::Read();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint32_t want = inside(x, y), have = Screen::At(got, x, y);
                for (int c = 0; c < 3; ++c) {
                    const int d = int((want >> (8 * c)) & 0xFF) - int((have >> (8 * c)) & 0xFF);
                    ASSERT_LE(std::abs(d), 2) << x << "," << y << " channel " << c << ": " << std::hex << have;
                }
            }
    }
    std::unique_ptr<CSprite> sprite;
};

TEST_F(VectorSprite, ReadsTheBlobAndSizesTheSprite)
{
    BlobWriter b;
    b.I(0);   // version 4, no prefix block
    b.I(1);
    b.Square(1, kRed, 200);
    b.Timeline(1, 400, 600, 1, 3, 2);
    b.Object(0, 1, 0);
    b.I(2), b.I(0x00000285);   // one mask: a run of 6 set pixels, then 3 clear
    ASSERT_TRUE(sprite->LoadVectorData(b.Data(), b.Size(), 10, 10));
    EXPECT_EQ(sprite->type, SPRITE_VECTOR);
    EXPECT_EQ(sprite->frameCount, 1);
    EXPECT_EQ(sprite->width, 3);   // from the mask header when masks are present
    EXPECT_EQ(sprite->height, 2);
    EXPECT_FLOAT_EQ(sprite->bboxRight, 20);
    EXPECT_FLOAT_EQ(sprite->bboxBottom, 30);
    EXPECT_EQ(sprite->boundingRadius, 22);   // sqrt(10² + 20²) truncated
    ASSERT_EQ(sprite->maskCount, 1);
    EXPECT_EQ(sprite->masks[0].data[0], 0xE0);   // first row: 3 set
    EXPECT_EQ(sprite->masks[0].data[1], 0xE0);   // second row: 3 set

    // Cut short anywhere: nothing is loaded.
    for (size_t cut : {size_t(4), size_t(40), b.Size() / 2, b.Size() - 4}) {
        CSprite s;
        EXPECT_FALSE(s.LoadVectorData(b.Data(), cut, 0, 0)) << cut;
        EXPECT_EQ(s.vectorData, nullptr);
    }
}

TEST_F(VectorSprite, GradientColoursAreBlendedPerChannel)
{
    const VectorStop stops[2] = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}};
    const VectorGradient g{2, stops};
    EXPECT_EQ(VectorSprite_GradientColour(&g, 128), 0xFE7F7F7Fu);   // each product truncated alone
    EXPECT_EQ(VectorSprite_GradientColour(&g, 300), 0xFFFFFFFFu);
    EXPECT_EQ(VectorSprite_GradientColour(&g, -5), 0xFF000000u);
    EXPECT_EQ(VectorSprite_GradientColour(nullptr, 5), 0u);
}

TEST_F(VectorSprite, AFrameDrawsItsShapesWhereTheMatrixPutsThem)
{
    BlobWriter b;
    b.I(0), b.I(1);
    b.Square(1, kRed, 200);
    b.Timeline(1, 200, 200);
    b.Object(0, 1, 0);
    ASSERT_TRUE(sprite->LoadVectorData(b.Data(), b.Size(), 0, 0));
    GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
    sprite->DrawExt(0, 5, 6, 1, 1, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    ExpectScreen([](int x, int y) { return x >= 5 && x < 15 && y >= 6 && y < 16 ? ScreenRgba(253, 0, 0) : Screen::kBlack; });

    // Scaled by two about the origin (4, 4), tinted to blue's absence.
    GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
    sprite->DrawVector(0, 4, 4, 10, 10, 2, 2, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    ExpectScreen([](int x, int y) { return x >= 2 && x < 22 && y >= 2 && y < 22 ? ScreenRgba(253, 0, 0) : Screen::kBlack; });
}

// Stretched, the frame is scaled to the given size from its top-left corner, whatever its origin.
TEST_F(VectorSprite, StretchedDrawingScalesTheFrameToTheSize)
{
    BlobWriter b;
    b.I(0), b.I(1);
    b.Square(1, kRed, 200);
    b.Timeline(1, 200, 200);
    b.Object(0, 1, 0);
    ASSERT_TRUE(sprite->LoadVectorData(b.Data(), b.Size(), 3, 3));
    ASSERT_EQ(sprite->width, 10);
    ASSERT_EQ(sprite->height, 10);
    GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
    sprite->DrawStretched(0, 2, 3, 20, 5, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    ExpectScreen([](int x, int y) { return x >= 2 && x < 22 && y >= 3 && y < 8 ? ScreenRgba(253, 0, 0) : Screen::kBlack; });
}

TEST_F(VectorSprite, ClipMasksLimitTheObjectsUpToTheirDepth)
{
    BlobWriter b;
    b.I(0), b.I(3);
    b.Square(1, kRed, 200);
    b.Square(2, kBlue, 200);
    b.Square(3, kGreen, 100);
    b.Timeline(3, 600, 600);
    b.Object(0, 1, 3, 0.5f);            // mask: the top-left quarter
    b.Object(1, 2, 0);                  // clipped to it
    b.Object(2, 4, 0, 1, 300, 300);     // past the clip depth: drawn whole
    ASSERT_TRUE(sprite->LoadVectorData(b.Data(), b.Size(), 0, 0));
    GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
    sprite->DrawExt(0, 4, 4, 1, 1, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    ExpectScreen([](int x, int y) {
        if (x >= 4 && x < 9 && y >= 4 && y < 9) return ScreenRgba(0, 0, 253);
        if (x >= 19 && x < 24 && y >= 19 && y < 24) return ScreenRgba(0, 253, 0);
        return Screen::kBlack;
    });
}

}  // namespace

namespace {

// A proportional font made of a vector sprite takes each glyph's span from the frame's own box,
// and its glyphs draw the frames.
TEST_F(VectorSprite, FontsOfVectorSpritesTakeTheFramesBoxesAndDrawThem)
{
    const int32_t index = Sprite_AddEmpty();
    CSprite* s = Sprite_GetByIndex(index);
    ASSERT_TRUE(s);
    BlobWriter b;
    b.I(0), b.I(1);
    b.Square(1, kRed, 200);
    b.I(0), b.I(1), b.F(0), b.F(200), b.F(0), b.F(200), b.I(0), b.I(0), b.I(0);
    b.I(1), b.F(40), b.F(200), b.F(0), b.F(200);   // one object; the frame's box: x from 2 to 10
    b.Object(0, 1, 0);
    ASSERT_TRUE(s->LoadVectorData(b.Data(), b.Size(), 0, 0));
    const SpriteRect box = s->GetFrameBBox(0);
    ASSERT_EQ(box.left, 2);
    const int32_t font = Font_AddSprite(index, 'A', true, 1);
    ASSERT_GE(font, 0);
    const FontGlyph* g = Font_GetByIndex(font)->FindGlyph('A');
    ASSERT_TRUE(g);
    EXPECT_EQ(g->shift, int16_t(box.right - box.left + 1));
    EXPECT_EQ(g->offset, -2);
    GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
    FontSprite_DrawExt(index, g->w, 4, 4, 1, 1, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    ExpectScreen([](int x, int y) { return x >= 4 && x < 14 && y >= 4 && y < 14 ? ScreenRgba(253, 0, 0) : Screen::kBlack; });
}

TEST_F(VectorSprite, SpheresOutsideTheFrustumAreCulled)
{
    // The 32 x 32 view: planes at x = 0 and x = 32 among others.
    const float inside[3] = {16, 16, 0}, left[3] = {-5, 16, 0}, touching[3] = {-4, 16, 0};
    EXPECT_TRUE(Sprite_SphereInFrustum(inside, 1));
    EXPECT_FALSE(Sprite_SphereInFrustum(left, 4));
    EXPECT_TRUE(Sprite_SphereInFrustum(touching, 4));   // exactly -radius from the plane
    // A world matrix that doubles the scale doubles the radius.
    Matrix44 w;
    Matrix_Identity(w);
    w.m[0] = w.m[5] = 2;
    GR_D3D_SetMatrix(MATRIX_WORLD, w);
    const float far[3] = {-6, 8, 0};   // at x = -12 after the world matrix
    EXPECT_TRUE(Sprite_SphereInFrustum(far, 6));
    EXPECT_FALSE(Sprite_SphereInFrustum(far, 5.9f));
    Matrix_Identity(w);
    GR_D3D_SetMatrix(MATRIX_WORLD, w);
}

// The test as plain scalar arithmetic, one plane after another.
bool SphereInFrustumReference(const float* centre, float radius)
{
    const Matrix44& w = GR_D3D_GetMatrixBlock()[MATRIX_WORLD];
    float scale2 = 0;
    for (int c = 0; c < 3; ++c)
        scale2 = std::max(scale2, w.m[c] * w.m[c] + w.m[4 + c] * w.m[4 + c] + w.m[8 + c] * w.m[8 + c]);
    const float scale = scale2 == 1.0f ? 1.0f : std::sqrt(scale2);
    const float x = centre[0] * w.m[0] + centre[1] * w.m[4] + centre[2] * w.m[8] + w.m[12];
    const float y = centre[0] * w.m[1] + centre[1] * w.m[5] + centre[2] * w.m[9] + w.m[13];
    const float z = centre[0] * w.m[2] + centre[1] * w.m[6] + centre[2] * w.m[10] + w.m[14];
    const FrustumPlane* planes = GR_D3D_GetFrustumPlanes();
    for (int i = 0; i < 6; ++i)
        if (planes[i].a * x + planes[i].b * y + planes[i].c * z + planes[i].d < -(scale * radius)) return false;
    return true;
}

TEST_F(VectorSprite, FrustumTestAgreesWithThePlainArithmetic)
{
    // Spheres on and about every plane, under world matrices that move, turn, scale (unevenly,
    // in depth too) or carry non-numbers, with a perspective view among the orthographic one;
    // every answer must be the scalar arithmetic's, boundary cases included.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Matrix44> worlds(6);
    for (Matrix44& m : worlds) Matrix_Identity(m);
    worlds[1].m[12] = 7.25f, worlds[1].m[13] = -3.5f;
    Matrix_BuildRotationZ(worlds[2], 33.0f);
    worlds[3].m[0] = 0.3f, worlds[3].m[5] = 1.7f, worlds[3].m[10] = 2.5f, worlds[3].m[4] = 0.1f;
    worlds[4].m[1] = nan;
    worlds[5].m[14] = 0.75f, worlds[5].m[8] = 0.2f;
    const float coords[] = {-40, -16.5f, -4, -1e-7f, 0, 0.5f, 15.99f, 16, 31.5f, 32, 36, 1e9f, inf, -inf, nan};
    const float radii[] = {0, 1, 4, 16.5f, -2};
    Matrix44 projection;
    Matrix_BuildPerspective(projection, 32, 32, 1, 100);
    const Matrix44 views[2] = {GR_D3D_GetMatrixBlock()[MATRIX_PROJECTION], projection};
    int culled = 0, kept = 0;
    for (const Matrix44& view : views) {
        GR_D3D_SetMatrix(MATRIX_PROJECTION, view);
        for (const Matrix44& world : worlds) {
            GR_D3D_SetMatrix(MATRIX_WORLD, world);
            for (float x : coords)
                for (float y : coords)
                    for (float z : {0.0f, -2.0f, 50.0f, nan})
                        for (float r : radii) {
                            const float c[3] = {x, y, z};
                            const bool want = SphereInFrustumReference(c, r);
                            ASSERT_EQ(Sprite_SphereInFrustum(c, r), want) << x << ", " << y << ", " << z << " r " << r;
                            ++(want ? kept : culled);
                        }
        }
    }
    EXPECT_GT(culled, 0);
    EXPECT_GT(kept, 0);
    GR_D3D_SetMatrix(MATRIX_PROJECTION, views[0]);
    GR_D3D_SetMatrix(MATRIX_WORLD, worlds[0]);
}

}  // namespace

namespace {

// A version 5 blob: the square's mesh carries fill fringe pairs and one outward offset per vertex.
TEST_F(VectorSprite, AntialiasingFringesFadeOutAboutOnePixel)
{
    BlobWriter b;
    b.I(int32_t(0x80000000u)), b.I(5);   // no prefix block, version 5
    b.I(1);
    b.I(1), b.I(1), b.I(0), b.I(0), b.I(0), b.I(0), b.I(1);
    b.I(1), b.I(0), b.I(1);
    b.I(1), b.I(int32_t(kRed));
    b.I(0), b.I(0), b.I(-1), b.I(4), b.I(0), b.I(2), b.I(0), b.I(0), b.I(4), b.I(4);
    for (float f : {0.f, 0.f, 200.f, 0.f, 200.f, 200.f, 0.f, 200.f}) b.F(f);
    for (int t : {0, 1, 2, 0, 2, 3}) b.I(t);
    for (int p : {0, 1, 1, 2, 2, 3, 3, 0}) b.I(p);
    for (float f : {-1.f, -1.f, 1.f, -1.f, 1.f, 1.f, -1.f, 1.f}) b.F(f);
    b.Timeline(1, 200, 200);
    b.Object(0, 1, 0);
    ASSERT_TRUE(sprite->LoadVectorData(b.Data(), b.Size(), 0, 0));
    const auto edge = [&](float level) {
        g_VectorAntialias = true;
        g_VectorAntialiasLevel = level;
        GR_D3D_Clear(Screen::kBlack, 1.0f, 1);
        sprite->DrawExt(0, 5, 5, 1, 1, 0, 0xFFFFFF, 1);
        VertexBuilder_Flush();
        g_VectorAntialias = false;
        g_VectorAntialiasLevel = 1;
        const auto s = Screen::Read();
        return std::pair<uint32_t, uint32_t>{Screen::At(s, 15, 10) & 0xFF, Screen::At(s, 14, 10) & 0xFF};
    };
    const auto [outside, inside] = edge(1);
    EXPECT_GT(outside, 20u);          // the fringe just past the edge is partly covered
    EXPECT_LT(outside, inside - 20);  // and fainter than the shape
    EXPECT_EQ(edge(0).first, 0u);     // level 0: the fringe collapses onto the edge
}

}  // namespace

namespace {

TEST_F(VectorSprite, AVectorFileAddsAVectorSprite)
{
    const auto save = std::filesystem::temp_directory_path() / ("kk_vec_" + std::to_string(::getpid()));
    std::filesystem::create_directories(save);
    LoadSave_SetFolders(save.c_str(), save.c_str());
    BlobWriter b;
    b.I(0), b.I(1);
    b.Square(1, kRed, 200);
    b.Timeline(1, 200, 200);
    b.Object(0, 1, 0);
    ASSERT_TRUE(LoadSave_WriteSaveFile("shape.KKS", b.Data(), uint32_t(b.Size())));
    const int index = Sprite_Add("shape.KKS", 1, false, false, false, 3, 4);
    ASSERT_GE(index, 0);
    const CSprite* s = Sprite_GetByIndex(index);
    EXPECT_EQ(s->type, SPRITE_VECTOR);
    EXPECT_EQ(s->frameCount, 1);
    EXPECT_EQ(s->width, 10);
    EXPECT_EQ(s->xOrigin, 3);
    EXPECT_TRUE(Sprite_Delete(index));
    std::filesystem::remove_all(save);
}

// An image file that cannot be decoded: the decoder's line, its cause, then the file's name.
TEST_F(VectorSprite, AnImageFileThatDoesNotDecodeIsNamed)
{
    const auto save = std::filesystem::temp_directory_path() / ("kk_img_" + std::to_string(::getpid()));
    std::filesystem::create_directories(save);
    LoadSave_SetFolders(save.c_str(), save.c_str());
    const uint8_t damaged[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1, 2, 3};
    ASSERT_TRUE(LoadSave_WriteSaveFile("broken.png", damaged, sizeof damaged));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Sprite_Add("broken.png", 1, false, false, false, 0, 0), -1);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log, "ReadPNG :: a PNG error occured\nReadPNG :: PNG data ends early\nFailed to decode data in Sprite_Add broken.png\n");
    std::filesystem::remove_all(save);
}

}  // namespace
