/*
 * Turns a value of any kind into text by appending to a TextCursor, recursing through arrays and
 * structs. RValue_AppendText picks the form by kind; arrays fetch and print their elements through
 * it again, while structs are printed by invoking their own toString. BuiltinStruct_ToString is
 * one such method and calls back into RValue_AppendText for its members. All of these calls share
 * g_VisitSet, which holds the containers now being printed and the nesting counters, so the
 * printing state survives the detour through a script method. Small scope objects change that
 * state and undo it in reverse order.
 */
#include "Files/Code/Code_ValueText.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Limits.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Variable.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

VisitSet g_VisitSet;

// ---- VisitSet -----------------------------------------------------------------------------------

namespace {
// Returns the first position whose address is not below the given one, or m_count if there is
// none. With 0x10, 0x20, 0x30 stored, 0x25 gives 2: mid 1 holds 0x20, so lo becomes 2, then mid 2
// holds 0x30, so hi becomes 2.
int LowerBound(const void* address)
{
    const VisitSet& s = g_VisitSet;
    const auto key = reinterpret_cast<uintptr_t>(address);
    int lo = 0, hi = s.m_count;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (reinterpret_cast<uintptr_t>(s.m_items[mid]) < key) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}
}

int VisitSet_Insert(const void* address)
{
    VisitSet& s = g_VisitSet;
    if (s.m_count == s.m_capacity) {
        // Grows by half with a floor of 10, so an empty set goes to 10, then 15, then 22.
        int32_t capacity = std::max(s.m_capacity * 3 / 2, 10);
        s.m_items = static_cast<const void**>(MemoryManager::Realloc(s.m_items, uint64_t(capacity) * sizeof(void*), __FILE__, __LINE__));
        s.m_capacity = capacity;
    }
    // The position is searched only after a possible reallocation and is also where the new
    // address goes, which keeps the order the binary search relies on. Duplicates are not rejected
    // here; the printing functions call VisitSet_Contains first.
    int i = LowerBound(address);
    std::memmove(s.m_items + i + 1, s.m_items + i, size_t(s.m_count - i) * sizeof(void*));
    s.m_items[i] = address;
    ++s.m_count;
    return i;
}

bool VisitSet_Contains(const void* address)
{
    int i = LowerBound(address);
    return i < g_VisitSet.m_count && g_VisitSet.m_items[i] == address;
}

void VisitSet_Remove(int index, const void* address)
{
    VisitSet& s = g_VisitSet;
    // An index stays good only if insertions are undone last in, first out. If 0x20 sits at 0 and
    // 0x10 is then inserted, 0x20 moves to 1 and is back at 0 once 0x10 is removed. On a mismatch
    // nothing is removed.
    if (index < 0 || index >= s.m_count || s.m_items[index] != address) {
        g_ErrorConsole.Output("This should not happen\n");
        return;
    }
    std::memmove(s.m_items + index, s.m_items + index + 1, size_t(s.m_count - index - 1) * sizeof(void*));
    --s.m_count;
}

// Keeps the allocated array for reuse and leaves m_textDepth alone, since TextFormScope has
// already counted the outermost call when it clears.
void VisitSet_Clear()
{
    g_VisitSet.m_count = 0;
    g_VisitSet.m_nestDepth = 0;
}

// ---- Scopes that keep the set's invariants when a script error unwinds through a print ------------

namespace {
// The depth is tested before it is raised, so only the outermost call clears. A call nested inside
// a struct's toString must keep the addresses entered above it.
struct TextFormScope {
    TextFormScope() { if (g_VisitSet.m_textDepth++ == 0) VisitSet_Clear(); }
    ~TextFormScope() { --g_VisitSet.m_textDepth; }
};

struct NestScope {
    NestScope() { ++g_VisitSet.m_nestDepth; }
    ~NestScope() { --g_VisitSet.m_nestDepth; }
};

struct VisitScope {
    explicit VisitScope(const void* a) : address(a), index(VisitSet_Insert(a)) {}
    ~VisitScope() { VisitSet_Remove(index, address); }
    const void* address;
    int index;
};

const char kRecursiveArray[] = "\"Warning: recursive array found\"";
const char kRecursiveStruct[] = "\"Warning: recursive struct found\"";

void AppendFormat(TextCursor* c, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(TextCursor* c, const char* format, ...)
{
    char text[400];   // "%.2f" of the largest double is 313 characters
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would need, which can exceed the buffer, so the
    // count is capped at the 399 characters actually stored.
    if (n > 0) TextCursor_AppendBytes(c, text, std::min<size_t>(size_t(n), sizeof text - 1));
}

void AppendNumber(TextCursor* c, double d)
{
    // NaN and infinities go first, leaving finite values. Whole numbers within the int64 range
    // print without decimals, and the range test precedes the cast because an out-of-range
    // conversion is undefined. So 3.0 gives 3, 2.5 gives 2.50, and 1e20, whole but too large,
    // gives 100000000000000000000.00.
    if (std::isnan(d)) TextCursor_Append(c, "NaN");
    else if (std::isinf(d)) TextCursor_Append(c, d < 0 ? "-inf" : "inf");
    else if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d))
        AppendFormat(c, "%lld", static_cast<long long>(d));
    else AppendFormat(c, "%.2f", d);
}

