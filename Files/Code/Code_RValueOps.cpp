// Value operators of the compiled code.
//
// The compiled application works on values through these operators. Each compound form switches
// once on the left kind and at most once on the right kind:
//
//   left       ++ / --        +=            -=            *=                   /=
//   number     +-1.0          + double      - double      * double             / double (IEEE, no check)
//   bool       ++: number     + double      - double      * double             / double
//   int32      +-1 (wraps)    int32/int64/  int32/int64/  int32 x int32: int32 int32 / int32: int32
//                             number by rhs number by rhs  x int64: int64       / int64: int64
//                                                          else number          else number
//   int64      +-1 (wraps)    int64, or     int64, or     x int32|int64: int64 / int32|int64: int64
//                             number by rhs number by rhs else number          else number
//   string     to number      string: join  to number,    type error           to number, then /
//                             else error    then -
//   number, int32, int64, bool *= string: the text repeated (the left as a count)
//
// Integer arithmetic wraps in two's complement (computed on unsigned values, so it is defined for
// every operand), and MIN / -1 gives MIN instead of trapping; a zero integer divisor raises
// "divide by zero". Where a raise returns (the debugger's evaluation), the operand keeps its value.
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_StringParse.h"
#include "Files/Code/Code_ValueText.h"

#include <cstring>
#include <string>

