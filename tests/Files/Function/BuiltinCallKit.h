// Calls built-ins through the built-in table, as the runtime does, with arguments described in
// line; and the fixture of the math group's numbers-strings-geometry section.
#pragma once

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_String.h"
#include "Files/Function/Function_Math.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// One argument value; strings are byte-exact.
struct Arg {
    RValue v;
    Arg(double d) : v(d) {}
    Arg(int i) : v(double(i)) {}
    Arg(bool b) : v(b) {}
    Arg(const char* s) { RValue_SetStringBytes(Init(), s, std::strlen(s)); }
    Arg(const std::string& s) { RValue_SetStringBytes(Init(), s.data(), s.size()); }
    Arg(const RValue& r) { RValue_Copy(&v, &r); }
    Arg(const Arg& o) { RValue_Copy(&v, &o.v); }
    Arg& operator=(const Arg&) = delete;
    ~Arg() { RValue_FreeIfRef(&v); }

    // An array of the given elements.
    static Arg Array(std::initializer_list<Arg> elements)
    {
        RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
        for (const Arg& e : elements) a->Append(e.v);
        RValue r;
        r.kind = RVK_ARRAY;
        r.flags = 0;
        r.arr = a;
        Arg out(r);
        a->DecRef();   // the copy holds the only reference
        return out;
    }
    static Arg OfKind(uint32_t kind)
    {
        RValue r;
        r.i64 = 0;
        r.flags = 0;
        r.kind = kind;
        return Arg(r);
    }

private:
    RValue* Init()
    {
        v.kind = RVK_UNDEFINED;
        return &v;
    }
};

// Owns a result value.
struct Result {
    RValue v;
    Result() { v.kind = RVK_UNDEFINED; }
    Result(const Result&) = delete;
    Result(Result&& o) noexcept : v(o.v) { o.v.kind = RVK_UNDEFINED; }
    ~Result() { RValue_FreeIfRef(&v); }
    uint32_t Kind() const { return v.kind; }   // the whole kind word
    double Real() const { return v.real; }
    std::string Text() const
    {
        if (Kind() != RVK_STRING || !v.str) return "<not a string>";
        return std::string(v.str->m_text, size_t(v.str->Length()));
    }
    // The elements of an array result as texts ("#<number>" for numbers).
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        if (Kind() != RVK_ARRAY || !v.arr) return {"<not an array>"};
        for (int i = 0; i < v.arr->Length(); ++i) {
            const RValue* e = v.arr->ElementAt(i);
            if (RValue_GetKind(e) == RVK_STRING) out.emplace_back(e->str->m_text, size_t(e->str->Length()));
            else out.push_back("#" + std::to_string(e->real));
        }
        return out;
    }
};

// Calls the named built-in with exactly these arguments (lent bit for bit): a built-in that reads
// past them reads beyond the vector, which the sanitizer build reports.
inline Result CallBuiltin(const char* name, std::vector<Arg> args)
{
    int id = -1;
    EXPECT_TRUE(BuiltinTable_Find(name, &id)) << name;
    std::vector<RValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) std::memcpy(static_cast<void*>(&values[i]), &args[i].v, sizeof(RValue));
    Result r;
    BuiltinTable_CallByIndex(id, r.v, nullptr, nullptr, int(values.size()), values.empty() ? nullptr : values.data());
    return r;
}

class SectionBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        MathGroup_RegisterNumbersStringsGeometry();
        Error_ClearLast();
    }

public:
    static Result Call(const char* name, std::vector<Arg> args = {}) { return CallBuiltin(name, std::move(args)); }
    static double Real(const char* name, std::vector<Arg> args = {}) { return Call(name, std::move(args)).Real(); }
    static std::string Text(const char* name, std::vector<Arg> args = {}) { return Call(name, std::move(args)).Text(); }
    static std::string LastError() { return Error_LastMessage(); }
};
