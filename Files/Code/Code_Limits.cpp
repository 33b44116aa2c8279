/*
 * Guards for script built-ins, used before a value supplied by a game sizes an allocation, picks
 * an index or drives a recursion. Numbers are judged by their RValue kind and in a type wide
 * enough to hold them, so an out-of-range value is caught before a conversion can change it. Size
 * and depth refusals raise a runtime error and also return a result for the caller to act on; a
 * bad index is only reported back.
 */
#include "Files/Code/Code_Limits.h"

#include "Compat/System/System.h"
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"

#include <cmath>
#include <cstdio>

namespace {

// The built-in being called, or what the code does itself outside any built-in.
const char* BuiltinName(const char* outside) { return CurrentBuiltin ? CurrentBuiltin->name : outside; }

// Room left on the native stack for raising the refusal and unwinding the walk.
#if defined(KK_ASAN)
constexpr uintptr_t kStackReserve = uintptr_t(1) << 20;
#else
constexpr uintptr_t kStackReserve = uintptr_t(256) << 10;
#endif

struct StackBounds {
    bool asked = false;
    uintptr_t floor = 0;   // lowest usable address; 0 when the stack is unknown
};
thread_local StackBounds t_stack;

bool StackShort()
{
    // The bounds are asked for once per thread. The reserve is capped at a quarter of the stack:
    // with a 512 KiB stack and a 256 KiB reserve, the floor lies 128 KiB above the low end. If the
    // query fails, floor stays 0 and the stack never counts as short.
    if (!t_stack.asked) {
        t_stack.asked = true;
        uintptr_t low = 0, high = 0;
        if (System_CurrentThreadStack(&low, &high) && high > low) {
            const uintptr_t size = high - low;
            t_stack.floor = low + (kStackReserve < size / 4 ? kStackReserve : size / 4);
        }
    }
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return t_stack.floor && here < t_stack.floor;
}

} // namespace

const char* Limits_NumberText(double d)
{
    static char text[400];   // "%.2f" of the largest double is 313 characters
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    if (d == std::trunc(d)) std::snprintf(text, sizeof text, "%.0f", d);
    else std::snprintf(text, sizeof text, "%.2f", d);
    return text;
}

bool Limits_CheckSize(double count, uint64_t unitBytes)
{
    if (!(count > 0)) return true;   // nothing to allocate (NaN reads as the count 0)
    // Multiplying as doubles keeps a huge count from wrapping as a 64-bit integer product could.
    // With 8-byte units, 134217728 elements pass and one more is refused; a unit of 0 counts as 1
    // byte.
    if (count * double(unitBytes ? unitBytes : 1) <= double(kLargestRequest)) return true;
    RaiseRuntimeError("%s :: size %s is more than one call may allocate (%llu bytes)", BuiltinName("array"),
                      Limits_NumberText(count), static_cast<unsigned long long>(kLargestRequest));
    return false;
}

double Limits_ArgNumber(RValue* args, int index)
{
    const RValue* v = &args[index];
    switch (RValue_GetKind(v)) {
    case RVK_NUMBER:
    case RVK_BOOL: return v->real;
    case RVK_INT32:
    case RVK_REF: return double(v->i32);
    case RVK_INT64: return double(v->i64);
    default: return std::nan("");
    }
}

bool Limits_ReadIndex(RValue* args, int index, int32_t* out)
{
    const uint32_t kind = RValue_GetKind(&args[index]);
    if (kind == RVK_NUMBER || kind == RVK_BOOL) {
        const double d = args[index].real;
        // The cast truncates toward zero, so the open bounds lie one beyond the int32 range:
        // 2147483647.9 still gives 2147483647. Casting a double outside them would be undefined.
        if (!(d > -2147483649.0 && d < 2147483648.0)) {   // NaN fails too
            *out = -1;
            return false;
        }
        *out = static_cast<int32_t>(d);
        return true;
    }
    if (kind == RVK_INT64 && (args[index].i64 < INT32_MIN || args[index].i64 > INT32_MAX)) {
        *out = -1;
        return false;
    }
    *out = KKGI32(args, index);
    return true;
}

bool Limits_TooDeep(int depth)
{
    if (depth <= kValueMaxDepth && !StackShort()) return false;
    // Depth 100001 reports 100000 levels; a stack that runs short at depth 5000 reports 4999.
    RaiseRuntimeError("%s :: value nested deeper than %d levels", BuiltinName("string"), depth <= kValueMaxDepth ? depth - 1 : kValueMaxDepth);
    return true;
}