namespace {

int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t Sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
int32_t Mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
int64_t Add64(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t Sub64(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
int64_t Mul64(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
int32_t Div32(int32_t a, int32_t b) { return (a == INT32_MIN && b == -1) ? INT32_MIN : a / b; }
int64_t Div64(int64_t a, int64_t b) { return (a == INT64_MIN && b == -1) ? INT64_MIN : a / b; }

// The right operand's double: its payload for a number, else the conversion.
double RealOf(const RValue& v) { return RValue_GetKind(&v) == RVK_NUMBER ? v.real : RValue_ToReal(&v); }

// The text of a string value as a number; false (after the conversion's own error) when it does not read.
bool StringAsReal(const RValue* v, double* out)
{
    const char* t = v->AsString();
    if (!t) {
        *out = 0.0;
        return true;
    }
    if (String_TryParseReal(t, out)) return true;
    RValue_ToReal(v);   // raises the conversion's message
    return false;
}

void SetNumber(RValue* v, double d)
{
    RValue_FreeIfRef(v);
    v->real = d;
    v->kind = RVK_NUMBER;
}

void SetInt64(RValue* v, int64_t i)
{
    v->i64 = i;
    v->kind = RVK_INT64;
}

std::string TextForm(const RValue* v)
{
    if (RValue_GetKind(v) == RVK_UNSET) return "";   // the text form would raise an error of its own
    TextCursor c;
    TextCursor_Init(&c, 64);
    RValue_AppendText(&c, v);
    std::string s(c.m_start);
    TextCursor_Free(&c);
    return s;
}

RValue& IncDec(RValue& v, int step, const char* op)
{
    switch (RValue_GetKind(&v)) {
    case RVK_NUMBER: v.real += step; break;
    case RVK_INT32: v.i32 = Add32(v.i32, step); break;
    case RVK_INT64: v.i64 = Add64(v.i64, step); break;
    case RVK_BOOL:
        v.real += step;
        if (step > 0) v.kind = RVK_NUMBER;   // -- keeps the kind bool
        break;
    case RVK_STRING: {
        double d;
        if (StringAsReal(&v, &d)) SetNumber(&v, d + step);
        break;
    }
    default: RValue_OperatorTypeError(op, &v, &v); break;
    }
    return v;
}

void RepeatText(RValue* v, const RValue& rhs)
{
    const int32_t count = RValue_ToInt32(v);
    const char* text = rhs.AsString();
    const size_t length = text ? std::strlen(text) : 0;
    if (count > 0 && length > 0 && uint64_t(count) * length > uint64_t(CS_LENGTH_MASK)) {
        RaiseRuntimeError("unable to repeat a string %d times: the text would be too long", count);
        return;
    }
    std::string out;
    if (count > 0 && length > 0) {
        out.reserve(size_t(count) * length);
        for (int32_t i = 0; i < count; ++i) out.append(text, length);
    }
    RValue_SetString(v, out.c_str());
}

} // namespace

void RValue_OperatorTypeError(const char* op, const RValue* lhs, const RValue* rhs)
{
    const std::string l = TextForm(lhs), r = TextForm(rhs);
    RaiseRuntimeError("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", op, l.c_str(), int(RValue_GetKind(lhs)),
                      r.c_str(), int(RValue_GetKind(rhs)));
}

RValue& RValue::operator++() { return IncDec(*this, 1, "++"); }
RValue& RValue::operator--() { return IncDec(*this, -1, "--"); }

RValue& RValue::operator+=(const RValue& rhs)
{
    const uint32_t kr = RValue_GetKind(&rhs);
    switch (RValue_GetKind(this)) {
    case RVK_NUMBER:
    case RVK_BOOL: real += RealOf(rhs); break;
    case RVK_STRING: {
        if (kr != RVK_STRING) {
            RaiseRuntimeError("unable to add a number to string");
            break;
        }
        const char* a = AsString();
        const char* b = rhs.AsString();
        std::string joined = std::string(a ? a : "") + (b ? b : "");
        RValue_SetString(this, joined.c_str());
        break;
    }
    case RVK_INT32:
        if (kr == RVK_NUMBER) SetNumber(this, double(i32) + rhs.real);
        else if (kr == RVK_INT64) SetInt64(this, Add64(int64_t(i32), rhs.i64));
        else i32 = Add32(i32, RValue_ToInt32(&rhs));
        break;
    case RVK_INT64:
        if (kr == RVK_NUMBER) SetNumber(this, double(i64) + rhs.real);
        else i64 = Add64(i64, RValue_ToInt64(&rhs));
        break;
    default: RValue_OperatorTypeError("+=", this, &rhs); break;
    }
    return *this;
}

RValue& RValue::operator+=(int rhs)
{
    switch (RValue_GetKind(this)) {
    case RVK_NUMBER:
    case RVK_BOOL: real += double(rhs); break;
    case RVK_INT32: i32 = Add32(i32, rhs); break;
    case RVK_INT64: i64 = Add64(i64, rhs); break;
    case RVK_STRING: RaiseRuntimeError("unable to add a number to string"); break;
    default: {
        const RValue r(rhs);
        RValue_OperatorTypeError("+=", this, &r);
        break;
    }
    }
    return *this;
}

RValue& RValue::operator+=(double rhs)
{
    switch (RValue_GetKind(this)) {
    case RVK_NUMBER:
    case RVK_BOOL: real += rhs; break;
    case RVK_INT32: SetNumber(this, double(i32) + rhs); break;
    case RVK_INT64: SetNumber(this, double(i64) + rhs); break;
    case RVK_STRING: RaiseRuntimeError("unable to add a number to string"); break;
    default: {
        const RValue r(rhs);
        RValue_OperatorTypeError("+=", this, &r);
        break;
    }
    }
    return *this;
}

RValue& RValue::operator-=(const RValue& rhs)
{
    const uint32_t kr = RValue_GetKind(&rhs);
    switch (RValue_GetKind(this)) {
    case RVK_NUMBER:
    case RVK_BOOL: real -= RealOf(rhs); break;
    case RVK_STRING: {
        double d;
        if (!StringAsReal(this, &d)) break;
        const double r = RealOf(rhs);   // read before the left string (which may be rhs) is released
        SetNumber(this, d - r);
        break;
    }
    case RVK_INT32:
        if (kr == RVK_NUMBER) SetNumber(this, double(i32) - rhs.real);
        else if (kr == RVK_INT64) SetInt64(this, Sub64(int64_t(i32), rhs.i64));
        else i32 = Sub32(i32, RValue_ToInt32(&rhs));
        break;
    case RVK_INT64:
        if (kr == RVK_NUMBER) SetNumber(this, double(i64) - rhs.real);
        else i64 = Sub64(i64, RValue_ToInt64(&rhs));
        break;
    default: RValue_OperatorTypeError("-=", this, &rhs); break;
    }
    return *this;
}

RValue& RValue::operator*=(const RValue& rhs)
{
    const uint32_t kr = RValue_GetKind(&rhs);
    if ((kind == RVK_NUMBER || kind == RVK_INT32 || kind == RVK_INT64 || kind == RVK_BOOL) && kr == RVK_STRING) {
        RepeatText(this, rhs);
        return *this;
    }
    switch (RValue_GetKind(this)) {
    case RVK_NUMBER:
    case RVK_BOOL: real *= RealOf(rhs); break;
    case RVK_INT32:
        if (kr == RVK_INT32) i32 = Mul32(i32, rhs.i32);
        else if (kr == RVK_INT64) SetInt64(this, Mul64(int64_t(i32), rhs.i64));
        else SetNumber(this, double(i32) * RValue_ToReal(&rhs));
        break;
    case RVK_INT64:
        if (kr == RVK_INT32) i64 = Mul64(i64, int64_t(rhs.i32));
        else if (kr == RVK_INT64) i64 = Mul64(i64, rhs.i64);
        else SetNumber(this, double(i64) * RValue_ToReal(&rhs));
        break;
    default: RValue_OperatorTypeError("*=", this, &rhs); break;
    }
    return *this;
}

RValue& RValue::operator/=(const RValue& rhs)
{
    const uint32_t kr = RValue_GetKind(&rhs);
    switch (RValue_GetKind(this)) {
    case RVK_NUMBER:
    case RVK_BOOL:
        if (kr == RVK_PTR) RValue_OperatorTypeError("/=", this, &rhs);
        else real /= RealOf(rhs);
        break;
    case RVK_STRING: {
        double d;
        if (!StringAsReal(this, &d)) break;
        const double r = RealOf(rhs);
        SetNumber(this, d / r);
        break;
    }
    case RVK_INT32:
        if (kr == RVK_INT32) {
            if (rhs.i32 == 0) RaiseRuntimeError("divide by zero");
            else i32 = Div32(i32, rhs.i32);
        } else if (kr == RVK_INT64) {
            if (rhs.i64 == 0) RaiseRuntimeError("divide by zero");
            else SetInt64(this, Div64(int64_t(i32), rhs.i64));
        } else {
            SetNumber(this, double(i32) / RValue_ToReal(&rhs));
        }
        break;
    case RVK_INT64:
        if (kr == RVK_PTR) {
            RValue_OperatorTypeError("/=", this, &rhs);
        } else if (kr == RVK_INT32 || kr == RVK_INT64) {
            const int64_t d = kr == RVK_INT32 ? int64_t(rhs.i32) : rhs.i64;
            if (d == 0) RaiseRuntimeError("divide by zero");
            else i64 = Div64(i64, d);
        } else {
            SetNumber(this, double(i64) / RValue_ToReal(&rhs));
        }
        break;
    default: RValue_OperatorTypeError("/=", this, &rhs); break;
    }
    return *this;
}

// ---- Two-operand forms: a copy of the left operand, then the compound form ----------------------

RValue RValue::operator+(const RValue& rhs) const
{
    RValue r(*this);
    r += rhs;
    return r;
}

RValue RValue::operator+(int rhs) const
{
    RValue r(*this);
    r += RValue(rhs);
    return r;
}

RValue RValue::operator-(int rhs) const
{
    RValue r(*this);
    r -= RValue(rhs);
    return r;
}

RValue RValue::operator*(int rhs) const
{
    RValue r(*this);
    r *= RValue(rhs);
    return r;
}

RValue RValue::operator/(double rhs) const
{
    RValue r(*this);
    r /= RValue(rhs);
    return r;
}

RValue operator-(int lhs, const RValue& rhs)
{
    RValue r(lhs);
    r -= rhs;
    return r;
}

// ---- Comparisons ------------------------------------------------------------------------------------

bool RValue::operator<(const RValue& rhs) const { return RValue_Compare(this, &rhs, g_CompareEpsilon, true) == -1; }
bool RValue::operator<(int rhs) const
{
    const RValue r(rhs);
    return RValue_Compare(this, &r, g_CompareEpsilon, true) == -1;
}
bool RValue::operator<=(int rhs) const
{
    const RValue r(rhs);
    const int c = RValue_Compare(this, &r, g_CompareEpsilon, true);
    return c == -1 || c == 0;
}
bool RValue::operator>(int rhs) const
{
    const RValue r(rhs);
    return RValue_Compare(this, &r, g_CompareEpsilon, true) == 1;
}
bool RValue::operator>=(int rhs) const
{
    const RValue r(rhs);
    const int c = RValue_Compare(this, &r, g_CompareEpsilon, true);
    return c == 0 || c == 1;
}
bool RValue::operator==(const RValue& rhs) const { return RValue_Compare(this, &rhs, g_CompareEpsilon, false) == 0; }
bool RValue::operator==(int rhs) const
{
    const RValue r(rhs);
    return RValue_Compare(this, &r, g_CompareEpsilon, false) == 0;
}
