#include "Files/Function/Function_Array.h"

#include "Files/Base/Common.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Limits.h"
#include "Files/Code/Code_Method.h"
#include "Files/Function/Function_Range.h"
#include "Files/Run/Run_Instance.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr const char* kStorageTag = "Files\\Function\\Function_Math";

const char* BuiltinName() { return CurrentBuiltin ? CurrentBuiltin->name : "array"; }

// Pushes an array on the collector's owner stack for the stores of a scope.
struct OwnerPush {
    explicit OwnerPush(KKObjectBase* o) { GC_PushOwner(o); }
    ~OwnerPush() { GC_PopOwner(1); }
    OwnerPush(const OwnerPush&) = delete;
    OwnerPush& operator=(const OwnerPush&) = delete;
};

// A value released at the end of its scope.
struct Held {
    RValue v;
    Held() { v.kind = RVK_UNDEFINED; }
    explicit Held(const RValue* from) { RValue_Copy(&v, from); }
    ~Held() { RValue_FreeIfRef(&v); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

// Copies of values, released together.
struct HeldList {
    std::vector<RValue> v;
    ~HeldList() { for (RValue& x : v) RValue_FreeIfRef(&x); }
    void Add(const RValue* from)
    {
        v.emplace_back();
        RValue_Copy(&v.back(), from);
    }
};

// Argument 0 of the accessor forms: a pointer value points at the value holding the array.
RValue* Deref(RValue* args) { return args[0].kind == RVK_PTR && args[0].ptr ? static_cast<RValue*>(args[0].ptr) : &args[0]; }

bool HoldsArray(const RValue* v) { return v->kind == RVK_ARRAY && v->arr; }

// Readers that also refuse an argument the caller did not pass, in the readers' own words.
RefDynamicArrayOfRValue* ArgArray(int argc, RValue* args, int i, bool writable)
{
    if (i >= argc) {
        RaiseRuntimeError("%s :: argument %d is not an array", BuiltinName(), i);
        return nullptr;
    }
    RefDynamicArrayOfRValue* a = KKGArray(args, i, writable);
    if (!a && args[i].kind == RVK_ARRAY && !args[i].arr) {   // an array value without an array
        RaiseRuntimeError("%s :: argument %d is not an array", BuiltinName(), i);
        return nullptr;
    }
    return a;
}

const RValue* ArgFunction(int argc, RValue* args, int i)
{
    if (i >= argc) {
        RaiseRuntimeError("%s :: argument %d is neither a method or a function", BuiltinName(), i);
        return nullptr;
    }
    return KKGMethod(args, i, true);
}

RangeWalk WalkAt(const RefDynamicArrayOfRValue* a, int argc, RValue* args, int at)
{
    const double o = argc > at ? KKGR(args, at) : 0.0;
    const double l = argc > at + 1 ? KKGR(args, at + 1) : double(a->m_length);
    return Range_Walk(a->m_length, o, l);
}

bool Same(const RValue* a, const RValue* b) { return RValue_Compare(a, b, g_CompareEpsilon, false) == 0; }

// A fresh result array: refcount 1, the current array owner, grown to n elements.
RefDynamicArrayOfRValue* NewResult(RValue& result, int64_t n)
{
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::CreateWithLength(n > 0 && n < INT32_MAX ? int(n) : 0);
    a->m_owner = g_CurrentArrayOwner;
    RValue_FreeIfRef(&result);
    result.kind = RVK_ARRAY;
    result.flags = 0;
    result.arr = a;
    return a;
}

// Stores a reference-taking copy into a slot of an array (the array is on the owner stack).
void Put(RefDynamicArrayOfRValue* a, int64_t i, const RValue* v)
{
    if (i < 0 || i >= a->m_length) return;
    RValue_Assign(&a->m_items[i], v);
}

void SwapRecords(RValue* x, RValue* y)
{
    RValue t;
    std::memcpy(static_cast<void*>(&t), x, sizeof(RValue));
    std::memcpy(static_cast<void*>(x), y, sizeof(RValue));
    std::memcpy(static_cast<void*>(y), &t, sizeof(RValue));
}

// The walk of the callback built-ins: the array is argument 0, the function argument 1, the range
// arguments 2 and 3. Run calls f(element, index) for each walked element, the element lent as a
// copy held for the call, and hands (k, index, element, f's result) to `each`, which returns
// false to stop. The walk also stops at the first index the array no longer has.
struct CallbackWalk {
    RefDynamicArrayOfRValue* a = nullptr;
    const RValue* f = nullptr;
    RangeWalk w;

    bool Begin(int argc, RValue* args, bool writable)
    {
        a = ArgArray(argc, args, 0, writable);
        f = a ? ArgFunction(argc, args, 1) : nullptr;
        if (!f) return false;
        w = WalkAt(a, argc, args, 2);
        return true;
    }

    template <class Each>
    void Run(CInstance* self, CInstance* other, Each each)
    {
        Held element;
        CallbackResult r;
        for (int64_t k = 0; k < w.count; ++k) {
            const int64_t i = w.At(k);
            if (i >= a->m_length) return;
            RValue_FreeIfRef(&element.v);
            RValue_Copy(&element.v, &a->m_items[i]);
            RValue index = RValue(double(i));
            RValue* argv[2] = {&element.v, &index};
            Math_CallCallback(self, other, *f, 2, argv, r.v);
            if (!each(k, i, element.v, r.v)) return;
        }
    }
};

// Value sets and counters hashed with RValue_Hash, equal when RValue_Compare gives 0.
struct ValueHash {
    size_t operator()(const RValue* v) const { return RValue_Hash(v); }
};
struct ValueEqual {
    bool operator()(const RValue* a, const RValue* b) const { return Same(a, b); }
};
using ValueSet = std::unordered_set<const RValue*, ValueHash, ValueEqual>;
using ValueCounts = std::unordered_map<const RValue*, int64_t, ValueHash, ValueEqual>;

// An index argument: the int32 the access uses, -1 (which every access refuses) for a number that
// is no index (NaN, an infinity, beyond 32 bits), and the number as given for the message.
struct IndexArg {
    int32_t value = 0;
    bool valid = true;
    double given = 0;
};

IndexArg ReadIndex(RValue* args, int at)
{
    IndexArg x;
    x.valid = Limits_ReadIndex(args, at, &x.value);
    if (!x.valid) x.given = Limits_ArgNumber(args, at);
    return x;
}

// ---- Access ---------------------------------------------------------------------------------------

MATH_BUILTIN(F_ArrayLength)
{
    if (RValue_GetKind(&args[0]) == RVK_ARRAY && args[0].arr) Result_SetReal(result, args[0].arr->m_length);
}

MATH_BUILTIN(F_ArrayHeight2D)
{
    Result_SetReal(result, argc == 1 && RValue_GetKind(&args[0]) == RVK_ARRAY && args[0].arr ? args[0].arr->m_length : 0);
}

MATH_BUILTIN(F_ArrayLength2D)
{
    Result_SetReal(result, 0);
    if (argc < 2 || RValue_GetKind(&args[0]) != RVK_ARRAY || !args[0].arr) return;
    RefDynamicArrayOfRValue* a = args[0].arr;
    const int i = ReadIndex(args, 1).value;
    if (i < 0 || i >= a->m_length) return;
    const RValue& e = a->m_items[i];
    if (RValue_GetKind(&e) == RVK_ARRAY && e.arr) Result_SetReal(result, e.arr->m_length);
}

// The out-of-range message of the failed access ("%s" the index, "%d" the length): an index that
// was no integer is quoted as the script gave it.
void RaiseIndex(const char* format, const IndexArg& a, const IndexArg& b = IndexArg())
{
    char text[16];
    const char* shown = text;
    if (g_ArrayIndexError.index == -1 && (!a.valid || !b.valid)) shown = Limits_NumberText(!a.valid ? a.given : b.given);
    else std::snprintf(text, sizeof text, "%d", int(g_ArrayIndexError.index));
    RaiseRuntimeError(format, shown, int(g_ArrayIndexError.length));
}

// A store at or beyond the end grows the array to index + 1 elements: that size is checked first.
bool GrowthFits(const RefDynamicArrayOfRValue* a, int32_t index)
{
    return index < a->m_length || Limits_CheckSize(double(index) + 1, sizeof(RValue));
}

MATH_BUILTIN(F_ArrayGet)
{
    RValue* v = Deref(args);
    if (v->kind != RVK_ARRAY) {
        RaiseRuntimeError("array_get :: argument 0 is not an array %d(%08x)", int(v->kind), v->kind);
        return;
    }
    if (!v->arr || argc < 2) {
        RaiseRuntimeError("array_get :: takes 2 arguments");
        return;
    }
    const IndexArg index = ReadIndex(args, 1);
    const bool forWrite = argc > 2 && KKGB(args, 2);
    g_ArrayIndexError.set = 0;
    if (!RValue_GetIndexed(&result, v, nullptr, index.value, forWrite, false) || g_ArrayIndexError.set)
        RaiseIndex("array_get :: Index [%s] out of range [%d]", index);
}

// Stores into a one-dimensional array; false after raising the out-of-range message.
bool StoreAt(RefDynamicArrayOfRValue* a, const IndexArg& index, const RValue* value, const char* rangeMessage)
{
    if (!GrowthFits(a, index.value)) return false;
    g_ArrayIndexError.set = 0;
    RefDynamicArrayOfRValue::SetElement(a, value, nullptr, index.value);
    if (!g_ArrayIndexError.set) return true;
    RaiseIndex(rangeMessage, index);
    return false;
}

MATH_BUILTIN(F_ArraySet)
{
    RValue* v = Deref(args);
    if (argc == 3 && HoldsArray(v)) {
        StoreAt(v->arr, ReadIndex(args, 1), &args[2], "array_set :: variable Index [%s] out of range [%d]");
        return;
    }
    RaiseRuntimeError(args[0].kind == RVK_ARRAY ? "array_set :: takes 3 arguments" : "array_set :: argument 0 is not an array");
}

MATH_BUILTIN(F_ArraySetPre)
{
    RValue* v = Deref(args);
    if (argc == 3 && HoldsArray(v)) {
        const IndexArg index = ReadIndex(args, 1);
        if (StoreAt(v->arr, index, &args[2], "array_set_pre :: variable Index [%s] out of range [%d]"))
            RValue_Assign(&result, &v->arr->m_items[index.value]);
        return;
    }
    RaiseRuntimeError(v->kind != RVK_ARRAY ? "array_set_pre :: argument 0 is not an array" : "array_set_pre :: takes 3 arguments");
}

MATH_BUILTIN(F_ArraySetPost)
{
    if (argc < 3) return;
    RValue* v = Deref(args);
    const IndexArg index = ReadIndex(args, 1);
    g_ArrayIndexError.set = 0;
    if (!HoldsArray(v)) {   // the read raises its own message
        RValue_GetIndexed(&result, v, nullptr, index.value, false, false);
        return;
    }
    if (!RValue_GetIndexed(&result, v, nullptr, index.value, false, false) || g_ArrayIndexError.set) {
        RaiseIndex("array_set_post :: variable Index [%s] out of range [%d]", index);
        return;
    }
    RefDynamicArrayOfRValue::SetElement(v->arr, &args[2], nullptr, index.value);
}

// The four two-dimensional forms share one walk; they differ in their messages and in what they
// do with element j of element i.
enum class Form2D { Get, Set, SetPre, SetPost };

struct Messages2D {
    const char* takes;
    const char* notArray;
    const char* firstNotArray;
    const char* range;
};

const Messages2D kMessages2D[] = {
    {"array_get_2D :: takes 3 arguments", "array_get_2D :: argument 0 is not an array",
     "array_get_2D :: first referenced entry is not an array", "array_get_2d :: variable Index [%s] out of range [%d]"},
    {"array_set_2d :: takes 4 arguments", "array_set_2d :: argument 0 is not an array",
     "array_set_2D :: first referenced entry is not an array", "array_set_2d :: variable Index [%s] out of range [%d]"},
    {"array_set_2d_pre :: takes 4 arguments", "array_set_2d_pre :: argument 0 is not an array",
     "array_set_2D_pre :: first referenced entry is not an array", "array_set_2d_pre :: variable Index [%s] out of range [%d]"},
    {"array_set_2d_post :: takes 4 arguments", "array_set_2d_post :: argument 0 is not an array",
     "array_set_2D_post :: first referenced entry is not an array", "array_set_2d_post :: variable Index [%s] out of range [%d]"},
};

void Access2D(Form2D form, RValue& result, int argc, RValue* args)
{
    const Messages2D& m = kMessages2D[int(form)];
    const int wanted = form == Form2D::Get ? 3 : 4;
    RValue* v = Deref(args);
    if (form == Form2D::Set) {
        if (argc != wanted) {
            RaiseRuntimeError("%s", v->kind == RVK_ARRAY ? m.takes : m.notArray);
            return;
        }
        if (v->kind != RVK_ARRAY) {
            RaiseRuntimeError("%s", m.notArray);
            return;
        }
        if (!v->arr) return;
    } else if (argc != wanted || !HoldsArray(v)) {
        RaiseRuntimeError("%s", v->kind == RVK_ARRAY ? m.takes : m.notArray);
        return;
    }
    const IndexArg ia = ReadIndex(args, 1), ja = ReadIndex(args, 2);
    const int i = ia.value, j = ja.value;
    if (form != Form2D::Get && !GrowthFits(v->arr, i)) return;
    g_ArrayIndexError.set = 0;

    // Element i, fetched on behalf of the outer array's owner (so never a copy of it).
    Held fetched;
    RValue* inner = nullptr;
    {
        ArrayOwnerScope owner(v->arr->m_owner);
        if (form == Form2D::Get) {
            RValue_GetIndexed(&fetched.v, v, nullptr, i, false, false);
            inner = &fetched.v;
        } else {
            RValue_GetIndexed(&fetched.v, v, nullptr, i, true, true);
            inner = fetched.v.kind == RVK_PTR ? static_cast<RValue*>(fetched.v.ptr) : nullptr;
            fetched.v.kind = RVK_UNDEFINED;   // a pointer value: nothing to release
        }
    }
    // A failed fetch leaves no array: the entry message, not the range one.
    if (!inner || !HoldsArray(inner)) {
        RaiseRuntimeError("%s", m.firstNotArray);
        return;
    }
    RefDynamicArrayOfRValue* in = inner->arr;
    if (form != Form2D::Get && !GrowthFits(in, j)) return;
    switch (form) {
    case Form2D::Get: RValue_GetIndexed(&result, inner, nullptr, j, false, false); break;
    case Form2D::Set: RefDynamicArrayOfRValue::SetElement(in, &args[3], nullptr, j); break;
    case Form2D::SetPre:
        RefDynamicArrayOfRValue::SetElement(in, &args[3], nullptr, j);
        if (!g_ArrayIndexError.set) RValue_Assign(&result, &in->m_items[j]);
        break;
    case Form2D::SetPost:
        RValue_GetIndexed(&result, inner, nullptr, j, false, false);
        RefDynamicArrayOfRValue::SetElement(in, &args[3], nullptr, j);
        break;
    }
    if (g_ArrayIndexError.set) RaiseIndex(m.range, ia, ja);
}

MATH_BUILTIN(F_ArrayGet2D) { Access2D(Form2D::Get, result, argc, args); }
MATH_BUILTIN(F_ArraySet2D) { Access2D(Form2D::Set, result, argc, args); }
MATH_BUILTIN(F_ArraySet2DPre) { Access2D(Form2D::SetPre, result, argc, args); }
MATH_BUILTIN(F_ArraySet2DPost) { Access2D(Form2D::SetPost, result, argc, args); }

// ---- Creation and editing ---------------------------------------------------------------------------

MATH_BUILTIN(F_ArrayCreate)
{
    if (argc > 0 && !Limits_CheckSize(Limits_ArgNumber(args, 0), sizeof(RValue))) return;
    const int n = argc > 0 ? KKGI32(args, 0) : 0;
    RefDynamicArrayOfRValue* a = NewResult(result, n);
    if (argc > 1 && n > 0) {
        if (!RValue_IsCounted(args[1].kind)) {   // no count to take: the same bits in every element
            const int64_t bits = args[1].i64;
            const uint32_t flags = args[1].flags, kind = args[1].kind;
            RValue* items = a->m_items;
            for (int i = 0; i < a->m_length; ++i) {
                items[i].i64 = bits;
                items[i].flags = flags;
                items[i].kind = kind;
            }
            return;
        }
        OwnerPush push(a);
        for (int i = a->m_length - 1; i >= 0; --i) RValue_Copy(&a->m_items[i], &args[1]);
    }
}

MATH_BUILTIN(F_ArrayCreateExt)
{
    if (argc > 0 && !Limits_CheckSize(Limits_ArgNumber(args, 0), sizeof(RValue))) return;
    const int n = argc > 0 ? KKGI32(args, 0) : 0;
    const RValue* f = n >= 1 ? ArgFunction(argc, args, 1) : nullptr;
    RefDynamicArrayOfRValue* a = NewResult(result, f ? n : 0);
    if (!f) return;
    CallbackResult r;
    for (int i = a->m_length - 1; i >= 0; --i) {
        RValue index = RValue(double(i));
        RValue* argv[1] = {&index};
        Math_CallCallback(self, other, *f, 1, argv, r.v);
        OwnerPush push(a);
        Put(a, i, &r.v);
    }
}

// Copies like memmove: the source elements are taken before any store, so overlapping ranges of
// one array copy correctly in either direction.
MATH_BUILTIN(F_ArrayCopy)
{
    if (argc != 5) {
        RaiseRuntimeError("array_copy :: takes 5 arguments");
        if (argc < 5) return;
    }
    RefDynamicArrayOfRValue* dst = KKGArray(args, 0, true);
    const IndexArg d = ReadIndex(args, 1);   // no index (NaN, beyond 32 bits): every store fails
    RefDynamicArrayOfRValue* src = dst ? KKGArray(args, 2, false) : nullptr;
    const IndexArg s = ReadIndex(args, 3);   // no index: nothing of the source is inside
    const int64_t n = KKGI32(args, 4);
    if (!dst || !src || !s.valid) return;
    const int64_t first = std::max<int64_t>(0, -int64_t(s.value));
    const int64_t last = std::min<int64_t>(n, int64_t(src->m_length) - s.value);   // one past the last k
    // The first store grows the destination to its final length.
    if (last > first && !Limits_CheckSize(Limits_ArgNumber(args, 1) + double(last), sizeof(RValue))) return;
    if (!d.valid) return;   // the stores fail, silently as those at a negative index do
    HeldList taken;
    for (int64_t k = first; k < last; ++k) taken.Add(&src->m_items[s.value + k]);
    for (int64_t k = last - 1; k >= first; --k) {
        const int64_t at = d.value + k;
        if (at >= INT32_MAX) continue;
        RefDynamicArrayOfRValue::SetElement(dst, &taken.v[size_t(k - first)], nullptr, at < 0 ? -1 : int(at));
    }
}

MATH_BUILTIN(F_ArrayResize)
{
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, true);
    if (a && argc > 1 && Limits_CheckSize(Limits_ArgNumber(args, 1), sizeof(RValue))) Array_Resize(a, KKGI32(args, 1));
}

MATH_BUILTIN(F_ArrayPush)
{
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, true);
    if (!a) return;
    ArrayOwnerScope owner(a->m_owner);
    const int64_t base = a->m_length;
    for (int k = 1; k < argc; ++k) {
        if (base + k - 1 >= INT32_MAX) break;
        RValue_SetIndexed(&args[0], &args[k], nullptr, int(base + k - 1));
    }
}

