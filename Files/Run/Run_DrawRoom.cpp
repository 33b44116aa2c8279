// The room's draw pass (design note in the header).
#include "Files/Run/Run_DrawRoom.h"
#include "Files/Code/Code_Profiler.h"

#include "Files/Background/Background_Class.h"
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Error.h"
#include "Files/Data/Data_File.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Run/Run_Camera.h"
#include "Files/Graphics/Graphics_Draw.h"
#include "Files/Graphics/Graphics_GUI.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/WinMetro/Graphics_DisplayM.h"
#include "Files/Graphics_API/WinMetro/VertexBuilderM.h"
#include "Files/IO/IO_Main.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_EventLists.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Room_LayerDraw.h"
#include "Files/Run/Room_Layers.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Script_Main.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Event.h"
#include "Files/Run/Run_GameState.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_WorldHooks.h"
#include "Files/Sprite/Sprite_Class.h"

#include <algorithm>
#include <cmath>

CInstance* Room_DrawingInstance = nullptr;

namespace {

constexpr uint32_t kSequenceBits = 0x800000 | 0x1000000;    // both set: a sequence draws it

int BackW() { return GR_D3D_GetBackBufferWidth(); }
int BackH() { return GR_D3D_GetBackBufferHeight(); }

CullRect Rect(float l, float t, float r, float b) { return {l, t, r, b}; }

// The OR with 0xFF000000 makes the colour opaque. Flag 1 is the colour and 6 depth plus stencil,
// so 7 clears all three.
void ClearToWindowColour() { GR_D3D_Clear(0xFF000000u | Window_GetColour(), 1.0f, 7); }

// Sets an unrotated view area, through the active camera in the current generation and straight on
// the device otherwise.
void SetArea(float x, float y, float w, float h)
{
    if (g_CurrentGeneration) Camera_SetActiveViewArea(x, y, w, h, 0.0f);
    else GR_D3D_SetViewArea(x, y, w, h, 0.0f);
}

bool Live(const CInstance* i) { return !(i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PENDING_DESTROY)); }

// Both sequence bits must be set to leave the drawing to a sequence; an instance with just one of
// them is still drawn here. An instance without an object type is never drawable, even when it has
// a sprite.
bool Drawable(const CInstance* i)
{
    return (i->flags & INSTANCE_VISIBLE) && Live(i) && (i->flags & kSequenceBits) != kSequenceBits && i->object;
}

