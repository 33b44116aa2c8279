// Matrix built-ins and the script matrix stack (see the header).
#include "Files/Graphics_API/WinMetro/Graphics_MatrixBuiltins.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_Array.h"

#include <cmath>

namespace {

// Implements the script-callable matrix functions and a transform stack held in module-wide
// variables. Built-ins that take arguments check them, convert them into local floats or Matrix44
// values, and then produce a script array, a device matrix or a new stack entry. Matrix_FromValue
// and Matrix_ToValue are the crossing points between script arrays and Matrix44, while the
// products and projections themselves come from the matrix module. The stack built-ins share
// g_Stack and g_StackTop, which other modules read through the MatrixStack_ accessors. Scripts
// reach the functions through two tables, each added by its own registrar.
constexpr Matrix44 kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// Only entry 0 is given the identity here; the rest are zero-filled and mean nothing until a push
// writes them. Entries above g_StackTop keep old values after a pop or a clear.
Matrix44 g_Stack[kMatrixStackLast + 1] = {kIdentity};
// Index of the live top entry, kept within 0..kMatrixStackLast: push refuses at the upper end and
// pop clamps at the lower one.
int g_StackTop = 0;

// The null test is needed because callers go on to dereference arr as soon as this returns true.
inline bool IsArray(const RValue* v) { return RValue_GetKind(v) == RVK_ARRAY && v->arr != nullptr; }
inline bool IsMatrixArray(const RValue* v) { return IsArray(v) && v->arr->Length() == 16; }

// Built-ins whose count is not checked by their own wording still never read past the arguments
// given: a short call is refused with the runtime's usual wording.
bool HasArgs(int argc, int needed, const char* name)
{
    // Surplus arguments pass; built-ins that need an exact count compare argc themselves.
    if (argc >= needed) return true;
    RaiseRuntimeError("%s() - wrong number of arguments", name);
    return false;
}

// The caller must already know that first + count arguments exist, since argc is not seen here.
void ReadFloats(float* out, RValue* args, int first, int count)
{
    for (int i = 0; i < count; ++i) out[i] = KKGF(args, first + i);
}

// ---- Transform-state access ---------------------------------------------------------------------

void F_MatrixGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 1, "matrix_get")) return;
    const int kind = KKGI32(args, 0);
    // Keeps scripts to kinds 0..2; the combined matrices 3 and 4 are refused although
    // GR_D3D_GetMatrix can return them. It also keeps m from being returned unset, as that
    // function leaves its output alone for an unknown kind.
    if (kind < MATRIX_VIEW || kind > MATRIX_WORLD) {
        RaiseRuntimeError("Illegal matrix type");
        return;
    }
    Matrix44 m;
    GR_D3D_GetMatrix(kind, m);
    Matrix_ToValue(&result, m);
}

void F_MatrixSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 2, "matrix_set")) return;
    const int kind = KKGI32(args, 0);
    if (kind < MATRIX_VIEW || kind > MATRIX_WORLD) {
        RaiseRuntimeError("Illegal matrix type");
        return;
    }
    // Matrix_FromValue would refuse a non-array too; the separate test gives a wrong type and a
    // wrong length different messages.
    if (!IsArray(&args[1])) {
        RaiseRuntimeError("Illegal argument type, expecting matrix");
        return;
    }
    Matrix44 m;
    if (!Matrix_FromValue(m, &args[1])) {
        RaiseRuntimeError("Illegal matrix");
        return;
    }
    // Without a device this call is dropped silently, so a later matrix_get still returns the
    // earlier matrix.
    GR_D3D_SetMatrix(kind, m);
}

// ---- Builders -----------------------------------------------------------------------------------

void F_MatrixBuildIdentity(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Matrix_ToValue(&result, kIdentity);
}

// Translation, rotations about x, y and z (degrees, negated) and scale in one matrix.
void F_MatrixBuild(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 9) {
        RaiseRuntimeError("Illegal argument count or type");
        return;
    }
    // In argument order: position in v[0..2], angles in v[3..5], scale in v[6..8].
    float v[9];
    ReadFloats(v, args, 0, 9);
    const float a = -(v[3] * kDegreesToRadians), b = -(v[4] * kDegreesToRadians), c = -(v[5] * kDegreesToRadians);
    const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
    const float sc = std::sin(c), cc = std::cos(c);
    const float sx = v[6], sy = v[7], sz = v[8];
    // For a row vector times m this rotates about y, then x, then z, then scales each output
    // column, then adds the unscaled last row. Example: a z angle of 90 with unit scale gives sc =
    // -1 and cc = 0 (nearly), so row 0 is (0, -1, 0) and the point (1, 0, 0) goes to (0, -1, 0)
    // plus the position.
    const Matrix44 m = {{
        (cc * cb - sc * sa * sb) * sx, (sc * cb + sa * cc * sb) * sy, -sb * ca * sz, 0.0f,
        -sc * ca * sx,                 cc * ca * sy,                  sa * sz,       0.0f,
        (sc * sa * cb + cc * sb) * sx, (sc * sb - sa * cc * cb) * sy, cb * ca * sz,  0.0f,
        v[0],                          v[1],                          v[2],          1.0f,
    }};
    Matrix_ToValue(&result, m);
}

