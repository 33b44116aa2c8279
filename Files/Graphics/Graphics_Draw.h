// Primitive drawing and the drawing state.
//
// The drawing state is one colour word 0xAABBGGRR whose top byte always equals the alpha byte,
// the alpha byte itself (scripts see it as byte / 255, so alphas read back quantised), and the
// circle precision, a multiple of 4 in 4..64 with its cosine and sine tables of precision + 1
// entries, rebuilt whenever it changes.
//
// Every shape is appended to the one vertex batch as a single primitive of one kind; nothing is
// drawn immediately except the clears, which flush the batch first. Shapes add the primitive
// offset (1, 1) to their coordinates (rectangles only to their second corner); user primitives
// add nothing. Untextured shapes use the 16-byte colour layout or, where they share a batch with
// textured quads, the 24-byte layout with the 1 x 1 white texture.
//
// A user primitive collects up to 1001 vertices between begin and end. Its texture handle is a
// texture id, -1 for none, or a texture-page entry that the runtime handed out (registered with
// GR_Texture_RegisterPageEntry); any other handle is refused, never dereferenced.
#pragma once

#include <cstdint>

struct TPageEntry;

// ---- State -------------------------------------------------------------------------------------
void GR_Draw_SetColour(uint32_t colour);         // keeps the alpha byte on top
uint32_t GR_Draw_GetColour();                    // the colour word, 0xFF000000 at start
void GR_Draw_SetAlpha(float alpha);              // clamped 0..1, x 255, truncated
float GR_Draw_GetAlpha();                        // alpha byte / 255
int GR_Draw_GetAlphaByte();
void GR_Draw_SetCirclePrecision(int n);          // <4 -> 4, multiples of 4 up to 64, >64 -> 64
int GR_Draw_GetCirclePrecision();                // 24 at start
void GR_Draw_InitCircleTables();
void GR_Draw_ResetState(uint32_t colour);        // colour and alpha 255, as at a game reset
void GR_Draw_Reset();                            // every drawing switch and the primitive as at start (shutdown)

// Switches read by other drawing code.
extern bool g_DrawEventEnabled;                  // the draw pass runs only when set (1 at start)
extern bool g_ShaderCornerId;                    // quads carry their corner number in their colour
extern bool g_VectorAntialias;                   // vector sprites drawn with antialiasing
extern float g_VectorAntialiasLevel;             // 0..1, 1 at start

// Four corner colours of a textured quad (top-left, top-right, bottom-right, bottom-left).
struct QuadColours { uint32_t tl, tr, br, bl; };
// The colour with the alpha as its top byte (clamped, truncated), at every corner; with corner ids
// on, the lowest bits of the first and the third colour byte number the corner.
inline QuadColours GR_Draw_QuadColours(uint32_t colour, float alpha)
{
    const float scaled = alpha * 255.0f;
    const uint32_t a = !(scaled >= 0.0f) ? 0u : scaled >= 255.0f ? 255u : uint32_t(scaled);
    const uint32_t c = (colour & 0xFFFFFFu) | a << 24;
    if (!g_ShaderCornerId) return {c, c, c, c};
    const uint32_t base = c & ~0x10001u;
    return {base, base + 1, base + 0x10000u, base + 0x10001u};
}

// ---- Clears (flush the batch first) -----------------------------------------------------------
void GR_Draw_Clear(uint32_t colour);             // colour word with its top byte as alpha
void GR_Draw_ClearAlpha(uint32_t colour, float alpha);

// ---- Shapes (colours 0xBBGGRR; the current alpha byte is added) -------------------------------
void GR_Draw_Point(float x, float y);
void GR_Draw_PointColour(float x, float y, uint32_t c);
void GR_Draw_Line(float x1, float y1, float x2, float y2);
void GR_Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float w);
void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2);
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, bool outline);
void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline);
void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre,
                             uint32_t edge, bool outline);
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                            uint32_t c3, bool outline);
void GR_Draw_Circle(float x, float y, float r, bool outline);
void GR_Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, bool outline);
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_EllipseColourWithAlpha(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge,
                                    bool outline);
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t min,
                       uint32_t mid, uint32_t max, int direction, bool showBack, bool showBorder);
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up);

// ---- User primitives ---------------------------------------------------------------------------
constexpr int kPrimitiveMaxVertices = 1001;
// Raises "Illegal texture supplied." for a handle that is no texture id, -1 or known page entry.
void GR_Draw_PrimitiveBegin(int kind, intptr_t texture);
void GR_Draw_Vertex(float x, float y);
void GR_Draw_VertexColour(float x, float y, uint32_t c, float alpha);
void GR_Draw_VertexTexture(float x, float y, float u, float v);
void GR_Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t c, float alpha);
void GR_Draw_PrimitiveEnd();

// Texture-page entries handed to scripts as texture values: only registered ones are accepted.
