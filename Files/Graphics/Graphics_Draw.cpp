// Primitive drawing and the drawing state (design note in the header).
#include "Files/Graphics/Graphics_Draw.h"

#include "Files/Code/Code_Error.h"
#include "Files/Graphics/Graphics_Colour.h"
#include "Files/Graphics/Graphics_Texture.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

bool g_DrawEventEnabled = true;
bool g_ShaderCornerId = false;
bool g_VectorAntialias = false;
float g_VectorAntialiasLevel = 1.0f;

namespace {

// The top byte repeats g_AlphaByte; the colour and alpha setters both rewrite it so that the two
// stay in step.
uint32_t g_Colour = 0xFF000000u;
int g_AlphaByte = 255;
// Segments per full circle. 0 means the tables are not built yet, and the public round shapes
// build them before calling the cores.
int g_Precision = 0;
// 65 entries hold the largest precision, 64, plus the closing point at the full turn.
float g_Cos[65], g_Sin[65];

constexpr float kOffset = 1.0f;   // the primitive offset added to shape coordinates

// ---- User primitive ----
int g_PrimKind = 0;
// -1 means no texture page, and the primitive is then drawn with the white texture.
int g_PrimTexture = -1;
// Set only when the primitive was begun with a page entry; its vertices then have their texture
// coordinates mapped into that entry's part of the page.
const TPageEntry* g_PrimEntry = nullptr;
int g_PrimTexWidth = 1, g_PrimTexHeight = 1;
SVertex g_PrimVerts[kPrimitiveMaxVertices];
int g_PrimCount = 0;

// Replaces whatever alpha the colour carries with the current drawing alpha, so callers can pass
// plain 24-bit colours.
uint32_t WithAlpha(uint32_t c) { return Colour_WithAlpha(c, uint32_t(g_AlphaByte)); }

D3DTexture* WhiteTexture() { return whiteTexture >= 0 ? GR_Texture_GetGPUTexture(whiteTexture) : nullptr; }

// Space for n vertices of one primitive kind in the colour layout (16 bytes).
SColourVertex* ColourVerts(int kind, int n)
{
    return static_cast<SColourVertex*>(VertexBuilder_AllocVerts(kind, nullptr, VF_COLOUR, n));
}

// Space for n vertices of one primitive kind in the default 2D layout with the white texture.
SVertex* WhiteVerts(int kind, int n)
{
    return static_cast<SVertex*>(VertexBuilder_AllocVerts(kind, WhiteTexture(), VF_DEFAULT_2D, n));
}

void Put(SVertex& v, float x, float y, float z, uint32_t colour) { v = {0.0f, 0.0f, colour, x, y, z}; }

bool IsWhole(float v) { return std::floor(v) == v; }

// Needs the circle tables built. At precision 24 an outline takes 25 points, the last meeting the
// first, and a filled ellipse takes 24 separate triangles, 72 vertices, each running from the
// centre colour to the edge colour.
void EllipseCore(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    x1 += kOffset, y1 += kOffset, x2 += kOffset, y2 += kOffset;
    const float rx = std::fabs(x1 - x2) * 0.5f, ry = std::fabs(y1 - y2) * 0.5f;
    const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
    const float z = GR_GetDepth();
    const int p = g_Precision;
    if (outline) {
        SVertex* v = WhiteVerts(PRIM_LINESTRIP, p + 1);
        if (!v) return;
        for (int i = 0; i <= p; ++i) Put(v[i], rx * g_Cos[i] + cx, ry * g_Sin[i] + cy, z, edge);
        return;
    }
    SVertex* v = WhiteVerts(PRIM_TRIANGLELIST, 3 * p);
    if (!v) return;
    for (int i = 0; i < p; ++i) {
        Put(v[3 * i], cx, cy, z, centre);
        Put(v[3 * i + 1], rx * g_Cos[i] + cx, ry * g_Sin[i] + cy, z, edge);
        Put(v[3 * i + 2], rx * g_Cos[i + 1] + cx, ry * g_Sin[i + 1] + cy, z, edge);
    }
}

// Corners are quarter ellipses of full size (rx, ry), capped by the rectangle.
void RoundRectCore(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre, uint32_t edge,
                   bool outline)
{
    x1 += kOffset, y1 += kOffset, x2 += kOffset, y2 += kOffset;
    const float width = std::fabs(x2 - x1), height = std::fabs(y2 - y1);
    // rx and ry act as full widths, not radii: the corner arcs use half of them. Capping them at
    // the rectangle's size keeps a and b from going negative.
    const float dx = std::min(width, rx), dy = std::min(height, ry);
    const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
    // Distance from the rectangle's centre to the centre of each corner ellipse. With width 100
    // and rx 20, a is 40, and the arc's 10 more reaches the edge at 50.
    const float a = width * 0.5f - dx * 0.5f, b = height * 0.5f - dy * 0.5f;
    const int p = g_Precision;
    // Each quarter writes both its end points, p / 4 + 1 vertices, so four make p + 4; the centre
    // and the closing vertex add two. Precision 24 gives 30.
    const int n = p + 6;
    SVertex* v = outline ? WhiteVerts(PRIM_LINESTRIP, n) : WhiteVerts(PRIM_TRIANGLEFAN, n);
    if (!v) return;
    const float z = GR_GetDepth();
    Put(v[0], cx, cy, z, centre);
    int k = 1;
    // Neighbouring quarters share a table index but differ in sign, so the join between them draws
    // a straight side. The split is exact because the precision is a multiple of 4.
    const struct { int from, to; float sx, sy; } quarters[4] = {
        {0, p / 4, 1, 1}, {p / 4, p / 2, -1, 1}, {p / 2, 3 * p / 4, -1, -1}, {3 * p / 4, p, 1, -1}};
    for (const auto& q : quarters)
        for (int i = q.from; i <= q.to; ++i)
            Put(v[k++], cx + q.sx * a + dx * 0.5f * g_Cos[i], cy + q.sy * b + dy * 0.5f * g_Sin[i], z, edge);
    v[k] = v[1];
    // An outline must not start at the centre, so the first vertex becomes a copy of the first rim
    // point, which only adds a segment of no length.
    if (outline) v[0] = v[1];
}

void FillRect(float x1, float y1, float x2, float y2, uint32_t c, bool outline)
{
    GR_Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, outline);
}

} // namespace

