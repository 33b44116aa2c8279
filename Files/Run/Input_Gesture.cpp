/*
 * Turns the fingers' state in each input frame into gesture events and runs the object handlers
 * for them. Every step first refreshes the touch tracks, then updates the live gestures, which
 * queue events holding a data map and a list of instance ids, and then dispatches that queue.
 * One-finger gestures follow a device number and hand over by appending a successor and ending
 * themselves: an unknown press becomes a drag or a tap, and a tap may lead to a double tap.
 * Two-finger gestures follow touch ids and are started at the end of the step from the movement
 * stored in the tracks.
 */
#include "Files/Run/Input_Gesture.h"

#include "Compat/Host/Host.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Files/Support/Support_DsNative.h"
#include "Files/Graphics/Graphics_GUI.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Run/Run_ViewMapping.h"
#include "Files/IO/IO_Gesture.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_EventLists.h"
#include "Files/Run/Run_Event.h"
#include "Files/Data/Data_GameHeader.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Support/Support_Data_Structures.h"
#include "Platform/Timing.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr float kPi = 3.14159265358979f;
// Degrees in one radian: event angles are multiplied by it, and angle settings are divided by it
// before use.
constexpr double kDegrees = 57.295776;

// A handler count of -1 means not counted yet. The two id counters only go up and are not reset by
// Gesture_ClearAll.
int32_t g_gestureIds = 0, g_touchIds = 0, g_handlerCount = -1;
std::vector<GestureEvent> g_queue;

bool FingerDown(int device) { return IO_MouseButtonDown(1, device); }
int FingerX(int device) { return g_FrameInput.devices[device].x; }
int FingerY(int device) { return g_FrameInput.devices[device].y; }

// The screen density the OS queries report (one figure for both axes).
float DpiX() { const float d = float(Host_GetDpi()); return d > 0 ? d : 96.0f; }
float DpiY() { return DpiX(); }

// ---- Instances under a point -------------------------------------------------------------------

bool Takes(CInstance* i, int64_t stamp) { return i && !(i->flags & INSTANCE_SKIP_MASK) && Event_InPass(i, stamp); }

// Collects the ids of instances under a window point whose objects handle this gesture subtype.
// The point is converted to room coordinates once, before the objects are walked.
void FindInstances(int32_t subtype, int x, int y, std::vector<int32_t>& list, bool append)
{
    if (!append) list.clear();
    int rx = 0, ry = 0;
    Window_WindowToRoom(x, y, &rx, &ry);
    const int64_t stamp = Event_PassStamp();
    int32_t count = 0;
    const int32_t* objects = ObjectLists_ForEvent(kGestureEventType, subtype, &count);
    for (int32_t k = 0; k < count; ++k) {
        CObject* object = Object_Find(objects[k]);
        if (!object) continue;
        for (ObjectInstanceNode* n = object->ownInstances.head; n; n = n->next) {
            CInstance* i = n->instance;
            if (!Takes(i, stamp) || !i->CollisionPoint(float(rx), float(ry), true)) continue;
            // Appending merges the results for several subtypes, so an instance that handles more
            // than one must be listed once, or it would get the same event twice.
            if (append && std::find(list.begin(), list.end(), i->id) != list.end()) continue;
            // Ids are kept and not pointers, because a drag or pinch lasts many steps and the
            // instance may be gone by then; dispatch looks each id up again.
            list.push_back(i->id);
        }
    }
}

// ---- Data maps ---------------------------------------------------------------------------------

struct MapWriter {
    // The map is created together with the writer, which never destroys it. It passes to the queue
    // through Post, and Gesture_ClearEvents destroys it.
    int map = DsMap_CreateWithPairs(0);
    void Add(const char* key, double value) { DsMap_AddRealChecked(map, key, value); }
};

void RoomOf(int view, float x, float y, int* rx, int* ry)
{
    // A negative view, or a view that cannot convert the point, falls back to the mapping of the
    // whole window.
    if (view < 0 || !Window_WindowToViewRoom(view, int(x), int(y), rx, ry)) Window_WindowToRoom(int(x), int(y), rx, ry);
}

// Adds the room, raw and GUI positions of one point under `prefix` names ("pos", "rawpos", "guipos").
void AddPoint(MapWriter& m, int view, float x, float y, const char* pos, const char* raw, const char* gui, const char* suffix)
{
    int rx = 0, ry = 0;
    RoomOf(view, x, y, &rx, &ry);
    float gx = 0, gy = 0;
    GUI_WindowToGUI(x, y, &gx, &gy);
    // The suffix goes after the axis letter: prefix "pos" with suffix "1" gives "posX1" and
    // "posY1".
    const std::string s = suffix;
    m.Add((std::string(pos) + "X" + s).c_str(), rx);
    m.Add((std::string(pos) + "Y" + s).c_str(), ry);
    m.Add((std::string(raw) + "X" + s).c_str(), x);
    m.Add((std::string(raw) + "Y" + s).c_str(), y);
    m.Add((std::string(gui) + "X" + s).c_str(), gx);
    m.Add((std::string(gui) + "Y" + s).c_str(), gy);
}

