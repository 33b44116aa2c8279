// Builders for the value tests: a value described by kind and payload, made into an RValue.
#pragma once

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_ValueText.h"

#include <string>

struct V {
    uint32_t kind;
    double real = 0;
    int64_t bits = 0;
    const char* text = nullptr;   // strings; null with kind string means a null record
};

inline V Num(double d) { return V{RVK_NUMBER, d}; }
inline V Bool(double d) { return V{RVK_BOOL, d}; }
inline V Str(const char* t) { return V{RVK_STRING, 0, 0, t}; }
inline V NullStr() { return V{RVK_STRING}; }
inline V I32(int32_t i) { return V{RVK_INT32, 0, int64_t(uint32_t(i))}; }
inline V I64(int64_t i) { return V{RVK_INT64, 0, i}; }
inline V Ref(int64_t bits) { return V{RVK_REF, 0, bits}; }
inline V Ptr(uint64_t address) { return V{RVK_PTR, 0, int64_t(address)}; }
inline V Kind(uint32_t k) { return V{k}; }
inline V Undef() { return V{RVK_UNDEFINED}; }
inline V Unset() { return V{RVK_UNSET}; }

// Fills an uninitialised value; release it with RValue_FreeIfRef.
inline void Make(const V& d, RValue* out)
{
    out->flags = 0;
    out->kind = d.kind;
    out->i64 = 0;
    if (d.kind == RVK_NUMBER || d.kind == RVK_BOOL) out->real = d.real;
    else if (d.kind == RVK_STRING) out->str = d.text ? CountedString_Create(d.text) : nullptr;
    else out->i64 = d.bits;
}

// An RValue released when the holder goes out of scope.
struct Held {
    RValue v;
    Held() = default;
    explicit Held(const V& d) { Make(d, &v); }
    Held(const Held&) = delete;
    ~Held() { RValue_FreeIfRef(&v); }
    RValue* p() { return &v; }
};

// An array value (refcount 1, held by the returned value) of the given elements.
inline void MakeArray(RValue* out, std::initializer_list<V> elements)
{
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    for (const V& e : elements) {
        RValue x;
        Make(e, &x);
        a->Append(x);
        RValue_FreeIfRef(&x);
    }
    out->flags = 0;
    out->kind = RVK_ARRAY;
    out->arr = a;
}

inline std::string LastError() { return Error_LastMessage(); }

// What printing shows for a value.
inline std::string TextOf(const RValue* v)
{
    TextCursor c;
    TextCursor_Init(&c, 16);
    RValue_AppendText(&c, v);
    std::string s(c.m_start);
    TextCursor_Free(&c);
    return s;
}
