// Minimal stand-in for method calls, to be replaced by the method module.
#pragma once

#include "Files/Code/Code_RValue.h"

class KKObjectBase;

// Calls a method object; 0 done, 2 a script exception propagates.
int Method_Invoke(KKObjectBase* self, KKObjectBase* other, RValue* result, KKObjectBase* method, int argc, RValue* args);