// The event gets its own copy of the list, so a gesture can refill its instances for a second
// event in the same update.
void Post(int32_t kind, int map, const std::vector<int32_t>& instances) { g_queue.push_back({kind, map, instances}); }

// ---- Touch tracks ------------------------------------------------------------------------------

struct Sample {
    int64_t time = 0;
    int32_t x = 0, y = 0;
    float ix = 0, iy = 0;
};

// The history of one finger from press to release. The touch id tells two presses on the same
// device apart, which the device number cannot.
struct TouchTrack {
    static constexpr int kRing = 64;
    int32_t device = 0, touchId = 0;
    // Kept outside the ring, so the starting point survives after old samples are overwritten;
    // pinch detection measures movement from it.
    Sample first;
    Sample ring[kRing];
    int head = 0, count = 0;     // head: the oldest sample
    bool ended = false;

    void Add(int64_t now)
    {
        const int x = FingerX(device), y = FingerY(device);
        // The pixel position is also stored in inches, so 192 pixels at 96 dpi become 2. Angles
        // and pinch movement use the inches.
        const Sample s{now, x, y, float(x) / DpiX(), float(y) / DpiY()};
        // A full ring drops its oldest sample by moving head on, so count never exceeds 64 and the
        // write below lands in the freed slot.
        if (count == kRing) {
            head = (head + 1) % kRing;
            --count;
        }
        ring[(head + count) % kRing] = s;
        ++count;
    }
    // k = 0 the newest sample
    const Sample& Back(int k) const { return ring[(head + count - 1 - k) % kRing]; }
    const Sample& Newest() const { return Back(0); }
};
std::vector<std::unique_ptr<TouchTrack>> g_tracks;

TouchTrack* TrackById(int32_t id)
{
    for (auto& t : g_tracks)
        if (t->touchId == id) return t.get();
    return nullptr;
}

// A lifted finger is removed in two steps: it is marked ended in one and erased in the next. In
// between, two-finger gestures can still read its last position for their end event.
void TouchTrack_Update(int64_t now)
{
    for (auto& t : g_tracks) {
        if (t->ended) t->device = -1;      // marked for removal
        else if (FingerDown(t->device)) t->Add(now);
        else t->ended = true;
    }
    std::erase_if(g_tracks, [](const auto& t) { return t->device < 0; });
    for (int d = 0; d < IO_DEVICE_COUNT; ++d) {
        // Runs after the erase, so a finger that is pressed again gets a new track with a new
        // touch id.
        if (!FingerDown(d) || std::any_of(g_tracks.begin(), g_tracks.end(), [d](const auto& t) { return t->device == d; }))
            continue;
        auto t = std::make_unique<TouchTrack>();
        t->device = d;
        t->touchId = g_touchIds++;
        t->Add(now);
        t->first = t->Newest();
        g_tracks.push_back(std::move(t));
    }
}

// Angle of the vector from a to b (inches): acos(dy / length), mirrored for dx < 0.
float TrackAngle(float ax, float ay, float bx, float by, bool* apart)
{
    // The angle is measured from the positive y axis. The vector (0, 1) gives 0, and (-1, 0) gives
    // acos(0) = pi/2, mirrored to 3*pi/2.
    const float dx = bx - ax, dy = by - ay, len = std::sqrt(dx * dx + dy * dy);
    *apart = len > 0;
    // Points that coincide have no direction, so callers must check apart before using the 0.
    if (!*apart) return 0;
    // Rounding can push the ratio just past 1, where acos would return NaN.
    float t = std::acos(std::clamp(dy / len, -1.0f, 1.0f));
    if (dx < 0) t = 2 * kPi - t;
    return t;
}
// Brings an angle difference into the range above -pi up to pi, the shorter way round. Going from
// 6.2 to 0.1 is -6.1, which becomes about 0.18.
float Wrap(float d)
{
    while (d > kPi) d -= 2 * kPi;
    while (d <= -kPi) d += 2 * kPi;
    return d;
}

// ---- Gestures ----------------------------------------------------------------------------------

enum { KIND_UNKNOWN, KIND_TAP, KIND_DOUBLE_TAP, KIND_DRAG, KIND_PINCH, KIND_ROTATE };

class CGesture {
public:
    explicit CGesture(int32_t kind_) : id(g_gestureIds++), kind(kind_) {}
    virtual ~CGesture() = default;
    virtual void Update(int64_t now) = 0;
    virtual bool UsesDevice(int device) const = 0;
    virtual bool UsesTouch(int32_t touchId) const = 0;
    virtual int FingerCount() const = 0;

