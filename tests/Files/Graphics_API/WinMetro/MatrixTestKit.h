// Helpers of the device-layer tests: a stand-in device, built-in calls by name, script matrices.
#pragma once

#include "Files/Graphics_API/WinMetro/StateManagerM.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

// The layer only asks whether a device exists; any non-null pointer stands for one.
inline void FakeDevice(bool present)
{
    static int token;
    GR_D3D_Device = present ? reinterpret_cast<GfxDevice*>(&token) : nullptr;
    g_D3DStateManager.dirty = 0;   // the state manager starts with every group dirty
}

// A script array of numbers (refcount 1, owned by the value).
inline RValue NumberArray(const std::vector<double>& values)
{
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    for (double v : values) a->Append(RValue(v));
    RValue out;
    out.flags = 0;
    out.kind = RVK_ARRAY;
    out.arr = a;
    return out;
}

inline RValue MatrixValue(const Matrix44& m) { return NumberArray(std::vector<double>(m.m, m.m + 16)); }

// The numbers of an array result; empty when the value is not an array.
inline std::vector<double> Numbers(const RValue& v)
{
    std::vector<double> out;
    if (RValue_GetKind(&v) != RVK_ARRAY || !v.arr) return out;
    for (int i = 0; i < v.arr->Length(); ++i) out.push_back(RValue_ToReal(v.arr->ElementAt(i)));
    return out;
}

inline Matrix44 ToMatrix(const std::vector<double>& v)
{
    Matrix44 m{};
    for (size_t i = 0; i < 16 && i < v.size(); ++i) m.m[i] = float(v[i]);
    return m;
}

// Calls a registered built-in with the given arguments; the arguments are released afterwards.
// The returned value holds the result (release with RValue_FreeIfRef).
struct Call {
    RValue result;
    std::string error;      // the short message of the error raised, "" when none
    Call(const char* name, std::initializer_list<RValue> given)
    {
        // Take the given values bit for bit: each holds one reference, released below.
        std::vector<RValue> args(given.size());
        size_t i = 0;
        for (const RValue& g : given) {
            args[i].i64 = g.i64;
            args[i].flags = g.flags;
            args[i].kind = g.kind;
            ++i;
        }
        int id = -1;
        EXPECT_TRUE(BuiltinTable_Find(name, &id)) << name;
        Error_ClearLast();
        BuiltinTable_CallByIndex(id, result, nullptr, nullptr, int(args.size()), args.data());
        error = Error_LastMessage();
        for (RValue& a : args) RValue_FreeIfRef(&a);
    }
    Call(const Call&) = delete;
    ~Call() { RValue_FreeIfRef(&result); }
    std::vector<double> numbers() const { return Numbers(result); }
    double real() const { return RValue_ToReal(&result); }
};

inline ::testing::AssertionResult MatricesNear(const Matrix44& a, const Matrix44& b, float tolerance = 1e-5f)
{
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(a.m[i] - b.m[i]) <= tolerance))
            return ::testing::AssertionFailure() << "element " << i << ": " << a.m[i] << " vs " << b.m[i];
    return ::testing::AssertionSuccess();
}

constexpr Matrix44 kTestIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
