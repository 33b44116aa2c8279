// Script values.
//
// RValue is the one value type of the script runtime: variables, array elements, struct members,
// built-in arguments and results, interpreter stack slots. The record is 16 bytes with a fixed
// field order because it is also handed to native extension libraries:
//   payload  64 bits   double, int32 (low half), int64 or pointer, by kind
//   flags    u32       member attribute bits (1 enumerable, 2 configurable, 4 writable);
//                      RVF_OWNS_POINTER on a pointer value: the value owns the pointed object
//   kind     u32       low 24 bits are the kind; RVK_UNSET (0xFFFFFF) marks "no value stored"
//
// Ownership invariants every caller keeps:
//   1. String, array and object values hold a counted (or traced) reference. A store that
//      overwrites such a value releases it first (RValue_FreeIfRef); every copy takes a reference
//      (RValue_Copy / RValue_CopyRef).
//   2. Releasing a string lowers its count under the string lock and frees the record at zero.
//      Releasing an array only lowers its count: arrays, like all objects, belong to the collector.
//   3. An RValue has no destructor: values live in plain records (stack slots, member cells) and
//      are released explicitly.
#pragma once

#include <cstddef>
#include <cstdint>

struct CountedString;
struct RefDynamicArrayOfRValue;
class KKObjectBase;

// ---- Kinds ------------------------------------------------------------------------------------
constexpr uint32_t RVK_NUMBER    = 0;    // double
constexpr uint32_t RVK_STRING    = 1;    // CountedString*, null reads as ""
constexpr uint32_t RVK_ARRAY     = 2;    // RefDynamicArrayOfRValue*
constexpr uint32_t RVK_PTR       = 3;    // raw pointer, not counted
constexpr uint32_t RVK_VEC3      = 4;    // reserved
constexpr uint32_t RVK_UNDEFINED = 5;    // no payload
constexpr uint32_t RVK_OBJECT    = 6;    // KKObjectBase* (struct, or method when callable)
constexpr uint32_t RVK_INT32     = 7;    // int32 in the low half
constexpr uint32_t RVK_VEC4      = 8;    // reserved
constexpr uint32_t RVK_VEC44     = 9;    // reserved
constexpr uint32_t RVK_INT64     = 10;   // int64
constexpr uint32_t RVK_ACCESSOR  = 11;   // KKObjectBase*
constexpr uint32_t RVK_NULL      = 12;   // no payload
constexpr uint32_t RVK_BOOL      = 13;   // double, 0.0 or 1.0 when made by the bool constructor
constexpr uint32_t RVK_ITERATOR  = 14;   // reserved
constexpr uint32_t RVK_REF       = 15;   // asset or instance reference, int32 in the low half
constexpr uint32_t RVK_UNSET     = 0xFFFFFF;
constexpr uint32_t RVK_MASK      = 0xFFFFFF;

constexpr uint32_t RVF_OWNS_POINTER = 0x8;   // pointer value: RValue_Free deletes the object

// Counted kinds (string, array, object) as a bit mask over the low five bits of the kind word;
// the unset marker (low five bits 31) is not counted.
constexpr uint32_t RVK_COUNTED_MASK = (1u << RVK_STRING) | (1u << RVK_ARRAY) | (1u << RVK_OBJECT);

// ---- The record -------------------------------------------------------------------------------
struct RValue {
    union {
        double real;
        int32_t i32;
        int64_t i64;
        void* ptr;
        CountedString* str;
        RefDynamicArrayOfRValue* arr;
        KKObjectBase* obj;
    };
    uint32_t flags;
    uint32_t kind;

    RValue() : i64(0), flags(0), kind(RVK_UNSET) {}
    RValue(int v) : real(v), flags(0), kind(RVK_NUMBER) {}
    RValue(double v) : real(v), flags(0), kind(RVK_NUMBER) {}
    RValue(bool v) : real(v ? 1.0 : 0.0), flags(0), kind(RVK_BOOL) {}
    inline RValue(const RValue& other);

    inline RValue& operator=(const RValue& other);
    inline RValue& operator=(int v);
    inline RValue& operator=(double v);

    double AsReal() const;
    int32_t AsInt32() const;
    bool AsBool() const;
    const char* AsString() const;   // text of a string value; null for other kinds or a null record

