// Values, calls by name and script-side callbacks for the tests of the "Math.." group's built-ins.
#pragma once

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_String.h"
#include "Files/Function/Function_Math.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// A value that owns its reference.
struct Value {
    RValue v;
    Value() { v.kind = RVK_UNDEFINED; }
    Value(double d) : v(d) {}
    Value(int i) : v(double(i)) {}
    Value(bool b) : v(b) {}
    Value(const char* s) { RValue_InitString(&v, s); }
    explicit Value(const RValue& r) { RValue_Copy(&v, &r); }
    Value(const Value& o) { RValue_Copy(&v, &o.v); }
    Value& operator=(const Value& o)
    {
        RValue_Assign(&v, &o.v);
        return *this;
    }
    ~Value() { RValue_FreeIfRef(&v); }

    static Value Kind(uint32_t kind)
    {
        Value x;
        x.v.kind = kind;
        return x;
    }
    static Value Object(KKObjectBase* o)
    {
        Value x;
        x.v.kind = RVK_OBJECT;
        x.v.obj = o;
        return x;
    }
    RefDynamicArrayOfRValue* Arr() const { return v.kind == RVK_ARRAY ? v.arr : nullptr; }
    double Real() const { return v.real; }
    uint32_t KindWord() const { return v.kind; }
};

// An array value of the given elements (refcount 1, held by the value).
inline Value Array(std::initializer_list<Value> elements)
{
    Value x;
    x.v.kind = RVK_ARRAY;
    x.v.flags = 0;
    x.v.arr = RefDynamicArrayOfRValue::Create();
    for (const Value& e : elements) x.v.arr->Append(e.v);
    return x;
}

// The text form tests compare: numbers as %g, strings quoted, arrays bracketed.
inline std::string Show(const RValue& v)
{
    char buf[64];
    switch (RValue_GetKind(&v)) {
    case RVK_NUMBER: std::snprintf(buf, sizeof buf, "%g", v.real); return buf;
    case RVK_BOOL: return v.real != 0 ? "true" : "false";
    case RVK_STRING: return std::string("\"") + (v.AsString() ? v.AsString() : "") + "\"";
    case RVK_UNDEFINED: return "undefined";
    case RVK_ARRAY: {
        if (!v.arr) return "[null]";
        std::string s = "[";
        for (int i = 0; i < v.arr->m_length; ++i) s += (i ? "," : "") + Show(v.arr->m_items[i]);
        return s + "]";
    }
    case RVK_OBJECT: return "object";
    default: std::snprintf(buf, sizeof buf, "kind%u", v.kind); return buf;
    }
}
inline std::string Show(const Value& v) { return Show(v.v); }

// Calls a registered built-in by name; the arguments are lent bit for bit and taken back after,
// so a built-in that replaces an argument's array is seen by the caller.
inline Value Call(const char* name, std::vector<Value*> args, CInstance* self = nullptr)
{
    int id = -1;
    EXPECT_TRUE(BuiltinTable_Find(name, &id)) << name;
    std::vector<RValue> lent(args.size());
    for (size_t i = 0; i < args.size(); ++i) std::memcpy(static_cast<void*>(&lent[i]), &args[i]->v, sizeof(RValue));
    Value r;
    BuiltinTable_CallByIndex(id, r.v, self, self, int(lent.size()), lent.data());
    for (size_t i = 0; i < args.size(); ++i) std::memcpy(static_cast<void*>(&args[i]->v), &lent[i], sizeof(RValue));
    return r;
}

// Temporaries for arguments that need no later look.
inline Value CallV(const char* name, std::vector<Value> args, CInstance* self = nullptr)
{
    std::vector<Value*> p;
    for (Value& a : args) p.push_back(&a);
    return Call(name, p, self);
}

// Script-side callbacks: compiled functions that run test bodies. Each Callback takes the next of
// a ring of slots, so a test may hold several at once.
constexpr int kCallbackSlots = 16;
inline std::function<Value(int, RValue**)> g_Callbacks[kCallbackSlots];
template <int N>
RValue& CallbackTrampoline(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    Value r = g_Callbacks[N](argc, args);
    RValue_Assign(&result, &r.v);
    return result;
}
template <int... N>
PFUNC_SCRIPT CallbackSlot(int i, std::integer_sequence<int, N...>)
{
    static const PFUNC_SCRIPT slots[] = {CallbackTrampoline<N>...};
    return slots[i];
}
inline Value Callback(std::function<Value(int, RValue**)> body)
{
    static int next = 0;
    const int slot = next++ % kCallbackSlots;
    g_Callbacks[slot] = std::move(body);
    Value m;
    Method_Create(&m.v, CallbackSlot(slot, std::make_integer_sequence<int, kCallbackSlots>()), nullptr);
    return m;
}

// Throws a script exception carrying the text.
[[noreturn]] inline void ThrowScript(const char* text)
{
    Value v(text);
    Exception_Throw(v.v);
}

class MathBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitFunctions_Math();
        Error_ClearLast();
    }
    static std::string LastError() { return Error_LastMessage() ? Error_LastMessage() : ""; }
};
