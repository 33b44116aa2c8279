// Minimal stand-in for the buffer table (Buffer_Manager), to be replaced by the buffer module.
#pragma once

#include "Files/Code/Code_RValue.h"

#include <cstdint>

class IBuffer;

IBuffer* Buffer_Get(int index);                                             // null: no buffer table yet
int Buffer_WriteTypedByIndex(int index, int type, const RValue& value);     // "Illegal Buffer Index %d", -1
int Buffer_ReadBytes(IBuffer* buffer, void* out, int length);               // bytes read at the cursor