    // ---- Array elements (Code_Array) ----------------------------------------------------------
    // The element to write into: a non-array becomes a new array; a shared array of another owner
    // is copied first; grows past the end. Null for a negative index or an immutable array.
    static RValue* GetArrayElementForWrite(RValue* value, int index);
    // GetArrayElementForWrite, then the array is pushed on the collector's owner stack (the caller pops).
    static RValue* BeginArrayElementWrite(RValue* value, int index);
    // The element inside the array, or null; "ARRAY argument is unset" for an unset value.
    static RValue* GetArrayElement(RValue* value, int index);
    // The element's address; out of range or a non-array raise their messages.
    RValue* operator[](int index);
    // Stores into a slot, or calls the setter of a "Property" accessor held there.
    static void AssignOrCallSetter(RValue* slot, const RValue* value, KKObjectBase* self, int index);

    // ---- Operators of the compiled code (Code_RValueOps) ---------------------------------------
    // Each compound form changes and returns the left operand; errors are raised as runtime errors.
    RValue& operator++();
    RValue& operator--();
    RValue& operator+=(const RValue& rhs);
    RValue& operator+=(int rhs);
    RValue& operator+=(double rhs);
    RValue& operator-=(const RValue& rhs);
    RValue& operator*=(const RValue& rhs);
    RValue& operator/=(const RValue& rhs);
    RValue operator+(const RValue& rhs) const;
    RValue operator+(int rhs) const;
    RValue operator-(int rhs) const;
    RValue operator*(int rhs) const;
    RValue operator/(double rhs) const;
    bool operator<(const RValue& rhs) const;    // errors reported
    bool operator<(int rhs) const;
    bool operator<=(int rhs) const;
    bool operator>(int rhs) const;
    bool operator>=(int rhs) const;
    bool operator==(const RValue& rhs) const;   // errors not reported
    bool operator==(int rhs) const;
};
RValue operator-(int lhs, const RValue& rhs);
// "invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)"
void RValue_OperatorTypeError(const char* op, const RValue* lhs, const RValue* rhs);
static_assert(sizeof(RValue) == 16, "RValue is a fixed 16-byte record");
static_assert(offsetof(RValue, flags) == 8 && offsetof(RValue, kind) == 12, "RValue field layout");

inline uint32_t RValue_GetKind(const RValue* v) { return v->kind & RVK_MASK; }
inline bool RValue_IsCounted(uint32_t kind) { return ((RVK_COUNTED_MASK >> (kind & 31)) & 1) != 0; }

// ---- Services used by the inline paths (other modules) ----------------------------------------
void CountedString_ReleaseRecord(CountedString* s);     // Code_String: count -1, freed at zero
void CountedString_AddRef(CountedString* s);            // Code_String: count +1, no lock
void RValue_ReleaseArray(RefDynamicArrayOfRValue* a);   // count -1, takes the current owner if none
void RValue_ReferenceArray(RefDynamicArrayOfRValue* a); // count +1, owner, write barrier
void RValue_ReferenceObject(KKObjectBase* o);           // write barrier against the top owner
void RValue_DeleteOwnedPointer(void* p);                // deleting destructor of an owned object

// ---- Ownership --------------------------------------------------------------------------------

// Releases the payload. String: count -1 (freed at zero), payload null. Array: count -1, payload
// null. Pointer with RVF_OWNS_POINTER: the object is deleted, payload null. Object: nothing (the
// collector owns objects). Kind and flags stay as they were.
inline void RValue_Free(RValue* v)
{
    switch (RValue_GetKind(v)) {
    case RVK_STRING:
        if (v->str) CountedString_ReleaseRecord(v->str);
        v->str = nullptr;
        break;
    case RVK_ARRAY:
        if (v->arr) RValue_ReleaseArray(v->arr);
        v->arr = nullptr;
        break;
    case RVK_PTR:
        if ((v->flags & RVF_OWNS_POINTER) && v->ptr) {
            RValue_DeleteOwnedPointer(v->ptr);
            v->ptr = nullptr;
        }
        break;
    default:
        break;
    }
}

// RValue_Free for counted kinds only: an owned pointer is deleted only by an explicit RValue_Free.
inline void RValue_FreeIfRef(RValue* v)
{
    if (RValue_IsCounted(v->kind)) RValue_Free(v);
}

// Copies the payload of a counted source and takes its reference.
inline void RValue_CopyRef(RValue* dst, const RValue* src)
{
    dst->i64 = src->i64;
    switch (RValue_GetKind(src)) {
    case RVK_STRING: if (src->str) CountedString_AddRef(src->str); break;
    case RVK_ARRAY:  if (src->arr) RValue_ReferenceArray(src->arr); break;
    case RVK_OBJECT: if (src->obj) RValue_ReferenceObject(src->obj); break;
    default: break;
    }
}

