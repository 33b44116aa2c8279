/*
 * Implements the out-of-line half of the tagged value record: reference and write-barrier helpers,
 * comparison, conversions to plain C++ types, and hashing. Control often arrives from inline
 * wrappers that settle the common kinds themselves and pass the rest here, where a switch on the
 * kind picks the union member to read. Comparison works on pairs of kinds instead, through a chain
 * of tests whose order matters. Conversions leave the operand as it was, and when a raised error
 * returns to them they hand back false, zero or null.
 */
#include "Files/Code/Code_RValue.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Checksum.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_StringParse.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// The comparison operators pass this to RValue_Compare, which takes its tolerance as a parameter
// and does not read the global itself.
double g_CompareEpsilon = 0.00001;

// ---- Reference helpers behind the inline ownership paths ----------------------------------------

void RValue_ReleaseArray(RefDynamicArrayOfRValue* a)
{
    // Lowering the count does not free the array, which belongs to the collector, so the record
    // can still be used on the next line.
    a->DecRef();
    a->SetOwnerIfNone();
}

void RValue_ReferenceArray(RefDynamicArrayOfRValue* a)
{
    a->IncRef();
    a->SetOwnerIfNone();
    // The barrier needs a containing owner, so it is skipped while the owner stack is empty.
    if (g_GCOwnerDepth) GC_WriteBarrier(GC_TopOwner(), a);
}

// No count is raised for an object; taking a reference only tells the collector that the current
// owner now points to it. With no owner on the stack the call does nothing.
void RValue_ReferenceObject(KKObjectBase* o)
{
    if (g_GCOwnerDepth) GC_WriteBarrier(GC_TopOwner(), o);
}

// A void pointer carries no type, so whatever is stored with RVF_OWNS_POINTER has to be a
// CInstanceBase pointer; for an unrelated type the cast and delete would be undefined.
void RValue_DeleteOwnedPointer(void* p) { delete static_cast<CInstanceBase*>(p); }

// ---- Kind names ---------------------------------------------------------------------------------

namespace {
// Indexed directly by kind, so the order must match the RVK_ constants 0 to 15; "struct" sits at
// index 6 for RVK_OBJECT.
const char* const kKindNames[16] = {
    "number", "string", "array", "ptr", "vec3", "undefined", "struct", "int32",
    "vec4", "vec44", "int64", "accessor", "null", "bool", "iterator", "ref",
};
}

const char* RValue_KindName(const RValue* v)
{
    uint32_t k = RValue_GetKind(v);
    // Structs and methods share one kind, so the object itself has to be asked; a null object
    // reads as "struct".
    if (k == RVK_OBJECT) return (v->obj && v->obj->IsMethod()) ? "method" : "struct";
    // The bound keeps the unset marker 0xFFFFFF from indexing past the table.
    return k < 16 ? kKindNames[k] : "unknown";
}

