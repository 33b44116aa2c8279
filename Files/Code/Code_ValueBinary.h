// Binary form of values, used by game saves for instance variables and globals.
//
// Little-endian through a stream's typed writes (Code_ValueStream.h; the buffers are streams): the u32 kind word, then by kind
//   number, bool        f64 payload
//   string              the text and a zero byte (a null record is written as the empty text)
//   array               s32 element count, then every element in this same form
//   pointer, int64, ref u64 payload
//   int32               s32 payload
// and nothing more for every other kind (structs and methods are not carried by this form).
//
// Reading trusts nothing in the stream: pointers and objects never come back as addresses (pointer,
// object and accessor values load as undefined), an element count must fit in the bytes that remain
// after what enclosing arrays still owe, nesting is bounded, and a truncated or unknown stream
// fails with a runtime error, leaving the value undefined.
#pragma once

#include "Files/Code/Code_RValue.h"

class ValueStream;

constexpr int kValueMaxNesting = 1024;   // array depth written and accepted

void RValue_Serialise(const RValue* value, ValueStream* stream);
bool RValue_DeSerialise(RValue* value, ValueStream* stream);   // the value is treated as uninitialised