    int32_t id, kind;
    std::vector<int32_t> instances;
    // -2 until the derived constructor sets 0, the first update still to come; positive values are
    // running stages, and -1 makes Gesture_Step erase the gesture.
    int32_t state = -2;
    int64_t startTime = 0, lastUpdate = 0;
};
std::vector<std::unique_ptr<CGesture>> g_gestures;

class CSingleFingerGesture : public CGesture {
public:
    // The start point and the current point are passed separately, so a successor can keep the
    // place where the press began. The previous position starts equal to the current one, which
    // makes the first difference zero.
    CSingleFingerGesture(int32_t kind_, int device_, int64_t now, int sx, int sy, int cx, int cy) : CGesture(kind_), device(device_)
    {
        state = 0;
        startTime = lastUpdate = now;
        startX = sx, startY = sy, x = prevX = cx, y = prevY = cy;
    }
    bool UsesDevice(int d) const override { return d == device; }
    bool UsesTouch(int32_t) const override { return false; }
    int FingerCount() const override { return 1; }

    void UpdatePosition()
    {
        // Once the finger is up, the position, the previous position and the delta all stay
        // frozen, so release events report the last touched point and the last movement.
        if (!FingerDown(device)) return;
        prevX = x, prevY = y;
        x = FingerX(device), y = FingerY(device);
        deltaX = x - prevX, deltaY = y - prevY;
        // The view is looked up until one is found and then kept, so a drag that leaves its view
        // still converts through it.
        if (view < 0) view = Window_ViewPortAt(x, y);
    }
    // Builds the map for an event at (ex, ey) with differences measured from (px, py). The caller
    // must pass the returned map to Post, which puts it where it will be destroyed.
    int MakeEventData(int ex, int ey, int px, int py) const
    {
        MapWriter m;
        m.Add("gesture", id);
        m.Add("touch", device);
        AddPoint(m, view, float(ex), float(ey), "pos", "rawpos", "guipos", "");
        // The room difference is taken between two converted points, so it follows the scaling of
        // the view and need not equal the raw difference.
        int rx = 0, ry = 0, qx = 0, qy = 0;
        RoomOf(view, float(ex), float(ey), &rx, &ry);
        RoomOf(view, float(px), float(py), &qx, &qy);
        float gx = 0, gy = 0, hx = 0, hy = 0;
        GUI_WindowToGUI(float(ex), float(ey), &gx, &gy);
        GUI_WindowToGUI(float(px), float(py), &hx, &hy);
        m.Add("diffX", rx - qx);
        m.Add("diffY", ry - qy);
        m.Add("rawdiffX", ex - px);
        m.Add("rawdiffY", ey - py);
        m.Add("guidiffX", gx - hx);
        m.Add("guidiffY", gy - hy);
        int sx = 0, sy = 0;
        RoomOf(view, float(startX), float(startY), &sx, &sy);
        float gsx = 0, gsy = 0;
        GUI_WindowToGUI(float(startX), float(startY), &gsx, &gsy);
        m.Add("rawstartposX", startX);
        m.Add("rawstartposY", startY);
        m.Add("guistartposX", gsx);
        m.Add("guistartposY", gsy);
        m.Add("viewstartposX", sx);
        m.Add("viewstartposY", sy);
        return m.map;
    }
    // True when the press has lasted longer than dragTime or the latest update moved far enough.
    // The distance is the movement between two updates, so 24 pixels in one step at 96 dpi count
    // as 0.25 inch.
    bool DragThresholdPassed(int64_t now) const
    {
        return now - startTime > g_GestureSettings.dragTime ||
               Gesture_InchDistance(float(deltaX), float(deltaY)) > g_GestureSettings.dragDistance;
    }

    int32_t device;
    int32_t view = -1;
    int32_t x = 0, y = 0, prevX = 0, prevY = 0, startX = 0, startY = 0, deltaX = 0, deltaY = 0;
};

template <typename G>
void Append(int device, int64_t now, int sx, int sy, int cx, int cy)
{
    // Growing the vector moves only the owning pointers, so the gesture that calls this from its
    // own Update stays where it is.
    g_gestures.push_back(std::make_unique<G>(device, now, sx, sy, cx, cy));
}