// ---- State -------------------------------------------------------------------------------------

void GR_Draw_SetColour(uint32_t colour) { g_Colour = uint32_t(g_AlphaByte) << 24 | (colour & 0xFFFFFFu); }
uint32_t GR_Draw_GetColour() { return g_Colour; }

void GR_Draw_SetAlpha(float alpha)
{
    g_AlphaByte = Alpha_ToByte(alpha);
    // Rewrites the alpha inside the stored colour too, since GR_Draw_GetColour returns it whole.
    g_Colour = (g_Colour & 0xFFFFFFu) | uint32_t(g_AlphaByte) << 24;
}
// Returns the stored byte, not the value that was set: 0.5 is kept as 127 and reads back as about
// 0.498.
float GR_Draw_GetAlpha() { return float(g_AlphaByte) / 255.0f; }
int GR_Draw_GetAlphaByte() { return g_AlphaByte; }

void GR_Draw_SetCirclePrecision(int n)
{
    // Limits n to 4..64, the table size, and rounds down to a multiple of 4 for the round
    // rectangle's quarters: 30 becomes 28.
    n = n < 4 ? 4 : n > 64 ? 64 : n / 4 * 4;
    g_Precision = n;
    // Runs through n itself, so that entry i + 1 exists for the last segment and the circle
    // closes.
    for (int i = 0; i <= n; ++i) {
        const float angle = float(2 * i) * 3.1415927f / float(n);
        g_Cos[i] = std::cos(angle);
        g_Sin[i] = std::sin(angle);
    }
}
int GR_Draw_GetCirclePrecision()
{
    if (g_Precision == 0) GR_Draw_InitCircleTables();
    return g_Precision;
}
void GR_Draw_InitCircleTables() { GR_Draw_SetCirclePrecision(24); }