MATH_BUILTIN(F_ArrayPop)
{
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, true);
    if (!a || a->m_length == 0) return;
    RValue_Assign(&result, &a->m_items[a->m_length - 1]);
    Array_Resize(a, a->m_length - 1);
}

MATH_BUILTIN(F_ArrayInsert)
{
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, true);
    if (!a || argc < 2) return;
    const double given = Limits_ArgNumber(args, 1);
    const int index = ReadIndex(args, 1).value;   // an index beyond 32 bits is refused by its size below
    if (index < 0 && !(given >= 2147483648.0)) {
        RaiseRuntimeError("array_insert :: base index cannot be negative");
        return;
    }
    const int k = argc - 2;
    const int old = a->m_length;
    if (k != 0 && !Limits_CheckSize(std::max(given, double(old)) + k, sizeof(RValue))) return;
    if (int64_t(std::max(index, old)) + k >= INT32_MAX) return;
    if (k != 0 && !a->Grow(old + k)) return;
    if (index < old && k != 0) {
        std::memmove(static_cast<void*>(a->m_items + index + k), a->m_items + index, size_t(old - index) * sizeof(RValue));
        std::memset(static_cast<void*>(a->m_items + index), 0, size_t(k) * sizeof(RValue));   // the number 0
    }
    ArrayOwnerScope owner(a->m_owner);
    for (int j = k - 1; j >= 0; --j) RValue_SetIndexed(&args[0], &args[2 + j], nullptr, index + j);
}