class CGestureDrag : public CSingleFingerGesture {
public:
    CGestureDrag(int d, int64_t now, int sx, int sy, int cx, int cy) : CSingleFingerGesture(KIND_DRAG, d, now, sx, sy, cx, cy) {}
    void Update(int64_t now) override
    {
        UpdatePosition();
        if (state == 0) {
            // The instances for all four drag events are gathered under the starting point once,
            // so they go on receiving events after the finger has moved off them.
            FindInstances(GESTURE_DRAG_START, startX, startY, instances, false);
            for (int k : {GESTURE_DRAGGING, GESTURE_DRAG_END, GESTURE_FLICK}) FindInstances(k, startX, startY, instances, true);
            Post(GESTURE_DRAG_START, MakeEventData(startX, startY, startX, startY), instances);
            state = 1;
        } else if (FingerDown(device)) {
            // A finger that is held still posts nothing.
            if (x != prevX || y != prevY) Post(GESTURE_DRAGGING, MakeEventData(x, y, prevX, prevY), instances);
        } else {
            // Time since the previous update in seconds, as lastUpdate is refreshed only after
            // Update returns. A last movement of 24 pixels over 0.02 s is 1200 pixels per second,
            // or 12.5 inches per second at 96 dpi.
            const double dt = double(now - lastUpdate) / 1e6;
            const double v = dt > 0 ? Gesture_InchDistance(float((x - prevX) / dt), float((y - prevY) / dt)) : 0.0;
            const bool flick = v > g_GestureSettings.flickSpeed;
            const int map = MakeEventData(x, y, prevX, prevY);
            DsMap_AddRealChecked(map, "isflick", flick ? 1 : 0);
            Post(GESTURE_DRAG_END, map, instances);
            if (flick) {
                // A flick also reaches instances under the release point, in addition to those
                // found when the drag began.
                FindInstances(GESTURE_FLICK, x, y, instances, true);
                Post(GESTURE_FLICK, MakeEventData(x, y, prevX, prevY), instances);
            }
            state = -1;
        }
    }
};

class CGestureTap : public CSingleFingerGesture {
public:
    // The kind is a parameter so that the double tap can reuse the tap's event code under its own
    // kind.
    CGestureTap(int d, int64_t now, int sx, int sy, int cx, int cy, int32_t k = KIND_TAP) : CSingleFingerGesture(k, d, now, sx, sy, cx, cy) {}
    void Update(int64_t now) override;

protected:
    void PostTap(int count, int px, int py)
    {
        FindInstances(GESTURE_TAP, px, py, instances, false);
        const int map = MakeEventData(px, py, prevX, prevY);
        DsMap_AddRealChecked(map, "tapcount", count);
        Post(GESTURE_TAP, map, instances);
    }
    int32_t tapCount = 0;
};

class CGestureDoubleTap : public CGestureTap {
public:
    CGestureDoubleTap(int d, int64_t now, int sx, int sy, int cx, int cy) : CGestureTap(d, now, sx, sy, cx, cy, KIND_DOUBLE_TAP) {}
    // Starts at the second press and waits: a release before the drag threshold is a double tap,
    // while a long or moving press is not.
    void Update(int64_t now) override
    {
        UpdatePosition();
        if (FingerDown(device)) {
            if (!DragThresholdPassed(now)) return;
            // With tap counting on, the tap gesture that started this one is still alive and makes
            // the drag itself, so doing it here as well would give two.
            if (!g_GestureSettings.tapCount) {
                // The drag posts its start event only when its own first update comes later in
                // this pass, so the tap below is queued ahead of it.
                Append<CGestureDrag>(device, now, startX, startY, startX, startY);
                PostTap(1, startX, startY);
            }
            state = -1;
        } else {
            FindInstances(GESTURE_DOUBLE_TAP, x, y, instances, false);
            Post(GESTURE_DOUBLE_TAP, MakeEventData(x, y, prevX, prevY), instances);
            state = -1;
        }
    }
};

// Created when the first press is released, so startTime is the moment of release and the wait for
// a second press counts from there.
void CGestureTap::Update(int64_t now)
{
    UpdatePosition();
    const GestureSettings& s = g_GestureSettings;
    const bool down = FingerDown(device);
    const bool near = Gesture_InchDistance(float(x - startX), float(y - startY)) < s.doubleTapDistance;
    // Without tap counting, the single tap is held back until doubleTapTime has passed, because a
    // second press nearby replaces it with a double tap.
    if (!s.tapCount) {
        if (now - startTime > s.doubleTapTime) {
            PostTap(1, x, y);
            state = -1;
        } else if (down) {
            if (near) Append<CGestureDoubleTap>(device, now, x, y, x, y);
            else PostTap(1, x, y);
            state = -1;
        }
        return;
    }
    // With tap counting, each tap is reported at once with its number. State 1 waits for the next
    // press and state 2 for its release, so three quick taps post tapcount 1, 2 and 3.
    if (state == 0) {
        tapCount = 1;
        PostTap(1, x, y);
        startTime = now;
        state = 1;
    } else if (state == 1) {
        if (now - startTime > s.doubleTapTime) state = -1;
        else if (down) {
            if (!near) {
                state = -1;
                return;
            }
            state = 2;
            startTime = now;
            // Only the second press starts a double tap, which then runs beside this gesture; a
            // third or later press just goes on counting.
            if (tapCount == 1) Append<CGestureDoubleTap>(device, now, x, y, x, y);
        }
    } else if (state == 2) {
        if (down) {
            // The press was held or moved too far to be another tap, so it becomes a drag and the
            // count ends.
            if (DragThresholdPassed(now)) {
                Append<CGestureDrag>(device, now, startX, startY, startX, startY);
                state = -1;
            }
        } else {
            ++tapCount;
            PostTap(tapCount, x, y);
            startTime = now;
            state = 1;
        }
    }
}

