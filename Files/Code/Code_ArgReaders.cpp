/*
 * Converts one script argument to a C++ number, boolean, text, pointer, struct, array or callable
 * by switching on the kind of the value. The numeric readers take stored numbers directly and send
 * strings and objects through JS_ToNumber into a temporary, to which the same reader is applied
 * again. A case that cannot convert breaks out of the switch to a shared tail that raises the
 * error and returns the fallback. No argument count is passed in, so callers must make sure that
 * the index exists.
 */
#include "Files/Code/Code_ArgReaders.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_FrameArena.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_ValueText.h"

#include <cmath>
#include <cstring>

namespace {

const char* BuiltinName() { return CurrentBuiltin ? CurrentBuiltin->name : "<unknown>"; }

void WrongType(const RValue* args, int index, const char* expecting)
{
    RaiseRuntimeError("%s argument %d incorrect type (%s) %s", BuiltinName(), index + 1,
                      RValue_KindName(&args[index]), expecting);
}

// A cheap gate before the conversion that looks at the first character only: "12abc" passes and is
// left to the conversion to judge, while "-5", ".5", " 5" and empty or null text do not.
bool StartsWithDigit(const RValue* v)
{
    const char* text = v->AsString();
    return text && *text >= '0' && *text <= '9';
}

// Converts through the object semantics into a temporary; false when nothing came of it.
bool ConvertToNumber(const RValue* v, RValue* out, bool asInt64)
{
    *out = RValue();
    // Success needs both a zero return and a result that was really set, which is why the output
    // is reset first.
    return JS_ToNumber(out, v, asInt64) == 0 && RValue_GetKind(out) != RVK_UNSET;
}

// The string and object cases of the numeric readers: the value goes through the object
// semantics' number conversion and the same reader is applied to the result.
template <typename T, T (*Reader)(RValue*, int)>
bool ReadThroughNumber(const RValue* v, bool asInt64, T* out)
{
    RValue tmp;
    if (!ConvertToNumber(v, &tmp, asInt64)) return false;
    *out = Reader(&tmp, 0);
    // The reader has already returned a plain number by value, so nothing still points into the
    // temporary when it is released.
    RValue_FreeIfRef(&tmp);
    return true;
}

// Truncation toward zero into 64 bits without undefined behaviour: out-of-range and NaN give the
// integer-indefinite value, as the processor's conversion does.
int64_t TruncToInt64(double d) { return Real_TruncToInt64(d); }

} // namespace

double KKGR(RValue* args, int index)
{
    RValue* v = &args[index];
    switch (RValue_GetKind(v)) {
    case RVK_NUMBER:
    // A boolean keeps its value in the same real field as a number, so the two kinds share a case.
    case RVK_BOOL: return v->real;
    case RVK_INT32:
    case RVK_REF: return static_cast<double>(v->i32);
    case RVK_INT64: return static_cast<double>(v->i64);
    case RVK_STRING:
        if (!StartsWithDigit(v)) break;
        [[fallthrough]];
    case RVK_OBJECT:
        if (double r; ReadThroughNumber<double, KKGR>(v, false, &r)) return r;
        break;
    default: break;
    }
    WrongType(args, index, "expecting a Number (KKGR)");
    return 0.0;
}

float KKGF(RValue* args, int index)
{
    RValue* v = &args[index];
    switch (RValue_GetKind(v)) {
    case RVK_NUMBER:
    case RVK_BOOL: return static_cast<float>(v->real);
    case RVK_INT32:
    case RVK_REF: return static_cast<float>(v->i32);
    case RVK_INT64: return static_cast<float>(v->i64);
    case RVK_STRING: {
        const char* t = v->AsString();
        const bool digit = t && *t >= '0' && *t <= '9';
        // Unlike the other numeric readers, this one also lets a minus sign through when a digit
        // follows: "-5" goes on to the conversion, "-.5" and "-" do not.
        const bool negative = t && t[0] == '-' && t[1] >= '0' && t[1] <= '9';
        if (!digit && !negative) break;
        [[fallthrough]];
    }
    case RVK_OBJECT:
        if (float r; ReadThroughNumber<float, KKGF>(v, false, &r)) return r;
        break;
    default: break;
    }
    WrongType(args, index, "expecting a Number (KKGF)");
    return 0.0f;
}

