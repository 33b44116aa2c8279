/*
 * Gives runtime values JavaScript-style behaviour: conversion to primitive, number, text and
 * boolean, comparison, and property access along a prototype chain with getters, setters and
 * attribute flags. The conversions answer with a code: 0 for done, 1 when no primitive could be
 * had, and 2 when an invoked function returned 2, which callers pass on without raising an error.
 * Reads ask the hook of one object after another up the chain. Writes first ask JS_CanPut, then
 * end in a setter, an element store or a define hook. Numbered elements of arrays sit in a
 * separate struct held in slot 1.
 */
#include "Files/Code/Code_JS.h"

#include "Files/Code/Code_Dtoa.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Memory.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_ValueText.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_Hooks.h"
#include "Files/Code/Code_UTF8.h"

#include <unicode/uchar.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// JS_NewBuiltinFunction copies this pointer into the function it makes, so a function created
// while it is still null has no prototype.
KKObjectBase* g_pFunctionPrototype = nullptr;

namespace {

// The attributes of a property that plain assignment creates in JS_PutValue.
constexpr uint32_t kAttrLiteral = KKMF_ENUMERABLE | KKMF_CONFIGURABLE | KKMF_WRITABLE;   // 7
// The attributes ElementStore_Set gives an element: it can be changed and removed, but does not
// carry the enumerable flag.
constexpr uint32_t kAttrOwn = KKMF_CONFIGURABLE | KKMF_WRITABLE;                         // 6
constexpr uint32_t kAttrMask = 7;

// The kinds at which conversion stops. An unset value is not among them, nor are objects and
// accessors.
bool IsPrimitiveKind(uint32_t k)
{
    switch (k) {
    case RVK_NUMBER: case RVK_STRING: case RVK_UNDEFINED: case RVK_INT32: case RVK_INT64:
    case RVK_NULL: case RVK_BOOL: case RVK_REF:
        return true;
    default:
        return false;
    }
}

bool IsNumericKind(uint32_t k)
{
    return k == RVK_NUMBER || k == RVK_INT32 || k == RVK_INT64 || k == RVK_BOOL || k == RVK_REF;
}

bool IsSet(const RValue* v) { return RValue_GetKind(v) != RVK_UNSET; }
// Unset means there is no such member, while undefined can be the value of a member that exists.
// JS_CanPut and JS_DefineOwnProperty use this test and so treat both alike, whereas lookups along
// the chain stop only at IsSet.
bool IsNone(const RValue* v) { return RValue_GetKind(v) == RVK_UNSET || RValue_GetKind(v) == RVK_UNDEFINED; }

const char* TextOf(const RValue* v)
{
    const char* t = v->AsString();
    return t ? t : "";
}

void SetUndefined(RValue* v)
{
    RValue_FreeIfRef(v);
    v->kind = RVK_UNDEFINED;
    v->flags = 0;
    v->i64 = 0;
}

void SetObject(RValue* v, KKObjectBase* o)
{
    RValue_FreeIfRef(v);
    v->kind = RVK_OBJECT;
    v->flags = 0;
    v->obj = o;
}

// A boolean keeps its value as 1.0 or 0.0 in the real field, which is why the conversions and
// comparisons read real for RVK_BOOL.
void SetBoolValue(RValue* v, bool b)
{
    RValue_FreeIfRef(v);
    v->kind = RVK_BOOL;
    v->flags = 0;
    v->real = b ? 1.0 : 0.0;
}

// Moves src's payload into dst (dst released first); src becomes unset.
void MoveInto(RValue* dst, RValue* src)
{
    // Releasing dst would destroy the payload about to be moved if both were the same cell.
    if (dst == src) return;
    RValue_FreeIfRef(dst);
    std::memcpy(static_cast<void*>(dst), src, sizeof(RValue));
    // The raw copy counted no new reference, so src has to let go of its own; otherwise two cells
    // would release the same payload.
    src->kind = RVK_UNSET;
    src->i64 = 0;
}

// Stores a reference-taking copy into a member cell of owner.
void StoreCopy(KKObjectBase* owner, RValue* cell, const RValue* value, uint32_t attributes)
{
    // The copy is taken before the cell is released, because value may be the cell itself or may
    // live only through what the cell holds.
    RValue held;
    RValue_Copy(&held, value);
    RValue_FreeIfRef(cell);
    cell->i64 = held.i64;
    cell->kind = held.kind;
    // The cell gets the attributes passed in, not the flags that came with value.
    cell->flags = attributes;
    if (RValue_GetKind(cell) == RVK_OBJECT && cell->obj) GC_WriteBarrier(owner, cell->obj);
}

// The get-own-property hook for o: its own, else the first up its chain; an object with none in
// its whole chain reads its own members the default way.
PFN_GetOwnProperty FindGetHook(KKObjectBase* o)
{
    // The search only picks the function. Callers then run it on o itself, so a hook inherited
    // from a prototype still reads the members of o.
    for (KKObjectBase* p = o; p; p = p->m_prototype)
        if (p->m_getOwnProperty) return p->m_getOwnProperty;
    return JS_DefaultGetOwnProperty;
}

PFN_DefineOwnProperty FindDefineHook(KKObjectBase* o)
{
    for (KKObjectBase* p = o; p; p = p->m_prototype)
        if (p->m_defineOwnProperty) return p->m_defineOwnProperty;
    return nullptr;
}

// Entry point for definitions made by assignment: the nearest define hook on the chain handles
// them, and JS_DefineOwnProperty is the fallback when there is none.
bool DefineThroughChain(KKObjectBase* o, const char* name, RValue* value, bool throwFlag)
{
    PFN_DefineOwnProperty hook = FindDefineHook(o);
    return hook ? hook(o, name, value, throwFlag) : JS_DefineOwnProperty(o, name, value, throwFlag);
}

// The object kind decides, not the value kind alone: an ordinary object in an RVK_OBJECT value is
// data, while a pair in the same kind of value must be run through its getter or setter.
bool IsAccessorPair(const RValue* v)
{
    const uint32_t k = RValue_GetKind(v);
    return (k == RVK_OBJECT || k == RVK_ACCESSOR) && v->obj && v->obj->m_objectKind == OBJECT_KIND_ACCESSOR;
}

// Slot 0 (getter) or 1 (setter) of an accessor pair as a function object, or null.
KKObjectBase* AccessorSlot(KKObjectBase* pair, int slot)
{
    // A null answer means that half of the pair is absent. JS_CallGetter and JS_CallSetter then do
    // nothing, and JS_CanPut refuses the write.
    if (!pair || !pair->m_slots || pair->m_slotCount <= slot) return nullptr;
    const RValue* s = &pair->m_slots[slot];
    const uint32_t k = RValue_GetKind(s);
    return (k == RVK_ACCESSOR || k == RVK_OBJECT) ? s->obj : nullptr;
}

bool ClassIs(const KKObjectBase* o, const char* name) { return o->m_className && std::strcmp(o->m_className, name) == 0; }
bool IsArrayLike(const KKObjectBase* o) { return ClassIs(o, "Array") || ClassIs(o, "Arguments"); }

// A name made only of decimal digits (the empty name only when allowEmpty), as an index; false
// for other names and for values beyond the 32-bit range.
bool DigitsIndex(const char* name, bool allowEmpty, int32_t* index)
{
    if (!name) return false;
    if (!*name && !allowEmpty) return false;
    int64_t v = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        // Testing after each digit keeps v far from the 64-bit limit however long the name is.
        // "2147483647" passes and "2147483648" is refused; leading zeros are accepted, so "007"
        // gives 7.
        if (v > INT32_MAX) return false;
    }
    *index = int32_t(v);
    return true;
}

