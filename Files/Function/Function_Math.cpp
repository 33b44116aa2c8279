// The "Math.." group: its sections register in this order, so their table indices are fixed.
#include "Files/Function/Function_Math.h"

void InitFunctions_Math()
{
    MathGroup_RegisterTypesArraysRandom();
    MathGroup_RegisterNumbersStringsGeometry();
    MathGroup_RegisterWeakRefs();
}