void GR_Draw_ResetState(uint32_t colour)
{
    // Must come before the colour is set, because GR_Draw_SetColour takes its alpha from this
    // byte.
    g_AlphaByte = 255;
    GR_Draw_SetColour(colour);
}

void GR_Draw_Reset()
{
    // Colour 0 at full alpha leaves opaque black, the same as the initial value.
    GR_Draw_ResetState(0);
    GR_Draw_InitCircleTables();
    g_PrimKind = 0;
    g_PrimTexture = -1;
    g_PrimEntry = nullptr;
    g_PrimCount = 0;
    g_DrawEventEnabled = true;
    g_ShaderCornerId = false;
    g_VectorAntialias = false;
    g_VectorAntialiasLevel = 1.0f;
}

// ---- Clears ------------------------------------------------------------------------------------

void GR_Draw_Clear(uint32_t colour)
{
    // Vertices queued before the clear have to go out first, or they would be drawn on top of the
    // cleared target.
    VertexBuilder_Flush();
    GR_D3D_Clear(colour, 1.0f, 3);
}

void GR_Draw_ClearAlpha(uint32_t colour, float alpha)
{
    GR_Draw_Clear(uint32_t(Alpha_ToByte(alpha)) << 24 | (colour & 0xFFFFFFu));
}

// ---- Shapes ------------------------------------------------------------------------------------

void GR_Draw_Point(float x, float y) { GR_Draw_PointColour(x, y, g_Colour); }

void GR_Draw_PointColour(float x, float y, uint32_t c)
{
    SColourVertex* v = ColourVerts(PRIM_POINTLIST, 1);
    // When no space could be had the shape is skipped; the other shapes follow the same rule.
    if (v) v[0] = {x + kOffset, y + kOffset, GR_GetDepth(), WithAlpha(c)};
}

void GR_Draw_Line(float x1, float y1, float x2, float y2) { GR_Draw_LineColour(x1, y1, x2, y2, g_Colour, g_Colour); }

void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    SColourVertex* v = ColourVerts(PRIM_LINELIST, 2);
    if (!v) return;
    const float z = GR_GetDepth();
    v[0] = {x1 + kOffset, y1 + kOffset, z, WithAlpha(c1)};
    v[1] = {x2 + kOffset, y2 + kOffset, z, WithAlpha(c2)};
}

void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float w)
{
    GR_Draw_LineWidthColour(x1, y1, x2, y2, w, g_Colour, g_Colour);
}

void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2)
{
    x1 += kOffset, y1 += kOffset, x2 += kOffset, y2 += kOffset;
    const float len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // A line without length has no direction, and the division below would be by zero.
    if (len == 0.0f) return;
    const float half = w * 0.5f;
    // The line's normal scaled to half the width. From (0, 0) to (10, 0) with w = 4, nx is 0 and
    // ny is 2, so the quad spans y from -1 to 3 around the offset line at y = 1.
    const float nx = half * (y2 - y1) / len, ny = half * (x2 - x1) / len;
    SColourVertex* v = ColourVerts(PRIM_TRIANGLEFAN, 4);
    if (!v) return;
    const float z = GR_GetDepth();
    const uint32_t a = WithAlpha(c1), b = WithAlpha(c2);
    // The corners go round the quad, as a fan needs, with c1 on the two at the start and c2 on the
    // two at the end.
    v[0] = {x1 - nx, y1 + ny, z, a};
    v[1] = {x2 - nx, y2 + ny, z, b};
    v[2] = {x2 + nx, y2 - ny, z, b};
    v[3] = {x1 + nx, y1 - ny, z, a};
}