MATH_BUILTIN(F_ArrayDelete)
{
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, true);
    if (!a || argc < 3) return;
    const int index = ReadIndex(args, 1).value;
    int count = KKGI32(args, 2);
    if (index < 0) {
        RaiseRuntimeError("array_delete :: base index cannot be negative");
        return;
    }
    if (count < 0) {
        RaiseRuntimeError("array_delete :: count delete cannot be negative");
        return;
    }
    if (index > a->m_length) {
        RaiseRuntimeError("array_delete :: index is not within the array bounds");
        return;
    }
    count = std::min(count, a->m_length - index);
    if (count == 0) return;
    for (int i = index; i < index + count; ++i) RValue_FreeIfRef(&a->m_items[i]);
    std::memmove(static_cast<void*>(a->m_items + index), a->m_items + index + count,
                 size_t(a->m_length - index - count) * sizeof(RValue));
    const int n = a->m_length - count;
    std::memset(static_cast<void*>(a->m_items + n), 0, size_t(count) * sizeof(RValue));
    Array_Resize(a, n);
}

MATH_BUILTIN(F_ArrayFirst)
{
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, false);
    if (a && a->m_length > 0) RValue_Assign(&result, &a->m_items[0]);
}

MATH_BUILTIN(F_ArrayLast)
{
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, false);
    if (a && a->m_length > 0) RValue_Assign(&result, &a->m_items[a->m_length - 1]);
}