void AppendArray(TextCursor* c, const RValue* value)
{
    NestScope nest;
    if (Limits_TooDeep(g_VisitSet.m_nestDepth)) return;   // each level recurses on the native stack
    RefDynamicArrayOfRValue* a = value->arr;
    // A null array pointer prints the same warning as a repeated one.
    if (!a || VisitSet_Contains(a)) {
        TextCursor_Append(c, kRecursiveArray);
        return;
    }
    VisitScope visit(a);
    TextCursor_Append(c, "[ ");
    for (int i = 0; i < a->Length(); ++i) {
        if (i > 0) TextCursor_Append(c, ",");
        RValue element;
        // Each element is fetched into a local that is released after printing. An array of 1 and
        // the string a comes out as [ 1,"a" ].
        RValue_GetIndexed(&element, const_cast<RValue*>(value), nullptr, i, false, false);
        RValue_AppendText(c, &element);
        RValue_FreeIfRef(&element);
    }
    TextCursor_Append(c, " ]");
}

void AppendObject(TextCursor* c, KKObjectBase* o)
{
    if (!o) {
        TextCursor_Append(c, "null");
        return;
    }
    NestScope nest;
    if (Limits_TooDeep(g_VisitSet.m_nestDepth)) return;
    if (VisitSet_Contains(o)) {
        TextCursor_Append(c, kRecursiveStruct);
        return;
    }
    // The struct stays in the set while its toString runs, so a member leading back to it is
    // recognised.
    VisitScope visit(o);
    RValue method;   // a plain copy of the member: no reference is taken
    JS_GetProperty(o, &method, "toString");
    // A struct without a callable toString adds no text.
    if (!JS_IsCallable(&method)) return;
    RValue text;
    Method_Invoke(o, o, &text, method.obj, 0, nullptr);
    if (const char* t = text.AsString()) TextCursor_Append(c, t);
    RValue_FreeIfRef(&text);
}
} // namespace

// ---- Text form ----------------------------------------------------------------------------------

void RValue_AppendText(TextCursor* c, const RValue* value)
{
    TextFormScope scope;
    switch (RValue_GetKind(value)) {
    case RVK_NUMBER: AppendNumber(c, value->real); break;
    case RVK_STRING:
        if (const char* t = value->AsString()) {
            // A string printed on its own stays bare; inside an array or struct the depth is above
            // zero and it gets quotes.
            bool quoted = g_VisitSet.m_nestDepth > 0;
            if (quoted) TextCursor_Append(c, "\"");
            TextCursor_Append(c, t);
            if (quoted) TextCursor_Append(c, "\"");
        }
        break;
    case RVK_ARRAY: AppendArray(c, value); break;
    case RVK_PTR:
        if (value->ptr) AppendFormat(c, "%p", value->ptr);
        else TextCursor_Append(c, "null");
        break;
    case RVK_UNDEFINED: TextCursor_Append(c, "undefined"); break;
    case RVK_OBJECT: AppendObject(c, value->obj); break;
    case RVK_INT32: AppendFormat(c, "%d", value->i32); break;
    case RVK_INT64: AppendFormat(c, "%lld", static_cast<long long>(value->i64)); break;
    case RVK_BOOL: TextCursor_Append(c, value->real != 0 ? "1" : "0"); break;   // NaN != 0
    case RVK_REF: AppendFormat(c, "ref %d", value->i32); break;
    case RVK_UNSET: RaiseRuntimeError("STRING argument is unset"); break;
    default: break;   // vec3, vec4, vec44, accessor, null, iterator: nothing
    }
}

void StringBuilder::AppendValue(const RValue* value)
{
    // The text is built in a separate cursor because its length must be known before Reserve is
    // called.
    TextCursor c;
    TextCursor_Init(&c, 256);
    RValue_AppendText(&c, value);
    int32_t n = TextCursor_Length(&c);
    char* at = Reserve(n);
    std::memcpy(at, c.m_start, size_t(n) + 1);
    m_length += n;
    TextCursor_Free(&c);
}

void BuiltinStruct_ToString(RValue& result, KKObjectBase* self, KKObjectBase*, int, RValue*)
{
    TextCursor c;
    TextCursor_Init(&c, 256);
    {
        TextFormScope scope;
        NestScope nest;   // member strings are quoted
        TextCursor_Append(&c, "{ ");
        for (KKObjectBase* level = self; level; level = level->m_prototype) {
            if (level != self) TextCursor_Append(&c, ", ");
            bool first = true;
            level->ForEachMember([&](int32_t id, RValue* cell) {
                RValue& value = *cell;
                const uint32_t k = RValue_GetKind(&value);
                // Unset members are skipped before the separator is written, so they leave no
                // stray comma.
                if (k == RVK_UNSET) return;
                if (!first) TextCursor_Append(&c, ", ");
                first = false;
                TextCursor_Append(&c, Variable_GetSlotName(0, id));
                TextCursor_Append(&c, " : ");
                if (k == RVK_UNDEFINED) {
                    TextCursor_Append(&c, "undefined");
                } else if (k == RVK_OBJECT && value.obj && VisitSet_Contains(value.obj)) {
                    // A child whose member points back to its parent ends here, without invoking
                    // the parent's toString again.
                    TextCursor_Append(&c, kRecursiveStruct);
                } else {
                    RValue member;
                    // The value is read with self even when the cell belongs to a prototype level.
                    RValue_GetIndexed(&member, &value, self, ARRAY_INDEX_NONE, false, false);
                    RValue_AppendText(&c, &member);
                    RValue_FreeIfRef(&member);
                }
            });
        }
        TextCursor_Append(&c, " }");
    }
    RValue_SetString(&result, c.m_start);
    TextCursor_Free(&c);
}