// The first stage of each new press, before it is known what it will be. It posts no events
// itself.
class CGestureUnknown : public CSingleFingerGesture {
public:
    CGestureUnknown(int d, int64_t now, int sx, int sy, int cx, int cy) : CSingleFingerGesture(KIND_UNKNOWN, d, now, sx, sy, cx, cy) {}
    void Update(int64_t now) override
    {
        UpdatePosition();
        if (FingerDown(device)) {
            if (!DragThresholdPassed(now)) return;
            Append<CGestureDrag>(device, now, startX, startY, startX, startY);
        } else {
            // A release before the threshold is a tap. The appended tap is updated in the same
            // pass, so with tap counting on its first event goes out this very step.
            Append<CGestureTap>(device, now, startX, startY, x, y);
        }
        state = -1;
    }
};

// Two-finger gestures: both tracks by touch id; a missing or ended track counts as ended.
class CTwoFingerGesture : public CGesture {
public:
    CTwoFingerGesture(int32_t kind_, int32_t a, int32_t b, int64_t now) : CGesture(kind_), touch1(a), touch2(b)
    {
        state = 0;
        startTime = lastUpdate = now;
    }
    // The device is looked up through the tracks, so a finger whose track has been erased no
    // longer counts as used.
    bool UsesDevice(int d) const override
    {
        const TouchTrack* a = TrackById(touch1);
        const TouchTrack* b = TrackById(touch2);
        return (a && a->device == d) || (b && b->device == d);
    }
    bool UsesTouch(int32_t t) const override { return t == touch1 || t == touch2; }
    int FingerCount() const override { return 2; }

protected:
    // Null when a finger has ended.
    bool Tracks(TouchTrack** a, TouchTrack** b) const
    {
        *a = TrackById(touch1);
        *b = TrackById(touch2);
        // The two pointers are filled in even when the result is false, and may then be null or
        // point to an ended track.
        return *a && *b && !(*a)->ended && !(*b)->ended;
    }
    static bool Moved(const TouchTrack* t)
    {
        // Two samples are needed to compare, so a finger seen only once has not moved.
        return t->count > 1 && (t->Back(0).x != t->Back(1).x || t->Back(0).y != t->Back(1).y);
    }
    // The fingers and the fixed centre (midpoint or pivot) under `names`.
    int MakeEventData(const char* centre) const
    {
        MapWriter m;
        m.Add("gesture", id);
        const TouchTrack* tracks[2] = {TrackById(touch1), TrackById(touch2)};
        for (int k = 0; k < 2; ++k) {
            const char* n = k == 0 ? "1" : "2";
            // A finger whose track is gone is reported as device -1 at window position (0, 0), so
            // the keys are present in every event.
            m.Add((std::string("touch") + n).c_str(), tracks[k] ? tracks[k]->device : -1);
            const Sample s = tracks[k] ? tracks[k]->Newest() : Sample{};
            AddPoint(m, view, float(s.x), float(s.y), "pos", "rawpos", "guipos", n);
        }
        // The centre name is used as a prefix: "midpoint" gives "midpointX", "rawmidpointX" and
        // "guimidpointX", each with its Y partner.
        const std::string c = centre;
        AddPoint(m, view, cx, cy, c.c_str(), ("raw" + c).c_str(), ("gui" + c).c_str(), "");
        return m.map;
    }
    // Called only in the first update, so the centre and its view stay fixed while the fingers
    // move.
    void Centre(const TouchTrack* a, const TouchTrack* b)
    {
        cx = (a->Newest().x + b->Newest().x) / 2.0f;
        cy = (a->Newest().y + b->Newest().y) / 2.0f;
        view = Window_ViewPortAt(int(cx), int(cy));
    }
    void Collect(std::initializer_list<int> kinds)
    {
        // The first kind replaces the old list and the following kinds add to it.
        bool append = false;
        for (int k : kinds) {
            FindInstances(k, int(cx), int(cy), instances, append);
            append = true;
        }
    }

    int32_t touch1, touch2;
    float cx = 0, cy = 0;
    int32_t view = -1;
};

float FingerDistance(const TouchTrack* a, const TouchTrack* b)
{
    return Gesture_InchDistance(float(b->Newest().x - a->Newest().x), float(b->Newest().y - a->Newest().y));
}

