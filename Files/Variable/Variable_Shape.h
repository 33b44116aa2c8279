// The shapes and value conversions shared by every built-in variable.
//
// A getter fills a result whose kind the registry set to unset; it writes the payload and the kind
// and leaves the flags word alone. A setter takes its value as a number (the double of a number,
// else the runtime's conversion to a real, which raises on text that is not a number) and stores
// it by one of these rules:
//   float             stored as a 32-bit float
//   int               rounded to nearest, halves to even, stored as 32-bit
//   int (float first) narrowed to float, then rounded as int
//   flag (nonzero)    narrowed to float, rounded; set when the result is not 0
//   flag (> 0.5)      rounded; set when the result is 1 or more
// Array-valued variables take an index out of their range, the no-index value included, as 0.
#pragma once

#include "Files/Code/Code_RValue.h"
#include "Files/Run/Run_Instance.h"

#include <cmath>
#include <cstdint>

namespace VarShape {

inline double Num(const RValue* v) { return RValue_GetKind(v) == RVK_NUMBER ? v->real : RValue_ToReal(v); }

// Round to nearest with halves to even, then the processor's conversion to 32 bits.
inline int32_t RoundEven(double d) { return Real_TruncToInt32(std::nearbyint(d)); }

inline float ToFloat(const RValue* v) { return float(Num(v)); }
inline int32_t ToInt(const RValue* v) { return RoundEven(Num(v)); }
inline int32_t ToIntFloatFirst(const RValue* v) { return RoundEven(double(float(Num(v)))); }
inline bool ToFlagNonzero(const RValue* v) { return RoundEven(double(float(Num(v)))) != 0; }
inline bool ToFlagHalf(const RValue* v) { return RoundEven(Num(v)) > 0.5; }

// The element an array-valued variable addresses: the index as unsigned, 0 when at or past count.
inline int Element(int arrayIndex, int count) { return uint32_t(arrayIndex) < uint32_t(count) ? arrayIndex : 0; }

inline bool SetNumber(RValue* result, double d)
{
    result->real = d;
    result->kind = RVK_NUMBER;
    return true;
}

inline bool SetUndefined(RValue* result)
{
    result->i64 = 0;
    result->kind = RVK_UNDEFINED;
    return true;
}

// The text of a string value; null for every other kind.
inline const char* TextOf(const RValue* v) { return RValue_GetKind(v) == RVK_STRING ? v->AsString() : nullptr; }

// A string result holding a new copy of text (null: the empty string).
bool SetText(RValue* result, const char* text);

// Instance getters and setters also reach self when it is a struct or null (compiled code calls
// them for any self); only a real instance has the fields they read.
inline bool IsInstance(const CInstance* self) { return self && self->m_objectKind == OBJECT_KIND_INSTANCE; }

} // namespace VarShape
