// Typed readers of built-in arguments.
//
// Every built-in reads its arguments through these: each takes the argument array and a
// zero-based index, converts the argument, and on a wrong kind raises one fixed message naming
// the built-in being called (CurrentBuiltin), the argument and the kind it got, then yields the
// reader's fallback. "incorrect type" messages number arguments from 1, the "::" ones from 0.
#pragma once

#include "Files/Code/Code_RValue.h"

#include <cstdint>

class KKObjectBase;
struct RefDynamicArrayOfRValue;

double        KKGR(RValue* args, int index);
float         KKGF(RValue* args, int index);
int32_t       KKGI32(RValue* args, int index);
uint32_t      KKGU32(RValue* args, int index);
int64_t       KKGI64(RValue* args, int index);
bool          KKGB(RValue* args, int index);
const char*   KKGS(RValue* args, int index);           // valid until the end of the frame
void*         KKGPtr(RValue* args, int index);
intptr_t      KKGPtrOrReal(RValue* args, int index);
KKObjectBase* KKGStruct(RValue* args, int index);
RefDynamicArrayOfRValue* KKGArray(RValue* args, int index, bool writable);
RValue*       KKGMethod(RValue* args, int index, bool report);
