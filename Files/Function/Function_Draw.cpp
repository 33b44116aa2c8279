// Primitive drawing built-ins and the draw state: each reads its arguments and calls one
// operation of the drawing module. None of the drawing built-ins writes its result.
#include "Files/Function/Function_Graphics.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Graphics/Graphics_Colour.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Path/Path_Class.h"
#include "Files/Path/Path_Main.h"

#include <algorithm>

namespace {
// Numbers are narrowed to single precision, so whole coordinates are exact only up to 16777216.
inline float F(RValue* a, int i) { return KKGF(a, i); }
// A colour is read as a signed 32-bit number and then reinterpreted, so the bits survive: -1
// becomes 0xFFFFFFFF. No masking happens here.
inline uint32_t C(RValue* a, int i) { return uint32_t(KKGI32(a, i)); }
// Flags read through this follow the script's own rule for truth. A few built-ins below test a
// number above 0 instead, and the two are not interchangeable.
inline bool B(RValue* a, int i) { return KKGB(a, i); }
} // namespace

// ---- Shapes ------------------------------------------------------------------------------------

void F_DrawPoint(RValue&, CInstance*, CInstance*, int, RValue* a) { GR_Draw_Point(F(a, 0), F(a, 1)); }
void F_DrawPointColour(RValue&, CInstance*, CInstance*, int, RValue* a) { GR_Draw_PointColour(F(a, 0), F(a, 1), C(a, 2)); }
void F_DrawLine(RValue&, CInstance*, CInstance*, int, RValue* a) { GR_Draw_Line(F(a, 0), F(a, 1), F(a, 2), F(a, 3)); }
void F_DrawLineColour(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // In the coloured forms the colours follow the geometry, so the argument indices shift with
    // the number of coordinates.
    GR_Draw_LineColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), C(a, 4), C(a, 5));
}
void F_DrawLineWidth(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_Draw_LineWidth(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}
void F_DrawLineWidthColour(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_Draw_LineWidthColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), C(a, 5), C(a, 6));
}
void F_DrawRectangle(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_Draw_Rectangle(F(a, 0), F(a, 1), F(a, 2), F(a, 3), B(a, 4));
}
void F_DrawRectangleColour(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // Four colours sit at 4 to 7, which pushes the outline flag to index 8, where the plain form
    // has it at 4.
    GR_Draw_RectangleColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), C(a, 4), C(a, 5), C(a, 6), C(a, 7), B(a, 8));
}
void F_DrawRoundrect(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // The short form has no radius arguments, so both radii are fixed at 10 and the outline flag
    // is at index 4. F_DrawRoundrectExt takes the radii from 4 and 5.
    GR_Draw_RoundRect(F(a, 0), F(a, 1), F(a, 2), F(a, 3), 10.0f, 10.0f, B(a, 4));
}
// The outline of the _ext form is read as a number: true above 0.
void F_DrawRoundrectExt(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // By this test 0.3 counts as an outline while 0 and -1 do not.
    GR_Draw_RoundRect(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6) > 0.0f);
}
void F_DrawRoundrectColour(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // Uses the same fixed radii of 10 as the uncoloured short form, so both trace the same
    // corners.
    GR_Draw_RoundRectColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), 10.0f, 10.0f, C(a, 4), C(a, 5), B(a, 6));
}
void F_DrawRoundrectColourExt(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // Unlike the uncoloured extended form, the outline here is read as a boolean through B.
    GR_Draw_RoundRectColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), C(a, 6), C(a, 7), B(a, 8));
}
void F_DrawTriangle(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // The outline is a number test, true above 0, whereas F_DrawTriangleColour reads its flag
    // through B.
    GR_Draw_Triangle(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6) > 0.0f);
}
void F_DrawTriangleColour(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_Draw_TriangleColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), C(a, 6), C(a, 7), C(a, 8), B(a, 9));
}
void F_DrawCircle(RValue&, CInstance*, CInstance*, int, RValue* a) { GR_Draw_Circle(F(a, 0), F(a, 1), F(a, 2), B(a, 3)); }
void F_DrawCircleColour(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_Draw_CircleColour(F(a, 0), F(a, 1), F(a, 2), C(a, 3), C(a, 4), B(a, 5));
}
void F_DrawEllipse(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_Draw_Ellipse(F(a, 0), F(a, 1), F(a, 2), F(a, 3), B(a, 4));
}
void F_DrawEllipseColour(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_Draw_EllipseColourWithAlpha(F(a, 0), F(a, 1), F(a, 2), F(a, 3), C(a, 4), C(a, 5), B(a, 6));
}
void F_DrawArrow(RValue&, CInstance*, CInstance*, int, RValue* a) { GR_Draw_Arrow(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4)); }
void F_DrawButton(RValue&, CInstance*, CInstance*, int, RValue* a) { GR_Draw_Button(F(a, 0), F(a, 1), F(a, 2), F(a, 3), B(a, 4)); }