void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size)
{
    const float len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (len == 0.0f) return;
    // The head is never longer than the line itself.
    const float m = std::min(len, size);
    // (l, h) is the step back from the tip to the head's base, and a third of it turned sideways
    // gives each half of the base. From (0, 0) to (30, 0) with size 12, the base lies at x = 18, y
    // = -4 and 4, before the offset.
    const float h = (y2 - y1) * m / len, l = (x2 - x1) * m / len;
    // Passes the raw coordinates, because the line call adds the offset itself; the head's
    // vertices add it below.
    GR_Draw_Line(x1, y1, x2, y2);
    SVertex* v = WhiteVerts(PRIM_TRIANGLELIST, 3);
    if (!v) return;
    const float z = GR_GetDepth();
    Put(v[0], x2 - l - h / 3 + kOffset, y2 - h + l / 3 + kOffset, z, g_Colour);
    Put(v[1], x2 + kOffset, y2 + kOffset, z, g_Colour);
    Put(v[2], x2 - l + h / 3 + kOffset, y2 - h - l / 3 + kOffset, z, g_Colour);
}

void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline)
{
    GR_Draw_RectangleColour(x1, y1, x2, y2, g_Colour, g_Colour, g_Colour, g_Colour, outline);
}

void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, bool outline)
{
    // Ordered first, so that corners given either way round draw the same rectangle.
    if (x1 > x2) std::swap(x1, x2);
    // Only coordinates are swapped, not colours: c1 belongs to the corner with the smaller x and y
    // whichever way round the corners were given.
    if (y1 > y2) std::swap(y1, y2);
    // Only the far corner moves, so both end coordinates are covered: x from 10 to 19 spans 10 to
    // 20, then 20.01 after the nudge that keeps the far edge off a whole coordinate.
    x2 += kOffset, y2 += kOffset;
    if (IsWhole(x2)) x2 += 0.01f;
    if (IsWhole(y2)) y2 += 0.01f;
    const uint32_t a = WithAlpha(c1), b = WithAlpha(c2), c = WithAlpha(c3), d = WithAlpha(c4);
    const float z = GR_GetDepth();
    // Both kinds use the same five vertices: the repeated first corner closes the outline strip
    // and adds only an empty triangle to the fan.
    SVertex* v = WhiteVerts(outline ? PRIM_LINESTRIP : PRIM_TRIANGLEFAN, 5);
    if (!v) return;
    Put(v[0], x1, y1, z, a);
    Put(v[1], x2, y1, z, b);
    Put(v[2], x2, y2, z, c);
    Put(v[3], x1, y2, z, d);
    Put(v[4], x1, y1, z, a);
    if (!outline) return;
    // The strip leaves the corner pixels to chance; a point on each sets them.
    SVertex* p = WhiteVerts(PRIM_POINTLIST, 4);
    if (!p) return;
    Put(p[0], x1, y1, z, a);
    Put(p[1], x2, y1, z, b);
    Put(p[2], x2, y2, z, c);
    Put(p[3], x1, y2, z, d);
}

void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline)
{
    GR_Draw_RoundRectColour(x1, y1, x2, y2, rx, ry, g_Colour, g_Colour, outline);
}

void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre,
                             uint32_t edge, bool outline)
{
    if (g_Precision == 0) GR_Draw_InitCircleTables();
    float lx = std::min(x1, x2), hx = std::max(x1, x2), ly = std::min(y1, y2), hy = std::max(y1, y2);
    // The nudge is made before the offset of 1, which RoundRectCore adds to all four sides, so a
    // whole 19 ends at 20.01.
    if (IsWhole(hx)) hx += 0.01f;
    if (IsWhole(hy)) hy += 0.01f;
    RoundRectCore(lx, ly, hx, hy, rx, ry, WithAlpha(centre), WithAlpha(edge), outline);
}

void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline)
{
    GR_Draw_TriangleColour(x1, y1, x2, y2, x3, y3, g_Colour, g_Colour, g_Colour, outline);
}

void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                            uint32_t c3, bool outline)
{
    // The outline needs a fourth vertex, a copy of the first, to draw the third side.
    SVertex* v = WhiteVerts(outline ? PRIM_LINESTRIP : PRIM_TRIANGLELIST, outline ? 4 : 3);
    if (!v) return;
    const float z = GR_GetDepth();
    const uint32_t a = WithAlpha(c1);
    Put(v[0], x1 + kOffset, y1 + kOffset, z, a);
    Put(v[1], x2 + kOffset, y2 + kOffset, z, WithAlpha(c2));
    Put(v[2], x3 + kOffset, y3 + kOffset, z, WithAlpha(c3));
    if (outline) v[3] = v[0];
}

