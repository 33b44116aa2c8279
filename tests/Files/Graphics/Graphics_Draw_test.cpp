/*
 * Checks the drawing functions by the vertices they emit, without looking at any pixels. A Drawn
 * object points the vertex builder's capture at its own list, the test calls drawing functions,
 * Done flushes what is pending, and the recorded batches are compared by primitive type, format,
 * position and colour. Colour, alpha and circle precision are state held by the drawing code and
 * not by Drawn, so expected colours and vertex counts depend on what was set before the call.
 */
#include "Files/Graphics/Graphics_Draw.h"

#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Point { float x, y; uint32_t colour; };

// The batches one drawing call produces, as the vertex batch holds them.
struct Drawn {
    std::vector<VertexBatchRecord> batches;
    Drawn() { VertexBuilder_SetCapture(&batches); }
    // The capture points into this object, so it has to be switched off before the list is
    // destroyed.
    ~Drawn() { VertexBuilder_SetCapture(nullptr); }
    // Vertices may still be waiting in the builder, so this has to run before batches is read.
    void Done() { VertexBuilder_Flush(); }
    std::vector<Point> Points(size_t batch) const
    {
        std::vector<Point> out;
        const VertexBatchRecord& b = batches.at(batch);
        for (int i = 0; i < b.count; ++i) {
            // The two formats differ in layout, so the format decides both the stride and the
            // struct to decode with. Bytes are copied out because the buffer promises no alignment
            // for the structs.
            if (b.formatId == VF_COLOUR) {
                SColourVertex v;
                std::memcpy(&v, &b.bytes[size_t(i) * sizeof v], sizeof v);
                out.push_back({v.x, v.y, v.colour});
            } else {
                SVertex v;
                std::memcpy(&v, &b.bytes[size_t(i) * sizeof v], sizeof v);
                out.push_back({v.x, v.y, v.colour});
            }
        }
        return out;
    }
};

void ExpectPoints(const std::vector<Point>& got, const std::vector<std::pair<float, float>>& want)
{
    // A wrong count ends this helper here, before the loop can index past the shorter list; the
    // calling test itself carries on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x, want[i].first) << i;
        EXPECT_FLOAT_EQ(got[i].y, want[i].second) << i;
    }
}

TEST(DrawState, StartValuesAndQuantisedSetters)
{
    EXPECT_EQ(GR_Draw_GetColour(), 0xFF000000u);
    EXPECT_EQ(GR_Draw_GetAlpha(), 1.0f);
    EXPECT_EQ(GR_Draw_GetCirclePrecision(), 24);

    // Precision is limited to 4 to 64 and rounded down to a multiple of 4: 30 gives 28, 63 gives
    // 60 and 100 gives 64.
    const struct { int asked, stored; } precisions[] = {{1, 4}, {3, 4}, {5, 4}, {7, 4}, {30, 28}, {63, 60}, {64, 64}, {100, 64}};
    for (const auto& p : precisions) {
        GR_Draw_SetCirclePrecision(p.asked);
        EXPECT_EQ(GR_Draw_GetCirclePrecision(), p.stored) << p.asked;
    }

    // Alpha is limited to 0 to 1 and stored as a truncated byte: 0.5 x 255 = 127.5 becomes 127, so
    // the getter returns 127 / 255, about 0.498, and not the 0.5 asked for.
    const struct { float asked; int byte; } alphas[] = {{0.5f, 127}, {2.0f, 255}, {-1.0f, 0}, {1.0f, 255}};
    for (const auto& a : alphas) {
        GR_Draw_SetAlpha(a.asked);
        EXPECT_EQ(GR_Draw_GetAlphaByte(), a.byte) << a.asked;
        EXPECT_EQ(GR_Draw_GetAlpha(), float(a.byte) / 255.0f);
        EXPECT_EQ(GR_Draw_GetColour() >> 24, uint32_t(a.byte));   // the colour word follows
    }
    GR_Draw_SetAlpha(0.5f);
    GR_Draw_SetColour(0xAB123456u);
    EXPECT_EQ(GR_Draw_GetColour(), 0x7F123456u);   // the colour keeps the alpha byte
}