MATH_BUILTIN(F_ArrayEquals)
{
    Result_SetBool(result, false);
    if (argc != 2) {
        RaiseRuntimeError("array_equals :: takes 2 arguments");
        if (argc < 2) return;
    }
    RefDynamicArrayOfRValue* a = KKGArray(args, 0, false);
    RefDynamicArrayOfRValue* b = a ? KKGArray(args, 1, false) : nullptr;
    if (a && b) Result_SetBool(result, Array_CompareDeep(a, b) == 0);
}

MATH_BUILTIN(F_ArraySetOwner) { g_CurrentArrayOwner = reinterpret_cast<KKObjectBase*>(KKGI64(args, 0)); }

// ---- Searches and tests over a walk ---------------------------------------------------------------------


MATH_BUILTIN(F_ArrayFindIndex)
{
    Result_SetReal(result, -1);
    CallbackWalk c;
    if (!c.Begin(argc, args, false)) return;
    c.Run(self, other, [&](int64_t, int64_t i, const RValue&, const RValue& r) {
        if (!RValue_ToBool(&r)) return true;
        Result_SetReal(result, double(i));
        return false;
    });
}

int64_t FindValue(RefDynamicArrayOfRValue* a, const RValue* v, const RangeWalk& w)
{
    for (int64_t k = 0; k < w.count; ++k)
        if (Same(&a->m_items[w.At(k)], v)) return w.At(k);
    return -1;
}

MATH_BUILTIN(F_ArrayGetIndex)
{
    Result_SetReal(result, -1);
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, false);
    if (!a || argc < 2) return;
    Result_SetReal(result, double(FindValue(a, &args[1], WalkAt(a, argc, args, 2))));
}

MATH_BUILTIN(F_ArrayContains)
{
    Result_SetBool(result, false);
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, false);
    if (!a || argc < 2) return;
    Result_SetBool(result, FindValue(a, &args[1], WalkAt(a, argc, args, 2)) >= 0);
}

MATH_BUILTIN(F_ArrayContainsExt)
{
    Result_SetBool(result, false);
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, false);
    RefDynamicArrayOfRValue* values = a ? ArgArray(argc, args, 1, false) : nullptr;
    if (!values) return;
    if (values->m_length == 0) {
        Result_SetBool(result, true);
        return;
    }
    const bool all = argc >= 3 && KKGB(args, 2);
    const RangeWalk w = WalkAt(a, argc, args, 3);
    int64_t matches = 0;
    for (int64_t k = 0; k < w.count; ++k) {
        const RValue* e = &a->m_items[w.At(k)];
        for (int j = 0; j < values->m_length; ++j) {
            if (!Same(e, &values->m_items[j])) continue;
            if (!all) {
                Result_SetBool(result, true);
                return;
            }
            ++matches;
            break;
        }
    }
    if (all) Result_SetBool(result, matches == values->m_length);
}



// array_any (stops on true) and array_all (stops on false).
void AnyAll(bool wanted, RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Result_SetBool(result, !wanted);
    CallbackWalk c;
    if (!c.Begin(argc, args, false)) return;
    c.Run(self, other, [&](int64_t, int64_t, const RValue&, const RValue& r) {
        if (RValue_ToBool(&r) != wanted) return true;
        Result_SetBool(result, wanted);
        return false;
    });
}

MATH_BUILTIN(F_ArrayAny) { AnyAll(true, result, self, other, argc, args); }
MATH_BUILTIN(F_ArrayAll) { AnyAll(false, result, self, other, argc, args); }

MATH_BUILTIN(F_ArrayForeach)
{
    CallbackWalk c;
    if (c.Begin(argc, args, false)) c.Run(self, other, [](int64_t, int64_t, const RValue&, const RValue&) { return true; });
}

MATH_BUILTIN(F_ArrayReduce)
{
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, false);
    const RValue* f = a ? ArgFunction(argc, args, 1) : nullptr;
    if (!f) return;
    const RangeWalk w = WalkAt(a, argc, args, 3);
    if (w.count == 0) return;
    Held acc;
    int64_t k = 0;
    if (argc >= 3) {
        RValue_Copy(&acc.v, &args[2]);
    } else {
        RValue_Copy(&acc.v, &a->m_items[w.At(0)]);
        k = 1;
    }
    Held element;
    for (; k < w.count; ++k) {
        const int64_t i = w.At(k);
        if (i >= a->m_length) break;
        RValue_FreeIfRef(&element.v);
        RValue_Copy(&element.v, &a->m_items[i]);
        RValue index = RValue(double(i));
        CallbackResult r;
        RValue* argv[3] = {&acc.v, &element.v, &index};
        Math_CallCallback(self, other, *f, 3, argv, r.v);
        RValue_Assign(&acc.v, &r.v);
    }
    RValue_Assign(&result, &acc.v);
}

// ---- Filtering, mapping and copying into new arrays ------------------------------------------------------






MATH_BUILTIN(F_ArrayFilter)
{
    RefDynamicArrayOfRValue* out = NewResult(result, 0);
    CallbackWalk c;
    if (!c.Begin(argc, args, false)) return;
    out->Grow(int(c.w.count));
    int64_t kept = 0;
    c.Run(self, other, [&](int64_t, int64_t, const RValue& element, const RValue& r) {
        if (RValue_ToBool(&r)) {
            OwnerPush push(out);
            Put(out, kept++, &element);
        }
        return true;
    });
    Array_Resize(out, int(kept));
}

MATH_BUILTIN(F_ArrayFilterExt)
{
    Result_SetReal(result, 0);
    CallbackWalk c;
    if (!c.Begin(argc, args, true)) return;
    int64_t written = 0;
    c.Run(self, other, [&](int64_t, int64_t, const RValue& element, const RValue& r) {
        if (RValue_ToBool(&r)) {
            OwnerPush push(c.a);
            Put(c.a, c.w.At(written++), &element);
        }
        return true;
    });
    Result_SetReal(result, double(written));
}

MATH_BUILTIN(F_ArrayMap)
{
    RefDynamicArrayOfRValue* out = NewResult(result, 0);
    CallbackWalk c;
    if (!c.Begin(argc, args, false)) return;
    out->Grow(int(c.w.count));
    c.Run(self, other, [&](int64_t k, int64_t, const RValue&, const RValue& r) {
        OwnerPush push(out);
        Put(out, k, &r);
        return true;
    });
}

MATH_BUILTIN(F_ArrayMapExt)
{
    Result_SetReal(result, 0);
    CallbackWalk c;
    if (!c.Begin(argc, args, true)) return;
    c.Run(self, other, [&](int64_t, int64_t i, const RValue&, const RValue& r) {
        OwnerPush push(c.a);
        Put(c.a, i, &r);
        return true;
    });
    Result_SetReal(result, double(c.w.count));
}

MATH_BUILTIN(F_ArrayCopyWhile)
{
    RefDynamicArrayOfRValue* out = NewResult(result, 0);
    CallbackWalk c;
    if (!c.Begin(argc, args, false)) return;
    out->Grow(int(c.w.count + 1));
    int64_t copied = 0;
    c.Run(self, other, [&](int64_t, int64_t, const RValue& element, const RValue& r) {
        if (!RValue_ToBool(&r)) return false;
        OwnerPush push(out);
        Put(out, copied++, &element);
        return true;
    });
    Array_Resize(out, int(copied));
}