void GR_Draw_Circle(float x, float y, float r, bool outline) { GR_Draw_Ellipse(x - r, y - r, x + r, y + r, outline); }

void GR_Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, bool outline)
{
    // The circle is passed on as its bounding box, from which the ellipse code recovers centre and
    // radii.
    GR_Draw_EllipseColourWithAlpha(x - r, y - r, x + r, y + r, centre, edge, outline);
}

void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline)
{
    GR_Draw_EllipseColourWithAlpha(x1, y1, x2, y2, g_Colour, g_Colour, outline);
}

void GR_Draw_EllipseColourWithAlpha(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge,
                                    bool outline)
{
    if (g_Precision == 0) GR_Draw_InitCircleTables();
    EllipseCore(x1, y1, x2, y2, WithAlpha(centre), WithAlpha(edge), outline);
}

void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t min,
                       uint32_t mid, uint32_t max, int direction, bool showBack, bool showBorder)
{
    if (showBack) {
        FillRect(x1, y1, x2, y2, back, false);
        // Colour 0 gives a black border at the current drawing alpha, as the rectangle call
        // replaces the alpha byte.
        if (showBorder) FillRect(x1, y1, x2, y2, 0, true);
    }
    const float a = std::clamp(amount, 0.0f, 100.0f);
    // An empty bar stops here, leaving just the background if that was asked for.
    if (!(a > 0.0f)) return;
    // One edge moves and the opposite one stays: x2 is fixed for 1, y1 for 2, y2 for 3 and x1
    // otherwise. For x from 0 to 200 at amount 25, direction 1 fills 150 to 200 and the default
    // fills 0 to 50.
    switch (direction) {
    case 1: x1 = x2 - a / 100.0f * (x2 - x1); break;
    case 2: y2 = y1 + a / 100.0f * (y2 - y1); break;
    case 3: y1 = y2 - a / 100.0f * (y2 - y1); break;
    default: x2 = x1 + a / 100.0f * (x2 - x1); break;
    }
    // The colour runs in two halves that meet at mid: 25 is halfway from min to mid, 50 is mid
    // itself, and 75 is halfway from mid to max.
    const uint32_t colour = a > 50.0f ? Colour_Lerp(mid, max, (a - 50.0f) / 50.0f) : Colour_Lerp(min, mid, a / 50.0f);
    FillRect(x1, y1, x2, y2, colour, false);
    // This border follows the filled part, since the coordinates were narrowed above.
    if (showBorder) FillRect(x1, y1, x2, y2, 0, true);
}

void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up)
{
    constexpr uint32_t light = 0xFFFFFF, dark = 0x808080;
    const uint32_t first = up ? light : dark, second = up ? dark : light;
    // Two triangles split the box along its diagonal, giving one colour to the left and top edges
    // and the other to the right and bottom; swapping them makes the button look pressed.
    GR_Draw_TriangleColour(x1, y1, x2, y1, x1, y2, first, first, first, false);
    GR_Draw_TriangleColour(x1, y2, x2, y1, x2, y2, second, second, second, false);
    // The face, in the current drawing colour, covers all but a rim of the triangles.
    GR_Draw_Rectangle(x1 + 2, y1 + 2, x2 - 2, y2 - 2, false);
}

// ---- User primitives ---------------------------------------------------------------------------