LayerDrawRect LayerRect(const CullRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// The lines of an instance the draw pass reads: the flags, the type and the image's placement.
constexpr int kDrawLookahead = 6;
// A prefetch is a hint to the processor: it changes no result, so these lines affect speed alone.
inline void PrefetchForDraw(const CInstance* i)
{
    __builtin_prefetch(&i->flags);
    __builtin_prefetch(&i->object);
    __builtin_prefetch(&i->image_xscale);
}

// The leading instance elements of a layer (the walk of draw-type events): each element's instance
// until the first element of another kind or the first deactivated instance.
template <typename F>
void ForLeadingInstances(CLayer* layer, F&& f)
{
    for (CLayerElement* e = layer->head; e;) {
        // Read before f runs, because the handler may unlink the current element from the list.
        CLayerElement* next = e->next;
        if (e->type != kLayerElement_Instance) return;
        if (CInstance* i = e->instance) {
            // Ending the walk here relies on deactivated instances being kept behind the active
            // ones in the layer's list.
            if (i->flags & INSTANCE_DEACTIVATED) return;
            f(i);
        }
        e = next;
    }
}

// A layer's begin or end around one visit: its script, and its effect around everything drawn.
void LayerBegin(CLayer* layer, int32_t type, int32_t subtype)
{
    // The effect opens first, then the shader, then the script. LayerEnd closes them in reverse,
    // so whatever the two scripts draw lies inside both the shader and the effect.
    g_EffectsHooks.layerBegin(layer);
    Layer_SetShader(layer->shader);
    Layer_RunScript(layer->id, layer->scriptBegin, type, subtype);
}
void LayerEnd(CLayer* layer, int32_t type, int32_t subtype)
{
    Layer_RunScript(layer->id, layer->scriptEnd, type, subtype);
    Layer_ResetShader(layer->shader);
    g_EffectsHooks.layerEnd(layer);
}

bool HasEvent(const CInstance* i, int32_t type, int32_t subtype) { return i->object && i->object->HasEvent(type, subtype); }

// The room's drawing flags.
template <class R>
bool ClearsDisplay(const R* room)
{
    // The requires test is settled at compile time: a room type without this field yields false
    // instead of a compile error. That works because R is a template parameter, so the function
    // must stay a template.
    if constexpr (requires { room->clearDisplayBuffer; }) return room->clearDisplayBuffer;
    else return false;
}
template <class R>
bool ClearsViewBackground(const R* room)
{
    if constexpr (requires { room->clearViewBackground; }) return room->clearViewBackground;
    else return false;
}

// Receivers of a draw-type event in a room without layers: the depth-ordered active list.
// `clear` is cleared to the window colour just before the first receiver when set.
bool PerformOnActive(CRoom* room, int32_t type, int32_t subtype, bool* clear)
{
    bool cleared = false;
    for (CInstance* i = room->activeTail; i;) {     // deepest first: the list ascends in depth
        // Taken before the event runs, as the handler may remove this instance from the active
        // list.
        CInstance* next = i->prev;
        if ((i->flags & INSTANCE_VISIBLE) && Live(i) && HasEvent(i, type, subtype)) {
            // Resetting the flag limits the clear to one per pass; later receivers draw over what
            // the earlier ones left.
            if (clear && *clear) {
                ClearToWindowColour();
                *clear = false;
                cleared = true;
            }
            PerformInstanceEvent(i, i, type, subtype);
        }
        i = next;
    }
    // False tells the caller that no receiver was found or no clear was asked for, so a wanted
    // clear is still the caller's to do.
    return cleared;
}

// One receiver of a draw-type event on a layer; the window is cleared before the first when asked.
void Receive(CInstance* i, int32_t type, int32_t subtype, bool* clear, bool* cleared)
{
    if (!Drawable(i) || !HasEvent(i, type, subtype)) return;
    if (*clear) {
        ClearToWindowColour();
        *clear = false;
        *cleared = true;
    }
    PerformInstanceEvent(i, i, type, subtype);
}

// Sends one draw-type event to its receivers. A room without layers walks the active list. With
// layers, the list of handling types decides between returning at once, visiting a single layer
// and walking them all. The result says whether the window was cleared, which happens no earlier
// than the first receiver.
bool PerformEvent(const CullRect& rect, int32_t type, int32_t subtype, bool withDepth, bool clearWindow)
{
    GR_D3D_SetCullRect(rect);
    GR_MarkViewsDirty();
    CRoom* room = Run_CurrentRoom;
    if (!room) return false;
    bool clear = clearWindow, cleared = false;
    if (!room->layerHead) return PerformOnActive(room, type, subtype, &clear);
    int32_t count = 0;
    const int32_t* objects = ObjectLists_ForEvent(type, subtype, &count);
    // With no handling type the layers are not visited at all, so their begin and end scripts do
    // not run for this event either.
    if (count == 0) return false;
    if (!Layer_ScriptInstance) {
        // No layer has scripts: when one instance of one object type is the only receiver, only
        // its layer is visited.
        CInstance* only = nullptr;
        // Counts the types that have an instance. `only` needs more: a single type in the list,
        // with a single instance. With two types listed, one of them without instances,
        // objectsWithOne is 1 but `only` stays null and the full walk runs.
        int32_t objectsWithOne = 0;
        for (int32_t k = 0; k < count; ++k) {
            const CObject* o = Object_Find(objects[k]);
            const ObjectInstanceNode* n = o ? o->ownInstances.head : nullptr;
            if (!n || !n->instance || (n->instance->flags & (INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY))) continue;
            ++objectsWithOne;
            if (count == 1 && o->ownInstances.count == 1) only = n->instance;
        }
        if (objectsWithOne == 0) return false;
        if (only) {
            CLayer* layer = Layer_FindById(room, only->layer_id);
            // On a hidden layer nothing receives the event; returning false leaves any clear to
            // the caller.
            if (!layer || !layer->visible) return false;
            LayerBegin(layer, type, subtype);
            // The layer's begin and end run even if the instance turns out not to be drawable, as
            // in the full walk. Testing here as well as in Receive keeps the depth untouched in
            // that case.
            if (Drawable(only) && HasEvent(only, type, subtype)) {
                if (withDepth) GR_SetDepth(Layer_DrawDepth(layer));
                Receive(only, type, subtype, &clear, &cleared);
            }
            LayerEnd(layer, type, subtype);
            return cleared;
        }
    }
    for (CLayer* layer = Room_FirstLayerToDraw(room); layer;) {
        CLayer* next = Room_NextLayerToDraw(layer);
        if (layer->visible) {
            LayerBegin(layer, type, subtype);
            if (withDepth) GR_SetDepth(Layer_DrawDepth(layer));
            ForLeadingInstances(layer, [&](CInstance* i) { Receive(i, type, subtype, &clear, &cleared); });
            LayerEnd(layer, type, subtype);
        }
        layer = next;
    }
    return cleared;
}

// DrawLegacy calls this twice, with false for the slots under the room's content and with true for
// those over it. Slots are drawn in array order, and one whose background does not exist is
// skipped.
void DrawBackgroundSlots(CRoom* room, const CullRect& rect, bool foreground)
{
    for (const RoomBackgroundSlot& b : room->backgrounds) {
        if (!b.visible || b.foreground != foreground) continue;
        if (const CBackground* bg = Background_Data(b.index))
            bg->DrawTiled(b.x, b.y, b.xscale, b.yscale, b.tileH, b.tileV, rect.left, rect.top, rect.right - rect.left,
                          rect.bottom - rect.top, uint32_t(b.blend), b.alpha);
    }
}

bool TileVisible(const RoomTile& t, const CullRect& r)
{
    return Tile_Overlaps(t.x, t.y, float(t.width), float(t.height), t.xscale, t.yscale, {r.left, r.top, r.right, r.bottom});
}

// Instances (deepest first) and legacy tiles (kept deepest first) merged by depth; at equal depths
// the instance goes first. Each item is drawn at its depth, capped at 11000.
void DrawLegacyInterleaved(CRoom* room, const CullRect& rect)
{
    CInstance* i = room->activeTail;
    size_t t = 0;
    // Depth of the deepest particle system still to draw. The hook gets its address, so it can
    // move the value on as it draws; -1e8 or less is taken as none left.
    float systems = g_ParticleHooks.maxDepth();
    while (i || t < room->tiles.size()) {
        // The strict comparison is what puts the instance first at a tie. A tile at depth 100
        // comes before an instance at 50, but after an instance at 100.
        const bool tileNext = t < room->tiles.size() && (!i || room->tiles[t].depth > i->depth);
        if (tileNext) {
            const RoomTile& tile = room->tiles[t++];
            const CBackground* bg = Background_Data(tile.background);
            // The index has already moved past this tile, so skipping it cannot stall the loop.
            if (!tile.visible || !bg || !TileVisible(tile, rect)) continue;
            GR_SetDepth(std::min(tile.depth, 11000.0f));
            bg->DrawPart(float(tile.sourceX), float(tile.sourceY), float(tile.width), float(tile.height), tile.x, tile.y,
                         tile.xscale, tile.yscale, tile.blend, tile.alpha);
            continue;
        }
        CInstance* prev = i->prev;
        // Stands before the Drawable test, so a hidden instance still marks the point where deeper
        // systems are drawn. With systems at 300 and this instance at 100, they are drawn now and
        // the instance covers them.
        if (systems > i->depth) g_ParticleHooks.drawDeeperThan(&systems, i->depth);
        if (Drawable(i)) {
            // The cap keeps very deep instances in front of the backgrounds, which DrawLegacy
            // draws at 12000: one at depth 15000 is drawn at 11000.
            GR_SetDepth(std::min(i->depth, 11000.0f));
            Room_DrawInstance(i);
        }
        i = prev;
    }
    // Draws the systems that lie in front of the last instance, or all of them when the room has
    // no active instance.
    if (systems > -1e8f) g_ParticleHooks.drawDeeperThan(&systems, -1e9f);
    VertexBuilder_Flush();
}

// A room without layers: backgrounds, the instances and legacy tiles by depth, foregrounds.
void DrawLegacy(CRoom* room, const CullRect& rect)
{
    GR_SetDepth(12000.0f);
    DrawBackgroundSlots(room, rect, false);
    if (!room->tiles.empty() || !room->activeHead || g_ParticleHooks.maxDepth() > -1e8f) {
        DrawLegacyInterleaved(room, rect);
    } else {
        // With no tiles or particle systems to merge, the order of the list is enough to stack the
        // instances, and no depth is set for each.
        for (CInstance* i = room->activeTail; i;) {
            CInstance* prev = i->prev;
            if (Drawable(i)) Room_DrawInstance(i);
            i = prev;
        }
    }
    GR_SetDepth(-12000.0f);
    DrawBackgroundSlots(room, rect, true);
    // PerformEvent sets no depth in a room without layers, so Draw End starts from this value, in
    // front of the foregrounds.
    GR_SetDepth(-13000.0f);
}

void CursorSprite()
{
    CSprite* s = Sprite_GetByIndex(Game_CursorSprite);
    if (!s) return;
    Matrix44 view;
    Matrix_Identity(view);
    // Moves the origin from the centre of the view to the window's top left corner, so the sprite
    // can be placed in device pixels. In a 1280 by 720 window the offsets are -640 and -360, and a
    // pointer at (640, 360) lands in the centre.
    view.m[12] = -float(BackW()) * 0.5f;
    view.m[13] = -float(BackH()) * 0.5f;
    view.m[14] = 16000.0f;
    GR_D3D_SetMatrix(MATRIX_VIEW, view);
    // The culling rectangle was last set for GUI space, while the cursor is placed in window
    // pixels. Culling is turned off for this one sprite and its former setting is put back.
    const uint8_t culling = g_SpriteCullingOff;
    g_SpriteCullingOff = 1;
    s->DrawExt(0.0f, float(IO_DeviceX(0)), float(IO_DeviceY(0)), 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
    g_SpriteCullingOff = culling;
}

void GUIPass()
{
    g_GUIPassActive = true;
    GUI_ResetTransform();
    GUITransform t;
    GUI_BuildMatrices(&t);
    // Computed once, so the three GUI events share the same bounds even if a handler changes the
    // GUI's size or scale.
    const CullRect bounds = GUI_Bounds(t);
    try {
        Room_PerformDrawEvent(bounds, EVENT_DRAW, DRAW_EVENT_GUI_BEGIN);
        Room_PerformDrawEvent(bounds, EVENT_DRAW, DRAW_EVENT_GUI);
        Room_PerformDrawEvent(bounds, EVENT_DRAW, DRAW_EVENT_GUI_END);
    } catch (...) {
        g_GUIPassActive = false;
        throw;
    }
    g_GUIPassActive = false;
    CursorSprite();
}

} // namespace

// Draws one instance by its Draw event or, failing that, by its sprite. An instance whose type has
// the event gets no automatic sprite, so an empty handler makes it invisible.
void Room_DrawInstance(CInstance* i)
{
    // The Draw event's list of handling types is kept current (rebuilt whenever a handler or a
    // parent changes): when it is empty, no instance's type is asked for the handler.
    int32_t drawTypes = 0;
    ObjectLists_ForEvent(EVENT_DRAW, DRAW_EVENT_DRAW, &drawTypes);
    if (drawTypes > 0 && HasEvent(i, EVENT_DRAW, DRAW_EVENT_DRAW)) {
        // Saved instead of assumed null, because a Draw event can lead to another instance being
        // drawn; the outer one is current again afterwards, also when an exception passes through.
        CInstance* saved = Room_DrawingInstance;
        Room_DrawingInstance = i;
        try {
            PerformInstanceEvent(i, i, EVENT_DRAW, DRAW_EVENT_DRAW);
        } catch (...) {
            Room_DrawingInstance = saved;
            throw;
        }
        Room_DrawingInstance = saved;
        return;
    }
    // An instance without a valid sprite draws nothing.
    if (CSprite* s = Sprite_GetByIndex(i->sprite_index)) Room_DrawInstanceSprite(s, i);
}

void Room_DrawInstanceSprite(CSprite* sprite, CInstance* instance)
{
    // The values are positional, so their order has to follow that of SpriteTransform's members.
    const SpriteTransform t{instance->ImageIndex(), instance->x, instance->y, instance->image_xscale,
                            instance->image_yscale, instance->image_angle, instance->image_blend,
                            instance->image_alpha};
    sprite->DrawInstance(t, instance);
}

void Room_PerformDrawEvent(const CullRect& rect, int32_t type, int32_t subtype) { PerformEvent(rect, type, subtype, true, false); }

bool Room_PerformPreDrawEvent(const CullRect& rect, int32_t type, int32_t subtype, bool clearWindow)
{
    return PerformEvent(rect, type, subtype, false, clearWindow);
}

void Room_DrawLayers(const CullRect& rect)
{
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    const LayerDrawRect area = LayerRect(rect);
    for (CLayer* layer = Room_FirstLayerToDraw(room); layer;) {
        CLayer* next = Room_NextLayerToDraw(layer);
        if (layer->visible) {
            const float z = Layer_DrawDepth(layer);
            GR_SetDepth(z);
            LayerBegin(layer, EVENT_DRAW, DRAW_EVENT_DRAW);
            // A map's layers hold thousands of instances, each read from memory: the instance a
            // few elements ahead is asked for while this one draws.
            CLayerElement* ahead = layer->head;
            // Puts `ahead` six elements in front. While element 0 draws, element 6 is fetched,
            // then 7 during element 1. A layer of six elements or fewer leaves it null, and
            // nothing is fetched.
            for (int k = 0; k < kDrawLookahead && ahead; ++k) ahead = ahead->next;
            for (CLayerElement* e = layer->head; e;) {
                // Kept before drawing, since the instance's Draw event may take this element out
                // of the list.
                CLayerElement* after = e->next;
                if (ahead) {
                    if (ahead->type == kLayerElement_Instance && ahead->instance) PrefetchForDraw(ahead->instance);
                    ahead = ahead->next;
                }
                if (e->type == kLayerElement_Instance) {
                    CInstance* i = e->instance;
                    // Leaves the element loop but not the layer: LayerEnd below must still run to
                    // close the effect and shader that LayerBegin opened.
                    if (i && (i->flags & INSTANCE_DEACTIVATED)) break;   // the deactivated ones close the list
                    if (i && Drawable(i)) Room_DrawInstance(i);
                } else {
                    Layer_DrawElement(area, layer, e, z);
                }
                e = after;
            }
            LayerEnd(layer, EVENT_DRAW, DRAW_EVENT_DRAW);
        }
        layer = next;
    }
    // Draws what is still batched, so that no layer's vertices wait until a later change of target
    // or port.
    VertexBuilder_Flush();
}

// Both guards below are destructors, so the event context and the script instance are put back on
// each return and when the script throws. Layer scripts can thus run in the middle of another
// event without disturbing it.
void Layer_RunScript(int32_t layerId, const RValue& value, int32_t type, int32_t number)
{
    const uint32_t kind = RValue_GetKind(&value);
    if (kind == RVK_UNSET || kind == RVK_UNDEFINED) return;
    const EventContextState saved = EventContext;
    struct Restore {
        const EventContextState& saved;
        ~Restore()
        {
            // Just these three fields are put back; a change the script makes to another part of
            // the context stays.
            EventContext.objectIndex = saved.objectIndex;
            EventContext.eventType = saved.eventType;
            EventContext.eventNumber = saved.eventNumber;
        }
    } restore{saved};
    EventContext.objectIndex = layerId;
    EventContext.eventType = type;
    EventContext.eventNumber = number;
    RValue result;
    if (kind == RVK_OBJECT && JS_IsCallable(&value)) {
        CInstance* self = g_CameraManager.ScriptInstance();
        Method_Invoke(self, self, &result, value.obj, 0, nullptr);
        RValue_FreeIfRef(&result);
        return;
    }
    const int32_t script = value.AsInt32();
    if (script == -1) return;
    // PerformEvent takes its single-layer shortcut while Layer_ScriptInstance is null, so creating
    // the instance here also switches later draw events to the full layer walk.
    Layer_MakeScriptInstance();
    CInstance* self = Layer_ScriptInstance;
    // All layers share this one instance. Its flags and layer id are saved whole, so a nested
    // layer script hands back the outer script's layer.
    const uint32_t flags = self->flags;
    const int32_t layer = self->layer_id;
    self->flags |= INSTANCE_ON_LAYER;      // running the layer's script: `layer` reads the layer id
    self->layer_id = layerId;
    struct Clear {
        CInstance* self;
        uint32_t flags;
        int32_t layer;
        ~Clear()
        {
            self->flags = flags;
            self->layer_id = layer;
        }
    } clear{self, flags, layer};
    Script_Run(script, self, self, 0, &result, nullptr);
    RValue_FreeIfRef(&result);
}

// Draws the room once into the current target, with the port and view area already set by the
// caller. The clear comes first, then Draw Begin, the content and Draw End.
void Room_DrawView(const CullRect& rect)
{
    ProfilerNamed phase(kPhaseDrawTheRoom);
    GR_D3D_SetCullRect(rect);
    GR_MarkViewsDirty();
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    // Bit 1 asks for the colour and bit 2 for the display clear. The colour alone gives 1 | 6 = 7,
    // a full clear. The display clear alone gives 2 | 6 = 6, depth and stencil without colour.
    // With neither, nothing is cleared and the earlier picture stays.
    const uint32_t flags = (room->showColour ? 1u : 0u) | (ClearsDisplay(room) ? 2u : 0u);
    if (flags != 0)
        GR_D3D_Clear(room->showColour ? 0xFF000000u | (uint32_t(room->colour) & 0xFFFFFFu) : 0u, 1.0f, flags | 6u);
    Room_PerformDrawEvent(rect, EVENT_DRAW, DRAW_EVENT_BEGIN);
    if (room->layerHead) {
        Room_DrawLayers(rect);
    } else {
        DrawLegacy(room, rect);
        VertexBuilder_Flush();
    }
    Room_PerformDrawEvent(rect, EVENT_DRAW, DRAW_EVENT_END);
}

// Moves the views after their targets, registers their ports with the window and derives the
// room-to-port scale. Room_DrawFrame calls it before drawing because it reads that scale to place
// the ports.
void Room_UpdateViews()
{
    CRoom* room = Run_CurrentRoom;
    if (!room) return;
    if (!room->viewsEnabled) {
        for (int j = 0; j < 8; ++j) Window_ClearViewPort(j);
        return;
    }
    for (int j = 0; j < 8; ++j) {
        RoomView& v = room->views[j];
        if (!v.visible) continue;
        if (g_CurrentGeneration) {
            if (CCamera* c = g_CameraManager.GetCamera(v.cameraId)) {
                // Whatever Camera_Update runs sees this view as the current one; the former index
                // returns afterwards.
                const int32_t saved = View_CurrentIndex;
                View_CurrentIndex = j;
                Camera_Update(c);
                View_CurrentIndex = saved;
            }
        } else if (v.object >= 0) {
            CCamera follow;      // the view follows its target by the camera's rule
            follow.viewX = v.xview;
            follow.viewY = v.yview;
            follow.viewWidth = v.wview;
            follow.viewHeight = v.hview;
            follow.borderX = float(v.hborder);
            follow.borderY = float(v.vborder);
            follow.speedX = float(v.hspeed);
            follow.speedY = float(v.vspeed);
            follow.target = v.object;
            Camera_Update(&follow);
            // The temporary camera lives for this one update, so its new position is copied back.
            // The size and follow settings were inputs and stay as they are.
            v.xview = follow.viewX;
            v.yview = follow.viewY;
        }
    }
    // Inverted extremes, so the first visible port replaces them all. Ports at x 0 and 640, each
    // 640 wide, give left 0 and right 1280; an application surface 640 wide then gives a scale of
    // 0.5.
    float left = 999999.0f, top = 999999.0f, right = -999999.0f, bottom = -999999.0f;
    for (int j = 0; j < 8; ++j) {
        const RoomView& v = room->views[j];
        // Comes before the visibility test, so a view that has just been hidden loses its
        // registration.
        Window_ClearViewPort(j);
        if (!v.visible) continue;
        Window_SetViewPort(j, float(v.xport), float(v.yport), float(v.wport), float(v.hport), v.xview, v.yview, v.wview,
                           v.hview, v.angle, v.surfaceId, v.cameraId);
        left = std::min(left, float(v.xport));
        top = std::min(top, float(v.yport));
        right = std::max(right, float(v.xport + v.wport));
        bottom = std::max(bottom, float(v.yport + v.hport));
    }
    // No visible view, or ports of no extent, leave the scale as it was.
    if (right > left) g_RoomToPortScaleX = float(g_ApplicationSurfaceWidth) / (right - left);
    if (bottom > top) g_RoomToPortScaleY = float(g_ApplicationSurfaceHeight) / (bottom - top);
}

// Fits the application surface to the far edges of the visible ports or, without views, to the
// room, and never beyond a known back buffer size.
void Room_UpdateRenderSize()
{
    const CRoom* room = Run_CurrentRoom;
    if (!room) return;
    // A port's far edge, summed in 64 bits: a port set by a script or read from a save may lie
    // anywhere in the range of its numbers.
    const auto edge = [](int32_t at, int32_t size) { return int(std::clamp<int64_t>(int64_t(at) + size, 8, INT32_MAX)); };
    int w = 0, h = 0;
    if (room->viewsEnabled) {
        for (const RoomView& v : room->views) {
            if (!v.visible) continue;
            w = std::max(w, edge(v.xport, v.wport));
            h = std::max(h, edge(v.yport, v.hport));
        }
    } else {
        w = room->width;
        h = room->height;
    }
    if (BackW() > 0) w = std::min(w, BackW());
    if (BackH() > 0) h = std::min(h, BackH());
    // No visible view leaves w and h at 0 and keeps the present size. Comparing first avoids
    // setting the same size again on each call.
    if (w > 0 && h > 0 && (w != g_ApplicationSurfaceWidth || h != g_ApplicationSurfaceHeight)) GR_D3D_SetRenderSize(w, h);
}

namespace {

// The window's clear before the post-draw event cannot show when that event has no receivers
// (nothing runs between the clear and the copy, so nothing draws or reads the window) and the
// copy of the application surface then replaces every pixel of the window straight. The clear of
// its colour is skipped then: a whole-window fill every frame that the copy overwrites.
bool CopyHidesClear(int W, int H)
{
    int32_t receivers = 0;
    ObjectLists_ForEvent(EVENT_DRAW, DRAW_EVENT_POST, &receivers);
    if (CRoom* room = Run_CurrentRoom; room && !room->layerHead)    // walked without the lists
        for (CInstance* i = room->activeHead; i && receivers == 0; i = i->next)
            if ((i->flags & INSTANCE_VISIBLE) && Live(i) && HasEvent(i, EVENT_DRAW, DRAW_EVENT_POST)) ++receivers;
    // An unbalanced surface stack makes Room_DrawFrame return before the copy, and with
    // surfaceAutoDraw off there is no copy, so in both cases the clear is needed. The rectangle
    // and aspect setting must match those passed to AppSurface_DrawToWindow.
    return receivers == 0 && Surface_StackCount() == 0 && g_KukuGui.surfaceAutoDraw &&
           AppSurface_CopyCoversTarget(ApplicationSurface_Id, 0, 0, float(W), float(H), GR_D3D_GetKeepAspect());
}

} // namespace

void Room_DrawFrame()
{
    CRoom* room = Run_CurrentRoom;
    const int W = BackW(), H = BackH();
    AppSurface_Upkeep();
    const bool appSurface = g_AppSurfaceInUse && ApplicationSurface_Id >= 0 && Surface_Exists(ApplicationSurface_Id);

    GR_D3D_SetViewPort(0, 0, W, H);
    SetArea(0, 0, float(W), float(H));
    // Pre-Draw works in window pixels, so the scale is 1 until Room_UpdateViews derives the one
    // for the ports. Without views it remains 1.
    g_RoomToPortScaleX = g_RoomToPortScaleY = 1.0f;

    const CullRect window = Rect(0, 0, float(W), float(H));
    const bool clearDisplay = room && ClearsDisplay(room);
    bool deferredClear = false;
    // A false result means Pre-Draw did not clear. Without the application surface the room goes
    // straight into the window, so the clear must come now. With it, the window is not needed
    // until Post-Draw, and the clear may prove unnecessary by then.
    if (!Room_PerformPreDrawEvent(window, EVENT_DRAW, DRAW_EVENT_PRE, clearDisplay) && clearDisplay) {
        if (appSurface) deferredClear = true;
        else ClearToWindowColour();
    }
    // Only a target that was set is reset (without a device the surface cannot be bound).
    const bool onAppSurface = appSurface && Surface_SetTarget(0, ApplicationSurface_Id);
    Room_UpdateViews();
    // DrawLegacyInterleaved merges tiles and instances in one pass and depends on the tiles being
    // sorted deepest first.
    if (room && !room->layerHead) room->SortTiles();

    if (room && room->viewsEnabled) {
        // Done once ahead of the loop; a clear inside it would wipe out the views already drawn to
        // the same target.
        if (ClearsViewBackground(room)) ClearToWindowColour();
        for (int i = 0; i < 8; ++i) {
            RoomView& v = room->views[i];
            if (!v.visible) continue;
            // Restored at the end of the turn, so a scale changed while one view draws does not
            // shift the ports of the next.
            const float savedX = g_RoomToPortScaleX, savedY = g_RoomToPortScaleY;
            View_CurrentIndex = i;
            bool toSurface = false;
            int port[4];
            if (v.surfaceId >= 0 && Surface_Exists(v.surfaceId)) {
                // Vertices still in the batch belong to the previous target and must be drawn
                // before it changes.
                VertexBuilder_Flush();
                if (g_CurrentGeneration) g_CameraManager.SetActiveCamera(v.cameraId);
                toSurface = Surface_SetTarget(0, v.surfaceId);
                port[0] = port[1] = 0;
                port[2] = Surface_GetWidth(v.surfaceId);
                port[3] = Surface_GetHeight(v.surfaceId);
            } else {
                // Ports are given in the room's port units and scaled to the target: at a scale of
                // 0.5, a port at x 640 with width 640 becomes 320 and 320.
                port[0] = int(float(v.xport) * g_RoomToPortScaleX);
                port[1] = int(float(v.yport) * g_RoomToPortScaleY);
                port[2] = int(float(v.wport) * g_RoomToPortScaleX);
                port[3] = int(float(v.hport) * g_RoomToPortScaleY);
            }
            GR_D3D_SetViewPort(port[0], port[1], port[2], port[3]);
            if (g_CurrentGeneration) {
                if (CCamera* c = g_CameraManager.SetActiveCamera(v.cameraId)) {
                    // The begin script runs before Apply, so a change it makes to the camera
                    // already counts in this view.
                    c->RunBeginScript();
                    c->Apply();
                }
            } else {
                GR_D3D_SetViewArea(v.xview, v.yview, v.wview, v.hview, v.angle);
            }
            Room_DrawView(GR_D3D_GetCullRect());
            if (g_CurrentGeneration) {
                // The camera is selected anew, as events in the view may have made another one
                // active; its end script then runs before the selection is dropped.
                if (CCamera* c = g_CameraManager.SetActiveCamera(v.cameraId)) c->RunEndScript();
                g_CameraManager.SetActiveCamera(-1);
            }
            if (toSurface) Surface_ResetTarget();
            g_RoomToPortScaleX = savedX;
            g_RoomToPortScaleY = savedY;
        }
        VertexBuilder_Flush();
    } else {
        View_CurrentIndex = 0;
        VertexBuilder_Flush();
        if (appSurface) GR_D3D_SetViewPort(0, 0, g_ApplicationSurfaceWidth, g_ApplicationSurfaceHeight);
        else GR_D3D_SetViewPort(0, 0, W, H);
        // The whole room is mapped onto the port: a 1920 by 1080 room on a 960 by 540 surface
        // appears at half size.
        if (room) SetArea(0, 0, float(room->width), float(room->height));
        Room_DrawView(GR_D3D_GetCullRect());
    }
    if (onAppSurface) Surface_ResetTarget();

    GR_D3D_SetViewPort(0, 0, W, H);
    GR_D3D_SetViewArea(0, 0, float(W), float(H), 0);
    // Post-Draw works in window pixels, like Pre-Draw. The views' scale is set aside here and
    // returns before the GUI pass.
    const float savedX = g_RoomToPortScaleX, savedY = g_RoomToPortScaleY;
    g_RoomToPortScaleX = g_RoomToPortScaleY = 1.0f;
    if (deferredClear) {
        if (CopyHidesClear(W, H)) GR_D3D_Clear(0, 1.0f, 6);     // depth and stencil only
        else ClearToWindowColour();
    }
    Room_PerformDrawEvent(window, EVENT_DRAW, DRAW_EVENT_POST);
    // A target left on the stack would receive the copy and the GUI in place of the window, so the
    // frame ends here with an error.
    if (Surface_StackCount() != 0) {
        View_CurrentIndex = 0;
        RaiseRuntimeError("Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
        return;
    }
    g_RoomToPortScaleX = savedX;
    g_RoomToPortScaleY = savedY;
    if (g_CurrentGeneration) GR_SetDepth(0.0f);
    if (g_KukuGui.surfaceAutoDraw && appSurface)
        AppSurface_DrawToWindow(ApplicationSurface_Id, 0, 0, float(W), float(H), GR_D3D_GetKeepAspect(), true);
    GUIPass();
    View_CurrentIndex = 0;
}