// ---- Distinct values, reversal and shuffling ---------------------------------------------------------------

MATH_BUILTIN(F_ArrayUnique)
{
    RefDynamicArrayOfRValue* out = NewResult(result, 0);
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, false);
    if (!a) return;
    const RangeWalk w = WalkAt(a, argc, args, 1);
    out->Grow(int(w.count + 1));
    ValueSet seen;
    OwnerPush push(out);
    int64_t n = 0;
    for (int64_t k = 0; k < w.count; ++k) {
        const RValue* e = &a->m_items[w.At(k)];
        if (seen.insert(e).second) Put(out, n++, e);
    }
    Array_Resize(out, int(n));
}

MATH_BUILTIN(F_ArrayUniqueExt)
{
    Result_SetReal(result, 0);
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, true);
    if (!a) return;
    const RangeWalk w = WalkAt(a, argc, args, 1);
    HeldList walked;   // copies: writing back may overwrite elements not yet read
    walked.v.reserve(size_t(w.count));
    for (int64_t k = 0; k < w.count; ++k) walked.Add(&a->m_items[w.At(k)]);
    ValueSet seen;
    std::vector<const RValue*> distinct;
    for (const RValue& e : walked.v)
        if (seen.insert(&e).second) distinct.push_back(&e);
    OwnerPush push(a);
    for (size_t k = 0; k < distinct.size(); ++k) Put(a, w.At(int64_t(k)), distinct[k]);
    Result_SetReal(result, double(distinct.size()));
}

MATH_BUILTIN(F_ArrayReverse)
{
    RefDynamicArrayOfRValue* out = NewResult(result, 0);
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, false);
    if (!a) return;
    const RangeWalk w = WalkAt(a, argc, args, 1);
    out->Grow(int(w.count));
    OwnerPush push(out);
    for (int64_t k = 0; k < w.count; ++k) Put(out, w.count - 1 - k, &a->m_items[w.At(k)]);
}

MATH_BUILTIN(F_ArrayReverseExt)
{
    Result_SetReal(result, 0);
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, true);
    if (!a) return;
    const RangeWalk w = WalkAt(a, argc, args, 1);
    for (int64_t k = 0; k < w.count / 2; ++k) SwapRecords(&a->m_items[w.At(k)], &a->m_items[w.At(w.count - 1 - k)]);
    Result_SetReal(result, double(w.count));
}

// 8 n swap steps, each drawing two positions of the range.
void Shuffle(RValue* items, int64_t n)
{
    if (n <= 0) return;
    for (int64_t step = 0; step < 8 * n; ++step) {
        const uint32_t p = Random_Int(int32_t(n));
        const uint32_t q = Random_Int(int32_t(n));
        SwapRecords(&items[p], &items[q]);
    }
}

int64_t RangeLow(const RangeWalk& w) { return w.step > 0 ? w.start : w.start - w.count + 1; }

MATH_BUILTIN(F_ArrayShuffle)
{
    RefDynamicArrayOfRValue* out = NewResult(result, 0);
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, false);
    if (!a) return;
    const RangeWalk w = WalkAt(a, argc, args, 1);
    const int64_t lo = RangeLow(w);
    out->Grow(int(w.count));
    {
        OwnerPush push(out);
        for (int64_t k = 0; k < w.count; ++k) Put(out, k, &a->m_items[lo + k]);
    }
    Shuffle(out->m_items, out->m_length);
}

MATH_BUILTIN(F_ArrayShuffleExt)
{
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, true);
    if (!a) return;
    const RangeWalk w = WalkAt(a, argc, args, 1);
    if (w.count > 0) Shuffle(a->m_items + RangeLow(w), w.count);
}

// ---- Concatenation, union and intersection ------------------------------------------------------------------

bool NeedTwo(int argc, const char* message)
{
    if (argc >= 2) return true;
    RaiseRuntimeError("%s", message);
    return false;
}

// Every argument as an array; false (after the reader's message) when one is missing.
bool AllArrays(int argc, RValue* args, std::vector<RefDynamicArrayOfRValue*>& out)
{
    for (int i = 0; i < argc; ++i) {
        RefDynamicArrayOfRValue* a = ArgArray(argc, args, i, false);
        if (!a) return false;
        out.push_back(a);
    }
    return true;
}

MATH_BUILTIN(F_ArrayConcat)
{
    if (!NeedTwo(argc, "array_concat :: needs at least 2 arguments to operate on")) return;
    RefDynamicArrayOfRValue* out = NewResult(result, 0);
    std::vector<RefDynamicArrayOfRValue*> arrays;
    if (!AllArrays(argc, args, arrays)) return;
    int64_t total = 0;
    for (auto* a : arrays) total += a->m_length;
    if (total >= INT32_MAX || !out->Grow(int(total))) return;
    OwnerPush push(out);
    int64_t at = total;
    for (size_t i = arrays.size(); i-- > 0;)
        for (int j = arrays[i]->m_length - 1; j >= 0; --j) Put(out, --at, &arrays[i]->m_items[j]);
}

MATH_BUILTIN(F_ArrayUnion)
{
    if (!NeedTwo(argc, "array_union :: needs at least 2 arguments to operate on")) return;
    RefDynamicArrayOfRValue* out = NewResult(result, 0);
    std::vector<RefDynamicArrayOfRValue*> arrays;
    if (!AllArrays(argc, args, arrays)) return;
    ValueSet seen;
    std::vector<const RValue*> ordered;
    for (auto* a : arrays)
        for (int j = 0; j < a->m_length; ++j)
            if (seen.insert(&a->m_items[j]).second) ordered.push_back(&a->m_items[j]);
    out->Grow(int(ordered.size()));
    OwnerPush push(out);
    for (size_t k = 0; k < ordered.size(); ++k) Put(out, int64_t(k), ordered[k]);
}

MATH_BUILTIN(F_ArrayIntersection)
{
    if (!NeedTwo(argc, "array_intersection :: needs at least 2 arguments to operate on")) return;
    RefDynamicArrayOfRValue* out = NewResult(result, 0);
    std::vector<RefDynamicArrayOfRValue*> arrays;
    if (!AllArrays(argc, args, arrays)) return;
    ValueCounts counts;
    for (int i = 1; i < argc; ++i) {
        for (int j = 0; j < arrays[size_t(i)]->m_length; ++j) {
            const RValue* e = &arrays[size_t(i)]->m_items[j];
            if (i == 1) {
                counts[e] = 1;
                continue;
            }
            auto it = counts.find(e);
            if (it != counts.end() && it->second == i - 1) it->second = i;
        }
    }
    RefDynamicArrayOfRValue* first = arrays[0];
    out->Grow(first->m_length);
    OwnerPush push(out);
    int64_t n = 0;
    for (int j = 0; j < first->m_length; ++j) {
        auto it = counts.find(&first->m_items[j]);
        if (it == counts.end() || it->second != argc - 1) continue;
        it->second = -1;   // a later duplicate is skipped
        Put(out, n++, &first->m_items[j]);
    }
    Array_Resize(out, int(n));
}

// ---- Sorting ----------------------------------------------------------------------------------------------

// An introspective sort over 16-byte records that only ever exchanges records (never holds one
// aside), checks its bounds in every loop, and so stays inside the range and keeps the records a
// permutation of the original whatever the comparator answers or throws.
template <class Cmp>
class RecordSort {
public:
    RecordSort(RValue* items, Cmp& cmp) : a(items), cmp(cmp) {}

