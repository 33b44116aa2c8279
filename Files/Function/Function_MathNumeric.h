// Numeric, geometry and conversion built-ins of the general built-in library, the placeholder
// formatting that `string`, `string_ext` and the debug-message built-ins share, and the section
// of the "Math.." group that registers them together with the string built-ins.
//
// Trigonometric results are snapped: a magnitude below the comparison epsilon (g_CompareEpsilon,
// set by math_set_epsilon) becomes 0.0. The 2D and 3D geometry functions that read floats compute
// in single precision and widen the result.
#pragma once

#include <string>

struct RValue;
class CInstance;

double Math_DegToRad(double x);   // x * pi / 180 in double precision

// The format with each placeholder "{i}" (i a decimal index without leading zeros, below count)
// replaced by texts[i]. The format is scanned once from the left: inserted texts are never scanned
// again, and placeholders of count and above stay as they are. A null format gives "".
std::string String_FormatArgs(const char* format, const char* const* texts, int count);

// string_ext (format, array): registered among the string built-ins.
void F_StringExt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