// The destination is treated as uninitialised: kind, flags and a referenced payload are copied.
inline void RValue_Copy(RValue* dst, const RValue* src)
{
    dst->kind = src->kind;
    dst->flags = src->flags;
    if (RValue_IsCounted(src->kind)) RValue_CopyRef(dst, src);
    else dst->i64 = src->i64;
}

// Releases the destination, then copies (the entry handed to extension libraries).
inline void RValue_Assign(RValue* dst, const RValue* src)
{
    if (dst == src) return;
    RValue held;                   // the copy is taken first, so a source reachable only through
    RValue_Copy(&held, src);       // the destination survives its release
    RValue_FreeIfRef(dst);
    dst->i64 = held.i64;
    dst->flags = held.flags;
    dst->kind = held.kind;
}

inline RValue::RValue(const RValue& other) { RValue_Copy(this, &other); }

// Assignment: an array source is held while the destination is released, so releasing the old
// value cannot drop the source.
inline RValue& RValue::operator=(const RValue& other)
{
    if (this == &other) return *this;
    RefDynamicArrayOfRValue* held = (RValue_GetKind(&other) == RVK_ARRAY) ? other.arr : nullptr;
    if (held) RValue_ReferenceArray(held);
    RValue_FreeIfRef(this);
    RValue_Copy(this, &other);
    if (held) RValue_ReleaseArray(held);
    return *this;
}

inline RValue& RValue::operator=(int v)
{
    RValue_FreeIfRef(this);
    real = v;
    kind = RVK_NUMBER;
    return *this;
}

inline RValue& RValue::operator=(double v)
{
    RValue_FreeIfRef(this);
    real = v;
    kind = RVK_NUMBER;
    return *this;
}

// ---- Results of built-ins (each setter releases what the result held) --------------------------
inline void Result_SetReal(RValue& r, double d)
{
    RValue_FreeIfRef(&r);
    r.real = d;
    r.flags = 0;
    r.kind = RVK_NUMBER;
}

inline void Result_SetBool(RValue& r, bool b)
{
    RValue_FreeIfRef(&r);
    r.real = b ? 1.0 : 0.0;
    r.flags = 0;
    r.kind = RVK_BOOL;
}

// ---- Well-defined numeric conversions ---------------------------------------------------------
// The runtime's integer conversions follow the processor's truncating conversion: a NaN or a
// value outside the target range gives the "integer indefinite" value (the most negative integer).
// They are written out here because the plain C++ casts are undefined for those inputs.
inline int32_t Real_TruncToInt32(double d)
{
    if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int32_t>(d);   // NaN fails both
    return INT32_MIN;
}

inline int64_t Real_TruncToInt64(double d)
{
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<int64_t>(d);
    return INT64_MIN;
}

inline int32_t Int64_Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// ---- Comparison -------------------------------------------------------------------------------
extern double g_CompareEpsilon;   // process-wide comparison epsilon (math_set_epsilon); 0.00001

// 0 equal, -1 a < b, 1 a > b (or simply unequal), -2 incomparable.
int RValue_Compare(const RValue* a, const RValue* b, double epsilon, bool reportErrors);

// ---- Conversions (a failed conversion raises its message and leaves the operand unchanged) -----
bool RValue_ToBoolSlow(const RValue* v);
int32_t RValue_ToInt32Slow(const RValue* v);
double RValue_ToRealSlow(const RValue* v);

inline bool RValue_ToBool(const RValue* v)
{
    uint32_t k = RValue_GetKind(v);
    if (k == RVK_NUMBER || k == RVK_BOOL) return v->real > 0.5;
    return RValue_ToBoolSlow(v);
}

inline int32_t RValue_ToInt32(const RValue* v)
{
    uint32_t k = RValue_GetKind(v);
    if (k == RVK_NUMBER || k == RVK_BOOL) return Real_TruncToInt32(v->real);
    if (k == RVK_INT32 || k == RVK_REF) return v->i32;
    return RValue_ToInt32Slow(v);
}

inline double RValue_ToReal(const RValue* v)
{
    uint32_t k = RValue_GetKind(v);
    if (k == RVK_NUMBER || k == RVK_BOOL) return v->real;
    return RValue_ToRealSlow(v);
}

int64_t RValue_ToInt64(const RValue* v);
void* RValue_ToPointer(const RValue* v);
uint32_t RValue_Hash(const RValue* v);
const char* RValue_KindName(const RValue* v);

inline double RValue::AsReal() const { return RValue_GetKind(this) == RVK_NUMBER ? real : RValue_ToReal(this); }
inline int32_t RValue::AsInt32() const { return RValue_ToInt32(this); }
inline bool RValue::AsBool() const { return RValue_ToBool(this); }