// ---- Comparison ---------------------------------------------------------------------------------
//
// The rules by (kind of a, kind of b), tried in this order:
//   unset vs number/array/object/int32/int64/bool/ref/unset  "Cannot compare unset variables", 0
//   number|bool vs number|bool        double difference with epsilon; NaN unequal, equal infinities equal
//   number vs int32|ref (either way)  single-precision difference with epsilon
//   number vs int64 (either way)      double difference with epsilon
//   int32 vs int32                    sign of the wrapping 32-bit difference
//   int32/int64/ref 64-bit pairs      sign of the wrapping 64-bit difference (ref vs ref: payloads)
//   bool vs int32|ref|int64           the bool truncated, then as the integer rules
//   string vs string                  empty/null equal each other, unequal to others; else strcmp
//   number vs string                  exact difference with the parsed text; failure 1
//   string vs int32|ref|int64         parsed base-10 integer; failure 1
//   string vs bool                    parsed truth value; failure 1
//   arrays                            identity; vs undefined: 1 unless null; vs scalars "Illegal array use"
//   undefined vs undefined 0; vs number/object/int32/int64/bool/ref -2
//   pointer vs pointer, object vs object: address order (-1 when a is lower)
//   anything else                     -1 when a is a number, else 1
namespace {

int SignWithin(double d, double epsilon)
{
    // A difference equal to epsilon still counts as equal. With 0.00001, 1.0 against 1.000005
    // gives 0 and 1.0 against 1.1 gives -1.
    if (std::fabs(d) <= epsilon) return 0;
    return d < 0 ? -1 : 1;   // NaN lands here as 1: unequal
}

int Sign32(int32_t a, int32_t b)
{
    // Subtracting as unsigned avoids undefined signed overflow, and the sign is taken from the
    // wrapped result: -2147483648 against 1 wraps to 2147483647 and gives 1.
    int32_t d = int32_t(uint32_t(a) - uint32_t(b));
    return d == 0 ? 0 : (d < 0 ? -1 : 1);
}

int Sign64(int64_t a, int64_t b)
{
    int64_t d = int64_t(uint64_t(a) - uint64_t(b));
    return d == 0 ? 0 : (d < 0 ? -1 : 1);
}

int SignExact(double d, double x, double y)
{
    // Equal infinities subtract to NaN, so the operands are needed to tell them from a true NaN,
    // which ends up as 1. Opposite infinities give an infinite difference and are ordered below.
    if (std::isnan(d) && std::isinf(x) && std::isinf(y)) return 0;
    if (d == 0) return 0;
    return d < 0 ? -1 : 1;
}

// Pointers and objects order by address, the lower address as the greater value.
int CompareAddresses(const void* a, const void* b)
{
    uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x == y ? 0 : (x < y ? 1 : -1);
}

const char* TextOf(const RValue* v) { return v->str ? v->str->m_text : nullptr; }
// Folds a null record or null text into "", so the parsers and strcmp get a real string.
const char* TextOrEmpty(const RValue* v) { const char* t = TextOf(v); return t ? t : ""; }

bool IsInt32Like(uint32_t k) { return k == RVK_INT32 || k == RVK_REF; }
bool IsScalarOrObject(uint32_t k)   // the partners of the array and undefined rules
{
    return k == RVK_NUMBER || k == RVK_OBJECT || k == RVK_INT32 || k == RVK_INT64 || k == RVK_BOOL || k == RVK_REF;
}
bool PairsWithUnset(uint32_t k) { return IsScalarOrObject(k) || k == RVK_ARRAY || k == RVK_UNSET; }

// Widens an int32 or a ref with its sign, reading only the low half of the payload.
int64_t As64(const RValue* v) { return RValue_GetKind(v) == RVK_INT64 ? v->i64 : int64_t(v->i32); }

// Epsilon plays no part here: 1.000001 against "1" gives 1, although the same two values as
// numbers would be equal under 0.00001. The flag keeps the sign in the caller's operand order,
// while unreadable text gives 1 in either order.
int CompareNumberString(double number, const RValue* s, bool numberFirst, bool report)
{
    bool failed;
    double parsed = String_ToReal(TextOrEmpty(s), report, &failed);
    if (failed) return 1;
    return numberFirst ? SignExact(number - parsed, number, parsed) : SignExact(parsed - number, parsed, number);
}

// Parses the string side as an integer; false when it does not read.
bool StringAsInt64(const RValue* s, bool report, int64_t* out)
{
    bool failed;
    *out = String_ToInt64(TextOrEmpty(s), report, &failed);
    return !failed;
}

bool StringAsBool(const RValue* s, bool report, int32_t* out)
{
    bool failed;
    *out = String_ToBool(TextOrEmpty(s), report, &failed) ? 1 : 0;
    return !failed;
}

} // namespace