class CGesturePinch : public CTwoFingerGesture {
public:
    CGesturePinch(int32_t a, int32_t b, int64_t now) : CTwoFingerGesture(KIND_PINCH, a, b, now) {}
    // The first update fixes the centre, the instances and the starting distance; later ones post
    // in or out events as the distance changes, until a finger ends.
    void Update(int64_t) override
    {
        TouchTrack *a = nullptr, *b = nullptr;
        const bool live = Tracks(&a, &b);
        if (state == 0) {
            if (!a || !b) {
                state = -1;
                return;
            }
            Centre(a, b);
            Collect({GESTURE_PINCH_IN, GESTURE_PINCH_OUT, GESTURE_PINCH_START, GESTURE_PINCH_END});
            startDistance = lastDistance = FingerDistance(a, b);
            PostScaled(GESTURE_PINCH_START, 1, 1);
            state = 1;
        } else if (!live) {
            // The end event carries scales of 1 and not the final ones.
            PostScaled(GESTURE_PINCH_END, 1, 1);
            state = -1;
        } else if (Moved(a) || Moved(b)) {
            const float s = FingerDistance(a, b);
            if (!(lastDistance > 0)) return;
            // Relative compares with the last distance and absolute with the first. From 2 inches
            // at the start and 4 last time, a distance of 5 gives 1.25 and 2.5.
            const double relative = s / lastDistance, absolute = startDistance == 0 ? 1.0 : s / startDistance;
            lastDistance = s;
            // A relative scale of exactly 1, as when both fingers move in parallel, posts nothing.
            if (relative > 1) PostScaled(GESTURE_PINCH_OUT, relative, absolute);
            else if (relative < 1) PostScaled(GESTURE_PINCH_IN, relative, absolute);
        }
    }

private:
    void PostScaled(int kind, double relative, double absolute)
    {
        const int map = MakeEventData("midpoint");
        DsMap_AddRealChecked(map, "relativescale", relative);
        DsMap_AddRealChecked(map, "absolutescale", absolute);
        Post(kind, map, instances);
    }
    float startDistance = 0, lastDistance = 0;
};

float FingerAngle(const TouchTrack* a, const TouchTrack* b, bool* apart)
{
    return TrackAngle(a->Newest().ix, a->Newest().iy, b->Newest().ix, b->Newest().iy, apart);
}

class CGestureRotate : public CTwoFingerGesture {
public:
    CGestureRotate(int32_t a, int32_t b, int64_t now) : CTwoFingerGesture(KIND_ROTATE, a, b, now) {}
    void Update(int64_t) override
    {
        TouchTrack *a = nullptr, *b = nullptr;
        const bool live = Tracks(&a, &b);
        bool apart = false;
        if (state == 0) {
            if (!a || !b) {
                state = -1;
                return;
            }
            Centre(a, b);
            Collect({GESTURE_ROTATING, GESTURE_ROTATE_START, GESTURE_ROTATE_END});
            const float t = FingerAngle(a, b, &apart);
            if (apart) startAngle = lastAngle = t;
            PostAngles(GESTURE_ROTATE_START, 0, 0);
            state = 1;
        } else if (!live) {
            PostAngles(GESTURE_ROTATE_END, 0, accumulated);
            state = -1;
        } else {
            // Fingers on the same spot give no angle, so the last one is kept and the turn goes on
            // from it once they part.
            const float t = FingerAngle(a, b, &apart);
            if (!apart || t == lastAngle) return;
            // Wrapping keeps a step across the zero angle small; without it, the sum would jump by
            // nearly a full turn.
            const float d = Wrap(t - lastAngle);
            // The sum is not wrapped, so two full turns report an absolute angle of 720 degrees.
            accumulated += d;
            lastAngle = t;
            PostAngles(GESTURE_ROTATING, d, accumulated);
        }
    }

private:
    void PostAngles(int kind, float relative, float absolute)
    {
        const int map = MakeEventData("pivot");
        DsMap_AddRealChecked(map, "relativeangle", relative * kDegrees);
        DsMap_AddRealChecked(map, "absoluteangle", absolute * kDegrees);
        Post(kind, map, instances);
    }
    float startAngle = 0, lastAngle = 0, accumulated = 0;
};

// ---- Two-finger detection ----------------------------------------------------------------------

// A pair is taken when no gesture of `kind` uses both ids and no two-finger gesture uses just one.
bool PairFree(const TouchTrack* a, const TouchTrack* b, int32_t kind)
{
    for (const auto& g : g_gestures) {
        if (g->FingerCount() != 2) continue;
        const bool ua = g->UsesTouch(a->touchId), ub = g->UsesTouch(b->touchId);
        // A gesture of the other kind on the same two fingers does not block the pair, so a pinch
        // and a rotation can run together. A third finger cannot pair up with either of them.
        if ((ua && ub && g->kind == kind) || ua != ub) return false;
    }
    return true;
}

