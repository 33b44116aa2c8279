// Cameras, the camera table and the orthographic matrix cache (design note in the header).
#include "Files/Graphics/Graphics_Camera.h"

#include "Files/Buffer/IBuffer.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_RunState.h"
#include "Files/Data/Data_File.h"
#include "Files/Graphics/DebugOverlay.h"
#include "Files/Code/Script_Main.h"

#include <algorithm>
#include <cmath>

CCameraManager g_CameraManager;
// -1 while there is no default camera; GetCamera and FindIndex treat that id as no camera.
int32_t g_DefaultCameraId = -1;
// Shared by all cameras, since an entry depends only on the view area and angle. A negative stamp
// marks an unused entry.
CameraMatrixCacheEntry g_CameraMatrixCache[kCameraCacheSize];
// Counts the matrix builds that the cache could not spare.
int64_t g_CameraMatrixBuilds = 0;
CInstance* Camera_ScriptInstance = nullptr;

namespace {

// Leaves both outputs untouched, so the 1 x 1 area that Apply sets beforehand stands.
bool NoRoomSize(float*, float*) { return false; }
// False makes RebuildViewSlots keep the slots as they are.
bool NoRoomViewCameras(int32_t*) { return false; }
constexpr CameraRoomHooks kNoRoom = {NoRoomSize, NoRoomViewCameras};
CameraRoomHooks g_CameraRoomHooks = kNoRoom;

// The script instance as the interpreter takes it (CInstance derives from KKObjectBase alone, as
// the core's own conversions assume).
KKObjectBase* AsObject(CInstance* i) { return reinterpret_cast<KKObjectBase*>(i); }

constexpr float kCameraDegToRad = 0.017453292f;
constexpr double kTwoPi = 6.283185307179586;

void SetIdentity(Matrix44& m) { Matrix_Identity(m); }

Matrix44 Inverted(const Matrix44& m)
{
    Matrix44 r = m;
    Matrix_Inverse(r);      // a singular matrix stays as copied
    return r;
}

// Releases a held reference before the overwrite, so it also serves slots already in use, as on
// loading.
void SetNumber(RValue& v, double d)
{
    RValue_FreeIfRef(&v);
    v.real = d;
    v.flags = 0;
    v.kind = RVK_NUMBER;
}

bool IsMethod(const RValue& v) { return RValue_GetKind(&v) == RVK_OBJECT && JS_IsCallable(&v); }

// Elements that a plain 2D orthographic camera has zero.
bool Is2DPair(const Matrix44& projection, const Matrix44& view)
{
    // With row vectors m[11] carries z into w, which gives away a perspective projection; the
    // others mix x, y and z. The view test asks that depth not depend on x or y. A camera turned
    // about the z axis still passes. The comparison with zero is exact.
    for (int k : {11, 4, 8, 1, 9, 2, 6})
        if (projection.m[k] != 0.0f) return false;
    return view.m[2] == 0.0f && view.m[6] == 0.0f;
}

// (u, v, 0, 1) x m.
void Unproject(const Matrix44& m, float u, float v, float out[3])
{
    float r[4];
    Matrix_TransformVector(r, m, u, v, 0.0f, 1.0f);
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

float Distance(const float a[3], const float b[3])
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void LookAt(Matrix44& out, float cx, float cy, float eyeZ, float angle)
{
    // The angle is in degrees and turns only the up vector: 0 gives (0, 1, 0), 90 gives (-1, 0,
    // 0). The eye sits straight in front of the point looked at, on the plane z = 0.
    const float a = -angle * kCameraDegToRad;
    Matrix_BuildLookAt(out, {cx, cy, eyeZ}, {cx, cy, 0.0f}, {std::sin(a), std::cos(a), 0.0f});
}

// The six matrices and the rectangle, between a camera and a cache entry (either way).
template <typename To, typename From>
void CopyMatrices(To& to, const From& from)
{
    // is2D is not copied; Camera_SetViewArea uses the cache only for cameras that already have it
    // set.
    to.projection = from.projection;
    to.view = from.view;
    to.viewProjection = from.viewProjection;
    to.inverseProjection = from.inverseProjection;
    to.inverseView = from.inverseView;
    to.inverseViewProjection = from.inverseViewProjection;
    to.viewX = from.viewX;
    to.viewY = from.viewY;
    to.viewWidth = from.viewWidth;
    to.viewHeight = from.viewHeight;
    to.angle = from.angle;
}

// The tolerance is the runtime's comparison epsilon, and a difference equal to it still counts as
// near.
bool Near(float a, float b) { return std::fabs(double(a) - double(b)) <= g_CompareEpsilon; }

void WriteS32(IBuffer* b, int32_t v) { b->WriteTyped(eBuffer_S32, RValue(double(v))); }
void WriteF32(IBuffer* b, float v) { b->WriteTyped(eBuffer_F32, RValue(double(v))); }
int32_t ReadS32(IBuffer* b)
{
    RValue v;
    b->ReadTyped(eBuffer_S32, &v);
    const int32_t r = v.AsInt32();
    RValue_FreeIfRef(&v);
    return r;
}
float ReadF32(IBuffer* b)
{
    RValue v;
    b->ReadTyped(eBuffer_F32, &v);
    const float r = float(v.AsReal());
    RValue_FreeIfRef(&v);
    return r;
}

// A script value as saved: the script id, or -1 for a method (not saved).
int32_t SavedScript(const RValue& v) { return IsMethod(v) ? -1 : v.AsInt32(); }

} // namespace

// ---- Proxy -------------------------------------------------------------------------------------

Camera_GCProxy::Camera_GCProxy(CCamera* camera) : KKObjectBase(OBJECT_KIND_CAMERA_PROXY), m_camera(camera)
{
    // Being in the object container keeps the proxy reachable, and through Mark the camera's
    // methods, until ~CCamera takes it out.
    GC_RegisterObject(this);
    ObjectContainer_Add(this);
}

bool Camera_GCProxy::Mark(uint32_t* bitmap, int bitCount)
{
    if (!KKObjectBase::Mark(bitmap, bitCount)) return false;
    // Null once the camera is deleted: the proxy can outlive it until it is collected.
    if (m_camera) {
        RValue_QueueForMark(&m_camera->beginScript);
        RValue_QueueForMark(&m_camera->endScript);
        RValue_QueueForMark(&m_camera->updateScript);
    }
    return true;
}

// Frees the proxy alone and does not touch the camera's gcProxy, so the camera must have let go of
// it first, as ~CCamera does.
void Camera_GCProxy::Free(bool keepMap)
{
    FreeVars(keepMap, nullptr);
    delete this;
}

void Camera_GCProxy::FreeDeferred(bool keepMap, GCDeferredList* deferred)
{
    FreeVars(keepMap, deferred);
    delete this;
}

// ---- Camera ------------------------------------------------------------------------------------

CCamera::CCamera()
{
    for (Matrix44* m : {&projection, &view, &viewProjection, &inverseProjection, &inverseView, &inverseViewProjection})
        SetIdentity(*m);
    // -1 stands for no script; RunScript returns false for it.
    for (RValue* v : {&beginScript, &endScript, &updateScript}) SetNumber(*v, -1);
}

CCamera::~CCamera()
{
    if (gcProxy) {
        // The proxy is not deleted here but left to the collector. Clearing its back pointer keeps
        // a later Mark from reading the deleted camera.
        gcProxy->m_camera = nullptr;
        ObjectContainer_Remove(gcProxy);
        gcProxy = nullptr;
    }
    for (RValue* v : {&beginScript, &endScript, &updateScript}) RValue_FreeIfRef(v);
}

// Brings the combined matrix, its inverse and is2D in line with view and projection. It has to
// follow every change of either, which is why the two setters end with it.
void CCamera::Derive()
{
    // View comes first: vectors are rows, multiplied from the left.
    Matrix_Multiply(viewProjection, view, projection);
    inverseViewProjection = Inverted(viewProjection);
    is2D = Is2DPair(projection, view);
}

void CCamera::SetViewMatrix(const Matrix44& m)
{
    view = m;
    inverseView = Inverted(m);
    Derive();
}

void CCamera::SetProjMatrix(const Matrix44& m)
{
    projection = m;
    inverseProjection = Inverted(m);
    Derive();
}

void CCamera::BuildMatrices(float cx, float cy)
{
    Matrix44 v, p;
    // The eye at -16000 with a depth range of 0 to 32000 covers world z from -16000 to 16000.
    LookAt(v, cx, cy, -16000.0f, angle);
    Matrix_BuildOrtho(p, viewWidth, viewHeight, 0.0f, 32000.0f);
    // Between the two setters the derived values mix the new view with the old projection; they
    // are right only after the second.
    SetViewMatrix(v);
    SetProjMatrix(p);
    viewDirty = false;
}

// The eye stands viewWidth away from z = 0 and the near plane, at distance 1, is 1 wide, so the
// view covers its own size at z = 0. For 640 x 480 the near plane is 1 x 0.75, which at 640 units
// becomes 640 x 480.
void CCamera::BuildPerspectiveMatrices(float cx, float cy)
{
    Matrix44 v, p;
    LookAt(v, cx, cy, -viewWidth, angle);
    // A zero width has no aspect: the plane height stays 0 and the builder gives identity.
    Matrix_BuildPerspective(p, 1.0f, viewWidth != 0.0f ? -viewHeight / viewWidth : 0.0f, 1.0f, 32000.0f);
    SetViewMatrix(v);
    SetProjMatrix(p);
    viewDirty = false;
}

// The position is the area's corner, the builders want its centre: (0, 0) with 640 x 480 gives
// (320, 240).
void CCamera::RebuildMatrices()
{
    const float cx = viewX + viewWidth / 2.0f, cy = viewY + viewHeight / 2.0f;
    if (IsPerspective()) BuildPerspectiveMatrices(cx, cy);
    else BuildMatrices(cx, cy);
}

// Makes the camera's matrices the device's, and stores the view area that goes with them. Pending
// changes of the view fields are built in first.
void CCamera::Apply()
{
    if (viewDirty) RebuildMatrices();
    if (IsPerspective()) {
        float w = 1.0f, h = 1.0f;   // the whole room, a unit area without one
        g_CameraRoomHooks.size(&w, &h);
        GR_D3D_StoreViewArea(0.0f, 0.0f, w, h, 0.0f);
    } else {
        float left[3], right[3], top[3], bottom[3];
        // The area is read back from the matrices, not from viewX and the like, because matrices
        // may have been set directly. The midpoints of the four clip edges are taken back to the
        // world; opposite ones lie one width or height apart.
        Unproject(inverseViewProjection, -1.0f, 0.0f, left);
        Unproject(inverseViewProjection, 1.0f, 0.0f, right);
        Unproject(inverseViewProjection, 0.0f, -1.0f, top);
        Unproject(inverseViewProjection, 0.0f, 1.0f, bottom);
        const float w = Distance(right, left), h = Distance(bottom, top);
        // The translation of the inverse view is the eye's position, here the centre of the area.
        const float cx = inverseView.m[12], cy = inverseView.m[13];
        double theta = 0.0;
        // A camera of no height has no up direction to read an angle from.
        if (h != 0.0f) {
            const float dx = bottom[0] - top[0], dy = bottom[1] - top[1];
            // Rounding can push the ratio just past 1, where acos has no value, hence the clamp.
            // acos covers only 0 to 180 degrees, so the sign of dx picks the other half: dx / h =
            // -0.5 with dy / h = 0.866 gives 30, then 360 - 30 = 330.
            theta = std::acos(std::clamp(double(dy / h), -1.0, 1.0));
            if (dx / h < 0.0f) theta = kTwoPi - theta;
        }
        GR_D3D_StoreViewArea(cx - w / 2.0f, cy - h / 2.0f, w, h, float(theta / kTwoPi * 360.0));
    }
    Matrix44 flip, flipped;
    SetIdentity(flip);
    flip.m[5] = -1.0f;
    // Turns y over for the device only. The camera's projection stays unflipped, and with it the
    // inverses, the cache and saved data.
    Matrix_Multiply(flipped, projection, flip);
    GR_D3D_SetMatrices(nullptr, &view, &flipped);
}

// Runs a method or a script id with the script instance as self. False means only that the value
// was -1; without a script instance a script id is not run, yet the result is true.
bool CCamera::RunScript(const RValue& value)
{
    CInstance* self = g_CameraManager.ScriptInstance();
    // Puts the object index back on every way out, so a script started inside another camera's
    // script returns to the outer camera's id.
    struct Restore {
        int saved = EventContext.objectIndex;
        ~Restore() { EventContext.objectIndex = saved; }
    } restore;
    EventContext.objectIndex = id;
    RValue result;
    if (IsMethod(value)) {
        Method_Invoke(AsObject(self), AsObject(self), &result, value.obj, 0, nullptr);
        RValue_FreeIfRef(&result);
        return true;
    }
    const int32_t script = value.AsInt32();
    if (script == -1) return false;
    if (self) Script_Run(script, self, self, 0, &result, nullptr);
    RValue_FreeIfRef(&result);
    return true;
}

// Takes a method or a number; for other kinds it raises an error and leaves the slot unchanged.
bool CCamera::StoreScript(RValue& slot, const RValue& value, const char* caller)
{
    const uint32_t kind = RValue_GetKind(&value);
    const bool method = IsMethod(value);
    if (!method && kind != RVK_NUMBER && kind != RVK_INT32 && kind != RVK_INT64 && kind != RVK_BOOL) {
        RaiseRuntimeError("%s :: invalid script reference", caller);
        return false;
    }
    // Plain script ids hold nothing the collector must see, so a camera gets its proxy only with
    // its first method, and keeps it from then on.
    if (method && !gcProxy) gcProxy = new Camera_GCProxy(this);
    // The proxy is the owner while the reference is stored; the push and the pop below must stay
    // paired.
    if (gcProxy) GC_PushOwner(gcProxy);
    RValue_Assign(&slot, &value);
    if (gcProxy) GC_PopOwner(1);
    return true;
}

bool CCamera::SetBeginScript(const RValue& value, const char* caller) { return StoreScript(beginScript, value, caller); }
bool CCamera::SetEndScript(const RValue& value, const char* caller) { return StoreScript(endScript, value, caller); }
bool CCamera::SetUpdateScript(const RValue& value, const char* caller) { return StoreScript(updateScript, value, caller); }

// Writes untagged 4-byte values, 112 in all, so Deserialise must read them in exactly this order.
// roomOwned and keepWithRoom are not among them.
void CCamera::Serialise(IBuffer* b) const
{
    WriteS32(b, id);
    for (const Matrix44* m : {&projection, &view, &viewProjection, &inverseProjection, &inverseView, &inverseViewProjection})
        for (float e : m->m) WriteF32(b, e);
    for (float f : {viewX, viewY, viewWidth, viewHeight, speedX, speedY, borderX, borderY, angle}) WriteF32(b, f);
    WriteS32(b, target);
    for (const RValue* v : {&beginScript, &endScript, &updateScript}) WriteS32(b, SavedScript(*v));
    WriteS32(b, is2D ? 1 : 0);
    WriteS32(b, viewDirty ? 1 : 0);
}

void CCamera::Deserialise(IBuffer* b)
{
    id = ReadS32(b);
    for (Matrix44* m : {&projection, &view, &viewProjection, &inverseProjection, &inverseView, &inverseViewProjection})
        for (float& e : m->m) e = ReadF32(b);
    for (float* f : {&viewX, &viewY, &viewWidth, &viewHeight, &speedX, &speedY, &borderX, &borderY, &angle}) *f = ReadF32(b);
    target = ReadS32(b);
    // A method was saved as -1 and therefore comes back as no script.
    for (RValue* v : {&beginScript, &endScript, &updateScript}) SetNumber(*v, ReadS32(b));
    is2D = ReadS32(b) != 0;
    viewDirty = ReadS32(b) != 0;
}

// ---- Manager -----------------------------------------------------------------------------------

CCameraManager::~CCameraManager()
{
    // The collector and its root container may be gone by now: the proxies and the values are
    // left to the ending process, only the camera records are freed.
    for (CCamera*& c : cameras) {
        if (!c) continue;
        c->gcProxy = nullptr;
        // With the kind forced to number, the RValue_FreeIfRef calls in ~CCamera find no reference
        // to release.
        for (RValue* v : {&c->beginScript, &c->endScript, &c->updateScript}) v->kind = RVK_NUMBER;
        delete c;
        c = nullptr;
    }
}

// Takes the first free place from firstIndex on and uses its index as the camera's id. A full
// table doubles: with 4 of 4 places taken it grows to 8 and the new camera gets id 4. The manager
// keeps ownership.
CCamera* CCameraManager::CreateCamera()
{
    auto* camera = new CCamera();
    size_t index = size_t(std::max(firstIndex, 0));
    while (index < cameras.size() && cameras[index]) ++index;
    if (index >= cameras.size()) {
        index = cameras.size();
        cameras.resize(std::max<size_t>(cameras.size() * 2, 1), nullptr);
    }
    cameras[index] = camera;
    camera->id = int32_t(index);
    cachedIndex = camera->id;
    return camera;
}

CCamera* CCameraManager::CloneCamera(int32_t id)
{
    CCamera* source = GetCamera(id);
    if (!source) return nullptr;
    CCamera* c = CreateCamera();
    c->viewX = source->viewX;
    c->viewY = source->viewY;
    c->viewWidth = source->viewWidth;
    c->viewHeight = source->viewHeight;
    c->speedX = source->speedX;
    c->speedY = source->speedY;
    c->borderX = source->borderX;
    c->borderY = source->borderY;
    c->angle = source->angle;
    c->target = source->target;
    // The setters give the clone a proxy of its own when a script is a method.
    c->SetBeginScript(source->beginScript);
    c->SetEndScript(source->endScript);
    c->SetUpdateScript(source->updateScript);
    // The matrices are copied, not rebuilt from the view fields, so ones set by hand carry over;
    // the setters work out the inverses.
    c->SetViewMatrix(source->view);
    c->SetProjMatrix(source->projection);
    // Marks the clone for removal in EndRoom, unless keepWithRoom is copied as set.
    c->roomOwned = true;
    c->keepWithRoom = source->keepWithRoom;
    return c;
}

// Takes ownership of the camera and makes its id equal to its place in the table. A negative index
// means the first free place; another camera already at the index is destroyed.
CCamera* CCameraManager::PlaceCamera(CCamera* camera, int32_t index)
{
    if (index < 0) {
        size_t free = size_t(std::max(firstIndex, 0));
        while (free < cameras.size() && cameras[free]) ++free;
        if (free >= cameras.size()) cameras.resize(std::max<size_t>(cameras.size() * 2, free + 1), nullptr);
        index = int32_t(free);
    } else if (size_t(index) >= cameras.size()) {
        // Leaves room past the index: a table of 4 asked for index 10 grows to max(8, 26) = 26.
        cameras.resize(std::max<size_t>(cameras.size() * 2, size_t(index) + 16), nullptr);
    } else if (cameras[size_t(index)] && cameras[size_t(index)] != camera) {
        DestroyCamera(index);
    }
    cameras[size_t(index)] = camera;
    camera->id = index;
    return camera;
}

int32_t CCameraManager::FindIndex(int32_t id)
{
    if (id == -1) return -1;
    // cachedIndex is only a hint, so the range, the entry and the id are checked before it is
    // used.
    if (cachedIndex >= 0 && size_t(cachedIndex) < cameras.size() && cameras[size_t(cachedIndex)] &&
        cameras[size_t(cachedIndex)]->id == id)
        return cachedIndex;
    for (size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i] && cameras[i]->id == id) return cachedIndex = int32_t(i);
    return -1;
}