void F_DrawHealthbar(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // Both end colours are read once, because each is used twice: as an end of the scale and in
    // the blend.
    const uint32_t min = C(a, 6), max = C(a, 7);
    // The script gives only the two end colours; the middle one is made here by merging them at
    // 0.5. The order passed on is low, middle, high.
    GR_Draw_Healthbar(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), C(a, 5), min, Colour_Merge(min, max, 0.5f), max,
                      KKGI32(a, 8), B(a, 9), B(a, 10));
}

void F_DrawPath(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    const CPath* path = Path_Data(KKGI32(a, 0));
    // The explicit return keeps the null path from being used below should the raise come back.
    if (!path) {
        RaiseRuntimeError("Trying to drawn non-existing path.");
        return;
    }
    // With the absolute flag set, the script's x and y are not read at all and zeros are passed in
    // their place.
    if (B(a, 3)) path->Draw(0.0f, 0.0f, true);
    else path->Draw(F(a, 1), F(a, 2), false);
}

// The alpha byte is forced to 0xFF, so whatever the script left in the top byte of the colour has
// no effect. F_DrawClearAlpha passes its alpha separately.
void F_DrawClear(RValue&, CInstance*, CInstance*, int, RValue* a) { GR_Draw_Clear(Colour_WithAlpha(C(a, 0), 0xFF)); }
void F_DrawClearAlpha(RValue&, CInstance*, CInstance*, int, RValue* a) { GR_Draw_ClearAlpha(C(a, 0), F(a, 1)); }

// ---- User primitives ---------------------------------------------------------------------------

void F_DrawPrimitiveBegin(RValue&, CInstance*, CInstance*, int, RValue* a) { GR_Draw_PrimitiveBegin(KKGI32(a, 0), -1); }
void F_DrawPrimitiveBeginTexture(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // The texture may be given as a pointer or as a number, hence the special reader. The
    // untextured form passes -1 in this place.
    GR_Draw_PrimitiveBegin(KKGI32(a, 0), KKGPtrOrReal(a, 1));
}
// No handle is passed by begin, vertex or end, so the primitive being built is state of the
// drawing module. Scripts must call them in that order.
void F_DrawPrimitiveEnd(RValue&, CInstance*, CInstance*, int, RValue*) { GR_Draw_PrimitiveEnd(); }
void F_DrawVertex(RValue&, CInstance*, CInstance*, int, RValue* a) { GR_Draw_Vertex(F(a, 0), F(a, 1)); }
void F_DrawVertexColour(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    // Colour and alpha are given per vertex here, as separate arguments, while F_DrawVertex passes
    // a position alone.
    GR_Draw_VertexColour(F(a, 0), F(a, 1), C(a, 2), F(a, 3));
}
void F_DrawVertexTexture(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_Draw_VertexTexture(F(a, 0), F(a, 1), F(a, 2), F(a, 3));
}
void F_DrawVertexTextureColour(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    GR_Draw_VertexTextureColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), C(a, 4), F(a, 5));
}

// ---- Draw state --------------------------------------------------------------------------------

void F_DrawSetColour(RValue&, CInstance*, CInstance*, int, RValue* a) { GR_Draw_SetColour(C(a, 0)); }
void F_DrawGetColour(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The top byte is masked off, so a script that set a colour with extra high bits reads back
    // only the low 24.
    Result_SetReal(result, double(GR_Draw_GetColour() & 0xFFFFFFu));
}
void F_DrawSetAlpha(RValue&, CInstance*, CInstance*, int, RValue* a) { GR_Draw_SetAlpha(F(a, 0)); }
void F_DrawGetAlpha(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetReal(result, GR_Draw_GetAlpha()); }
void F_DrawSetCirclePrecision(RValue&, CInstance*, CInstance*, int, RValue* a) { GR_Draw_SetCirclePrecision(KKGI32(a, 0)); }
void F_DrawGetCirclePrecision(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Result_SetReal(result, GR_Draw_GetCirclePrecision());
}
// This flag and the two after it are plain globals written without any other action, so a change
// shows only when other code next reads them.
void F_DrawEnableDrawevent(RValue&, CInstance*, CInstance*, int, RValue* a) { g_DrawEventEnabled = B(a, 0); }
void F_ShaderEnableCornerId(RValue&, CInstance*, CInstance*, int, RValue* a) { g_ShaderCornerId = B(a, 0); }
void F_DrawEnableSwfAa(RValue&, CInstance*, CInstance*, int, RValue* a) { g_VectorAntialias = B(a, 0); }
void F_DrawSetSwfAaLevel(RValue&, CInstance*, CInstance*, int, RValue* a)
{
    const float level = F(a, 0);
    // Clamps to 0 through 1: 1.5 becomes 1, -2 becomes 0 and 0.25 stays. NaN fails both
    // comparisons and ends as 0, so no NaN is stored.
    g_VectorAntialiasLevel = level > 1.0f ? 1.0f : level > 0.0f ? level : 0.0f;
}
void F_DrawGetSwfAaLevel(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Reads back the clamped level, which can differ from the number the script set.
    Result_SetReal(result, g_VectorAntialiasLevel);
}
