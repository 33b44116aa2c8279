// The array built-ins: element access and editing, the accessor forms compiled code uses for one-
// and two-dimensional access, and the range, callback, set and sorting built-ins.
//
// Every built-in that takes an (offset, length) pair walks its array by Range_Walk; the walk's
// count and step are fixed before any callback runs. Callbacks receive (element, index), the
// element as a reference-taking copy held for the call. A callback may change the array it walks:
// the walk then stops at the first index the array no longer has, so no record outside the array
// is ever read or written, and an exception thrown by a callback leaves the array valid.
#pragma once

#include "Files/Function/Function_Math.h"

struct RefDynamicArrayOfRValue;

// Registers array_length .. @@array_set_owner@@, in table order.
void Array_RegisterBuiltins();

// Sets the length to max(n, 0): shrinking releases the cut elements, growing adds the number 0;
// the storage is reallocated to the exact size.
void Array_Resize(RefDynamicArrayOfRValue* array, int n);

// 0 when equal: length(b) - length(a), then element by element (nested arrays compared deeply,
// others by RValue_Compare of b's element against a's). Terminates on arrays that contain
// themselves: a pair of arrays already being compared counts as equal.
int Array_CompareDeep(RefDynamicArrayOfRValue* a, RefDynamicArrayOfRValue* b);

// Sorts the records of an array in place: ascending or descending by RValue_Compare, or by a
// comparator function (its result truncated to int32: negative puts the first argument first).
// The sort only ever exchanges records, so an exception thrown by the comparator leaves the array
// holding the same elements. While a comparator runs the array is immutable.
void Array_Sort(RefDynamicArrayOfRValue* array, bool ascending, CInstance* self, CInstance* other);
void Array_SortWith(RefDynamicArrayOfRValue* array, const RValue& comparator, CInstance* self, CInstance* other);