// The ordering operators test for exactly -1, 0 and 1, so a new rule must return those values and
// not just a sign. Each test relies on the earlier ones having taken their pairs.
int RValue_Compare(const RValue* a, const RValue* b, double epsilon, bool reportErrors)
{
    const uint32_t ka = RValue_GetKind(a), kb = RValue_GetKind(b);

    // This raises even when reportErrors is false. Strings, pointers and undefined are not in the
    // list, so an unset value paired with one of them falls through to the last line.
    if ((ka == RVK_UNSET && PairsWithUnset(kb)) || (kb == RVK_UNSET && PairsWithUnset(ka))) {
        RaiseRuntimeError("Cannot compare unset variables");
        return 0;
    }

    // A bool keeps its value as a double, so it shares the number path, and true against 1 gives
    // 0.
    const bool realA = ka == RVK_NUMBER || ka == RVK_BOOL, realB = kb == RVK_NUMBER || kb == RVK_BOOL;
    if (realA && realB) {
        double d = a->real - b->real;
        // Infinity minus itself is NaN, which would otherwise read as unequal; a NaN operand gives
        // 1.
        if (std::isnan(d)) return (std::isinf(a->real) && std::isinf(b->real)) ? 0 : 1;
        return SignWithin(d, epsilon);
    }

    // Both sides are rounded to float before subtracting, so integers beyond 24 bits lose detail:
    // 16777217 as int32 equals the number 16777216.
    if (ka == RVK_NUMBER && IsInt32Like(kb)) return SignWithin(float(a->real) - float(b->i32), epsilon);
    if (IsInt32Like(ka) && kb == RVK_NUMBER) return SignWithin(float(a->i32) - float(b->real), epsilon);
    // The int64 is rounded to double, so 9007199254740993 equals the number 9007199254740992.
    if (ka == RVK_NUMBER && kb == RVK_INT64) return SignWithin(a->real - double(b->i64), epsilon);
    if (ka == RVK_INT64 && kb == RVK_NUMBER) return SignWithin(double(a->i64) - b->real, epsilon);

    if (ka == RVK_INT32 && kb == RVK_INT32) return Sign32(a->i32, b->i32);
    if ((ka == RVK_INT32 && kb == RVK_INT64) || (ka == RVK_INT64 && (kb == RVK_INT32 || kb == RVK_REF)) ||
        (ka == RVK_INT64 && kb == RVK_INT64) || (ka == RVK_REF && kb == RVK_INT64))
        return Sign64(As64(a), As64(b));
    // Two refs are compared by the whole 64-bit payload, so the upper half counts here, unlike in
    // the mixed pairs that read only i32.
    if (ka == RVK_REF && kb == RVK_REF) return Sign64(a->i64, b->i64);

    if (ka == RVK_BOOL && IsInt32Like(kb)) return Sign32(Real_TruncToInt32(a->real), b->i32);
    if (IsInt32Like(ka) && kb == RVK_BOOL) return Sign32(a->i32, Real_TruncToInt32(b->real));
    if (ka == RVK_BOOL && kb == RVK_INT64) return Sign64(Real_TruncToInt64(a->real), b->i64);
    if (ka == RVK_INT64 && kb == RVK_BOOL) return Sign64(a->i64, Real_TruncToInt64(b->real));

    if (ka == RVK_STRING && kb == RVK_STRING) {
        const char* x = TextOrEmpty(a);
        const char* y = TextOrEmpty(b);
        // An empty string against a non-empty one gives 1 in both orders, so neither is ever less
        // than the other.
        if (!*x || !*y) return (!*x && !*y) ? 0 : 1;
        int c = std::strcmp(x, y);
        // strcmp promises only a sign, so its result is reduced to the exact values the operators
        // test for.
        return c == 0 ? 0 : (c < 0 ? -1 : 1);
    }
    if (ka == RVK_NUMBER && kb == RVK_STRING) return CompareNumberString(a->real, b, true, reportErrors);
    if (ka == RVK_STRING && kb == RVK_NUMBER) return CompareNumberString(b->real, a, false, reportErrors);

    if (ka == RVK_STRING && (IsInt32Like(kb) || kb == RVK_INT64)) {
        int64_t s;
        if (!StringAsInt64(a, reportErrors, &s)) return 1;
        // Against an int32 or ref only the low 32 bits of the parsed integer take part, so a
        // parsed 4294967297 compares as 1.
        return kb == RVK_INT64 ? Sign64(s, b->i64) : Sign32(Int64_Low32(s), b->i32);
    }
    if ((IsInt32Like(ka) || ka == RVK_INT64) && kb == RVK_STRING) {
        int64_t s;
        if (!StringAsInt64(b, reportErrors, &s)) return 1;
        return ka == RVK_INT64 ? Sign64(a->i64, s) : Sign32(a->i32, Int64_Low32(s));
    }
    if (ka == RVK_STRING && kb == RVK_BOOL) {
        int32_t s;
        if (!StringAsBool(a, reportErrors, &s)) return 1;
        return Sign32(s, Real_TruncToInt32(b->real));
    }
    if (ka == RVK_BOOL && kb == RVK_STRING) {
        int32_t s;
        if (!StringAsBool(b, reportErrors, &s)) return 1;
        return Sign32(Real_TruncToInt32(a->real), s);
    }

    // Contents are not looked at: two arrays are equal only when both point to the same record,
    // and two null arrays are unequal.
    if (ka == RVK_ARRAY && kb == RVK_ARRAY) return (a->arr && a->arr == b->arr) ? 0 : 1;
    if (ka == RVK_ARRAY && kb == RVK_UNDEFINED) return a->arr ? 1 : 0;
    if (ka == RVK_UNDEFINED && kb == RVK_ARRAY) return b->arr ? 1 : 0;
    if ((ka == RVK_ARRAY && IsScalarOrObject(kb)) || (kb == RVK_ARRAY && IsScalarOrObject(ka))) {
        if (reportErrors) RaiseRuntimeError("Illegal array use");
        return 1;
    }

    if (ka == RVK_UNDEFINED && kb == RVK_UNDEFINED) return 0;
    // With -2 the operators <, <=, >, >= and == all come out false.
    if ((ka == RVK_UNDEFINED && IsScalarOrObject(kb)) || (kb == RVK_UNDEFINED && IsScalarOrObject(ka))) return -2;

    if ((ka == RVK_PTR && kb == RVK_PTR) || (ka == RVK_OBJECT && kb == RVK_OBJECT)) return CompareAddresses(a->ptr, b->ptr);

    // The kind of the left operand decides alone: a number against null gives -1, null against a
    // number gives 1.
    return ka == RVK_NUMBER ? -1 : 1;
}

