// The camera and view built-ins: cameras of the camera table by id, and the current room's eight
// view slots by index.
//
// Camera built-ins start their result at -1, check their argument count (most of them), look the
// camera up and do nothing more when there is none. View built-ins address view 0 for an index
// outside 0..7, do not check their count, and round what they store to the nearest integer
// (halves to even); without a current room getters give -1 (view_get_camera 0), setters nothing.
#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Context.h"

#include <cmath>

namespace {

// Shared by the built-ins that need an exact count; camera_create and camera_create_view raise
// messages of their own. Callers return right after it, so they do not depend on the raise leaving
// the function.
void ArgCountError(const char* name) { RaiseRuntimeError("%s() - wrong number of arguments", name); }

// Steps 1-3 of every camera built-in: the result -1, the count, the camera of argument 0.
CCamera* Camera(RValue& result, int argc, RValue* args, int expected, const char* name)
{
    // Stored before anything can fail, so every early return leaves the script with -1. Getters
    // overwrite it on success; setters do not, so they give -1 even when they worked.
    Result_SetReal(result, -1);
    // The count has to match exactly and is tested before args is read. After a successful lookup
    // the caller can therefore use args[1] up to args[expected - 1] without testing again.
    if (argc != expected) {
        ArgCountError(name);
        return nullptr;
    }
    return g_CameraManager.GetCamera(KKGI32(args, 0));
}

// Gives the script a new array of 16 reals in the order the floats lie in memory. MatrixArgument
// reads the same order, so an array from here can be passed back as a matrix argument.
void MatrixResult(RValue& result, const Matrix44& m)
{
    const float* e = m.m;
    // The result already holds a value, such as the -1 from Camera, and has to be released before
    // the array replaces it.
    RValue_FreeIfRef(&result);
    RValue_CreateArrayOfReals(&result, 16, double(e[0]), double(e[1]), double(e[2]), double(e[3]), double(e[4]),
                              double(e[5]), double(e[6]), double(e[7]), double(e[8]), double(e[9]), double(e[10]),
                              double(e[11]), double(e[12]), double(e[13]), double(e[14]), double(e[15]));
}

// The 16 floats of a matrix argument; false (with the error raised) when it is no 16-entry array.
bool MatrixArgument(RValue* args, int index, const char* name, Matrix44* out)
{
    RValue* v = &args[index];
    // The kind is tested before the pointer, as arr means something only for an array value. An
    // array value with a null pointer is refused with the same message.
    if (RValue_GetKind(v) != RVK_ARRAY || !v->arr) {
        RaiseRuntimeError("%s() - array invalid (has it been created properly?)", name);
        return false;
    }
    // Longer arrays are refused as well as shorter ones, which keeps the indices 0 to 15 of the
    // loop below in range. On either failure the output matrix has not been written.
    if (v->arr->Length() != 16) {
        RaiseRuntimeError("%s() - must be 16 entries in array", name);
        return false;
    }
    for (int i = 0; i < 16; ++i) out->m[i] = float(v->arr->ElementAt(i)->AsReal());
    return true;
}

// Replaces the result with a copy of a stored value. The old result is released first, so value
// must not be something that only the result keeps alive.
void CopyValue(RValue& result, const RValue& value)
{
    RValue_FreeIfRef(&result);
    RValue_Copy(&result, &value);
}

// The two instance parameters are unnamed because no camera built-in uses the calling instances;
// cameras are found by id alone.
#define CAMERA_BUILTIN(fn) void fn(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

CAMERA_BUILTIN(F_CameraCreate)
{
    (void)args;
    // Set ahead of the count test, so a call with arguments gives -1 and creates no camera.
    Result_SetReal(result, -1);
    if (argc != 0) return RaiseRuntimeError("camera_create() - doesn't take any arguments");
    Result_SetReal(result, g_CameraManager.CreateCamera()->id);
}

// Four arguments are required and up to six more are optional, by position: to give a target, the
// angle before it must be given too. With 6 arguments the angle and target are taken from the
// call, both speeds become -1 and both borders 0. Arguments past the tenth are ignored.
CAMERA_BUILTIN(F_CameraCreateView)
{
    Result_SetReal(result, -1);
    if (argc < 4) return RaiseRuntimeError("camera_create_view() - must have at least 4 arguments");
    CCamera* c = g_CameraManager.CreateCamera();
    c->viewX = KKGF(args, 0);
    c->viewY = KKGF(args, 1);
    c->viewWidth = KKGF(args, 2);
    c->viewHeight = KKGF(args, 3);
    // Argument n exists only when argc is greater than n, so each optional field tests its own
    // index before reading it.
    c->angle = argc > 4 ? KKGF(args, 4) : 0.0f;
    c->target = argc > 5 ? KKGI32(args, 5) : -1;
    c->speedX = argc > 6 ? KKGF(args, 6) : -1.0f;
    c->speedY = argc > 7 ? KKGF(args, 7) : -1.0f;
    c->borderX = argc > 8 ? KKGF(args, 8) : 0.0f;
    c->borderY = argc > 9 ? KKGF(args, 9) : 0.0f;
    // Has to follow the assignments above, since the matrices are built from these fields. The
    // setters further down only set viewDirty and leave the rebuild for later.
    c->RebuildMatrices();
    Result_SetReal(result, c->id);
}

CAMERA_BUILTIN(F_CameraDestroy)
{
    CCamera* c = Camera(result, argc, args, 1, "camera_destroy");
    if (!c) return;
    // The active camera is held as a pointer, so it is cleared before the object goes away. The
    // default camera is held as an id and needs no such step: camera_get_default looks it up again
    // on each call.
    if (c == g_CameraManager.GetActiveCamera()) g_CameraManager.ClearActiveCamera();
    g_CameraManager.DestroyCamera(c->id);
}

CAMERA_BUILTIN(F_CameraApply)
{
    if (CCamera* c = Camera(result, argc, args, 1, "camera_apply")) c->Apply();
}

CAMERA_BUILTIN(F_CameraGetActive)
{
    (void)argc;
    (void)args;
    const CCamera* c = g_CameraManager.GetActiveCamera();
    // Having no active camera is a normal state and gives -1 without an error.
    Result_SetReal(result, c ? c->id : -1);
}

CAMERA_BUILTIN(F_CameraGetDefault)
{
    (void)argc;
    (void)args;
    // The stored id may belong to a camera that has since been destroyed, so it is returned only
    // while the lookup still finds one.
    Result_SetReal(result, g_CameraManager.GetCamera(g_DefaultCameraId) ? g_DefaultCameraId : -1);
}

CAMERA_BUILTIN(F_CameraSetDefault)
{
    (void)result;
    (void)argc;
    // An id without a camera leaves the previous default in place. The result is not written at
    // all.
    if (const CCamera* c = g_CameraManager.GetCamera(KKGI32(args, 0))) g_DefaultCameraId = c->id;
}

template <bool View>
void SetMatrix(RValue& result, int argc, RValue* args, const char* name)
{
    CCamera* c = Camera(result, argc, args, 2, name);
    if (!c) return;
    Matrix44 m;
    // The array is checked in full before the camera is touched, so a bad argument leaves both of
    // its matrices as they were.
    if (!MatrixArgument(args, 1, name, &m)) return;
    // A pending rebuild is done before the new matrix is stored. Were the flag left set, the next
    // matrix getter would rebuild and lose the matrix given here.
    if (c->viewDirty) c->RebuildMatrices();
    if (View) c->SetViewMatrix(m);
    else c->SetProjMatrix(m);
}
CAMERA_BUILTIN(F_CameraSetViewMat) { SetMatrix<true>(result, argc, args, "camera_set_view_mat"); }
CAMERA_BUILTIN(F_CameraSetProjMat) { SetMatrix<false>(result, argc, args, "camera_set_proj_mat"); }

CAMERA_BUILTIN(F_CameraSetUpdateScript)
{
    if (CCamera* c = Camera(result, argc, args, 2, "camera_set_update_script")) c->SetUpdateScript(args[1]);
}
CAMERA_BUILTIN(F_CameraSetBeginScript)
{
    if (CCamera* c = Camera(result, argc, args, 2, "camera_set_begin_script")) c->SetBeginScript(args[1]);
}
CAMERA_BUILTIN(F_CameraSetEndScript)
{
    if (CCamera* c = Camera(result, argc, args, 2, "camera_set_end_script")) c->SetEndScript(args[1]);
}

// The two-float setters; `dirty` for the ones that move the rectangle.
template <float CCamera::*A, float CCamera::*B, bool Dirty>
void SetPair(RValue& result, int argc, RValue* args, const char* name)
{
    CCamera* c = Camera(result, argc, args, 3, name);
    if (!c) return;
    // For example camera_set_view_pos(cam, 320, 180) puts 320 in viewX and 180 in viewY, then
    // marks the view dirty.
    c->*A = KKGF(args, 1);
    c->*B = KKGF(args, 2);
    // The matrices are not rebuilt here, so setting position, size and angle in a row costs one
    // rebuild, at the next use that tests the flag.
    if (Dirty) c->viewDirty = true;
}
CAMERA_BUILTIN(F_CameraSetViewPos) { SetPair<&CCamera::viewX, &CCamera::viewY, true>(result, argc, args, "camera_set_view_pos"); }
CAMERA_BUILTIN(F_CameraSetViewSize)
{
    SetPair<&CCamera::viewWidth, &CCamera::viewHeight, true>(result, argc, args, "camera_set_view_size");
}
CAMERA_BUILTIN(F_CameraSetViewSpeed)
{
    SetPair<&CCamera::speedX, &CCamera::speedY, false>(result, argc, args, "camera_set_view_speed");
}
CAMERA_BUILTIN(F_CameraSetViewBorder)
{
    SetPair<&CCamera::borderX, &CCamera::borderY, false>(result, argc, args, "camera_set_view_border");
}

CAMERA_BUILTIN(F_CameraSetViewAngle)
{
    CCamera* c = Camera(result, argc, args, 2, "camera_set_view_angle");
    if (!c) return;
    c->angle = KKGF(args, 1);
    // The angle goes into the matrices like the rectangle does, so it needs the same mark.
    c->viewDirty = true;
}

CAMERA_BUILTIN(F_CameraSetViewTarget)
{
    // The target is stored without checking that it exists, and the matrices stay valid because it
    // is not marked as a change of view.
    if (CCamera* c = Camera(result, argc, args, 2, "camera_set_view_target")) c->target = KKGI32(args, 1);
}

CAMERA_BUILTIN(F_CameraGetViewMat)
{
    CCamera* c = Camera(result, argc, args, 1, "camera_get_view_mat");
    if (!c) return;
    // Setters may have left the matrices out of date, so this getter can modify the camera before
    // it reads.
    if (c->viewDirty) c->RebuildMatrices();
    MatrixResult(result, c->view);
}

CAMERA_BUILTIN(F_CameraGetProjMat)
{
    CCamera* c = Camera(result, argc, args, 1, "camera_get_proj_mat");
    if (!c) return;
    if (c->viewDirty) c->RebuildMatrices();
    Matrix44 flip, flipped;
    Matrix_Identity(flip);
    // Element 5 is the second diagonal entry, so the product negates y: a projection with 0.5
    // there is returned with -0.5. The product goes to a separate matrix and the camera's own
    // projection keeps its sign.
    flip.m[5] = -1.0f;
    Matrix_Multiply(flipped, c->projection, flip);
    MatrixResult(result, flipped);
}

template <RValue CCamera::*Script>
void GetScript(RValue& result, int argc, RValue* args, const char* name)
{
    if (CCamera* c = Camera(result, argc, args, 1, name)) CopyValue(result, c->*Script);
}
CAMERA_BUILTIN(F_CameraGetUpdateScript) { GetScript<&CCamera::updateScript>(result, argc, args, "camera_get_update_script"); }
CAMERA_BUILTIN(F_CameraGetBeginScript) { GetScript<&CCamera::beginScript>(result, argc, args, "camera_get_begin_script"); }
CAMERA_BUILTIN(F_CameraGetEndScript) { GetScript<&CCamera::endScript>(result, argc, args, "camera_get_end_script"); }

template <float CCamera::*Field>
void GetFloat(RValue& result, int argc, RValue* args, const char* name)
{
    // The fields are read directly, so the value is current even while viewDirty is set. They are
    // floats: a stored 0.1 reads back as about 0.100000001.
    if (CCamera* c = Camera(result, argc, args, 1, name)) Result_SetReal(result, double(c->*Field));
}
CAMERA_BUILTIN(F_CameraGetViewX) { GetFloat<&CCamera::viewX>(result, argc, args, "camera_get_view_x"); }
CAMERA_BUILTIN(F_CameraGetViewY) { GetFloat<&CCamera::viewY>(result, argc, args, "camera_get_view_y"); }
CAMERA_BUILTIN(F_CameraGetViewWidth) { GetFloat<&CCamera::viewWidth>(result, argc, args, "camera_get_view_width"); }
CAMERA_BUILTIN(F_CameraGetViewHeight) { GetFloat<&CCamera::viewHeight>(result, argc, args, "camera_get_view_height"); }
CAMERA_BUILTIN(F_CameraGetViewSpeedX) { GetFloat<&CCamera::speedX>(result, argc, args, "camera_get_view_speed_x"); }
CAMERA_BUILTIN(F_CameraGetViewSpeedY) { GetFloat<&CCamera::speedY>(result, argc, args, "camera_get_view_speed_y"); }
CAMERA_BUILTIN(F_CameraGetViewBorderX) { GetFloat<&CCamera::borderX>(result, argc, args, "camera_get_view_border_x"); }
CAMERA_BUILTIN(F_CameraGetViewBorderY) { GetFloat<&CCamera::borderY>(result, argc, args, "camera_get_view_border_y"); }
CAMERA_BUILTIN(F_CameraGetViewAngle) { GetFloat<&CCamera::angle>(result, argc, args, "camera_get_view_angle"); }

CAMERA_BUILTIN(F_CameraGetViewTarget)
{
    CCamera* c = Camera(result, argc, args, 1, "camera_get_view_target");
    if (!c) return;
    // Negative targets, such as the default -1 of camera_create_view, are returned as plain
    // numbers; only values from 0 up are returned as an instance.
    if (c->target < 0) Result_SetReal(result, c->target);
    else Result_SetInstance(result, c->target);
}

// ---- Views -------------------------------------------------------------------------------------

RoomView* ViewOf(RValue* args)
{
    if (!Run_CurrentRoom) return nullptr;
    const int32_t n = KKGI32(args, 0);
    // Index 7 gives view 7, while 8 and -1 both give view 0. The pointer leads into the current
    // room, so setters change that room's view directly.
    return &Run_CurrentRoom->views[n >= 0 && n < 8 ? n : 0];
}

// A plain cast would cut 2.9 down to 2. With the default rounding mode 2.5 becomes 2, 3.5 becomes
// 4 and -1.5 becomes -2.
int32_t Rounded(RValue* args, int index) { return int32_t(std::nearbyint(KKGR(args, index))); }

// Fallback is used only when there is no current room; an index out of range still reads view 0.
template <int32_t RoomView::*Field, int Fallback = -1>
void GetViewInt(RValue& result, RValue* args)
{
    const RoomView* v = ViewOf(args);
    Result_SetReal(result, v ? v->*Field : Fallback);
}

template <int32_t RoomView::*Field, bool Port>
void SetViewInt(RValue* args)
{
    RoomView* v = ViewOf(args);
    if (!v) return;
    v->*Field = Rounded(args, 1);
    // Port is true for the four port rectangle fields only. The mark is set on every such call,
    // even when the value stays the same.
    if (Port) GR_MarkViewsDirty();
}

CAMERA_BUILTIN(F_ViewGetCamera) { (void)argc; GetViewInt<&RoomView::cameraId, 0>(result, args); }
CAMERA_BUILTIN(F_ViewGetVisible)
{
    (void)argc;
    const RoomView* v = ViewOf(args);
    // The flag is turned into 1 or 0, which keeps a hidden view apart from the -1 for no room.
    Result_SetReal(result, v ? (v->visible ? 1 : 0) : -1);
}
CAMERA_BUILTIN(F_ViewGetXport) { (void)argc; GetViewInt<&RoomView::xport>(result, args); }
CAMERA_BUILTIN(F_ViewGetYport) { (void)argc; GetViewInt<&RoomView::yport>(result, args); }
CAMERA_BUILTIN(F_ViewGetWport) { (void)argc; GetViewInt<&RoomView::wport>(result, args); }
CAMERA_BUILTIN(F_ViewGetHport) { (void)argc; GetViewInt<&RoomView::hport>(result, args); }
CAMERA_BUILTIN(F_ViewGetSurfaceId) { (void)argc; GetViewInt<&RoomView::surfaceId>(result, args); }

// The result parameter is unnamed, so view setters leave the result untouched, unlike the camera
// setters, which store -1.
#define VIEW_SETTER(fn) void fn(RValue&, CInstance*, CInstance*, int, RValue* args)
VIEW_SETTER(F_ViewSetCamera) { SetViewInt<&RoomView::cameraId, false>(args); }
VIEW_SETTER(F_ViewSetVisible)
{
    // Rounding comes before the comparison: 0.6 becomes 1 and shows the view, 0.5 becomes 0 and
    // hides it, and negative values hide it.
    if (RoomView* v = ViewOf(args)) v->visible = double(Rounded(args, 1)) > 0.5;
}
VIEW_SETTER(F_ViewSetXport) { SetViewInt<&RoomView::xport, true>(args); }
VIEW_SETTER(F_ViewSetYport) { SetViewInt<&RoomView::yport, true>(args); }
VIEW_SETTER(F_ViewSetWport) { SetViewInt<&RoomView::wport, true>(args); }
VIEW_SETTER(F_ViewSetHport) { SetViewInt<&RoomView::hport, true>(args); }
VIEW_SETTER(F_ViewSetSurfaceId) { SetViewInt<&RoomView::surfaceId, false>(args); }

// Each row holds the script name, the function and its argument count. For camera_create_view the
// 4 is the minimum, not the limit. The view functions read their arguments without a check of
// their own, so a count here must cover the highest index they read.
const BuiltinRow kCameraRows[] = {
    {"camera_create", F_CameraCreate, 0},
    {"camera_create_view", F_CameraCreateView, 4},
    {"camera_destroy", F_CameraDestroy, 1},
    {"camera_apply", F_CameraApply, 1},
    {"camera_get_active", F_CameraGetActive, 0},
    {"camera_get_default", F_CameraGetDefault, 0},
    {"camera_set_default", F_CameraSetDefault, 1},
    {"camera_set_view_mat", F_CameraSetViewMat, 2},
    {"camera_set_proj_mat", F_CameraSetProjMat, 2},
    {"camera_set_update_script", F_CameraSetUpdateScript, 2},
    {"camera_set_begin_script", F_CameraSetBeginScript, 2},
    {"camera_set_end_script", F_CameraSetEndScript, 2},
    {"camera_set_view_pos", F_CameraSetViewPos, 3},
    {"camera_set_view_size", F_CameraSetViewSize, 3},
    {"camera_set_view_speed", F_CameraSetViewSpeed, 3},
    {"camera_set_view_border", F_CameraSetViewBorder, 3},
    {"camera_set_view_angle", F_CameraSetViewAngle, 2},
    {"camera_set_view_target", F_CameraSetViewTarget, 2},
    {"camera_get_view_mat", F_CameraGetViewMat, 1},
    {"camera_get_proj_mat", F_CameraGetProjMat, 1},
    {"camera_get_update_script", F_CameraGetUpdateScript, 1},
    {"camera_get_begin_script", F_CameraGetBeginScript, 1},
    {"camera_get_end_script", F_CameraGetEndScript, 1},
    {"camera_get_view_x", F_CameraGetViewX, 1},
    {"camera_get_view_y", F_CameraGetViewY, 1},
    {"camera_get_view_width", F_CameraGetViewWidth, 1},
    {"camera_get_view_height", F_CameraGetViewHeight, 1},
    {"camera_get_view_speed_x", F_CameraGetViewSpeedX, 1},
    {"camera_get_view_speed_y", F_CameraGetViewSpeedY, 1},
    {"camera_get_view_border_x", F_CameraGetViewBorderX, 1},
    {"camera_get_view_border_y", F_CameraGetViewBorderY, 1},
    {"camera_get_view_angle", F_CameraGetViewAngle, 1},
    {"camera_get_view_target", F_CameraGetViewTarget, 1},
    {"view_get_camera", F_ViewGetCamera, 1},
    {"view_get_visible", F_ViewGetVisible, 1},
    {"view_get_xport", F_ViewGetXport, 1},
    {"view_get_yport", F_ViewGetYport, 1},
    {"view_get_wport", F_ViewGetWport, 1},
    {"view_get_hport", F_ViewGetHport, 1},
    {"view_get_surface_id", F_ViewGetSurfaceId, 1},
    {"view_set_camera", F_ViewSetCamera, 2},
    {"view_set_visible", F_ViewSetVisible, 2},
    {"view_set_xport", F_ViewSetXport, 2},
    {"view_set_yport", F_ViewSetYport, 2},
    {"view_set_wport", F_ViewSetWport, 2},
    {"view_set_hport", F_ViewSetHport, 2},
    {"view_set_surface_id", F_ViewSetSurfaceId, 2},
};

} // namespace

// The only function here visible outside the file; the built-ins are reached through the pointers
// in the table.
void InitFunctions_Camera() { BuiltinRows_Add(kCameraRows); }
