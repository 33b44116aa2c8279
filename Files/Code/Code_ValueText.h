// Text form of values.
//
// RValue_AppendText writes what printing, string conversion and error messages show for a value.
// Arrays and structs being printed are kept in the process-wide VisitSet (addresses in ascending
// order) so that a container reached again inside itself prints a warning instead of recursing.
// Invariants:
//   1. The set is empty between top-level text-form calls: the outermost call empties it on entry,
//      and every insertion is removed by the same call when it leaves (also on unwinding).
//   2. m_nestDepth > 0 exactly while an array or struct is being printed; strings are quoted then.
#pragma once

#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"

#include <cstdint>

class KKObjectBase;

struct VisitSet {
    const void** m_items = nullptr;   // ascending addresses
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    int32_t m_textDepth = 0;          // nesting of text-form calls
    int32_t m_nestDepth = 0;          // nesting of arrays and structs being printed
};

extern VisitSet g_VisitSet;

int VisitSet_Insert(const void* address);               // index where it was inserted
bool VisitSet_Contains(const void* address);
void VisitSet_Remove(int index, const void* address);   // "This should not happen\n" on a mismatch
void VisitSet_Clear();

void RValue_AppendText(TextCursor* cursor, const RValue* value);

// The "toString" of built-in struct types: "{ name : value, ... }" over the struct and its
// prototypes, members in text form (strings quoted).
void BuiltinStruct_ToString(RValue& result, KKObjectBase* self, KKObjectBase* other, int argc, RValue* args);
