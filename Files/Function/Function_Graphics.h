// The "Graphic.." group of built-ins: its one registration table (Function_Graphics.cpp) and the
// entry points of the families this module builds, by file. Names that differ only in colour
// against color share one entry point, named after the "colour" spelling.
#pragma once

#include "Files/Code/Code_Function.h"

// Declares the C++ entry points of the graphics built-ins, from display and window queries through
// surfaces and colours to primitives and draw state. Each declaration comes from one macro, so the
// routines share a single signature: arguments arrive in an array with their count, and the answer
// goes back through a reference to the result. The header holds no state and no bodies. The value
// and instance types are only named here, which is enough because the signature uses them through
// references and pointers alone.
struct RValue;
class CInstance;

// Declares a free function with the parameter list that a TRoutine table entry takes, so its
// address can go straight into a registration table; the semicolon is left to the place of use.
// The list must stay in step with the definitions: after a change here, a definition with the old
// list would be a separate overload and the declared one would have no body at link time.
#define KK_GRAPHIC_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// Shared bodies that also serve names of other groups.
KK_GRAPHIC_BUILTIN(Stub_DoNothing);               // the result stays undefined
// Not interchangeable with Stub_DoNothing: a script that does arithmetic on the answer gets a
// number from this one and an undefined value from the other.
KK_GRAPHIC_BUILTIN(Stub_BuiltinReturnZero);       // the number 0
KK_GRAPHIC_BUILTIN(Stub_BuiltinReturnQueryZero);  // 0 from a platform query that has no answer here

