// Cameras: the rectangle of the room a view shows, turned into view and projection matrices.
//
// A camera keeps its rectangle (position, size, angle), its follow settings (target, border,
// speed), three script values (begin, end, update) and six matrices: view, projection, their
// product and the three inverses. The rectangle and the matrices are two descriptions of one
// thing; `viewDirty` says the rectangle moved since the matrices were built, and every reader of
// the matrices (Apply, the matrix getters, the mouse mapping) rebuilds first. A camera whose
// matrices were set directly keeps them until its rectangle changes.
//
// Cameras live in one table owned by the manager; a camera's id is its index there. Nine slots
// cache the cameras most lookups ask for: slot 0 the default camera (views off, drawing into
// surfaces), slots 1 to 8 the cameras of the current room's views 0 to 7. Lookups try the last
// index found, then the slots, then scan the table.
//
// Drawing a view sets a rectangle on the default camera every frame and every surface target;
// the 16-entry cache of orthographic matrix sets keyed by the rectangle spares the look-at, the
// projection and two inversions when the same rectangles come back frame after frame. Entries
// carry the frame of their last use; a miss takes the first empty entry, else the oldest.
//
// Script values that are methods are kept alive by a small collectable proxy per camera, which
// marks the three values and is unbound when the camera goes. Everything runs on the main thread.
#pragma once

#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"

#include <cstdint>
#include <vector>

class CInstance;
class IBuffer;
struct CCamera;

constexpr int OBJECT_KIND_CAMERA_PROXY = 7;
constexpr int kCameraSlotCount = 9;
constexpr int kCameraCacheSize = 16;

class Camera_GCProxy : public KKObjectBase {
public:
    explicit Camera_GCProxy(CCamera* camera);
    bool Mark(uint32_t* bitmap, int bitCount) override;
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCDeferredList* deferred) override;
    CCamera* m_camera;          // null once the camera is gone
};

struct CCamera {
    CCamera();
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    void BuildMatrices(float centreX, float centreY);              // orthographic; clears viewDirty
    void BuildPerspectiveMatrices(float centreX, float centreY);   // clears viewDirty
    void RebuildMatrices();                 // around the rectangle's centre, by the projection's kind
    void SetViewMatrix(const Matrix44& m);  // with the inverse, the products and is2D
    void SetProjMatrix(const Matrix44& m);
    void Apply();                           // hands view and (y-flipped) projection to the device
    bool RunScript(const RValue& value);    // true when a script ran or a method was called
    bool RunBeginScript() { return RunScript(beginScript); }
    bool RunEndScript() { return RunScript(endScript); }
    // Store a script value after checking it; a wrong kind raises "<caller> :: invalid script reference".
    bool SetBeginScript(const RValue& value, const char* caller = "camera_set_begin_script");
    bool SetEndScript(const RValue& value, const char* caller = "camera_set_end_script");
    bool SetUpdateScript(const RValue& value, const char* caller = "camera_set_update_script");
    bool IsPerspective() const { return projection.m[11] != 0.0f; }
    void Serialise(IBuffer* buffer) const;
    void Deserialise(IBuffer* buffer);

    Camera_GCProxy* gcProxy = nullptr;
    Matrix44 projection, view, viewProjection, inverseProjection, inverseView, inverseViewProjection;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float speedX = 0, speedY = 0, borderX = 0, borderY = 0, angle = 0;
    int32_t target = -1;
    int32_t id = -1;
    RValue beginScript, endScript, updateScript;
    bool is2D = true, viewDirty = false, roomOwned = false, keepWithRoom = false;

private:
    bool StoreScript(RValue& slot, const RValue& value, const char* caller);
    void Derive();
};

// One entry of the orthographic matrix cache; `stamp` is the frame of its last use, -1 empty.
struct CameraMatrixCacheEntry {
    Matrix44 projection, view, viewProjection, inverseProjection, inverseView, inverseViewProjection;
    float viewX, viewY, viewWidth, viewHeight, angle;
    int32_t stamp = -1;
};

class CCameraManager {
public:
    CCameraManager() = default;
    ~CCameraManager();                      // the process ends: the cameras go, their values stay
    CCameraManager(const CCameraManager&) = delete;
    CCameraManager& operator=(const CCameraManager&) = delete;
    CCamera* CreateCamera();
    CCamera* CloneCamera(int32_t id);
    CCamera* PlaceCamera(CCamera* camera, int32_t index);   // loading: index -1 behaves as create
    CCamera* GetCamera(int32_t id);
    int32_t FindIndex(int32_t id);
    CCamera* SetActiveCamera(int32_t id);
    CCamera* GetActiveCamera() const { return activeCamera; }
    void ClearActiveCamera() { activeCamera = nullptr; }
    void DestroyCamera(int32_t id);
    void DestroyAll();
    void RebuildViewSlots();
    void EndRoom();
    void CreateDefaultCamera();
    CCamera* Slot(int index) const { return index >= 0 && index < kCameraSlotCount ? cameraSlots[index] : nullptr; }
    int32_t Capacity() const { return int32_t(cameras.size()); }
    CInstance* ScriptInstance() const;
    void Serialise(IBuffer* buffer) const;
    void Deserialise(IBuffer* buffer);

private:
    CCamera* activeCamera = nullptr;
    std::vector<CCamera*> cameras = std::vector<CCamera*>(1, nullptr);
    CCamera* cameraSlots[kCameraSlotCount] = {};
    int32_t firstIndex = 0;
    int32_t cachedIndex = -1;
};

extern CCameraManager g_CameraManager;
extern int32_t g_DefaultCameraId;       // -1 until the default camera is made
extern CameraMatrixCacheEntry g_CameraMatrixCache[kCameraCacheSize];
extern int64_t g_CameraMatrixBuilds;    // orthographic builds of Camera_SetViewArea misses

// Sets the rectangle of `camera` through the matrix cache and applies it; nothing without a camera.
void Camera_SetViewArea(float x, float y, float w, float h, float angle, CCamera* camera);
// Camera_SetViewArea on the default camera, which then becomes the active camera; the device's
// own view area when there is no default camera (no game loaded).
void Camera_SetActiveViewArea(float x, float y, float w, float h, float angle);
// Once the game data is read in layer mode: every camera destroyed, a new default camera.
void Camera_LoadReset();
// The game's end: its cameras destroyed, no default camera, and the matrix cache empty (its
// stamps are the ended game's frames).
void Camera_Reset();
// The camera scripts' self: made when a room starts (Run_Camera.h), dropped at its end; a root of
// every collection while a room is current.
extern CInstance* Camera_ScriptInstance;

// What the camera table reads of the current room, which the world keeps: its size (the view
// area of a perspective camera) and the camera ids of its eight views (the view slots). Start-up
// fills them (Camera_InstallRoomHooks); the defaults answer as if no room were current.
struct CameraRoomHooks {
    bool (*size)(float* width, float* height);  // false, nothing written, without a current room
    bool (*viewCameras)(int32_t ids[8]);        // false, nothing written, without a current room
};
void Camera_SetRoomHooks(const CameraRoomHooks& hooks);   // a null slot keeps its default
void Camera_ResetRoomHooks();
