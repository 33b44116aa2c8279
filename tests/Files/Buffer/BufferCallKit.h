// Calls the buffer built-ins' routines directly, as the built-in table would, with arguments
// given in line.
#pragma once

#include "Files/Buffer/Buffer_Manager.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_String.h"

#include <string>
#include <vector>

// In a namespace of its own: a test program may hold other kits' Arg.
namespace buffer_kit {

using Routine = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

struct Arg : RValue {
    Arg(double d) : RValue(d) {}
    Arg(int d) : RValue(d) {}
    Arg(const char* text) { RValue_InitString(this, text); }
    Arg(const Arg& other) : RValue(other) {}
    ~Arg() { RValue_FreeIfRef(this); }
};

inline RValue Call(Routine f, std::vector<Arg> args)
{
    RValue result;
    result.kind = RVK_UNDEFINED;
    Error_ClearLast();
    f(result, nullptr, nullptr, int(args.size()), args.data());
    return result;
}

inline double CallN(Routine f, std::vector<Arg> args)
{
    RValue r = Call(f, std::move(args));
    return RValue_GetKind(&r) == RVK_INT64 ? double(r.i64) : RValue_ToReal(&r);
}

inline std::string CallS(Routine f, std::vector<Arg> args)
{
    RValue r = Call(f, std::move(args));
    std::string s = r.AsString() ? r.AsString() : "<none>";
    RValue_FreeIfRef(&r);
    return s;
}

inline std::string LastError() { return Error_LastMessage(); }

inline int NewBuffer(int size, int type, int alignment = 1)
{
    return int(CallN(F_buffer_create, {size, type, alignment}));
}

} // namespace buffer_kit