void GR_Draw_PrimitiveBegin(int kind, intptr_t texture)
{
    // The kind is stored unchecked; GR_Draw_PrimitiveEnd draws nothing for one it does not know.
    g_PrimKind = kind;
    g_PrimCount = 0;
    g_PrimEntry = nullptr;
    g_PrimTexture = -1;
    if (texture == -1) return;
    // A value within the texture table is taken as an index if that texture loads; otherwise it
    // still has to pass the page entry test below.
    if (texture >= 0 && texture < GR_Texture_Count() && GR_Texture_EnsureLoaded(int(texture), true, false, false, true)) {
        g_PrimTexture = int(texture);
        return;
    }
    // Anything else must be a page entry the runtime handed out: no other value is dereferenced.
    if (!GR_Texture_IsPageEntry(reinterpret_cast<const void*>(texture))) {
        // By now the state is already that of an untextured primitive with no vertices, so nothing
        // of the previous primitive's texture remains.
        RaiseRuntimeError("Illegal texture supplied.");
        return;
    }
    g_PrimEntry = reinterpret_cast<const TPageEntry*>(texture);
    g_PrimTexture = g_PrimEntry->texturePage;
    const TextureEntry* e = GR_Texture_GetEntry(g_PrimTexture);
    // Falls back to 1 when the page has no entry or no size, because AddVertex divides by it.
    g_PrimTexWidth = e && e->width > 0 ? e->width : 1;
    g_PrimTexHeight = e && e->height > 0 ? e->height : 1;
}

namespace {

void AddVertex(float x, float y, float u, float v, uint32_t colour)
{
    // Vertices beyond the buffer's capacity are dropped without an error, and the primitive is
    // drawn with those already stored.
    if (g_PrimCount >= kPrimitiveMaxVertices) return;
    if (g_PrimEntry) {
        // Maps 0..1 across the entry to the whole page. An entry 64 wide at x = 128 on a page 256
        // wide turns u = 0.5 into (32 + 128) / 256 = 0.625.
        u = (float(g_PrimEntry->sourceWidth) * u + float(g_PrimEntry->sourceX)) / float(g_PrimTexWidth);
        v = (float(g_PrimEntry->sourceHeight) * v + float(g_PrimEntry->sourceY)) / float(g_PrimTexHeight);
    }
    // Positions are stored as given, without the offset the shapes add, and the depth is the one
    // current when the vertex is added.
    g_PrimVerts[g_PrimCount++] = {u, v, colour, x, y, GR_GetDepth()};
}

// The vertex's own alpha replaces the drawing alpha here, unlike in the shape calls.
uint32_t VertexColour(uint32_t c, float alpha) { return Colour_WithAlpha(c, uint32_t(Alpha_ToByte(alpha))); }

} // namespace

void GR_Draw_Vertex(float x, float y) { AddVertex(x, y, 0.0f, 0.0f, g_Colour); }
void GR_Draw_VertexColour(float x, float y, uint32_t c, float alpha) { AddVertex(x, y, 0.0f, 0.0f, VertexColour(c, alpha)); }
void GR_Draw_VertexTexture(float x, float y, float u, float v) { AddVertex(x, y, u, v, g_Colour); }
void GR_Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t c, float alpha)
{
    AddVertex(x, y, u, v, VertexColour(c, alpha));
}

void GR_Draw_PrimitiveEnd()
{
    const int n = g_PrimCount;
    int primitives = 0;
    // Counts the primitives the vertices can form, only to tell whether there is anything to draw:
    // two vertices in a triangle strip give 0, five give 3.
    switch (g_PrimKind) {
    case PRIM_POINTLIST: primitives = n; break;
    case PRIM_LINELIST: primitives = n / 2; break;
    case PRIM_LINESTRIP: primitives = n - 1; break;
    case PRIM_TRIANGLELIST: primitives = n / 3; break;
    case PRIM_TRIANGLESTRIP:
    case PRIM_TRIANGLEFAN: primitives = n - 2; break;
    default: return;
    }
    if (primitives < 1) return;
    D3DTexture* texture = g_PrimTexture >= 0 ? GR_Texture_GetGPUTexture(g_PrimTexture) : WhiteTexture();
    auto* v = static_cast<SVertex*>(VertexBuilder_AllocVerts(g_PrimKind, texture, VF_DEFAULT_2D, n));
    // The stored vertices and their count stay as they are; the next GR_Draw_PrimitiveBegin resets
    // the count.
    if (v) std::copy(g_PrimVerts, g_PrimVerts + n, v);
}