TEST(DrawShapes, RectanglesLinesAndTriangles)
{
    // The top byte of a colour is taken from the alpha state, so the 0xFF expected below depends
    // on alpha being 1 at this point.
    GR_Draw_SetColour(0x0000FF);
    {
        Drawn d;
        GR_Draw_Rectangle(0, 0, 10, 10, true);
        d.Done();
        ASSERT_EQ(d.batches.size(), 2u);
        EXPECT_EQ(d.batches[0].primType, PRIM_LINESTRIP);
        EXPECT_EQ(d.batches[0].formatId, VF_DEFAULT_2D);
        // The near corner stays at 0 while the far one moves by 1.01, from 10 to 11.01. The fifth
        // point repeats the first to close the strip.
        ExpectPoints(d.Points(0), {{0, 0}, {11.01f, 0}, {11.01f, 11.01f}, {0, 11.01f}, {0, 0}});
        EXPECT_EQ(d.batches[1].primType, PRIM_POINTLIST);   // the corner pixels
        ExpectPoints(d.Points(1), {{0, 0}, {11.01f, 0}, {11.01f, 11.01f}, {0, 11.01f}});
        EXPECT_EQ(d.Points(0)[0].colour, 0xFF0000FFu);
    }
    {
        Drawn d;   // swapped corners draw the same fan
        GR_Draw_Rectangle(10, 10, 0, 0, false);
        d.Done();
        ASSERT_EQ(d.batches.size(), 1u);
        EXPECT_EQ(d.batches[0].primType, PRIM_TRIANGLEFAN);
        ExpectPoints(d.Points(0), {{0, 0}, {11.01f, 0}, {11.01f, 11.01f}, {0, 11.01f}, {0, 0}});
    }
    {
        Drawn d;
        GR_Draw_LineColour(2, 3, 4, 5, 0x00FF00, 0xFF0000);
        d.Done();
        EXPECT_EQ(d.batches[0].primType, PRIM_LINELIST);
        EXPECT_EQ(d.batches[0].formatId, VF_COLOUR);
        // Both ends of a line move by 1 on each axis, so (2, 3) becomes (3, 4); each end keeps its
        // own colour.
        ExpectPoints(d.Points(0), {{3, 4}, {5, 6}});
        EXPECT_EQ(d.Points(0)[1].colour, 0xFFFF0000u);
    }
    {
        Drawn d;
        GR_Draw_LineWidth(0, 0, 10, 0, 4);
        GR_Draw_LineWidth(3, 3, 3, 3, 4);   // zero length: nothing
        d.Done();
        ASSERT_EQ(d.batches.size(), 1u);
        EXPECT_EQ(d.batches[0].primType, PRIM_TRIANGLEFAN);
        // Width 4 puts 2 on either side of the line, and the shift by 1 turns y = 2 and -2 into 3
        // and -1, and x = 0 and 10 into 1 and 11.
        ExpectPoints(d.Points(0), {{1, 3}, {11, 3}, {11, -1}, {1, -1}});
    }
    {
        Drawn d;
        GR_Draw_Triangle(0, 0, 4, 0, 0, 4, true);
        GR_Draw_Triangle(0, 0, 4, 0, 0, 4, false);
        d.Done();
        ASSERT_EQ(d.batches.size(), 2u);
        EXPECT_EQ(d.batches[0].primType, PRIM_LINESTRIP);
        ExpectPoints(d.Points(0), {{1, 1}, {5, 1}, {1, 5}, {1, 1}});
        EXPECT_EQ(d.batches[1].primType, PRIM_TRIANGLELIST);
        ExpectPoints(d.Points(1), {{1, 1}, {5, 1}, {1, 5}});
    }
}

TEST(DrawShapes, CirclesAndRoundRectanglesFollowThePrecision)
{
    GR_Draw_SetCirclePrecision(8);
    {
        Drawn d;
        GR_Draw_Circle(10, 10, 5, true);
        d.Done();
        EXPECT_EQ(d.batches[0].primType, PRIM_LINESTRIP);
        // Eight segments need nine points, the last closing the strip. Point 2 is a quarter turn
        // on, so its y is 11 + 5 = 16.
        ASSERT_EQ(d.batches[0].count, 9);
        EXPECT_FLOAT_EQ(d.Points(0)[0].x, 16);   // centre 11 plus radius 5
        EXPECT_NEAR(d.Points(0)[2].y, 16, 1e-4);
    }
    {
        Drawn d;
        GR_Draw_EllipseColourWithAlpha(0, 0, 10, 4, 0xFFFFFF, 0x000000, false);
        d.Done();
        EXPECT_EQ(d.batches[0].primType, PRIM_TRIANGLELIST);
        // A filled ellipse is a list of separate triangles: 8 segments x 3 vertices = 24, with the
        // centre first in the triangle checked here.
        ASSERT_EQ(d.batches[0].count, 24);
        EXPECT_EQ(d.Points(0)[0].colour, 0xFFFFFFFFu);   // the centre colour
        EXPECT_EQ(d.Points(0)[1].colour, 0xFF000000u);   // the edge colour
    }
    {
        Drawn d;   // a 6 x 6 rectangle caps the corners at radius 3
        GR_Draw_RoundRect(0, 0, 6, 6, 10, 10, false);
        d.Done();
        EXPECT_EQ(d.batches[0].primType, PRIM_TRIANGLEFAN);
        const std::vector<Point> p = d.Points(0);
        // The 14 vertices are the centre, 12 edge points and the closing one. The shape spans 1 to
        // 7.01, which gives the centre 4.005 and limits the requested radius to 3.005.
        ASSERT_EQ(p.size(), 8u + 6u);
        EXPECT_NEAR(p[0].x, 4.005, 1e-4);            // the centre
        EXPECT_NEAR(p[1].x, 7.01, 1e-4);             // first corner point: radius 3.005 to the right
        EXPECT_FLOAT_EQ(p.back().x, p[1].x);         // the last vertex closes on the first edge point
    }
}