    void Sort(int64_t n)
    {
        if (n < 2) return;
        int depth = 0;
        for (int64_t m = n; m > 1; m >>= 1) depth += 2;
        Range(0, n - 1, depth);
    }

private:
    bool Less(int64_t i, int64_t j) { return cmp(&a[i], &a[j]) < 0; }
    void Swap(int64_t i, int64_t j) { SwapRecords(&a[i], &a[j]); }

    void Insertion(int64_t lo, int64_t hi)
    {
        for (int64_t i = lo + 1; i <= hi; ++i)
            for (int64_t j = i; j > lo && Less(j, j - 1); --j) Swap(j, j - 1);
    }

    void SiftDown(int64_t lo, int64_t root, int64_t n)
    {
        for (int64_t child; (child = 2 * root + 1) < n; root = child) {
            if (child + 1 < n && Less(lo + child, lo + child + 1)) ++child;
            if (!Less(lo + root, lo + child)) return;
            Swap(lo + root, lo + child);
        }
    }

    void Heap(int64_t lo, int64_t hi)
    {
        const int64_t n = hi - lo + 1;
        for (int64_t s = n / 2 - 1; s >= 0; --s) SiftDown(lo, s, n);
        for (int64_t end = n - 1; end > 0; --end) {
            Swap(lo, lo + end);
            SiftDown(lo, 0, end);
        }
    }

    // Partitions around the median of three, placed at lo; returns the pivot's final place.
    int64_t Partition(int64_t lo, int64_t hi)
    {
        const int64_t mid = lo + (hi - lo) / 2;
        if (Less(mid, lo)) Swap(mid, lo);
        if (Less(hi, mid)) {
            Swap(hi, mid);
            if (Less(mid, lo)) Swap(mid, lo);
        }
        Swap(lo, mid);
        int64_t i = lo + 1, j = hi;
        for (;;) {
            while (i <= j && Less(i, lo)) ++i;
            while (i <= j && Less(lo, j)) --j;
            if (i >= j) break;
            Swap(i++, j--);
        }
        Swap(lo, j);
        return j;
    }

    void Range(int64_t lo, int64_t hi, int depth)
    {
        while (hi - lo > 16) {
            if (depth-- == 0) {
                Heap(lo, hi);
                return;
            }
            const int64_t p = Partition(lo, hi);
            if (p - lo < hi - p) {   // the smaller side recursively, the larger in the loop
                Range(lo, p - 1, depth);
                lo = p + 1;
            } else {
                Range(p + 1, hi, depth);
                hi = p - 1;
            }
        }
        Insertion(lo, hi);
    }

    RValue* a;
    Cmp& cmp;
};

template <class Cmp>
void SortRecords(RValue* items, int64_t n, Cmp& cmp)
{
    RecordSort<Cmp>(items, cmp).Sort(n);
}

bool AllPlainNumbers(const RefDynamicArrayOfRValue* array)
{
    for (int i = 0; i < array->m_length; ++i)
        if (array->m_items[i].kind != RVK_NUMBER || array->m_items[i].flags != 0) return false;
    return true;
}

// Arrays of plain numbers sort as doubles: every pair that compares unequal under the epsilon is
// ordered as the built-in comparators order it; NaNs go last.
bool SortNumbers(RefDynamicArrayOfRValue* array, bool ascending)
{
    if (!AllPlainNumbers(array)) return false;
    const int n = array->m_length;
    RValue* items = array->m_items;
    std::vector<double> d(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) d[size_t(i)] = items[i].real;
    auto numbers = std::partition(d.begin(), d.end(), [](double x) { return !std::isnan(x); });
    if (ascending) std::sort(d.begin(), numbers);
    else std::sort(d.begin(), numbers, [](double x, double y) { return x > y; });
    for (int i = 0; i < n; ++i) items[i].real = d[size_t(i)];
    return true;
}

struct BuiltinOrder {
    int sign;
    int operator()(const RValue* x, const RValue* y) const { return sign * RValue_Compare(x, y, g_CompareEpsilon, false); }
};

// Thrown when a comparator replaced the storage being sorted; caught by the sort.
struct StorageChanged {};

// Keeps an array immutable while its comparator runs, and restores its flag on every way out.
struct ImmutableScope {
    explicit ImmutableScope(RefDynamicArrayOfRValue* a) : a(a), was(a->m_flags & ARRAY_FLAG_IMMUTABLE)
    {
        a->m_flags |= ARRAY_FLAG_IMMUTABLE;
    }
    ~ImmutableScope() { a->m_flags = (a->m_flags & ~ARRAY_FLAG_IMMUTABLE) | was; }
    RefDynamicArrayOfRValue* a;
    uint32_t was;
};

struct UserOrder {
    RefDynamicArrayOfRValue* array;
    RValue* items;
    int length;
    const RValue* function;
    CInstance* self;
    CInstance* other;
    PFUNC_SCRIPT direct;      // a compiled function, called without the general call path
    CInstance* directSelf;

    int operator()(RValue* x, RValue* y) { return direct ? Answer<true>(x, y) : Answer<false>(x, y); }

    // The comparator's answer for (x, y) as RValue_ToInt32 reads it, a number answer without a
    // branch on its value. Direct: the comparator is the compiled function `direct`.
    template <bool Direct>
    [[gnu::always_inline]] int32_t Answer(RValue* x, RValue* y)
    {
        CallbackResult r;
        RValue* argv[2] = {x, y};
        if (Direct) direct(directSelf, other, r.v, 2, argv);
        else Method_CallValue(self, other, r.v, 2, *function, argv);
        if (array->m_items != items || array->m_length != length) throw StorageChanged{};
        if (r.v.kind != RVK_NUMBER) return RValue_ToInt32(&r.v);
#if defined(__SSE2__)
        // The instruction's answer for NaN and out of range is INT32_MIN, as Real_TruncToInt32's.
        return _mm_cvttsd_si32(_mm_set_sd(r.v.real));
#else
        return Real_TruncToInt32(r.v.real);
#endif
    }
};

// The selections of the number sort, made without a branch (the compiler turns ?: on a value that
// decides at random into branches; on x86-64 they are conditional moves).

// Picks x when c is 1 and y when it is 0.
template <class T>
[[gnu::always_inline]] inline T* Pick(unsigned c, T* x, T* y)
{
    const uintptr_t m = uintptr_t(0) - uintptr_t(c);
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(x) & m) | (reinterpret_cast<uintptr_t>(y) & ~m));
}

// Exchanges x and y when c is 1.
template <class T>
[[gnu::always_inline]] inline void SwapIf(unsigned c, T*& x, T*& y)
{
    T* const x0 = x;
#if defined(__x86_64__) && defined(__GNUC__)
    asm("test %2, %2\n\tcmovnz %1, %0\n\tcmovnz %3, %1" : "+&r"(x), "+&r"(y) : "r"(c), "r"(x0) : "cc");
#else
    x = Pick(c, y, x0);
    y = Pick(c, x0, y);
#endif
}

// Moves the record at q when v is above zero, else the one at p, to out, and steps the moved one's
// place by Step records.
template <int Step>
[[gnu::always_inline]] inline void Take(int64_t v, const RValue*& p, const RValue*& q, RValue* out)
{
#if defined(__x86_64__) && defined(__GNUC__)
    const RValue* from;
    const RValue* nextP;
    const RValue* nextQ;
    asm("lea %c[step](%[p]), %[np]\n\t"
        "lea %c[step](%[q]), %[nq]\n\t"
        "mov %[p], %[from]\n\t"
        "test %[v], %[v]\n\t"
        "cmovg %[q], %[from]\n\t"
        "cmovg %[nq], %[q]\n\t"
        "cmovle %[np], %[p]"
        : [p] "+r"(p), [q] "+r"(q), [from] "=&r"(from), [np] "=&r"(nextP), [nq] "=&r"(nextQ)
        : [v] "r"(v), [step] "i"(Step * int(sizeof(RValue)))
        : "cc");
    std::memcpy(static_cast<void*>(out), from, sizeof(RValue));
#else
    const unsigned t = unsigned(v > 0);
    std::memcpy(static_cast<void*>(out), Pick(t, q, p), sizeof(RValue));
    q += int(t) * Step;
    p += int(t ^ 1u) * Step;
#endif
}