int32_t KKGI32(RValue* args, int index)
{
    RValue* v = &args[index];
    switch (RValue_GetKind(v)) {
    case RVK_NUMBER:
    // Going through 64 bits and keeping the low 32 makes large values wrap: 4294967301.7 truncates
    // to 4294967301 and yields 5, while -3.9 yields -3. NaN becomes the 64-bit indefinite value,
    // whose low half is 0.
    case RVK_BOOL: return static_cast<int32_t>(static_cast<uint64_t>(TruncToInt64(v->real)));
    case RVK_INT32:
    case RVK_INT64:
    case RVK_REF: return static_cast<int32_t>(static_cast<uint64_t>(v->i64));
    case RVK_STRING:
        if (!StartsWithDigit(v)) break;
        [[fallthrough]];
    case RVK_OBJECT:
        if (int32_t r; ReadThroughNumber<int32_t, KKGI32>(v, false, &r)) return r;
        break;
    default: break;
    }
    WrongType(args, index, "expecting a Number (KKGI32)");
    return 0;
}

uint32_t KKGU32(RValue* args, int index)
{
    RValue* v = &args[index];
    switch (RValue_GetKind(v)) {
    case RVK_NUMBER:
    case RVK_BOOL:
        // Negative reals truncate in 32 bits and are then reinterpreted, so -1.5 becomes -1 and
        // yields 4294967295. NaN fails this test and takes the 64-bit route below.
        if (v->real < 0) return static_cast<uint32_t>(Real_TruncToInt32(v->real));
        // The 64-bit step is needed for the upper half of the unsigned range: 3000000000.7 yields
        // 3000000000, which a signed 32-bit integer could not hold.
        return static_cast<uint32_t>(static_cast<uint64_t>(TruncToInt64(v->real)));
    case RVK_INT32:
    case RVK_INT64:
    case RVK_REF: return static_cast<uint32_t>(static_cast<uint64_t>(v->i64));
    case RVK_STRING:
        if (!StartsWithDigit(v)) break;
        [[fallthrough]];
    case RVK_OBJECT:
        if (uint32_t r; ReadThroughNumber<uint32_t, KKGU32>(v, false, &r)) return r;
        break;
    default: break;
    }
    WrongType(args, index, "expecting a Number (KKGU32)");
    return 0;
}

int64_t KKGI64(RValue* args, int index)
{
    RValue* v = &args[index];
    switch (RValue_GetKind(v)) {
    case RVK_NUMBER:
    case RVK_BOOL: return TruncToInt64(v->real);
    case RVK_INT32:
    case RVK_REF: return v->i32;
    case RVK_INT64: return v->i64;
    case RVK_STRING:
        if (!StartsWithDigit(v)) break;
        [[fallthrough]];
    case RVK_OBJECT:
        // Passes true to ask for a 64-bit integer, since a double cannot hold every integer above
        // 2^53 exactly.
        if (int64_t r; ReadThroughNumber<int64_t, KKGI64>(v, true, &r)) return r;
        break;
    default: break;
    }
    WrongType(args, index, "expecting a Number");
    return 0;
}

bool KKGB(RValue* args, int index)
{
    RValue* v = &args[index];
    switch (RValue_GetKind(v)) {
    // The threshold is one half, not zero: 0.5, -1 and NaN are false, 0.51 is true. Integer kinds
    // below are true only when positive, so -1 is false there as well.
    case RVK_NUMBER: return v->real > 0.5;
    case RVK_BOOL: return v->real != 0.0;   // NaN counts as true
    case RVK_PTR:
    case RVK_OBJECT: return v->ptr != nullptr;
    case RVK_INT32:
    case RVK_REF: return v->i32 > 0;
    case RVK_INT64: return v->i64 > 0;
    case RVK_UNDEFINED: return false;
    default: break;
    }
    WrongType(args, index, "expecting a Boolean (KKGB)");
    return false;
}