// Sets no limit on the value, unlike DigitsIndex, so a name with too many digits passes here and
// is turned down there.
bool AllDigits(const char* name)
{
    if (!name || !*name) return false;
    for (const char* p = name; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// The element store of an array-like object: the struct held in its slot 1.
KKObjectBase* ElementStoreOf(KKObjectBase* o)
{
    // On null, the stores fall back to defining a named property, and JS_GetIndexedMember answers
    // undefined.
    if (!o->m_slots || o->m_slotCount < 2) return nullptr;
    const RValue* s = &o->m_slots[1];
    return RValue_GetKind(s) == RVK_OBJECT ? s->obj : nullptr;
}

// Calls a getter or setter function object with self = other = object.
void CallAccessorFunction(KKObjectBase* fn, KKObjectBase* object, RValue* out, int argc, RValue* args)
{
    // Anything that is not a method is ignored and out stays as it was, so callers set out to
    // undefined beforehand. The check also has to precede the cast to CScriptRef.
    if (!fn || !fn->IsMethod()) return;
    auto* m = static_cast<CScriptRef*>(fn);
    if (m->m_nativeEntry || m->m_compiledFunction || m->m_script) {
        Method_Invoke(object, object, out, fn, argc, args);
        return;
    }
    // A function object with no entry, compiled function or script may still carry a raw C++
    // function pointer in this member. A negative id means the name has no slot, so there is
    // nothing to look up.
    const int32_t id = Variable_FindSlot("[[Call_Cpp_Builtin]]");
    RValue* p = id >= 0 ? fn->FindVar(id) : nullptr;
    if (p && RValue_GetKind(p) == RVK_PTR && p->ptr) {
        using CppBuiltin = void (*)(KKObjectBase* self, int argc, RValue* result);
        reinterpret_cast<CppBuiltin>(p->ptr)(object, 0, out);
    }
}

// ---- Text to number --------------------------------------------------------------------------------

const char* SkipWhite(const char* p)
{
    // Decodes whole UTF-8 characters and moves p only past white ones, so the result points at the
    // start of the first other character or at the terminator.
    for (;;) {
        const char* q = p;
        const uint32_t c = UTF8_GetChar(&q);
        if (c == 0 || !JS_IsWhiteSpace(c)) return p;
        p = q;
    }
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Blank text gives 0, and white space around a number is skipped. Anything else left over makes
// the whole text NaN: " 42 " gives 42, but "42px" gives NaN.
void TextToNumber(RValue* result, const char* text, bool asInt64)
{
    const char* p = SkipWhite(text ? text : "");
    if (!*p) {
        *result = 0.0;
        return;
    }
    const double nan = std::nan("");
    const char* end = p;
    double d = nan;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        end = p + 2;
        // The prefix needs at least one digit after it, so "0x" alone is NaN.
        if (HexDigit(*end) < 0) {
            *result = nan;
            return;
        }
        uint64_t bits = 0;
        for (; HexDigit(*end) >= 0; ++end) bits = bits * 16 + uint64_t(HexDigit(*end));
        if (*SkipWhite(end)) {
            *result = nan;
            return;
        }
        const auto v = static_cast<int64_t>(bits);
        // A hex value outside the 32-bit range stays an integer instead of becoming a real. "0xFF"
        // gives the real 255, while "0xFFFFFFFF" is 4294967295, above INT32_MAX, and becomes an
        // RVK_INT64. With asInt64 set, "0xFF" is stored as an integer too. Callers must therefore
        // be ready for both kinds.
        if (asInt64 || v > INT32_MAX || v < INT32_MIN) {
            RValue_FreeIfRef(result);
            result->kind = RVK_INT64;
            result->flags = 0;
            result->i64 = v;
        } else {
            *result = double(v);
        }
        return;
    }
    if (std::strncmp(p, "Infinity", 8) == 0) {
        d = INFINITY;
        end = p + 8;
    } else if ((p[0] == '-' || p[0] == '+') && std::strncmp(p + 1, "Infinity", 8) == 0) {
        d = p[0] == '-' ? -INFINITY : INFINITY;
        end = p + 9;
    } else if (*p == '-' || *p == '+' || *p == '.' || (*p >= '0' && *p <= '9')) {
        // strtod leaves stop at p when it finds no number, as for a lone "-". The test below sees
        // end == p and gives NaN, which also covers text that matched no branch at all.
        char* stop = nullptr;
        d = std::strtod(p, &stop);
        end = stop;
    }
    *result = (end == p || *SkipWhite(end)) ? nan : d;
}

bool TextsEqual(const RValue* a, const RValue* b) { return std::strcmp(TextOf(a), TextOf(b)) == 0; }

// ---- Loose equality ----------------------------------------------------------------------------------

int ToNumberOrRaise(RValue* out, const RValue* v, bool left)
{
    // Only code 1 raises an error here. Code 2 came from an invoked function and goes back
    // silently, so that the caller can unwind.
    const int code = JS_ToNumber(out, v, false);
    if (code == 1)
        RaiseRuntimeError(left ? "Failed to convert left-hand-side of == to a number."
                               : "Failed to convert right-hand-side of == to a number.");
    return code;
}

// Operands of different kinds are brought together one conversion at a time, with a recursive call
// after each. For true == "1", the boolean becomes 1.0, then the number and string case turns "1"
// into 1.0, and the two numbers compare equal. The result is a real, 1.0 or 0.0.
int AbstractEquals(RValue* result, const RValue* a, const RValue* b, int depth)
{
    const uint32_t ka = RValue_GetKind(a), kb = RValue_GetKind(b);
    if (ka == kb) {
        bool eq = false;
        switch (ka) {
        case RVK_NUMBER: eq = a->real == b->real; break;
        case RVK_STRING: eq = TextsEqual(a, b); break;
        case RVK_UNDEFINED:
        case RVK_NULL: eq = true; break;
        // Objects are equal only by identity; their members are not compared.
        case RVK_OBJECT: eq = a->obj == b->obj; break;
        case RVK_BOOL: eq = a->real == b->real; break;
        default: break;
        }
        *result = eq ? 1.0 : 0.0;
        return 0;
    }
    *result = 0.0;
    if (depth > 8) return 0;   // conversions always end in primitives; a guard against hooks that do not
    // Undefined and null equal each other and nothing of another kind. Against a number no branch
    // below applies, so the 0.0 already stored in result stands.
    auto none = [](uint32_t k) { return k == RVK_UNDEFINED || k == RVK_NULL; };
    auto numOrStr = [](uint32_t k) { return k == RVK_NUMBER || k == RVK_STRING; };
    if (none(ka) && none(kb)) {
        *result = 1.0;
        return 0;
    }
    RValue t;
    int code = 0;
    if (ka == RVK_NUMBER && kb == RVK_STRING) {
        if ((code = ToNumberOrRaise(&t, b, false)) == 0) code = AbstractEquals(result, a, &t, depth + 1);
    } else if (ka == RVK_STRING && kb == RVK_NUMBER) {
        if ((code = ToNumberOrRaise(&t, a, true)) == 0) code = AbstractEquals(result, &t, b, depth + 1);
    } else if (ka == RVK_BOOL) {
        if ((code = ToNumberOrRaise(&t, a, true)) == 0) code = AbstractEquals(result, &t, b, depth + 1);
    } else if (kb == RVK_BOOL) {
        if ((code = ToNumberOrRaise(&t, b, false)) == 0) code = AbstractEquals(result, a, &t, depth + 1);
    } else if (numOrStr(ka) && kb == RVK_OBJECT) {
        code = F_JS_ToPrimitive(&t, b, 0);
        if (code == 1) RaiseRuntimeError("Failed to convert right-hand-side of == to a primitive.");
        if (code == 0) code = AbstractEquals(result, a, &t, depth + 1);
    } else if (ka == RVK_OBJECT && numOrStr(kb)) {
        code = F_JS_ToPrimitive(&t, a, 0);
        if (code == 1) code = F_JS_ToPrimitive(&t, a, 0);
        if (code == 1) RaiseRuntimeError("Failed to convert left-hand-side of == to a primitive.");
        if (code == 0) code = AbstractEquals(result, &t, b, depth + 1);
    }
    // t holds the converted operand and may own a string, so it is released only after the
    // recursive comparison has used it.
    RValue_FreeIfRef(&t);
    return code;
}

// ---- Unicode white space -------------------------------------------------------------------------------

bool IsWhiteCategory(uint32_t cp)
{
    // Reaches beyond the separators: U+FEFF, for instance, is a format character and so counts as
    // white space.
    switch (u_charType(UChar32(cp))) {
    case U_SPACE_SEPARATOR: case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR: case U_CONTROL_CHAR:
    case U_FORMAT_CHAR: case U_SURROGATE: case U_PRIVATE_USE_CHAR: case U_COMBINING_SPACING_MARK:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- Conversions -------------------------------------------------------------------------------------

int F_JS_ToPrimitive(RValue* result, const RValue* value, int hint)
{
    const uint32_t k = RValue_GetKind(value);
    if (IsPrimitiveKind(k)) {
        // The result is released before the copy, so result and value must be different cells.
        RValue_FreeIfRef(result);
        RValue_Copy(result, value);
        return 0;
    }
    if (k == RVK_OBJECT) {
        // Reported as code 1 without raising an error, which leaves the wording of the message to
        // the caller.
        if (!value->obj) return 1;   // an object value holding no object has no primitive
        return JS_DefaultValue(value->obj, result, hint);
    }
    RaiseRuntimeError("unhandled type for F_JS_ToPrimitive (%d)", int(k));
    return 1;
}

// Tries two methods in turn and takes the first primitive that comes back. valueOf normally goes
// first; hint 1 puts toString first, and so does a Date, except under hints 0, 7 and 10. When
// neither method yields a primitive the code is 1 and result is untouched.
int JS_DefaultValue(KKObjectBase* object, RValue* result, int hint)
{
    const char* names[2] = {"valueOf", "toString"};
    if (hint == 1 || (hint != 0 && hint != 7 && hint != 10 && ClassIs(object, "Date"))) {
        names[0] = "toString";
        names[1] = "valueOf";
    }
    for (const char* name : names) {
        RValue member;
        JS_GetOwnProperty(object, &member, name);
        // The object's own member wins, and its prototype chain is searched only when it has none.
        if (!IsSet(&member) && object->m_prototype) JS_GetProperty(object->m_prototype, &member, name);
        RValue got;   // a getter's result, held
        const RValue* m = &member;
        if (IsAccessorPair(&member)) {
            // JS_CallGetter leaves its output alone when the pair has no getter, so undefined has
            // to be in place first.
            got.kind = RVK_UNDEFINED;
            JS_CallGetter(object, &got, member.obj);
            m = &got;
        }
        const uint32_t k = RValue_GetKind(m);
        if (k == RVK_OBJECT && m->obj && m->obj->IsMethod()) {
            RValue r;
            r.kind = RVK_UNDEFINED;
            const int code = Method_Invoke(object, object, &r, m->obj, 0, nullptr);
            RValue_FreeIfRef(&got);
            // Code 2 ends the conversion at once; the second method must not run after it.
            if (code == 2) {
                RValue_FreeIfRef(&r);
                return 2;
            }
            // A method that returns an object does not end the search: if valueOf gives back the
            // object itself, the loop goes on to toString.
            if (IsPrimitiveKind(RValue_GetKind(&r))) {
                MoveInto(result, &r);
                return 0;
            }
            RValue_FreeIfRef(&r);
            continue;
        }
        if (k != RVK_OBJECT && k != RVK_UNSET && !IsPrimitiveKind(k))
            RaiseRuntimeError("unhandled type for JS_IsCallable %d", int(k));
        RValue_FreeIfRef(&got);
    }
    return 1;
}

// The result is normally a real, but text in hex can produce an RVK_INT64, and asInt64 matters
// only for such text. Undefined and null count as 0.
int JS_ToNumber(RValue* result, const RValue* value, bool asInt64)
{
    switch (RValue_GetKind(value)) {
    case RVK_STRING: TextToNumber(result, value->AsString(), asInt64); return 0;
    case RVK_NUMBER:
    case RVK_BOOL: *result = value->real; return 0;
    case RVK_INT32:
    case RVK_REF: *result = double(value->i32); return 0;
    case RVK_INT64: *result = double(value->i64); return 0;
    case RVK_NULL:
    case RVK_UNDEFINED: *result = 0.0; return 0;
    case RVK_OBJECT: {
        // An instance becomes its id before any valueOf is looked up; the hook answers -1 for a
        // released one.
        if (value->obj && value->obj->m_objectKind == OBJECT_KIND_INSTANCE) {
            *result = double(g_WorldHooks.instanceId(value->obj));
            return 0;
        }
        RValue p;
        const int code = F_JS_ToPrimitive(&p, value, 0);
        if (code != 0) {
            RValue_FreeIfRef(&p);
            return code;
        }
        // The value is primitive by now, so the recursion goes one level deep. A valueOf that
        // returns "12" ends as the number 12.
        const int code2 = IsPrimitiveKind(RValue_GetKind(&p)) ? JS_ToNumber(result, &p, asInt64) : 1;
        RValue_FreeIfRef(&p);
        return code2 == 1 ? 1 : 0;
    }
    default: return 0;   // the result is left as it was
    }
}

namespace {
// Wraps a number into 32 bits by taking it modulo 4294967296 after dropping the fraction;
// infinities and NaN become 0. For -1.5 the steps give -1, then 4294967295, which the signed form
// brings back to -1 and the unsigned form keeps. Signed, 3000000000 becomes -1294967296.
int ToInteger32(RValue* result, const RValue* value, bool isSigned)
{
    RValue n;
    const int code = JS_ToNumber(&n, value, false);
    if (code != 0) return code;
    // JS_ToNumber may have left an integer kind, whose payload must be read from i64.
    const double d = RValue_GetKind(&n) == RVK_INT64 ? double(n.i64) : RValue_ToReal(&n);
    double r = 0.0;
    if (!Double_IsInfOrNaN(&d) && d != 0.0) {
        double m = std::fmod(std::trunc(d), 4294967296.0);
        if (m < 0) m += 4294967296.0;
        if (isSigned && m >= 2147483648.0) m -= 4294967296.0;
        r = m;
    }
    *result = r;
    return 0;
}
} // namespace

int JS_ToInt32(RValue* result, const RValue* value) { return ToInteger32(result, value, true); }
int JS_ToUint32(RValue* result, const RValue* value) { return ToInteger32(result, value, false); }

int JS_ToString(RValue* result, const RValue* value)
{
    const uint32_t k = RValue_GetKind(value);
    switch (k) {
    case RVK_NUMBER:
    case RVK_INT32:
    case RVK_INT64:
    case RVK_REF: {
        const double d = k == RVK_NUMBER ? value->real : k == RVK_INT64 ? double(value->i64) : double(value->i32);
        const char* text;
        char buffer[256];
        // NaN, the infinities and zero are settled before the formatter is called. Negative zero
        // also equals 0.0, so its text is "0" with no sign.
        if (std::isnan(d)) text = "NaN";
        else if (std::isinf(d)) text = d > 0 ? "Infinity" : "-Infinity";
        else if (d == 0.0) text = "0";
        else text = Double_FormatShortest(buffer, &d, 0, sizeof buffer) ? buffer : "NaN";
        RValue_SetString(result, text);
        return 0;
    }
    case RVK_STRING:
        RValue_FreeIfRef(result);
        RValue_Copy(result, value);
        return 0;
    case RVK_UNDEFINED: RValue_SetString(result, "undefined"); return 0;
    case RVK_NULL: RValue_SetString(result, "null"); return 0;
    case RVK_BOOL: RValue_SetString(result, value->real != 0.0 ? "true" : "false"); return 0;
    case RVK_OBJECT: {
        RValue p;
        // Hint 1 makes toString the first method tried. The primitive it yields then goes through
        // this function again, which handles numbers and booleans the method may return.
        int code = F_JS_ToPrimitive(&p, value, 1);
        if (code == 0) code = JS_ToString(result, &p);
        RValue_FreeIfRef(&p);
        return code;
    }
    default: RValue_SetString(result, "[[unknown]]"); return 0;
    }
}

// Objects are true whatever they contain. A string is false only when empty, so "0" and "false"
// are both true.
bool JS_ToBoolean(const RValue* value)
{
    switch (RValue_GetKind(value)) {
    case RVK_NUMBER: return !(value->real == 0.0 || std::isnan(value->real));
    case RVK_INT32:
    case RVK_REF: return value->i32 != 0;
    case RVK_INT64: return value->i64 != 0;
    case RVK_OBJECT: return true;
    case RVK_STRING: return *TextOf(value) != '\0';
    case RVK_BOOL: return value->real != 0.0;
    case RVK_UNDEFINED:
    case RVK_NULL: return false;
    default:
        RaiseRuntimeError("unhandled type (%d) for JS_ToBoolean", int(RValue_GetKind(value)));
        return false;
    }
}

bool JS_IsWhiteSpace(uint32_t cp)
{
    if (cp == 0x20 || (cp >= 0x09 && cp <= 0x0D) || cp == 0xA0 || cp == 0x2028) return true;
    // Turns down the remaining code points up to U+00A0 before the category lookup. Without it a
    // control character such as U+0001 would count as white space, because its category is in the
    // list.
    if (cp <= 0xA0 || cp > 0x10FFFF) return false;
    return IsWhiteCategory(cp);
}

bool Double_IsInfOrNaN(const double* value)
{
    // An exponent field of all ones marks both infinities and NaN. The bits are fetched with
    // memcpy because reading a double through an integer pointer is undefined behaviour.
    uint64_t bits;
    std::memcpy(&bits, value, sizeof bits);
    return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

// ---- Comparisons -------------------------------------------------------------------------------------

int JS_AbstractEquals(RValue* result, const RValue* a, const RValue* b) { return AbstractEquals(result, a, b, 0); }

bool JS_StrictEquals(const RValue* a, const RValue* b)
{
    const uint32_t ka = RValue_GetKind(a), kb = RValue_GetKind(b);
    if (ka != kb && !(IsNumericKind(ka) && IsNumericKind(kb))) return false;
    switch (ka) {
    case RVK_NUMBER:
    case RVK_BOOL: return RValue_ToReal(b) == a->real;
    case RVK_UNDEFINED:
    case RVK_NULL: return true;
    case RVK_STRING: return TextsEqual(a, b);
    case RVK_OBJECT: return a->obj == b->obj;
    default: return false;
    }
}

bool JS_SameValue(const RValue* a, const RValue* b)
{
    const uint32_t k = RValue_GetKind(a);
    if (k != RValue_GetKind(b)) return false;
    switch (k) {
    case RVK_NUMBER:
    case RVK_INT32:
    case RVK_INT64:
    case RVK_REF: return a->real == b->real;
    case RVK_STRING: return TextsEqual(a, b);
    case RVK_UNDEFINED:
    case RVK_NULL: return true;
    case RVK_OBJECT: return a->obj == b->obj;
    default: return false;
    }
}

// Has three outcomes: 1.0 for less, 0.0 for not less, and undefined when either side is NaN, so
// callers must not treat the result as a plain boolean.
int JS_LessThan(RValue* result, const RValue* a, const RValue* b, bool leftFirst)
{
    RValue pa, pb;
    int code;
    // Converting an object can run script code with side effects. The flag lets a caller that
    // swapped its operands keep the order in which the script wrote them.
    if (leftFirst) {
        code = F_JS_ToPrimitive(&pa, a, 0);
        if (code == 0) code = F_JS_ToPrimitive(&pb, b, 0);
    } else {
        code = F_JS_ToPrimitive(&pb, b, 0);
        if (code == 0) code = F_JS_ToPrimitive(&pa, a, 0);
    }
    // Either primitive may own a string, so exits after the conversions go through this helper.
    auto done = [&](int c) {
        RValue_FreeIfRef(&pa);
        RValue_FreeIfRef(&pb);
        return c;
    };
    if (code == 1) RaiseRuntimeError("Comparison failed to convert left argument to primitive value.");
    if (code != 0) return done(code);
    // Text order applies only when both sides are strings. "10" is less than "9" because the
    // character 1 sorts before 9, while "10" against the number 9 compares 10 with 9 and is not
    // less.
    if (RValue_GetKind(&pa) == RVK_STRING && RValue_GetKind(&pb) == RVK_STRING) {
        const char* sa = TextOf(&pa);
        const char* sb = TextOf(&pb);
        const size_t la = std::strlen(sa), lb = std::strlen(sb);
        double r;
        // When b is a prefix of a, or equal to it, a cannot be less.
        if (la >= lb && std::memcmp(sa, sb, lb) == 0) r = 0.0;
        else if (std::memcmp(sa, sb, la) == 0) r = 1.0;
        else {
            uint32_t ca = 0, cb = 0;
            // Steps through both texts together to the first character that differs, so the order
            // is by code point.
            while ((ca = UTF8_GetChar(&sa)) == (cb = UTF8_GetChar(&sb)) && ca) {}
            r = ca < cb ? 1.0 : 0.0;
        }
        *result = r;
        return done(0);
    }
    RValue na, nb;
    if ((code = JS_ToNumber(&na, &pa, false)) != 0 || (code = JS_ToNumber(&nb, &pb, false)) != 0) return done(code);
    const double x = RValue_GetKind(&na) == RVK_INT64 ? double(na.i64) : RValue_ToReal(&na);
    const double y = RValue_GetKind(&nb) == RVK_INT64 ? double(nb.i64) : RValue_ToReal(&nb);
    if (std::isnan(x) || std::isnan(y)) {
        SetUndefined(result);
        return done(0);
    }
    double r;
    if (x == y) r = 0.0;
    else if (x == INFINITY) r = 0.0;
    else if (y == INFINITY) r = 1.0;
    else if (y == -INFINITY) r = 0.0;
    else if (x == -INFINITY) r = 1.0;
    else r = x < y ? 1.0 : 0.0;
    *result = r;
    return done(0);
}

// ---- Property reads ----------------------------------------------------------------------------------

void JS_DefaultGetOwnProperty(KKObjectBase* object, RValue* out, const char* name)
{
    *out = RValue();
    // An object without members returns early, which also spares the lookup below from adding a
    // slot for the name.
    if (!object || !object->MemberCount()) return;
    const int32_t id = Variable_FindOrAddSlot(object, name);
    // The member is copied as raw bytes and no reference is taken. The value read this way is
    // borrowed: callers must not release it, and must copy it with RValue_Copy to keep it beyond a
    // change to the member.
    if (RValue* m = object->FindVar(id)) std::memcpy(static_cast<void*>(out), m, sizeof(RValue));
}

void JS_GetOwnProperty(KKObjectBase* object, RValue* out, const char* name)
{
    *out = RValue();
    if (!object) return;
    FindGetHook(object)(object, out, name);
}

// Hands an accessor pair back as it is, without running the getter; JS_GetValue does that. The
// output is unset when no object on the chain has the property. Flags come along with the value,
// which JS_CanPut depends on.
void JS_GetProperty(KKObjectBase* object, RValue* out, const char* name)
{
    *out = RValue();
    for (KKObjectBase* o = object; o; o = o->m_prototype) {
        FindGetHook(o)(o, out, name);
        if (IsSet(out)) return;
    }
}

void JS_GetValue(KKObjectBase* object, RValue* out, const char* name)
{
    JS_GetProperty(object, out, name);
    if (IsAccessorPair(out)) {
        KKObjectBase* pair = out->obj;
        // out still holds the borrowed pair. Making it undefined first keeps the call from seeing
        // the pair as an old result, and is the answer when there is no getter.
        out->kind = RVK_UNDEFINED;
        out->i64 = 0;
        // The getter runs on the object that was asked, even when the pair was found on a
        // prototype.
        JS_CallGetter(object, out, pair);
    }
}

// A property that holds undefined still counts as present; only an unset result means there is
// none.
bool JS_HasProperty(KKObjectBase* object, const char* name)
{
    RValue v;
    JS_GetOwnProperty(object, &v, name);
    if (IsSet(&v)) return true;
    JS_GetProperty(object, &v, name);
    return IsSet(&v);
}

void JS_CallGetter(KKObjectBase* object, RValue* out, KKObjectBase* pair)
{
    KKObjectBase* getter = AccessorSlot(pair, 0);
    if (!getter) return;
    GC_PushOwner(object);
    // A destructor does the pop, so the owner stack stays balanced even if the getter leaves by an
    // exception.
    struct Pop { ~Pop() { GC_PopOwner(1); } } pop;
    CallAccessorFunction(getter, object, out, 0, nullptr);
}

void JS_CallSetter(KKObjectBase* object, const RValue* value, KKObjectBase* pair)
{
    KKObjectBase* setter = AccessorSlot(pair, 1);
    if (!setter) return;
    RValue arg;
    // The setter works on its own copy, so it cannot change the caller's value through its
    // argument.
    RValue_Copy(&arg, value);
    // Receives whatever the setter returns, which is then dropped.
    RValue scratch;
    scratch.kind = RVK_UNDEFINED;
    GC_PushOwner(object);
    struct Cleanup {
        RValue* arg;
        RValue* scratch;
        ~Cleanup()
        {
            GC_PopOwner(1);
            RValue_FreeIfRef(arg);
            RValue_FreeIfRef(scratch);
        }
    } cleanup{&arg, &scratch};
    CallAccessorFunction(setter, object, &scratch, 1, &arg);
}

// Unlike the raw property reads, this hands out a value with its own reference, which the caller
// releases. False means that nothing was found and out is unchanged.
bool JS_GetIndexedMember(const RValue* objectValue, const RValue* key, RValue* out)
{
    if (RValue_GetKind(objectValue) != RVK_OBJECT || !objectValue->obj) return false;
    KKObjectBase* o = objectValue->obj;
    // For an array the answer is true even when the index is out of range, with undefined as the
    // value. An undefined key is not turned into an index and takes the path by name below.
    if (ClassIs(o, "Array") && RValue_GetKind(key) != RVK_UNDEFINED) {
        const int32_t i = RValue_ToInt32(key);
        KKObjectBase* store = ElementStoreOf(o);
        RValue_FreeIfRef(out);
        if (store && i >= 0 && i < store->m_slotCount && store->m_slots) RValue_Copy(out, &store->m_slots[i]);
        else SetUndefined(out);
        return true;
    }
    RValue text;
    JS_ToString(&text, key);
    // Looks the name up without adding it: a read must not create slots, and a name without a slot
    // cannot belong to a member.
    const int32_t id = Variable_FindSlot(TextOf(&text));
    RValue_FreeIfRef(&text);
    RValue* m = id >= 0 ? o->FindVar(id) : nullptr;
    if (!m) return false;
    // The member is copied before out is released, because out may hold the last reference to what
    // is being read.
    RValue held;
    RValue_Copy(&held, m);
    RValue_FreeIfRef(out);
    std::memcpy(static_cast<void*>(out), &held, sizeof(RValue));
    return true;
}

// ---- Property writes ---------------------------------------------------------------------------------

bool JS_CanPut(KKObjectBase* object, const char* name)
{
    // The object's own property decides first: an accessor needs a setter, and a data property
    // needs the writable flag. Failing that, an inherited data property that is read-only also
    // blocks the write, so it cannot be shadowed by assignment. A new name finally needs an
    // extensible object. The object must not be null.
    RValue own;
    JS_GetOwnProperty(object, &own, name);
    if (IsAccessorPair(&own)) return AccessorSlot(own.obj, 1) != nullptr;
    if (!IsNone(&own)) return (own.flags & KKMF_WRITABLE) != 0;
    if (object->m_prototype) {
        RValue inherited;
        JS_GetProperty(object->m_prototype, &inherited, name);
        if (IsSet(&inherited) && !IsAccessorPair(&inherited)) return (inherited.flags & KKMF_WRITABLE) != 0;
    }
    return object->IsExtensible();
}

KKObjectBase* JS_ElementStore(KKObjectBase* arrayLike) { return arrayLike ? ElementStoreOf(arrayLike) : nullptr; }

// Writes one element and grows the store as needed. A null store or a negative index is ignored.
void ElementStore_Set(KKObjectBase* store, int32_t index, const RValue* value)
{
    if (!store || index < 0) return;
    GC_PushOwner(store);
    if (index >= store->m_slotCapacity) {
        // Growth is by half, or straight to index + 1 if that is more. With a capacity of 8,
        // writing index 8 gives 12 cells, and writing index 100 gives 101. The 64-bit arithmetic
        // keeps the product from overflowing.
        const int64_t grown = int64_t(store->m_slotCapacity) * 3 / 2;
        const int32_t capacity = int32_t(grown > int64_t(index) + 1 ? grown : int64_t(index) + 1);
        store->m_slots = static_cast<RValue*>(
            MemoryManager::Realloc(store->m_slots, uint64_t(capacity) * sizeof(RValue), __FILE__, __LINE__));
        // Reallocated memory holds arbitrary bytes. The cells have to be unset before StoreCopy
        // releases the old content of one of them.
        for (int32_t i = store->m_slotCapacity; i < capacity; ++i) {
            store->m_slots[i].i64 = 0;
            store->m_slots[i].flags = 0;
            store->m_slots[i].kind = RVK_UNSET;
        }
        store->m_slotCapacity = capacity;
        store->MemberMap();              // with flat slots its members are no longer found by layout
        store->m_layout = kLayoutNone;
    }
    if (index >= store->m_slotCount) {
        // A write past the end leaves a gap that must read as undefined. With 2 elements, writing
        // index 5 turns cells 2 to 4 into undefined and makes the count 6.
        for (int32_t i = store->m_slotCount; i < index; ++i)
            if (RValue_GetKind(&store->m_slots[i]) == RVK_UNSET) store->m_slots[i].kind = RVK_UNDEFINED;
        store->m_slotCount = index + 1;
    }
    StoreCopy(store, &store->m_slots[index], value, kAttrOwn);
    GC_PopOwner(1);
}

namespace {
void ArrayStore(KKObjectBase* o, const char* name, RValue* value, bool throwFlag)
{
    int32_t index;
    KKObjectBase* store = ElementStoreOf(o);
    // Only names that are valid indices go to the element store. Others, including digits beyond
    // the 32-bit range, are defined as ordinary properties.
    if (store && AllDigits(name) && DigitsIndex(name, false, &index)) {
        ElementStore_Set(store, index, value);
        return;
    }
    DefineThroughChain(o, name, value, throwFlag);
}

void ArgumentsStore(KKObjectBase* o, const char* name, RValue* value, bool throwFlag)
{
    int32_t index;
    KKObjectBase* store = ElementStoreOf(o);
    // The same routing as for arrays: indices go to the store, other names to the define hook.
    if (store && AllDigits(name) && DigitsIndex(name, false, &index)) {
        ElementStore_Set(store, index, value);
        return;
    }
    DefineThroughChain(o, name, value, throwFlag);
}
} // namespace

// Assigns as a script would. A setter found on the object or its chain is called; an existing own
// property keeps its attributes; otherwise a new own property is created that hides any inherited
// one.
void JS_PutValue(KKObjectBase* object, const RValue* value, const char* name, bool throwFlag)
{
    if (!object) return;
    if (!JS_CanPut(object, name)) {
        // Without throwFlag, a refused write is dropped silently.
        if (throwFlag) RaiseRuntimeError("NoMessage");
        return;
    }
    RValue own;
    JS_GetOwnProperty(object, &own, name);
    RValue copy;
    // The define functions read the wanted attributes from the flags of the value, so a private
    // copy is made whose flags can be set without touching the caller's value.
    RValue_Copy(&copy, value);
    if (!IsSet(&own) || IsAccessorPair(&own)) {
        RValue found;
        JS_GetProperty(object, &found, name);
        if (IsAccessorPair(&found)) {
            JS_CallSetter(object, value, found.obj);
        } else {
            copy.flags = kAttrLiteral;
            DefineThroughChain(object, name, &copy, throwFlag);
        }
    } else {
        // Assigning to an existing property must not change its attributes, so the old flags are
        // carried over.
        copy.flags = own.flags & kAttrMask;
        if (ClassIs(object, "Array")) ArrayStore(object, name, &copy, throwFlag);
        else if (ClassIs(object, "Arguments")) ArgumentsStore(object, name, &copy, throwFlag);
        else DefineThroughChain(object, name, &copy, throwFlag);
    }
    RValue_FreeIfRef(&copy);
}

bool JS_DefineOwnProperty(KKObjectBase* object, const char* name, RValue* value, bool)
{
    // A rejected definition reports failure (false) whatever the throw flag says.
    if (!object) return false;
    RValue current;
    JS_GetOwnProperty(object, &current, name);
    // The flags of value are the wanted attributes. An unset value asks for a change of attributes
    // alone.
    const uint32_t want = value->flags & kAttrMask;
    if (IsNone(&current)) {
        if (!object->IsExtensible()) return false;
        RValue* cell = object->GetOwnVar(Variable_FindOrAddSlot(object, name));
        StoreCopy(object, cell, value, want);
        return true;
    }
    const uint32_t have = current.flags & kAttrMask;
    const bool differs = IsSet(value) && !JS_SameValue(&current, value);
    // Defining a property again exactly as it stands succeeds even when it is locked, so this test
    // comes before the refusals below.
    if (!differs && want == have) return true;
    uint32_t attributes = want;
    const bool curConfigurable = (have & KKMF_CONFIGURABLE) != 0;
    // A property that is not configurable can neither become configurable again nor be made
    // enumerable.
    if (!curConfigurable) {
        if (want & KKMF_CONFIGURABLE) return false;
        if ((want & KKMF_ENUMERABLE) && !(have & KKMF_ENUMERABLE)) return false;
    }
    const bool curAccessor = IsAccessorPair(&current), newAccessor = IsAccessorPair(value);
    if (curAccessor != newAccessor) {
        if (!curConfigurable) return false;
        attributes = (want & ~3u) | (want & have & 3u);
    } else if (curAccessor) {
        RaiseRuntimeError("these are both accessors i guess??");
        return false;
    } else if (!curConfigurable && !(have & KKMF_WRITABLE)) {
        // Once a data property is neither configurable nor writable it is frozen: it cannot be
        // made writable, and its value cannot change.
        if ((want & KKMF_WRITABLE) || differs) return false;
    }
    const int32_t id = Variable_FindSlot(name);
    RValue* cell = id >= 0 ? object->FindVar(id) : nullptr;
    // A get hook can report a property that has no cell of its own in the object. One is then
    // added, with the current value if the definition brought none.
    if (!cell) {
        RValue v;
        RValue_Copy(&v, IsSet(value) ? value : &current);
        object->AddValue(name, &v, attributes);
        RValue_FreeIfRef(&v);
        return true;
    }
    if (IsSet(value)) StoreCopy(object, cell, value, attributes);
    else cell->flags = attributes;
    return true;
}

// A name the object does not have counts as deleted and gives true, while an array index past the
// end gives false. The answer is returned and, when out is given, stored there as a boolean.
bool JS_DeleteProperty(KKObjectBase* object, RValue* out, const char* name, bool strict)
{
    bool gone = true;
    int32_t index;
    if (object && IsArrayLike(object) && AllDigits(name) && DigitsIndex(name, false, &index)) {
        KKObjectBase* store = ElementStoreOf(object);
        gone = store && store->m_slots && index < store->m_slotCount;
        // Deleting an element leaves an undefined value in its place; the count and the later
        // elements do not move.
        if (gone) SetUndefined(&store->m_slots[index]);
    } else if (object) {
        const int32_t id = Variable_FindSlot(name);
        RValue* m = id >= 0 ? object->FindVar(id) : nullptr;
        if (m && IsSet(m)) {
            if (!(m->flags & KKMF_CONFIGURABLE)) {
                if (strict) RaiseRuntimeError("Trying to delete a non-configurable variable in a strict mode script.");
                gone = false;
            } else {
                SetUndefined(m);
                // The cell stays in the object but is unset, which the lookups treat as absent, so
                // a property on a prototype shows through again.
                m->kind = RVK_UNSET;
            }
        }
    }
    if (out) SetBoolValue(out, gone);
    return gone;
}

bool JS_IsCallable(const RValue* value)
{
    return RValue_GetKind(value) == RVK_OBJECT && value->obj && value->obj->IsMethod();
}

// ---- Objects -------------------------------------------------------------------------------------

KKObjectBase* JS_NewPlainObject()
{
    KKObjectBase* o = KKObjectBase_Alloc(0, RVK_UNSET, OBJECT_KIND_STRUCT, false);
    o->m_className = "Object";
    // Without this flag JS_CanPut and JS_DefineOwnProperty would refuse new members.
    o->m_flags |= KKOF_EXTENSIBLE;
    o->SetDefaultHooks();
    o->m_prototype = nullptr;   // the shared object prototype, never set
    return o;
}

// Builds the object that stands for a property with a getter in slot 0 and a setter in slot 1. A
// part that is null or not an object leaves its slot unset, so AccessorSlot reports it as missing.
KKObjectBase* JS_NewAccessorPair(const RValue* getter, const RValue* setter)
{
    KKObjectBase* pair = KKObjectBase_Alloc(2, RVK_UNSET, OBJECT_KIND_ACCESSOR, true);
    pair->m_className = "Accessor";
    const RValue* parts[2] = {getter, setter};
    for (int i = 0; i < 2; ++i) {
        RValue* slot = &pair->m_slots[i];
        slot->flags = 0;
        slot->i64 = 0;
        slot->kind = RVK_UNSET;
        const RValue* f = parts[i];
        if (f && RValue_GetKind(f) == RVK_OBJECT && f->obj) {
            slot->kind = RVK_ACCESSOR;
            slot->obj = f->obj;
            GC_WriteBarrier(pair, f->obj);
        }
    }
    return pair;
}

namespace {
// Answers 1 when the function's prototype object, held in slot 0, is on the value's chain, 0 when
// it is not, and 2 when the function has no such object. The walk starts at the value's prototype,
// so the prototype object is not an instance of its own function.
int NativeHasInstance(KKObjectBase* function, const RValue* value)
{
    if (RValue_GetKind(value) != RVK_OBJECT || !value->obj) return 0;
    if (!function->m_slots || function->m_slotCount < 1 || RValue_GetKind(&function->m_slots[0]) != RVK_OBJECT ||
        !function->m_slots[0].obj)
        return 2;
    KKObjectBase* prototype = function->m_slots[0].obj;
    for (KKObjectBase* p = value->obj->m_prototype; p; p = p->m_prototype)
        if (p == prototype) return 1;
    return 0;
}

void NativeConstruct(RValue* result, KKObjectBase*, KKObjectBase*, int, RValue*)
{
    SetObject(result, JS_NewPlainObject());
}
} // namespace

KKObjectBase* JS_NewBuiltinFunction(TBuiltinEntry entry, int length, bool constructible)
{
    auto* f = new CScriptRef(entry);
    f->m_className = "Function";
    f->m_prototype = g_pFunctionPrototype;
    if (f->m_prototype) GC_WriteBarrier(f, f->m_prototype);
    f->SetDefaultHooks();
    f->m_hasInstance = NativeHasInstance;
    // Functions made without constructible do not get this construct hook.
    if (constructible) f->m_construct = NativeConstruct;
    f->AddReal("length", double(length), 0);
    return f;
}

// Writes the members as "{ name : value, name : value }".
void Struct_DefaultToString(RValue& result, KKObjectBase* self, KKObjectBase*, int, RValue*)
{
    TextCursor c;
    TextCursor_Init(&c, 64);
    TextCursor_Append(&c, "{ ");
    bool first = true;
    if (self)
        self->ForEachMember([&](int32_t id, RValue* value) {
            // Deleted members keep an unset cell. They are skipped before first is touched, so
            // that they leave no stray comma.
            if (RValue_GetKind(value) == RVK_UNSET) return;
            if (!first) TextCursor_Append(&c, ", ");
            first = false;
            TextCursor_Append(&c, Variable_GetSlotName(0, id));
            TextCursor_Append(&c, " : ");
            if (RValue_GetKind(value) == RVK_UNDEFINED) TextCursor_Append(&c, "undefined");
            else if (RValue_GetKind(value) == RVK_OBJECT && value->obj && VisitSet_Contains(value->obj))
                TextCursor_Append(&c, "\"Warning: recursive struct found\"");
            else RValue_AppendText(&c, value);
        });
    TextCursor_Append(&c, " }");
    // The text must be taken before the cursor's buffer is freed.
    RValue_SetString(&result, c.m_start);
    TextCursor_Free(&c);
}

// Null reports "object", as in JavaScript, and a missing value reports "undefined". Only objects
// that are methods report "function".
void JS_TypeOf(RValue* result, const RValue* value)
{
    const char* t;
    switch (RValue_GetKind(value)) {
    case RVK_NUMBER: case RVK_INT32: case RVK_INT64: case RVK_REF: t = "number"; break;
    case RVK_STRING: t = "string"; break;
    case RVK_UNDEFINED: case RVK_UNSET: t = "undefined"; break;
    case RVK_OBJECT: t = (value->obj && value->obj->IsMethod()) ? "function" : "object"; break;
    case RVK_NULL: t = "object"; break;
    case RVK_BOOL: t = "boolean"; break;
    default: t = "[[unknown]]"; break;
    }
    RValue_SetString(result, t);
}

KKObjectBase* Instance_FirstOfTarget(KKObjectBase* self, KKObjectBase* other, int32_t target)
{
    return g_WorldHooks.firstOfTarget(self, other, target);
}

// ---- Text routines -----------------------------------------------------------------------------------

char* String_Concat(const char* a, const char* b)
{
    // Null comes back only when both texts are null; a single null counts as empty. Otherwise the
    // result is a new buffer that belongs to the caller, so even two empty texts give an
    // allocation of one byte.
    if (!a && !b) return nullptr;
    const size_t la = a ? std::strlen(a) : 0, lb = b ? std::strlen(b) : 0;
    auto* r = static_cast<char*>(MemAlloc(la + lb + 1));
    if (la) std::memcpy(r, a, la);
    if (lb) std::memcpy(r + la, b, lb);
    r[la + lb] = '\0';
    return r;
}

char* String_Duplicate(const char* text) { return text ? String_Concat(text, nullptr) : nullptr; }

size_t String_LengthBounded(const char* text, size_t maximum)
{
    // Looks at no more than maximum bytes, so the text need not be terminated within them.
    const void* z = std::memchr(text, 0, maximum);
    return z ? size_t(static_cast<const char*>(z) - text) : maximum;
}

const char* String_Empty() { return ""; }

const char* RValue_StringOrEmpty(const RValue* value)
{
    // Does not convert: a number gives the empty text, not its digits.
    return RValue_GetKind(value) == RVK_STRING ? TextOf(value) : String_Empty();
}

void RValue_SetStringRecord(RValue* value, const CountedString* record)
{
    // The new record shares a text it does not own; an owned text is copied, so each record
    // frees only its own.
    auto* copy = static_cast<CountedString*>(MemoryManager::Alloc(sizeof(CountedString), __FILE__, __LINE__, false));
    *copy = *record;
    // The struct copy brought the old record's count along, but only this value refers to the new
    // one.
    copy->m_count = 1;
    if (record->OwnsText() && record->m_text) {
        const size_t n = std::strlen(record->m_text);
        copy->m_text = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
        std::memcpy(copy->m_text, record->m_text, n + 1);
    }
    // Released only after the copy is complete, because record may be the one this value holds.
    RValue_FreeIfRef(value);
    value->kind = RVK_STRING;
    value->flags = 0;
    value->str = copy;
}

// Decodes one raw stack entry and returns the position after it. dst is overwritten without being
// released, so it must not own anything on entry. The memcpy calls let p have any alignment.
// Integers of both sizes become reals.
const uint8_t* VM_ReadStackValue(RValue* dst, int type, const uint8_t* p)
{
    auto set = [dst](uint32_t kind, double d) {
        dst->kind = kind;
        dst->flags = 0;
        dst->real = d;
    };
    switch (type) {
    case 0: { double d; std::memcpy(&d, p, 8); set(RVK_NUMBER, d); return p + 8; }
    case 1: { float f; std::memcpy(&f, p, 4); set(RVK_NUMBER, double(f)); return p + 4; }
    case 2: { int32_t i; std::memcpy(&i, p, 4); set(RVK_NUMBER, double(i)); return p + 4; }
    case 3: { int64_t i; std::memcpy(&i, p, 8); set(RVK_NUMBER, double(i)); return p + 8; }
    case 4: { int32_t i; std::memcpy(&i, p, 4); set(RVK_BOOL, double(i)); return p + 4; }
    // The whole value is moved as bytes with no new reference, so the stack's reference passes to
    // dst.
    case 5: std::memcpy(static_cast<void*>(dst), p, sizeof(RValue)); return p + sizeof(RValue);
    case 6:
        dst->kind = RVK_STRING;
        dst->flags = 0;
        // Moves the record pointer itself; its count is not raised.
        std::memcpy(&dst->str, p, sizeof(CountedString*));
        return p + 8;
    // Undefined takes up no bytes, so the position does not move.
    case 9: set(RVK_UNDEFINED, 0.0); dst->i64 = 0; return p;
    default: return p;
    }
}
