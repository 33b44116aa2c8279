// Matrix built-ins and the script matrix stack.
//
// A script matrix is an array of exactly 16 numbers in Matrix44 element order; every result is a
// new array of 16 numbers that passed through single-precision floats. The stack holds 51
// entries (0..50) and a top index; entry 0 is identity at registration, after a clear and after a
// pop below the bottom. A push stores m x top (m acts before everything already on the stack).
// A built-in that raises an error changes nothing.
#pragma once

#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"

struct RValue;

constexpr int kMatrixStackLast = 50;            // highest entry index

// Registrars, in the order the 3D group adds them.
void Matrix_RegisterBuiltins();                 // the ten always-registered matrix built-ins
void MatrixStack_RegisterBuiltins();            // the six stack built-ins (game header 2 or more)
void MatrixStack_Clear();                       // top 0, entry 0 identity

int MatrixStack_Top();                          // the top index
const Matrix44& MatrixStack_Entry(int index);   // 0..50

// Reads a script matrix: false unless value is an array of exactly 16 elements.
bool Matrix_FromValue(Matrix44& out, RValue* value);
void Matrix_ToValue(RValue* result, const Matrix44& m);    // a new array of 16 numbers