TEST(DrawShapes, HealthbarFillsByAmount)
{
    // An amount of 0 leaves just the background, and 150 is treated as 100. At 50 the bar is 5
    // wide, ends at 5 + 1.01 = 6.01 and has the middle colour.
    const struct { float amount; size_t rectangles; uint32_t bar; float right; } cases[] = {
        {0, 1, 0, 0}, {50, 2, 0x808080, 6.01f}, {150, 2, 0xFFFFFF, 11.01f}, {100, 2, 0xFFFFFF, 11.01f}};
    for (const auto& c : cases) {
        Drawn d;
        GR_Draw_Healthbar(0, 0, 10, 2, c.amount, 0x111111, 0x000000, 0x808080, 0xFFFFFF, 0, true, false);
        d.Done();
        ASSERT_EQ(d.batches.size(), c.rectangles) << c.amount;   // fans are never merged
        EXPECT_EQ(d.Points(0)[0].colour & 0xFFFFFF, 0x111111u);
        // Without a bar there is no second batch, and Points(1) would throw.
        if (c.rectangles < 2) continue;
        EXPECT_EQ(d.Points(1)[0].colour & 0xFFFFFF, c.bar) << c.amount;
        EXPECT_FLOAT_EQ(d.Points(1)[1].x, c.right) << c.amount;
    }
}

TEST(UserPrimitives, KindsCountsAndTextureHandles)
{
    // The refused handles below raise errors on purpose, which must not open dialogs during a test
    // run.
    Error_SetShowDialogs(false);
    {
        Drawn d;   // two vertices make no triangle
        GR_Draw_PrimitiveBegin(PRIM_TRIANGLELIST, -1);
        GR_Draw_Vertex(0, 0);
        GR_Draw_Vertex(1, 0);
        GR_Draw_PrimitiveEnd();
        d.Done();
        EXPECT_TRUE(d.batches.empty());
    }
    {
        Drawn d;   // no offset on user vertices; at most 1001 kept
        GR_Draw_PrimitiveBegin(PRIM_POINTLIST, -1);
        for (int i = 0; i < 1100; ++i) GR_Draw_VertexColour(float(i), 2, 0x00FF00, 0.5f);
        GR_Draw_PrimitiveEnd();
        d.Done();
        ASSERT_EQ(d.batches.size(), 1u);
        EXPECT_EQ(d.batches[0].count, kPrimitiveMaxVertices);
        EXPECT_FLOAT_EQ(d.Points(0)[3].x, 3.0f);
        EXPECT_EQ(d.Points(0)[0].colour, 0x7F00FF00u);
    }
    {
        Drawn d;   // an unknown kind draws nothing
        GR_Draw_PrimitiveBegin(9, -1);
        GR_Draw_Vertex(0, 0);
        GR_Draw_PrimitiveEnd();
        d.Done();
        EXPECT_TRUE(d.batches.empty());
    }
    // Handles that are neither a texture id nor a page entry handed out are refused, never read.
    uint8_t pixel[4] = {255, 255, 255, 255};
    const int texture = GR_Texture_CreateFromPixels(1, 1, pixel, 4);
    // Counted from the first id past the table: earlier tests of the program may have made many
    // textures of their own.
    const intptr_t past = GR_Texture_Count();
    const intptr_t handles[] = {past, past + 16384, past + 123456789, intptr_t(0x7FFF00001234)};
    for (intptr_t h : handles) {
        Error_ClearLast();
        GR_Draw_PrimitiveBegin(PRIM_TRIANGLELIST, h);
        EXPECT_STREQ(Error_LastMessage(), "Illegal texture supplied.") << h;
    }
    TPageEntry entry{2, 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(texture)};
    // The entry's address serves as the texture handle and is accepted only once registered; the
    // entry must stay alive while it is in use.
    GR_Texture_RegisterPageEntry(&entry);
    Error_ClearLast();
    Drawn d;
    GR_Draw_PrimitiveBegin(PRIM_TRIANGLELIST, reinterpret_cast<intptr_t>(&entry));
    EXPECT_STREQ(Error_LastMessage(), "");
    // Three vertices are needed for anything to be drawn, though only the first is checked. Its v
    // is (4 x 1 + 0) / 1 = 4, the divisor being the size of the 1 x 1 texture.
    GR_Draw_VertexTexture(0, 0, 0.5f, 1.0f);   // mapped onto the entry's rectangle of the page
    GR_Draw_VertexTexture(1, 0, 0, 0);
    GR_Draw_VertexTexture(0, 1, 0, 0);
    GR_Draw_PrimitiveEnd();
    d.Done();
    ASSERT_EQ(d.batches.size(), 1u);
    SVertex v;
    std::memcpy(&v, d.batches[0].bytes.data(), sizeof v);
    EXPECT_FLOAT_EQ(v.u, 4.0f);   // (4 x 0.5 + 2) / 1
    EXPECT_FLOAT_EQ(v.v, 4.0f);
}

} // namespace