void F_MatrixBuildLookAt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 9, "matrix_build_lookat")) return;
    float v[9];
    ReadFloats(v, args, 0, 9);
    Matrix44 m;
    Matrix_BuildLookAt(m, {v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]});
    Matrix_ToValue(&result, m);
}

void F_MatrixBuildProjectionOrtho(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 4, "matrix_build_projection_ortho")) return;
    float v[4];
    ReadFloats(v, args, 0, 4);
    Matrix44 m;
    Matrix_BuildOrtho(m, v[0], v[1], v[2], v[3]);
    Matrix_ToValue(&result, m);
}

void F_MatrixBuildProjectionPerspective(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 4, "matrix_build_projection_perspective")) return;
    float v[4];
    ReadFloats(v, args, 0, 4);
    // Tested on the converted floats, so a value such as 1e-60, which becomes 0 in single
    // precision, is refused as well.
    if (v[0] == 0.0f || v[1] == 0.0f) {
        RaiseRuntimeError("matrix_build_projection_perspective() - can't have width or height of zero");
        return;
    }
    Matrix44 m;
    Matrix_BuildPerspective(m, v[0], v[1], v[2], v[3]);
    Matrix_ToValue(&result, m);
}

void F_MatrixBuildProjectionPerspectiveFov(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 4, "matrix_build_projection_perspective_fov")) return;
    float v[4];
    ReadFloats(v, args, 0, 4);
    // v[0] is still in degrees here; it becomes radians only in the call below.
    if (v[0] == 0.0f || v[1] == 0.0f) {
        RaiseRuntimeError("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
        return;
    }
    Matrix44 m;
    Matrix_BuildPerspectiveFov(m, v[0] * kDegreesToRadians, v[1], v[2], v[3]);
    Matrix_ToValue(&result, m);
}

// ---- Products -----------------------------------------------------------------------------------

void F_MatrixMultiply(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 2) {
        RaiseRuntimeError("Illegal argument count expected 2 got %d", argc);
        return;
    }
    if (!IsArray(&args[0]) || !IsArray(&args[1])) {
        RaiseRuntimeError("Illegal argument type expected array");
        return;
    }
    // Both operands are copied out, so the script's arrays stay unchanged and the same array may
    // be passed twice.
    Matrix44 a, b;
    if (!Matrix_FromValue(a, &args[0]) || !Matrix_FromValue(b, &args[1])) {
        RaiseRuntimeError("Illegal matrix expected array with 16 elements");
        return;
    }
    Matrix44 out;
    Matrix_Multiply(out, a, b);
    Matrix_ToValue(&result, out);
}

// (x, y, z, 1) x m as [x', y', z'], or with a fifth argument (x, y, z, w) x m as [x', y', z', w'].
void F_MatrixTransformVertex(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!HasArgs(argc, 4, "matrix_transform_vertex")) return;
    if (!IsArray(&args[0])) {
        RaiseRuntimeError("Illegal argument type");
        return;
    }
    Matrix44 m;
    if (!Matrix_FromValue(m, &args[0])) {
        RaiseRuntimeError("Illegal matrix");
        return;
    }
    const bool withW = argc >= 5;
    float v[4];
    // Argument 0 is the matrix, so the coordinates start at argument 1.
    ReadFloats(v, args, 1, withW ? 4 : 3);
    // A w of 1 lets the translation row take effect: with a last row of (10, 0, 0, 1) and no
    // rotation, (1, 2, 3) becomes (11, 2, 3), where a w of 0 would leave it in place.
    if (!withW) v[3] = 1.0f;
    float out[4];
    Matrix_TransformVector(out, m, v[0], v[1], v[2], v[3]);
    if (withW) RValue_CreateArrayOfReals(&result, 4, double(out[0]), double(out[1]), double(out[2]), double(out[3]));
    else RValue_CreateArrayOfReals(&result, 3, double(out[0]), double(out[1]), double(out[2]));
}

// ---- Stack --------------------------------------------------------------------------------------

void F_MatrixStackPush(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Guarantees that g_StackTop + 1 is a valid index below. From a cleared stack 50 pushes
    // succeed, the last one filling entry 50.
    if (g_StackTop >= kMatrixStackLast) {
        RaiseRuntimeError("matrix_stack_push() - stack is full");
        return;
    }
    if (argc == 0) {
        // A push without an argument duplicates the top, which can then be replaced and later
        // popped back.
        g_Stack[g_StackTop + 1] = g_Stack[g_StackTop];
    } else {
        if (!IsArray(&args[0])) {
            RaiseRuntimeError("matrix_stack_push() - argument must be matrix");
            return;
        }
        Matrix44 m;
        if (!Matrix_FromValue(m, &args[0])) {
            RaiseRuntimeError("matrix_stack_push() - matrix not valid");
            return;
        }
        // The product goes into the slot above the top, and the top moves only afterwards, so the
        // early returns leave the stack at its old height.
        Matrix_Multiply(g_Stack[g_StackTop + 1], m, g_Stack[g_StackTop]);
    }
    ++g_StackTop;
}

