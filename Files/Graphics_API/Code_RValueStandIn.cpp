// Minimal stand-in for the value core's array-of-numbers constructor, to be replaced.
#include "Files/Graphics_API/Code_RValueStandIn.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_RValue.h"

#include <cstdarg>

void RValue_CreateArrayOfReals(RValue* result, int n, ...)
{
    RefDynamicArrayOfRValue* a = RefDynamicArrayOfRValue::Create();
    a->Resize(n);
    va_list list;
    va_start(list, n);
    for (int i = 0; i < n; ++i) *a->ElementAt(i) = va_arg(list, double);
    va_end(list);
    RValue_FreeIfRef(result);
    result->flags = 0;
    result->kind = RVK_ARRAY;
    result->arr = a;
}