// Tries the last index found, then the view slots, and searches the table only after that. The
// pointer remains the manager's and ends with DestroyCamera.
CCamera* CCameraManager::GetCamera(int32_t id)
{
    if (id == -1) return nullptr;
    if (cachedIndex >= 0 && size_t(cachedIndex) < cameras.size() && cameras[size_t(cachedIndex)] &&
        cameras[size_t(cachedIndex)]->id == id)
        return cameras[size_t(cachedIndex)];
    for (CCamera* c : cameraSlots)
        if (c && c->id == id) return c;
    const int32_t index = FindIndex(id);
    return index < 0 ? nullptr : cameras[size_t(index)];
}

// An unknown id leaves no active camera.
CCamera* CCameraManager::SetActiveCamera(int32_t id) { return activeCamera = GetCamera(id); }

void CCameraManager::DestroyCamera(int32_t id)
{
    const int32_t index = FindIndex(id);
    if (index < 0) return;
    CCamera* camera = cameras[size_t(index)];
    // Every pointer to the camera is dropped before the delete, since the rebuild at the end may
    // do nothing.
    if (camera == activeCamera) activeCamera = nullptr;
    // A slot may still name the camera when no room rebuilds them below.
    for (CCamera*& slot : cameraSlots)
        if (slot == camera) slot = nullptr;
    delete camera;
    cameras[size_t(index)] = nullptr;
    if (cachedIndex == index) cachedIndex = -1;
    // Comes after the table entry is cleared, so the lookup by id cannot find the deleted camera
    // again.
    RebuildViewSlots();
}