// ---- Conversions --------------------------------------------------------------------------------

bool RValue_ToBoolSlow(const RValue* v)
{
    const uint32_t k = RValue_GetKind(v);
    switch (k) {
    case RVK_NUMBER:
    // The cut is strict, so 0.5 and NaN are false, and so are negative numbers.
    case RVK_BOOL: return v->real > 0.5;
    case RVK_STRING: {
        const char* t = TextOf(v);
        if (!t) return false;
        bool b;
        if (String_TryParseBool(t, &b)) return b;
        RaiseRuntimeError("unable to convert string \"%s\" to bool", t);
        return false;
    }
    case RVK_ARRAY: RaiseRuntimeError("bool argument is array"); return false;
    case RVK_PTR:
    case RVK_OBJECT: return v->ptr != nullptr;
    case RVK_INT32:
    // Only positive integers are true; -1 converts to false.
    case RVK_REF: return v->i32 > 0;
    case RVK_INT64: return v->i64 > 0;
    case RVK_UNDEFINED: return false;
    case RVK_UNSET: RaiseRuntimeError("bool argument is unset"); return false;
    default: RaiseRuntimeError("bool argument incorrect type %d", int(k)); return false;
    }
}

int32_t RValue_ToInt32Slow(const RValue* v)
{
    const uint32_t k = RValue_GetKind(v);
    switch (k) {
    case RVK_NUMBER:
    case RVK_BOOL: return Real_TruncToInt32(v->real);
    case RVK_STRING: {
        const char* t = TextOf(v);
        if (!t) return 0;
        int64_t n;
        // The text is read as 64 bits and then cut to the low half, so a parsed 4294967297 returns
        // 1 instead of failing.
        if (String_TryParseInt64(t, &n)) return Int64_Low32(n);
        RaiseRuntimeError("unable to convert string \"%s\" to integer", t);
        return 0;
    }
    case RVK_ARRAY: RaiseRuntimeError("I32 argument is array"); return 0;
    case RVK_PTR:
    case RVK_INT32:
    case RVK_INT64:
    // Pointers and int64 values are cut to their low 32 bits, without the range check that doubles
    // get.
    case RVK_REF: return Int64_Low32(v->i64);
    case RVK_UNDEFINED: RaiseRuntimeError("I32 argument is undefined"); return 0;
    case RVK_OBJECT: {
        RValue n;
        // A non-zero result means the object could not be converted, and 0 is returned without
        // using the temporary.
        if (JS_ToNumber(&n, v, false) != 0) return 0;
        int32_t r = RValue_ToInt32(&n);
        // The temporary may hold a counted string or array, and RValue has no destructor, so its
        // reference must be dropped after the read.
        RValue_FreeIfRef(&n);
        return r;
    }
    case RVK_UNSET: RaiseRuntimeError("I32 argument is unset"); return 0;
    default: RaiseRuntimeError("I32 argument incorrect type %d", int(k)); return 0;
    }
}

