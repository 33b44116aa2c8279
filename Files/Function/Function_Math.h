// The general built-in library's registrar (the "Math.." group) and its sections, in the order
// their records enter the built-in table.
#pragma once

void InitFunctions_Math();

void MathGroup_RegisterTypesArraysRandom();       // is_bool .. randomise
void MathGroup_RegisterNumbersStringsGeometry();  // abs .. angle_difference
void MathGroup_RegisterWeakRefs();                // weak_ref_create .. weak_ref_any_alive