// Empties the table but keeps its size. g_DefaultCameraId is left alone; the callers that need it
// changed do so themselves.
void CCameraManager::DestroyAll()
{
    for (CCamera*& c : cameras) {
        delete c;
        c = nullptr;
    }
    for (CCamera*& slot : cameraSlots) slot = nullptr;
    activeCamera = nullptr;
    cachedIndex = -1;
}

void CCameraManager::RebuildViewSlots()
{
    int32_t views[kCameraSlotCount - 1];
    if (!g_CameraRoomHooks.viewCameras(views)) return;
    // Slot 0 holds the default camera and slot n the camera of view n - 1. An id that is not found
    // gives a null slot.
    const int32_t d = FindIndex(g_DefaultCameraId);
    cameraSlots[0] = d < 0 ? nullptr : cameras[size_t(d)];
    for (int n = 1; n < kCameraSlotCount; ++n) {
        const int32_t index = FindIndex(views[n - 1]);
        cameraSlots[n] = index < 0 ? nullptr : cameras[size_t(index)];
    }
}

CInstance* CCameraManager::ScriptInstance() const { return Camera_ScriptInstance; }

void Camera_SetRoomHooks(const CameraRoomHooks& hooks)
{
    // A missing hook is replaced by the one for no room, so callers need no null test.
    g_CameraRoomHooks.size = hooks.size ? hooks.size : kNoRoom.size;
    g_CameraRoomHooks.viewCameras = hooks.viewCameras ? hooks.viewCameras : kNoRoom.viewCameras;
}

