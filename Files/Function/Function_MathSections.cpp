// Sections of the "Math.." group whose modules are not built yet: each adds nothing. A module that
// registers its section defines it itself and removes its line here.
#include "Files/Function/Function_Math.h"

void MathGroup_RegisterTypesArraysRandom() {}
void MathGroup_RegisterWeakRefs() {}