template <typename F>
void ForEachPair(int32_t kind, F&& f)
{
    // Visits each pair once. A gesture appended by f counts for the pairs that follow: with three
    // fingers, a pinch on the first two rules out the other two pairs.
    for (size_t i = 0; i < g_tracks.size(); ++i)
        for (size_t j = i + 1; j < g_tracks.size(); ++j) {
            TouchTrack* a = g_tracks[i].get();
            TouchTrack* b = g_tracks[j].get();
            if (!a->ended && !b->ended && PairFree(a, b, kind)) f(a, b);
        }
}

void Gesture_DetectPinch(int64_t now)
{
    const GestureSettings& s = g_GestureSettings;
    // The limits are compared as cosines, which shrink as the angle grows, so an angle below the
    // limit means a cosine above T.
    const float T = std::cos(s.pinchAngleTowards / float(kDegrees)), A = std::cos(s.pinchAngleAway / float(kDegrees));
    const float O = std::cos(s.pinchOppositeAngle / float(kDegrees)), D = s.pinchDistance;
    ForEachPair(KIND_PINCH, [&](TouchTrack* a, TouchTrack* b) {
        const Sample &na = a->Newest(), &nb = b->Newest();
        const float ux = na.ix - a->first.ix, uy = na.iy - a->first.iy, wx = nb.ix - b->first.ix, wy = nb.iy - b->first.iy;
        const float lu = std::hypot(ux, uy), lw = std::hypot(wx, wy);
        // At least one finger must have moved farther than the pinch distance from where it was
        // pressed.
        if (!(lu > D || lw > D)) return;
        float nx = nb.ix - na.ix, ny = nb.iy - na.iy;
        const float ln = std::hypot(nx, ny);
        if (ln > 0) nx /= ln, ny /= ln;
        else nx = ny = 0;
        // Cosine of the angle between a finger's movement and the direction to the other finger: 1
        // is straight towards it and -1 straight away. The second is negated because the direction
        // runs from a to b.
        const float ta = lu > 0 ? (ux * nx + uy * ny) / lu : 0;
        const float tb = lw > 0 ? -(wx * nx + wy * ny) / lw : 0;
        auto steep = [&](float t) { return t > T || t < -A; };
        bool start;
        // When both fingers have moved, they must go in nearly opposite directions, and one of
        // them must run along the line between them. When one has stayed still, only the movement
        // of the other is tested.
        if (lu >= 0.001f && lw >= 0.001f) start = (ux * wx + uy * wy) / (lu * lw) < -O && (steep(ta) || steep(tb));
        else if (lu < 0.001f && lw >= 0.001f) start = steep(tb);
        else start = steep(ta);
        if (start) g_gestures.push_back(std::make_unique<CGesturePinch>(a->touchId, b->touchId, now));
    });
}

void Gesture_DetectRotate(int64_t now)
{
    const float R = g_GestureSettings.rotateAngle / float(kDegrees);
    // The start of the time window over which the turn is measured.
    const int64_t W = now - g_GestureSettings.rotateTime;
    ForEachPair(KIND_ROTATE, [&](TouchTrack* a, TouchTrack* b) {
        int ka = 0, kb = 0;
        int64_t m = INT64_MAX;
        bool first = true;
        float sum = 0, previous = 0;
        // Walks both histories back from the newest samples, adding up the change in the angle
        // between the fingers. The sum runs backwards in time, so only its size is used at the
        // end.
        while (ka < a->count && kb < b->count) {
            const Sample &sa = a->Back(ka), &sb = b->Back(kb);
            m = std::min(sa.time, sb.time);
            if (sa.time < W && sb.time < W) break;
            bool apart = false;
            const float t = TrackAngle(sa.ix, sa.iy, sb.ix, sb.iy, &apart);
            if (apart) {
                if (first) first = false;
                else {
                    const float next = sum + Wrap(t - previous);
                    // The sum changing sign means that the turn was reversed, so older samples do
                    // not belong to it.
                    if ((next > 0 && sum < 0) || (next < 0 && sum > 0)) break;
                    sum = next;
                }
                previous = t;
            }
            // Steps back in whichever history has the newer sample, which keeps the two close in
            // time; equal times move both.
            if (sa.time > sb.time) ++ka;
            else if (sb.time > sa.time) ++kb;
            else ++ka, ++kb;
        }
        // The walk must have reached back to the start of the window. If samples run out or the
        // turn reverses before that, m stays above W and no rotation starts.
        if (m <= W && std::fabs(sum) > R) g_gestures.push_back(std::make_unique<CGestureRotate>(a->touchId, b->touchId, now));
    });
}

// ---- Events ------------------------------------------------------------------------------------

void Gesture_ClearEvents()
{
    // The maps live from Post until the next step begins, so they still exist after the handlers
    // have run.
    for (const GestureEvent& e : g_queue)
        if (e.dataMap != -1) DsMap_DestroyIndex(e.dataMap);
    g_queue.clear();
}