void Camera_ResetRoomHooks() { g_CameraRoomHooks = kNoRoom; }

void CCameraManager::EndRoom()
{
    Camera_ScriptInstance = nullptr;    // the collector frees it
    for (size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i] && cameras[i]->roomOwned && !cameras[i]->keepWithRoom) DestroyCamera(cameras[i]->id);
    // Has to come last: each DestroyCamera above may fill the slots again from the room's views.
    for (CCamera*& slot : cameraSlots) slot = nullptr;
}

void CCameraManager::CreateDefaultCamera() { g_DefaultCameraId = CreateCamera()->id; }

// Writes the table size, then for each place a 1 and the camera, or a 0 if it is empty.
void CCameraManager::Serialise(IBuffer* b) const
{
    WriteS32(b, int32_t(cameras.size()));
    for (const CCamera* c : cameras) {
        WriteS32(b, c ? 1 : 0);
        if (c) c->Serialise(b);
    }
}

void CCameraManager::Deserialise(IBuffer* b)
{
    DestroyAll();
    const int32_t count = ReadS32(b);
    for (int32_t i = 0; i < count; ++i) {
        if (ReadS32(b) != 1) continue;
        auto* c = new CCamera();
        c->Deserialise(b);
        // Goes back to its saved id, so ids held elsewhere still match.
        PlaceCamera(c, c->id);
    }
}

