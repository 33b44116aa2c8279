#include "Files/Code/Code_ValueBinary.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_ValueStream.h"
#include "Platform/MemoryManager.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

RValue Int64Value(int64_t v)
{
    RValue r;
    r.kind = RVK_INT64;
    r.i64 = v;
    return r;
}

void WriteU32(ValueStream* b, uint32_t v) { b->WriteTyped(eBuffer_U32, Int64Value(v)); }
void WriteS32(ValueStream* b, int32_t v) { b->WriteTyped(eBuffer_S32, Int64Value(v)); }
void WriteU64(ValueStream* b, int64_t v) { b->WriteTyped(eBuffer_U64, Int64Value(v)); }
void WriteF64(ValueStream* b, double v) { b->WriteTyped(eBuffer_F64, RValue(v)); }
void WriteText(ValueStream* b, const char* text)
{
    RValue v;
    RValue_InitString(&v, text);
    b->WriteTyped(eBuffer_String, v);
    RValue_Free(&v);
}

// path: the arrays being written, outermost first.
void Serialise(const RValue* v, ValueStream* b, std::vector<const void*>& path)
{
    const uint32_t k = RValue_GetKind(v);
    if (k == RVK_ARRAY && v->arr) {
        // An array that holds itself, or nesting deeper than a reader accepts, would never end or
        // could not be read back: such an element is stored as undefined.
        bool recursive = false;
        for (const void* p : path) recursive = recursive || p == v->arr;
        if (recursive || int(path.size()) >= kValueMaxNesting) {
            Console_ErrorPrintf(recursive ? "RValue_Serialise :: recursive array written as undefined\n"
                                          : "RValue_Serialise :: array nesting too deep, written as undefined\n");
            WriteU32(b, RVK_UNDEFINED);
            return;
        }
    }
    WriteU32(b, v->kind);
    switch (k) {
    case RVK_NUMBER:
    case RVK_BOOL: WriteF64(b, v->real); break;
    case RVK_STRING: {
        const char* t = v->AsString();
        WriteText(b, t ? t : "");
        break;
    }
    case RVK_ARRAY: {
        RefDynamicArrayOfRValue* a = v->arr;
        int32_t n = a ? a->Length() : 0;
        WriteS32(b, n);
        path.push_back(a);
        for (int32_t i = 0; i < n; ++i) Serialise(a->ElementAt(i), b, path);
        path.pop_back();
        break;
    }
    case RVK_PTR:
    case RVK_INT64:
    case RVK_REF: WriteU64(b, v->i64); break;
    case RVK_INT32: WriteS32(b, v->i32); break;
    default: break;
    }
}

// Reading state: the bytes enclosing arrays still need for their unread elements (at least a kind
// word each), so nested counts cannot together claim more than the stream holds.
struct Reader {
    ValueStream* buffer;
    int64_t owed = 0;

    int64_t Available() const { return buffer->Remaining() - owed; }
};

void SetUndefined(RValue* v)
{
    v->i64 = 0;
    v->flags = 0;
    v->kind = RVK_UNDEFINED;
}

// Leaves the value undefined, then reports: the value is defined even if the report unwinds.
bool Fail(RValue* v, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Fail(RValue* v, const char* format, ...)
{
    SetUndefined(v);
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    RaiseRuntimeError("%s", text);
    return false;
}

bool ReadRaw(Reader& r, int type, RValue* out)
{
    // A string read that ran past the block found no terminating zero: the data was cut short.
    if (r.buffer->ReadTyped(type, out) == 0 && r.buffer->Remaining() >= 0) return true;
    RValue_FreeIfRef(out);
    return false;
}

bool IsKnownKind(uint32_t k) { return k <= RVK_REF || k == RVK_UNSET; }

constexpr const char kTruncated[] = "RValue_DeSerialise :: unexpected end of data";

bool DeSerialise(RValue* v, Reader& r, int depth)
{
    RValue word;
    if (!ReadRaw(r, eBuffer_U32, &word)) return Fail(v, "%s", kTruncated);
    const uint32_t kind = uint32_t(word.i64) & RVK_MASK;
    if (!IsKnownKind(kind)) return Fail(v, "RValue_DeSerialise :: unknown value kind %d", Int64_Low32(word.i64));

    SetUndefined(v);
    v->kind = kind == RVK_ARRAY ? RVK_UNDEFINED : kind;   // an array becomes one once complete
    RValue field;
    switch (kind) {
    case RVK_NUMBER:
    case RVK_BOOL:
        if (!ReadRaw(r, eBuffer_F64, &field)) return Fail(v, "%s", kTruncated);
        v->real = field.real;
        break;
    case RVK_STRING:
        if (!ReadRaw(r, eBuffer_String, &field)) return Fail(v, "%s", kTruncated);
        v->str = field.str;   // the record read is moved into the value
        break;
    case RVK_INT32:
        if (!ReadRaw(r, eBuffer_S32, &field)) return Fail(v, "%s", kTruncated);
        v->i32 = field.i32;
        break;
    case RVK_INT64:
    case RVK_REF:
        if (!ReadRaw(r, eBuffer_U64, &field)) return Fail(v, "%s", kTruncated);
        v->i64 = field.i64;
        break;
    case RVK_PTR:   // an address from a file means nothing in this process
        if (!ReadRaw(r, eBuffer_U64, &field)) return Fail(v, "%s", kTruncated);
        SetUndefined(v);
        break;
    case RVK_OBJECT:
    case RVK_ACCESSOR:
        SetUndefined(v);
        break;
    case RVK_ARRAY: {
        if (depth >= kValueMaxNesting)
            return Fail(v, "RValue_DeSerialise :: arrays nested deeper than %d", kValueMaxNesting);
        if (!ReadRaw(r, eBuffer_S32, &field)) return Fail(v, "%s", kTruncated);
        const int32_t count = field.i32;
        if (count < 0 || int64_t(count) * 4 > r.Available())
            return Fail(v, "RValue_DeSerialise :: array count %d exceeds the data", count);
        RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
        if (count > 0) {
            a->m_items = static_cast<RValue*>(MemoryManager::Alloc(uint64_t(count) * sizeof(RValue), __FILE__, __LINE__, true));
            for (int32_t i = 0; i < count; ++i) a->m_items[i].kind = RVK_UNDEFINED;
            a->m_length = count;
        }
        r.owed += int64_t(count) * 4;
        for (int32_t i = 0; i < count; ++i) {
            r.owed -= 4;   // this element's kind word is now being read
            if (!DeSerialise(a->ElementAt(i), r, depth + 1)) {
                r.owed -= int64_t(count - 1 - i) * 4;
                a->DecRef();   // dropped: the collector reclaims it
                SetUndefined(v);
                return false;
            }
        }
        v->arr = a;
        v->kind = RVK_ARRAY;
        break;
    }
    default:   // undefined, null, unset, reserved kinds: the kind word alone
        break;
    }
    return true;
}

} // namespace

void RValue_Serialise(const RValue* value, ValueStream* buffer)
{
    std::vector<const void*> path;
    Serialise(value, buffer, path);
}

bool RValue_DeSerialise(RValue* value, ValueStream* buffer)
{
    Reader r{buffer};
    return DeSerialise(value, r, 0);
}
