// Minimal stand-in for the transform-state module (matrices, views, drawing depth), to be replaced.
#pragma once

#include <cstdint>

struct Matrix44 { float m[16]; };

enum MatrixKind : int { MATRIX_VIEW = 0, MATRIX_PROJECTION = 1, MATRIX_WORLD = 2, MATRIX_WORLD_VIEW = 3,
                        MATRIX_WORLD_VIEW_PROJECTION = 4 };

void Matrix_Identity(Matrix44& out);
void Matrix_Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b);
void GR_D3D_SetMatrix(int kind, const Matrix44& m);      // flushes the batch, marks the transform dirty
void GR_D3D_GetMatrix(int kind, Matrix44& out);          // kinds 0..4
void GR_D3D_SetViewArea(float x, float y, float w, float h, float angle);
void GR_D3D_Set2DView(float x, float y, float w, float h, float angle);
void GR_SetDepth(float z);
float GR_GetDepth();