// ---- View areas --------------------------------------------------------------------------------

void Camera_SetViewArea(float x, float y, float w, float h, float angle, CCamera* camera)
{
    if (!camera) return;
    if (!camera->is2D) {
        Matrix44 v, p;
        LookAt(v, x + w / 2.0f, y + h / 2.0f, -w, angle);
        Matrix_BuildPerspective(p, w != 0.0f ? w / w : 0.0f, w != 0.0f ? -h / w : 0.0f, 1.0f, 32000.0f);
        camera->SetViewMatrix(v);
        camera->SetProjMatrix(p);
        camera->Apply();
        // Apply has just stored an area of its own, so the requested one must be stored after it.
        GR_D3D_StoreViewArea(x, y, w, h, angle);
        return;
    }
    const int32_t frame = g_DebugOverlayFrame;
    for (CameraMatrixCacheEntry& e : g_CameraMatrixCache) {
        if (e.stamp < 0 || !Near(e.viewHeight, h) || !Near(e.viewWidth, w) || !Near(e.viewX, x) || !Near(e.viewY, y) ||
            !Near(e.angle, angle))
            continue;
        // Renewing the stamp on a hit keeps areas in current use from being replaced.
        e.stamp = frame;
        CopyMatrices(*camera, e);
        // Otherwise Apply would rebuild the matrices just copied.
        camera->viewDirty = false;
        camera->Apply();
        return;
    }
    // Set before the build, because BuildMatrices reads the size and the angle from the camera.
    camera->viewX = x;
    camera->viewY = y;
    camera->viewWidth = w;
    camera->viewHeight = h;
    camera->angle = angle;
    camera->BuildMatrices(x + w / 2.0f, y + h / 2.0f);
    ++g_CameraMatrixBuilds;
    camera->Apply();
    CameraMatrixCacheEntry* slot = nullptr;
    for (CameraMatrixCacheEntry& e : g_CameraMatrixCache) {
        // An unused entry wins at once, otherwise the one with the oldest stamp, the first of
        // equals: stamps 7, 5, 5, 9 pick the second.
        if (e.stamp < 0) {
            slot = &e;
            break;
        }
        if (!slot || e.stamp < slot->stamp) slot = &e;
    }
    slot->stamp = frame;
    CopyMatrices(*slot, *camera);
}

void Camera_SetActiveViewArea(float x, float y, float w, float h, float angle)
{
    CCamera* camera = g_CameraManager.GetCamera(g_DefaultCameraId);
    // Before a game is loaded there is no default camera: the device's own view stands in.
    if (!camera) return GR_D3D_SetViewArea(x, y, w, h, angle);
    Camera_SetViewArea(x, y, w, h, angle, camera);
    g_CameraManager.SetActiveCamera(g_DefaultCameraId);
}

// The matrix cache survives, as its entries do not depend on which cameras exist.
void Camera_LoadReset()
{
    g_CameraManager.DestroyAll();
    g_CameraManager.CreateDefaultCamera();
}

void Camera_Reset()
{
    g_CameraManager.DestroyAll();
    // With no default camera, Camera_SetActiveViewArea goes to the device's own view until one is
    // created.
    g_DefaultCameraId = -1;
    for (CameraMatrixCacheEntry& e : g_CameraMatrixCache) e = CameraMatrixCacheEntry{};
}