int64_t RValue_ToInt64(const RValue* v)
{
    const uint32_t k = RValue_GetKind(v);
    switch (k) {
    case RVK_NUMBER:
    case RVK_BOOL: return Real_TruncToInt64(v->real);
    case RVK_STRING: {
        const char* t = TextOf(v);
        if (!t) return 0;
        uint64_t n;
        // The text is parsed as unsigned so that all 64-bit patterns fit; a parsed
        // 18446744073709551615 returns -1.
        if (String_TryParseUInt64(t, &n)) return int64_t(n);
        RaiseRuntimeError("unable to convert string \"%s\" to int64", t);
        return 0;
    }
    case RVK_ARRAY: RaiseRuntimeError("INT64 argument is array"); return 0;
    case RVK_PTR:
    case RVK_INT64: return v->i64;
    case RVK_INT32:
    case RVK_REF: return v->i32;
    case RVK_UNDEFINED: RaiseRuntimeError("I64 argument is undefined"); return 0;
    case RVK_OBJECT: {
        RValue n;
        if (JS_ToNumber(&n, v, true) != 0) return 0;
        int64_t r = RValue_ToInt64(&n);
        RValue_FreeIfRef(&n);
        return r;
    }
    case RVK_UNSET: RaiseRuntimeError("I64 argument is unset"); return 0;
    default: RaiseRuntimeError("I64 argument incorrect type %d", int(k)); return 0;
    }
}

double RValue_ToRealSlow(const RValue* v)
{
    const uint32_t k = RValue_GetKind(v);
    switch (k) {
    case RVK_NUMBER:
    case RVK_BOOL: return v->real;
    case RVK_INT32:
    case RVK_REF: return double(v->i32);
    // Magnitudes above 2^53 may be rounded, since a double has 53 significant bits.
    case RVK_INT64: return double(v->i64);
    case RVK_STRING: {
        const char* t = TextOf(v);
        if (!t) return 0.0;
        double d;
        if (String_TryParseReal(t, &d)) return d;
        RaiseRuntimeError("unable to convert string \"%s\" to number", t);
        return 0.0;
    }
    case RVK_OBJECT: {
        RValue n;
        if (JS_ToNumber(&n, v, false) != 0) return 0.0;
        double r = RValue_ToReal(&n);
        RValue_FreeIfRef(&n);
        return r;
    }
    case RVK_UNSET: RaiseRuntimeError("REAL argument is unset"); return 0.0;
    // Undefined, null, pointers and arrays all end here, so the message names the kind instead of
    // giving its number.
    default: RaiseRuntimeError("REAL argument incorrect type %s", RValue_KindName(v)); return 0.0;
    }
}

void* RValue_ToPointer(const RValue* v)
{
    const uint32_t k = RValue_GetKind(v);
    uint64_t bits = 0;
    switch (k) {
    case RVK_NUMBER:
    case RVK_BOOL: bits = uint64_t(Real_TruncToInt64(v->real)); break;
    case RVK_STRING: {
        const char* t = TextOf(v);
        // Text is read as hexadecimal, with or without a 0x prefix, so "1F" gives address 31.
        // Reading stops at the first character that does not fit, and text without digits gives
        // null with no error raised.
        bits = t ? std::strtoull(t, nullptr, 16) : 0;
        break;
    }
    case RVK_ARRAY:
    case RVK_PTR:
    case RVK_OBJECT:
    case RVK_INT64: bits = uint64_t(v->i64); break;
    case RVK_INT32:
    // The sign is extended first, so -1 becomes a pointer with all bits set.
    case RVK_REF: bits = uint64_t(int64_t(v->i32)); break;
    case RVK_UNDEFINED: RaiseRuntimeError("PTR argument is undefined"); break;
    case RVK_UNSET: RaiseRuntimeError("PTR argument is unset"); break;
    default: RaiseRuntimeError("PTR argument incorrect type %d", int(k)); break;
    }
    return reinterpret_cast<void*>(uintptr_t(bits));
}

uint32_t RValue_Hash(const RValue* v)
{
    switch (RValue_GetKind(v)) {
    // Truncation makes 3.2 and 3.9 share the hash 3, and a whole number such as 3 hashes like the
    // int32 3. Equal hashes therefore do not mean equal values.
    case RVK_NUMBER: return uint32_t(Real_TruncToInt32(v->real));
    case RVK_STRING: return v->str ? Crc32_String(v->str->m_text) : 0;
    // The hash comes from the address of the element storage, not from the contents, so it changes
    // if m_items is replaced.
    case RVK_ARRAY: return v->arr ? uint32_t(reinterpret_cast<uintptr_t>(v->arr->m_items)) : 0;
    case RVK_UNDEFINED: return 1;
    case RVK_UNSET: RaiseRuntimeError("HASH argument is unset"); return 0;
    default: return uint32_t(uint64_t(v->i64));
    }
}
