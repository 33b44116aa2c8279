// Argument, result and registration helpers of built-in functions.
//
// The call paths do not enforce a built-in's registered argument count, so a built-in that reads
// argument i may be called with fewer. ArgList gives every built-in here a view in which the
// arguments that were not passed read as unset values: the readers then report them in their
// usual words ("... incorrect type (unknown) ...") and yield their fallbacks, and nothing past the
// caller's arguments is ever read.
#pragma once

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"

#include <cstddef>
#include <cstring>
#include <vector>

template <int N>
class ArgList {
public:
    ArgList(int argc, RValue* args)
    {
        if (argc >= N) {
            m_args = args;
            return;
        }
        // A bit copy of the passed values (no references taken: the caller keeps them alive),
        // the rest unset.
        RValue* pad = reinterpret_cast<RValue*>(m_pad);
        for (int i = 0; i < N; ++i) {
            if (i < argc) std::memcpy(static_cast<void*>(&pad[i]), &args[i], sizeof(RValue));
            else {
                pad[i].i64 = 0;
                pad[i].flags = 0;
                pad[i].kind = RVK_UNSET;
            }
        }
        m_args = pad;
    }
    ArgList(const ArgList&) = delete;
    ArgList& operator=(const ArgList&) = delete;

    operator RValue*() const { return m_args; }   // hands the view to the KKG* readers
    RValue& operator[](int i) const { return m_args[i]; }

private:
    RValue* m_args;
    alignas(RValue) unsigned char m_pad[N * sizeof(RValue)];   // filled only when arguments are missing
};

// ---- Texts read from array elements ----------------------------------------------------------
// A built-in that keeps the texts of several elements while it reads more holds their string
// records: a struct's text form may run script code that replaces elements of the same array.
class StringHolds {
public:
    StringHolds() = default;
    StringHolds(const StringHolds&) = delete;
    StringHolds& operator=(const StringHolds&) = delete;
    ~StringHolds()
    {
        for (CountedString* s : m_held) s->Release();
    }
    void Hold(const RValue* value)   // a string value's record stays alive until the end
    {
        if (RValue_GetKind(value) != RVK_STRING || !value->str) return;
        CountedString_AddRef(value->str);
        m_held.push_back(value->str);
    }

private:
    std::vector<CountedString*> m_held;
};