void Gesture_DispatchEvents()
{
    for (size_t k = 0; k < g_queue.size(); ++k) {
        // A copy taken by index keeps the event usable even if a handler causes the queue to
        // change.
        const GestureEvent e = g_queue[k];
        EventData_Map = e.dataMap;
        const int64_t stamp = Event_PassStamp();
        for (int32_t id : e.instances) {
            CInstance* i = Instance_FindById(id);
            // Checked again for each event, since an earlier handler may have destroyed or
            // deactivated the instance.
            if (!Takes(i, stamp)) continue;
            CObject* o = Object_Find(i->objectIndex);
            if (o && o->GetEvent(kGestureEventType, e.kind)) PerformInstanceEvent(i, i, kGestureEventType, e.kind);
        }
        // The global form of the event goes to all eligible instances of the objects that handle
        // it, wherever the finger is.
        const int32_t global = Gesture_EventSubtype(e.kind, true);
        int32_t count = 0;
        const int32_t* objects = ObjectLists_ForEvent(kGestureEventType, global, &count);
        for (int32_t j = 0; j < count; ++j) {
            CObject* object = Object_Find(objects[j]);
            if (!object) continue;
            InstanceList_WalkBegin();
            for (ObjectInstanceNode* n = object->ownInstances.head; n;) {
                // Read before the handler runs, since the handler may take the instance out of
                // this list.
                ObjectInstanceNode* next = n->next;
                if (Takes(n->instance, stamp)) PerformInstanceEvent(n->instance, n->instance, kGestureEventType, global);
                n = next;
            }
            InstanceList_WalkEnd();
        }
        EventData_Map = -1;
    }
}

// Adds up the objects listed for subtypes 0 to 12 in both the instance and the global form. A sum
// of zero lets Gesture_Step skip all its work.
int32_t CountHandlers()
{
    int32_t sum = 0;
    for (int s = 0; s <= 12; ++s)
        for (int global : {0, 1}) {
            int32_t count = 0;
            ObjectLists_ForEvent(kGestureEventType, Gesture_EventSubtype(s, global != 0), &count);
            sum += count;
        }
    return sum;
}

} // namespace

float Gesture_InchDistance(float dx, float dy)
{
    // Each axis is scaled to inches before the length is taken: 288 by 384 pixels at 96 dpi is 3
    // by 4 inches, so the result is 5.
    const float x = dx / DpiX(), y = dy / DpiY();
    return std::sqrt(x * x + y * y);
}

const std::vector<GestureEvent>& Gesture_Queue() { return g_queue; }
// Zero turns gesture handling off, and a negative count makes the next step count again.
void Gesture_SetHandlerCount(int32_t count) { g_handlerCount = count; }

void Gesture_ClearAll()
{
    // The events go first through their own function, because emptying the queue alone would leave
    // their data maps allocated.
    Gesture_ClearEvents();
    g_gestures.clear();
    g_tracks.clear();
    g_handlerCount = -1;
    GestureSettings_Reset();
}

void Gesture_Step()
{
    if (!GameHeaderInfo.headerVersion2) return;
    if (g_handlerCount < 0) g_handlerCount = CountHandlers();
    if (g_handlerCount == 0) return;
    Gesture_ClearEvents();
    // One time is used for the whole step, so samples, gesture starts and detection windows all
    // agree.
    const int64_t now = Timing_Time();
    // The tracks must be current before the gestures run, since the two-finger ones read positions
    // and ended marks from them.
    TouchTrack_Update(now);
    // Updates may append gestures: index, not iterators, and the appended ones run in this pass.
    for (size_t k = 0; k < g_gestures.size(); ++k) {
        // The pointer stays valid while Update appends, because the vector owns each gesture
        // through a separate allocation.
        CGesture* g = g_gestures[k].get();
        g->Update(now);
        // Set after the update, which needs the previous time to work out the speed of a flick.
        g->lastUpdate = now;
    }
    Gesture_DispatchEvents();
    // Finished gestures are erased before the search for free fingers below, so a finger still
    // held can begin a new press in this same step.
    std::erase_if(g_gestures, [](const auto& g) { return g->state == -1; });
    for (int d = 0; d < IO_DEVICE_COUNT; ++d) {
        if (!FingerDown(d) || std::any_of(g_gestures.begin(), g_gestures.end(), [d](const auto& g) { return g->UsesDevice(d); }))
            continue;
        Append<CGestureUnknown>(d, now, FingerX(d), FingerY(d), FingerX(d), FingerY(d));
    }
    // Detection comes last, so a new pinch or rotation gets its first update, and posts its start
    // event, in the next step.
    Gesture_DetectPinch(now);
    Gesture_DetectRotate(now);
}