void F_MatrixStackPop(RValue&, CInstance*, CInstance*, int, RValue*)
{
    // Popping at top 0 raises no error: the index goes to -1, is put back to 0, and entry 0
    // becomes identity, discarding whatever matrix_stack_set had stored there.
    if (--g_StackTop < 0) {
        g_StackTop = 0;
        g_Stack[0] = kIdentity;
    }
}

void F_MatrixStackSet(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc != 1 || !IsArray(&args[0])) {
        RaiseRuntimeError("matrix_stack_set() - expects matrix");
        return;
    }
    Matrix44 m;
    if (!Matrix_FromValue(m, &args[0])) {
        RaiseRuntimeError("matrix_stack_set() - Illegal matrix");
        return;
    }
    // Overwrites the top without multiplying it by the entry below, unlike a push, and leaves the
    // height alone.
    g_Stack[g_StackTop] = m;
}

void F_MatrixStackClear(RValue&, CInstance*, CInstance*, int, RValue*) { MatrixStack_Clear(); }

void F_MatrixStackTop(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Matrix_ToValue(&result, g_Stack[g_StackTop]);
}

// Empty means top index 0, even when matrix_stack_set has made entry 0 something other than
// identity.
void F_MatrixStackIsEmpty(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result = g_StackTop == 0 ? 1.0 : 0.0;
}

// The third value in these rows is the smallest argument count the function accepts;
// matrix_transform_vertex, for one, is listed with 4 but also takes a fifth.
constexpr BuiltinRow kMatrixBuiltins[] = {
    {"matrix_get", F_MatrixGet, 1},
    {"matrix_set", F_MatrixSet, 2},
    {"matrix_build_identity", F_MatrixBuildIdentity, 0},
    {"matrix_build", F_MatrixBuild, 9},
    {"matrix_build_lookat", F_MatrixBuildLookAt, 9},
    {"matrix_build_projection_ortho", F_MatrixBuildProjectionOrtho, 4},
    {"matrix_build_projection_perspective", F_MatrixBuildProjectionPerspective, 4},
    {"matrix_build_projection_perspective_fov", F_MatrixBuildProjectionPerspectiveFov, 4},
    {"matrix_multiply", F_MatrixMultiply, 2},
    {"matrix_transform_vertex", F_MatrixTransformVertex, 4},
};

constexpr BuiltinRow kMatrixStackBuiltins[] = {
    {"matrix_stack_push", F_MatrixStackPush, 0},
    {"matrix_stack_pop", F_MatrixStackPop, 0},
    {"matrix_stack_set", F_MatrixStackSet, 1},
    {"matrix_stack_clear", F_MatrixStackClear, 0},
    {"matrix_stack_top", F_MatrixStackTop, 0},
    {"matrix_stack_is_empty", F_MatrixStackIsEmpty, 0},
};

}  // namespace

bool Matrix_FromValue(Matrix44& out, RValue* value)
{
    // On false, out is left untouched, so a caller with an unset Matrix44 must return without
    // using it.
    if (!IsMatrixArray(value)) return false;
    RefDynamicArrayOfRValue* a = value->arr;
    for (int i = 0; i < 16; ++i) out.m[i] = static_cast<float>(RValue_ToReal(a->ElementAt(i)));
    return true;
}

void Matrix_ToValue(RValue* result, const Matrix44& m)
{
    // The count of 16 must agree with the number of values listed after it.
    const float* e = m.m;
    RValue_CreateArrayOfReals(result, 16, double(e[0]), double(e[1]), double(e[2]), double(e[3]), double(e[4]),
                              double(e[5]), double(e[6]), double(e[7]), double(e[8]), double(e[9]), double(e[10]),
                              double(e[11]), double(e[12]), double(e[13]), double(e[14]), double(e[15]));
}

void Matrix_RegisterBuiltins()
{
    BuiltinRows_Add(kMatrixBuiltins);
}

void MatrixStack_RegisterBuiltins()
{
    BuiltinRows_Add(kMatrixStackBuiltins);
}

void MatrixStack_Clear()
{
    // Higher entries need no wiping, because a push overwrites a slot before the top reaches it.
    g_StackTop = 0;
    g_Stack[0] = kIdentity;
}

int MatrixStack_Top() { return g_StackTop; }

// Out-of-range indexes are clamped: -3 gives entry 0 and 99 gives entry 50. An index above the
// current top is not refused and returns leftover contents. The reference points into the live
// stack, so later stack calls can change what it shows.
const Matrix44& MatrixStack_Entry(int index)
{
    return g_Stack[index < 0 ? 0 : index > kMatrixStackLast ? kMatrixStackLast : index];
}