// A top-down merge sort of plain-number records by a script comparator, between the array and a
// scratch buffer of half as many records. Per comparison the cost is the call and its branches,
// so:
// - every choice after a call is made without a branch, and each merge but the last runs from
//   both ends at once, two independent chains of calls;
// - each pair is passed to the comparator in the order its numbers suggest, so a comparator that
//   orders by number (either way) answers the same every time and its own branches predict. The
//   answer still decides: y goes first when the comparator orders (y, x) below zero, or (x, y)
//   above it.
// Reads stay inside the runs whatever the comparator answers; a merge whose two ends do not meet
// (an inconsistent comparator) is merged again from its source, which it has not touched.
template <bool Direct>
class NumberMergeSort {
public:
    NumberMergeSort(const UserOrder& order, RValue* items, RValue* scratch) : order(order), X(items), S(scratch) {}

    // Sorts the array's n >= 2 records in place with scratch for n - n / 2: each half with the
    // scratch as its other buffer, then the left half is moved to the scratch and merged back
    // with the right one from the front (the output never passes the right half's next record).
    void Sort(int64_t n)
    {
        RValue* const items = X;
        const int64_t m = n / 2;
        Range(X, 0, m);
        X = items + m;
        Range(X, 0, n - m);
        X = items;
        std::memcpy(static_cast<void*>(S), items, size_t(m) * sizeof(RValue));
        const RValue* x = S;
        const RValue* const xEnd = S + m;
        const RValue* y = items + m;
        const RValue* const yEnd = items + n;
        RValue* out = items;
        const auto restLeft = [&] { std::memcpy(static_cast<void*>(out), x, size_t(xEnd - x) * sizeof(RValue)); };
        Guarded(
            [&] {
                while (x < xEnd && y < yEnd) {
                    const int64_t v = RightFirst(x, y);   // before out moves: a throw leaves it at the gap
                    Take<1>(v, x, y, out++);
                }
            },
            restLeft);   // the rest of the left half fills the gap
        restLeft();
    }

private:
    // Above zero when y (from the right run) goes before x (from the left): when the comparator
    // orders (y, x) below zero or (x, y) above it.
    [[gnu::always_inline]] int64_t RightFirst(const RValue* x, const RValue* y)
    {
        const unsigned swap = unsigned(y->real < x->real);
        RValue* first = const_cast<RValue*>(x);
        RValue* second = const_cast<RValue*>(y);
        SwapIf(swap, first, second);
        const int64_t c = order.template Answer<Direct>(first, second);
        const int64_t flip = -int64_t(swap);
        return (c ^ flip) - flip;
    }

    // Sorts the records of X[l, e) into to[l, e) (X or S), the other buffer as scratch; they are
    // read from X before anything there is written. On a throw X[l, e) holds them again (in some
    // order), unless the storage was replaced, which is left alone.
    void Range(RValue* to, int64_t l, int64_t e)
    {
        const int64_t n = e - l;
        if (n <= 2) {
            const unsigned t = n == 2 ? unsigned(RightFirst(&X[l], &X[l + 1]) > 0) : 0u;
            RValue pair[2];
            std::memcpy(static_cast<void*>(&pair[0]), &X[l + t], sizeof(RValue));
            if (n == 2) std::memcpy(static_cast<void*>(&pair[1]), &X[l + (t ^ 1u)], sizeof(RValue));
            std::memcpy(static_cast<void*>(&to[l]), pair, size_t(n) * sizeof(RValue));
            return;
        }
        RValue* other = to == X ? S : X;
        const int64_t m = l + n / 2;
        Range(other, l, m);
        // Past this point records of the range may be in S only.
        const auto putBack = [&](int64_t end) {
            if (other == S) std::memcpy(static_cast<void*>(&X[l]), &S[l], size_t(end - l) * sizeof(RValue));
        };
        Guarded([&] { Range(other, m, e); }, [&] { putBack(m); });
        Guarded([&] { Merge(other, to, l, m, e); }, [&] { putBack(e); });
    }

    // Runs step; when it throws (but for a replaced storage, which is left alone), restore first.
    template <class Step, class Restore>
    static void Guarded(Step&& step, Restore&& restore)
    {
        try {
            step();
        } catch (const StorageChanged&) {
            throw;
        } catch (...) {
            restore();
            throw;
        }
    }

    // Merges src[l, m) and src[m, e) into dst[l, e); the right run is never shorter.
    void Merge(const RValue* src, RValue* dst, int64_t l, int64_t m, int64_t e)
    {
        const RValue* x = src + l;
        const RValue* y = src + m;
        const RValue* xt = src + m - 1;
        const RValue* yt = src + e - 1;
        RValue* out = dst + l;
        RValue* outTail = dst + e - 1;
        // k steps from each end consume fewer than k records of either run before each step.
        for (int64_t k = m - l; k > 0; --k) {
            Take<1>(RightFirst(x, y), x, y, out++);
            Take<-1>(RightFirst(xt, yt), yt, xt, outTail--);
        }
        if (x == xt + 1 && y == yt + 1) return;
        if (out == outTail && x == xt + 1 && y == yt) {   // the one record left of an odd count
            std::memcpy(static_cast<void*>(out), y, sizeof(RValue));
            return;
        }
        if (out == outTail && x == xt && y == yt + 1) {
            std::memcpy(static_cast<void*>(out), x, sizeof(RValue));
            return;
        }
        MergeForward(src, dst, l, m, e);
    }

    // The plain merge from the front, kept in bounds by its loop.
    void MergeForward(const RValue* src, RValue* dst, int64_t l, int64_t m, int64_t e)
    {
        const RValue* x = src + l;
        const RValue* y = src + m;
        const RValue* xEnd = src + m;
        const RValue* yEnd = src + e;
        RValue* out = dst + l;
        while (x < xEnd && y < yEnd) Take<1>(RightFirst(x, y), x, y, out++);
        std::memcpy(static_cast<void*>(out), x, size_t(xEnd - x) * sizeof(RValue));
        out += xEnd - x;
        std::memcpy(static_cast<void*>(out), y, size_t(yEnd - y) * sizeof(RValue));
    }

    UserOrder order;   // a copy: its fields are one load away in every call
    RValue* X;         // the records being sorted
    RValue* S;         // scratch
};

// Sorts an array of plain numbers by a comparator. A comparator that throws leaves the array's
// records in some order; one that replaces the storage finds it untouched since.
void SortNumbersWith(RefDynamicArrayOfRValue* array, UserOrder& order)
{
    const size_t n = size_t(array->m_length);
    struct Scratch {
        RValue* p;
        ~Scratch() { MemoryManager::Free(p); }
    } work{static_cast<RValue*>(MemoryManager::AllocRaw((n - n / 2) * sizeof(RValue), kStorageTag, __LINE__, false))};
    if (!work.p) {   // no room for the scratch: sort in place
        SortRecords(array->m_items, array->m_length, order);
        return;
    }
    if (order.direct) NumberMergeSort<true>(order, array->m_items, work.p).Sort(int64_t(n));
    else NumberMergeSort<false>(order, array->m_items, work.p).Sort(int64_t(n));
}