// ---- Display and window (Function_Display.cpp) ----
KK_GRAPHIC_BUILTIN(F_DisplayGetWidth);
KK_GRAPHIC_BUILTIN(F_DisplayGetHeight);
KK_GRAPHIC_BUILTIN(F_DisplayGetFrequency);
KK_GRAPHIC_BUILTIN(F_DisplayReset);
KK_GRAPHIC_BUILTIN(F_DisplayMouseGetX);
KK_GRAPHIC_BUILTIN(F_DisplayMouseGetY);
KK_GRAPHIC_BUILTIN(F_DisplayMouseSet);
KK_GRAPHIC_BUILTIN(F_DisplaySetTimingMethod);
KK_GRAPHIC_BUILTIN(F_DisplayGetTimingMethod);
KK_GRAPHIC_BUILTIN(F_DisplaySetSleepMargin);
KK_GRAPHIC_BUILTIN(F_DisplayGetSleepMargin);
KK_GRAPHIC_BUILTIN(F_WindowGetVisible);
KK_GRAPHIC_BUILTIN(F_WindowSetFullscreen);
KK_GRAPHIC_BUILTIN(F_WindowGetFullscreen);
KK_GRAPHIC_BUILTIN(F_WindowSetCaption);
KK_GRAPHIC_BUILTIN(F_WindowGetCaption);
KK_GRAPHIC_BUILTIN(F_WindowSetCursor);
KK_GRAPHIC_BUILTIN(F_WindowGetCursor);
// One declaration is enough for both spellings of a name, since a table can list the same routine
// under two names. The same holds for the other Colour entry points below.
KK_GRAPHIC_BUILTIN(F_WindowSetColour);
KK_GRAPHIC_BUILTIN(F_WindowGetColour);
KK_GRAPHIC_BUILTIN(F_WindowSetMinWidth);
KK_GRAPHIC_BUILTIN(F_WindowSetMaxWidth);
KK_GRAPHIC_BUILTIN(F_WindowSetMinHeight);
KK_GRAPHIC_BUILTIN(F_WindowSetMaxHeight);
KK_GRAPHIC_BUILTIN(F_WindowSetPosition);
KK_GRAPHIC_BUILTIN(F_WindowSetSize);
KK_GRAPHIC_BUILTIN(F_WindowSetRectangle);
KK_GRAPHIC_BUILTIN(F_WindowCenter);
KK_GRAPHIC_BUILTIN(F_WindowGetX);
KK_GRAPHIC_BUILTIN(F_WindowGetY);
KK_GRAPHIC_BUILTIN(F_WindowGetWidth);
KK_GRAPHIC_BUILTIN(F_WindowGetHeight);
KK_GRAPHIC_BUILTIN(F_WindowGetVisibleRects);
KK_GRAPHIC_BUILTIN(F_WindowMouseGetX);
KK_GRAPHIC_BUILTIN(F_WindowMouseGetY);
KK_GRAPHIC_BUILTIN(F_WindowMouseSet);
KK_GRAPHIC_BUILTIN(F_WindowViewMouseGetX);
KK_GRAPHIC_BUILTIN(F_WindowViewMouseGetY);
KK_GRAPHIC_BUILTIN(F_WindowViewsMouseGetX);
KK_GRAPHIC_BUILTIN(F_WindowViewsMouseGetY);
// ---- Surfaces and the screen (Function_Surface.cpp) ----
KK_GRAPHIC_BUILTIN(F_ScreenSave);
KK_GRAPHIC_BUILTIN(F_ScreenSavePart);
KK_GRAPHIC_BUILTIN(F_DrawGetpixel);
KK_GRAPHIC_BUILTIN(F_DrawGetpixelExt);
KK_GRAPHIC_BUILTIN(F_SurfaceCreate);
// An Ext form is an entry point of its own rather than a flag on the plain one, so each can read
// its own number of arguments without looking at argc.
KK_GRAPHIC_BUILTIN(F_SurfaceCreateExt);
KK_GRAPHIC_BUILTIN(F_SurfaceResize);
KK_GRAPHIC_BUILTIN(F_SurfaceFree);
KK_GRAPHIC_BUILTIN(F_SurfaceExists);
KK_GRAPHIC_BUILTIN(F_SurfaceGetWidth);
KK_GRAPHIC_BUILTIN(F_SurfaceGetHeight);
KK_GRAPHIC_BUILTIN(F_SurfaceGetTexture);
KK_GRAPHIC_BUILTIN(F_SurfaceGetTarget);
KK_GRAPHIC_BUILTIN(F_SurfaceSetTarget);
KK_GRAPHIC_BUILTIN(F_SurfaceGetTargetExt);
KK_GRAPHIC_BUILTIN(F_SurfaceSetTargetExt);
KK_GRAPHIC_BUILTIN(F_SurfaceResetTarget);
KK_GRAPHIC_BUILTIN(F_SurfaceDepthDisable);
KK_GRAPHIC_BUILTIN(F_SurfaceGetDepthDisable);
KK_GRAPHIC_BUILTIN(F_DrawSurface);
KK_GRAPHIC_BUILTIN(F_DrawSurfaceExt);
KK_GRAPHIC_BUILTIN(F_DrawSurfaceStretched);
KK_GRAPHIC_BUILTIN(F_DrawSurfaceStretchedExt);
KK_GRAPHIC_BUILTIN(F_DrawSurfacePart);
KK_GRAPHIC_BUILTIN(F_DrawSurfacePartExt);
KK_GRAPHIC_BUILTIN(F_DrawSurfaceGeneral);
KK_GRAPHIC_BUILTIN(F_DrawSurfaceTiled);
KK_GRAPHIC_BUILTIN(F_DrawSurfaceTiledExt);
KK_GRAPHIC_BUILTIN(F_SurfaceSave);
KK_GRAPHIC_BUILTIN(F_SurfaceSavePart);
KK_GRAPHIC_BUILTIN(F_SurfaceGetpixel);
KK_GRAPHIC_BUILTIN(F_SurfaceGetpixelExt);
KK_GRAPHIC_BUILTIN(F_SurfaceCopy);
KK_GRAPHIC_BUILTIN(F_SurfaceCopyPart);
// ---- Colours (Function_Graphics.cpp) ----
KK_GRAPHIC_BUILTIN(F_MakeColourRgb);
// The arguments and the colour both travel as RValue, as everywhere in this header, so C++ code
// that wants a colour from here has to build an argument array first.
KK_GRAPHIC_BUILTIN(F_MakeColourHsv);
KK_GRAPHIC_BUILTIN(F_ColourGetRed);
KK_GRAPHIC_BUILTIN(F_ColourGetGreen);
KK_GRAPHIC_BUILTIN(F_ColourGetBlue);
KK_GRAPHIC_BUILTIN(F_ColourGetHue);
KK_GRAPHIC_BUILTIN(F_ColourGetSaturation);
KK_GRAPHIC_BUILTIN(F_ColourGetValue);
KK_GRAPHIC_BUILTIN(F_MergeColour);
// ---- Primitives and the draw state (Function_Draw.cpp) ----
KK_GRAPHIC_BUILTIN(F_DrawEnableDrawevent);
KK_GRAPHIC_BUILTIN(F_DrawSetColour);
KK_GRAPHIC_BUILTIN(F_DrawSetAlpha);
KK_GRAPHIC_BUILTIN(F_DrawGetColour);
KK_GRAPHIC_BUILTIN(F_DrawGetAlpha);
KK_GRAPHIC_BUILTIN(F_DrawClear);
KK_GRAPHIC_BUILTIN(F_DrawClearAlpha);
KK_GRAPHIC_BUILTIN(F_DrawPoint);
KK_GRAPHIC_BUILTIN(F_DrawLine);
KK_GRAPHIC_BUILTIN(F_DrawLineWidth);
KK_GRAPHIC_BUILTIN(F_DrawRectangle);
KK_GRAPHIC_BUILTIN(F_DrawRoundrect);
KK_GRAPHIC_BUILTIN(F_DrawRoundrectExt);
KK_GRAPHIC_BUILTIN(F_DrawTriangle);
KK_GRAPHIC_BUILTIN(F_DrawCircle);
KK_GRAPHIC_BUILTIN(F_DrawEllipse);
KK_GRAPHIC_BUILTIN(F_DrawArrow);
KK_GRAPHIC_BUILTIN(F_DrawButton);
KK_GRAPHIC_BUILTIN(F_DrawHealthbar);
KK_GRAPHIC_BUILTIN(F_DrawPath);
KK_GRAPHIC_BUILTIN(F_DrawPointColour);
KK_GRAPHIC_BUILTIN(F_DrawLineColour);
KK_GRAPHIC_BUILTIN(F_DrawLineWidthColour);
KK_GRAPHIC_BUILTIN(F_DrawRectangleColour);
KK_GRAPHIC_BUILTIN(F_DrawRoundrectColour);
// Ext comes after Colour in this name, so a search for the plain Ext form, F_DrawRoundrectExt,
// does not find it.
KK_GRAPHIC_BUILTIN(F_DrawRoundrectColourExt);
KK_GRAPHIC_BUILTIN(F_DrawTriangleColour);
KK_GRAPHIC_BUILTIN(F_DrawCircleColour);
KK_GRAPHIC_BUILTIN(F_DrawEllipseColour);
KK_GRAPHIC_BUILTIN(F_DrawGetCirclePrecision);
KK_GRAPHIC_BUILTIN(F_DrawSetCirclePrecision);
KK_GRAPHIC_BUILTIN(F_DrawPrimitiveBegin);
KK_GRAPHIC_BUILTIN(F_DrawPrimitiveBeginTexture);
KK_GRAPHIC_BUILTIN(F_DrawPrimitiveEnd);
KK_GRAPHIC_BUILTIN(F_DrawVertex);
KK_GRAPHIC_BUILTIN(F_DrawVertexColour);
KK_GRAPHIC_BUILTIN(F_DrawVertexTexture);
KK_GRAPHIC_BUILTIN(F_DrawVertexTextureColour);
KK_GRAPHIC_BUILTIN(F_ShaderEnableCornerId);
KK_GRAPHIC_BUILTIN(F_DrawEnableSwfAa);
KK_GRAPHIC_BUILTIN(F_DrawSetSwfAaLevel);
KK_GRAPHIC_BUILTIN(F_DrawGetSwfAaLevel);
