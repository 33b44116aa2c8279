// Minimal stand-in for the buffer table (Buffer_Manager), to be replaced by the buffer module.
#include "Files/Buffer/Buffer_Manager.h"

#include "Files/Code/Code_Error.h"

IBuffer* Buffer_Get(int) { return nullptr; }

int Buffer_WriteTypedByIndex(int index, int, const RValue&)
{
    RaiseRuntimeError("Illegal Buffer Index %d", index);
    return -1;
}

int Buffer_ReadBytes(IBuffer*, void*, int) { return 0; }