MATH_BUILTIN(F_ArraySort)
{
    RefDynamicArrayOfRValue* a = ArgArray(argc, args, 0, true);
    if (!a || argc < 2) return;
    if (const RValue* f = KKGMethod(args, 1, false)) Array_SortWith(a, *f, self, other);
    else Array_Sort(a, KKGB(args, 1), self, other);
}

// ---- Registration ------------------------------------------------------------------------------------------

const BuiltinRow kArrayRecords[] = {
    {"array_length", F_ArrayLength, 1},
    {"array_length_1d", F_ArrayLength, 1},
    {"array_length_2d", F_ArrayLength2D, 2},
    {"array_height_2d", F_ArrayHeight2D, 1},
    {"array_get", F_ArrayGet, 2},
    {"array_set", F_ArraySet, 3},
    {"array_set_pre", F_ArraySetPre, 3},
    {"array_set_post", F_ArraySetPost, 3},
    {"array_get_2D", F_ArrayGet2D, 3},
    {"array_set_2D", F_ArraySet2D, 4},
    {"array_set_2D_pre", F_ArraySet2DPre, 4},
    {"array_set_2D_post", F_ArraySet2DPost, 4},
    {"array_equals", F_ArrayEquals, 2},
    {"array_create", F_ArrayCreate, -1},
    {"array_copy", F_ArrayCopy, 5},
    {"array_resize", F_ArrayResize, 2},
    {"array_push", F_ArrayPush, -1},
    {"array_pop", F_ArrayPop, 1},
    {"array_insert", F_ArrayInsert, -1},
    {"array_delete", F_ArrayDelete, 3},
    {"array_sort", F_ArraySort, 2},
    {"array_shuffle", F_ArrayShuffle, -1},
    {"array_shuffle_ext", F_ArrayShuffleExt, -1},
    {"array_first", F_ArrayFirst, 1},
    {"array_last", F_ArrayLast, 1},
    {"array_create_ext", F_ArrayCreateExt, 2},
    {"array_find_index", F_ArrayFindIndex, -1},
    {"array_get_index", F_ArrayGetIndex, -1},
    {"array_contains", F_ArrayContains, -1},
    {"array_contains_ext", F_ArrayContainsExt, -1},
    {"array_any", F_ArrayAny, -1},
    {"array_all", F_ArrayAll, -1},
    {"array_foreach", F_ArrayForeach, -1},
    {"array_reduce", F_ArrayReduce, -1},
    {"array_filter", F_ArrayFilter, -1},
    {"array_filter_ext", F_ArrayFilterExt, -1},
    {"array_map", F_ArrayMap, -1},
    {"array_map_ext", F_ArrayMapExt, -1},
    {"array_copy_while", F_ArrayCopyWhile, -1},
    {"array_unique", F_ArrayUnique, -1},
    {"array_unique_ext", F_ArrayUniqueExt, -1},
    {"array_reverse", F_ArrayReverse, -1},
    {"array_reverse_ext", F_ArrayReverseExt, -1},
    {"array_concat", F_ArrayConcat, -1},
    {"array_union", F_ArrayUnion, -1},
    {"array_intersection", F_ArrayIntersection, -1},
    {"@@array_set_owner@@", F_ArraySetOwner, 1},
};

} // namespace

void Array_RegisterBuiltins() { BuiltinRows_Add(kArrayRecords); }

void Array_Resize(RefDynamicArrayOfRValue* array, int n)
{
    n = std::max(n, 0);
    const int old = array->m_length;
    if (n == old) return;
    if (n > old) {
        array->Grow(n);
        return;
    }
    for (int i = n; i < old; ++i) {
        RValue_FreeIfRef(&array->m_items[i]);
        array->m_items[i].kind = RVK_UNDEFINED;
    }
    array->m_length = n;
    array->ShrinkStorage(n);
}

int Array_CompareDeep(RefDynamicArrayOfRValue* a, RefDynamicArrayOfRValue* b)
{
    int r = b->m_length - a->m_length;
    if (r != 0) return r;
    // An explicit stack, so deep nesting cannot exhaust the native stack; a pair met again is
    // either being compared further up or already found equal, and counts as equal.
    struct Frame {
        RefDynamicArrayOfRValue* a;
        RefDynamicArrayOfRValue* b;
        int i;
    };
    struct PairHash {
        size_t operator()(const std::pair<const void*, const void*>& p) const
        {
            return std::hash<const void*>()(p.first) * 31u + std::hash<const void*>()(p.second);
        }
    };
    std::unordered_set<std::pair<const void*, const void*>, PairHash> seen;
    std::vector<Frame> stack;
    stack.push_back({a, b, 0});
    seen.insert({a, b});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.i >= f.a->m_length) {
            stack.pop_back();
            continue;
        }
        const RValue* ea = &f.a->m_items[f.i];
        const RValue* eb = &f.b->m_items[f.i];
        ++f.i;
        if (RValue_GetKind(ea) == RVK_ARRAY && RValue_GetKind(eb) == RVK_ARRAY && ea->arr && eb->arr) {
            if (!seen.insert({ea->arr, eb->arr}).second) continue;
            r = eb->arr->m_length - ea->arr->m_length;
            if (r != 0) return r;
            stack.push_back({ea->arr, eb->arr, 0});
            continue;
        }
        r = RValue_Compare(eb, ea, g_CompareEpsilon, false);
        if (r != 0) return r;
    }
    return 0;
}

void Array_Sort(RefDynamicArrayOfRValue* array, bool ascending, CInstance*, CInstance*)
{
    if (array->m_length < 2 || SortNumbers(array, ascending)) return;
    BuiltinOrder order{ascending ? 1 : -1};
    SortRecords(array->m_items, array->m_length, order);
}

void Array_SortWith(RefDynamicArrayOfRValue* array, const RValue& comparator, CInstance* self, CInstance* other)
{
    if (array->m_length < 2) return;
    Held made;   // the method a function id names, made once for the whole sort
    const RValue* function = &comparator;
    if (RValue_GetKind(&comparator) != RVK_OBJECT && RValue_IsFunction(&comparator)) {
        Method_CreateFromId(&made.v, RValue_ToInt32(&comparator));
        function = &made.v;
    }
    UserOrder order{array, array->m_items, array->m_length, function, self, other, nullptr, nullptr};
    KKObjectBase* ownerTop = nullptr;
    if (JS_IsCallable(function)) {
        auto* m = static_cast<CScriptRef*>(function->obj);
        if (m->m_compiledFunction) {
            const RValue& b = m->m_boundSelf;
            ownerTop = RValue_GetKind(&b) == RVK_OBJECT && b.obj ? b.obj : self;
            order.direct = m->m_compiledFunction;
            order.directSelf = reinterpret_cast<CInstance*>(ownerTop);   // CInstance derives from KKObjectBase
        }
    }
    ImmutableScope frozen(array);
    if (order.direct) GC_PushOwner(ownerTop);   // what the general call path pushes around each call
    struct Pop {
        bool on;
        ~Pop() { if (on) GC_PopOwner(1); }
    } pop{order.direct != nullptr};
    try {
        if (AllPlainNumbers(array)) SortNumbersWith(array, order);
        else SortRecords(array->m_items, array->m_length, order);
    } catch (const StorageChanged&) {
        // The comparator replaced the storage: the sort stops, touching nothing further.
    }
}