const char* KKGS(RValue* args, int index)
{
    RValue* v = &args[index];
    switch (RValue_GetKind(v)) {
    case RVK_STRING: {
        const char* text = v->AsString();
        // Text of a string value is handed out without a copy in the frame arena, and null text
        // becomes "" so that callers need no null test.
        return text ? text : "";
    }
    case RVK_NUMBER:
    case RVK_ARRAY:
    case RVK_UNDEFINED:
    case RVK_OBJECT:
    case RVK_INT32:
    case RVK_INT64:
    case RVK_BOOL:
    case RVK_REF: {
        TextCursor cursor;
        TextCursor_Init(&cursor, 16);
        RValue_AppendText(&cursor, v);
        const int32_t length = TextCursor_Length(&cursor);
        // The text moves to the frame arena because the cursor's buffer is freed before returning;
        // callers must not free the result.
        char* text = static_cast<char*>(FrameArena_Alloc(length + 1));
        // The extra byte carries the terminator: "abc" has length 3 and copies 4 bytes.
        std::memcpy(text, cursor.m_start, static_cast<size_t>(length) + 1);
        TextCursor_Free(&cursor);
        return text;
    }
    default: break;
    }
    WrongType(args, index, "expecting a String (KKGS)");
    return "";
}

void* KKGPtr(RValue* args, int index)
{
    RValue* v = &args[index];
    if (RValue_GetKind(v) == RVK_PTR) return v->ptr;
    WrongType(args, index, "expecting a Pointer");
    return nullptr;
}

intptr_t KKGPtrOrReal(RValue* args, int index)
{
    RValue* v = &args[index];
    switch (RValue_GetKind(v)) {
    case RVK_NUMBER: return static_cast<intptr_t>(TruncToInt64(v->real));
    case RVK_PTR:
    // Pointers are read through the integer field that shares their storage, so the address comes
    // back bit for bit.
    case RVK_INT64: return static_cast<intptr_t>(v->i64);
    case RVK_INT32:
    case RVK_REF: return v->i32;
    default: break;
    }
    WrongType(args, index, "expecting a Number or Pointer");
    return -1;
}

KKObjectBase* KKGStruct(RValue* args, int index)
{
    RValue* v = &args[index];
    // Instances are objects too but are turned away here, as is an object value holding null.
    if (v->kind == RVK_OBJECT && v->obj && v->obj->m_objectKind != OBJECT_KIND_INSTANCE) return v->obj;
    WrongType(args, index, "needs to be a struct");
    return nullptr;
}

RefDynamicArrayOfRValue* KKGArray(RValue* args, int index, bool writable)
{
    RValue* v = &args[index];
    if (RValue_GetKind(v) != RVK_ARRAY) {
        RaiseRuntimeError("%s :: argument %d is not an array", BuiltinName(), index);
        return nullptr;
    }
    if (writable && v->arr && v->arr->IsImmutable()) {
        RaiseRuntimeError("%s :: argument %d cannot be an immutable array", BuiltinName(), index);
        return nullptr;
    }
    // An array value with no array behind it passes both checks and yields null without an error,
    // so callers must still test the result.
    return v->arr;
}

// Checks the argument but does not convert it: the returned pointer is the argument itself, and
// the caller has to tell a callable object from a numeric id. With report false a mismatch gives
// null silently, which lets a caller probe.
RValue* KKGMethod(RValue* args, int index, bool report)
{
    RValue* v = &args[index];
    switch (RValue_GetKind(v)) {
    case RVK_OBJECT:
        if (JS_IsCallable(v)) return v;
        break;
    case RVK_NUMBER:   // a function id; NaN, an infinity or a number beyond 32 bits names none
        // The open bounds accept each real that truncates into 32 bits: -2147483648.9 passes,
        // -2147483649.0 does not.
        if (v->real > -2147483649.0 && v->real < 2147483648.0) return v;
        break;
    case RVK_INT32: return v;
    case RVK_INT64:
        if (v->i64 >= INT32_MIN && v->i64 <= INT32_MAX) return v;
        break;
    default: break;
    }
    if (report) RaiseRuntimeError("%s :: argument %d is neither a method or a function", BuiltinName(), index);
    return nullptr;
}
