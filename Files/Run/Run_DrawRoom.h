// The room's draw pass: one frame of the current room onto the application surface and the window.
//
// Order of one frame (Room_DrawFrame): application-surface upkeep; Pre-Draw into the window;
// the application surface becomes the target; the views' upkeep (camera follow, the window's
// view-port registrations, the port scale); then per visible view (or once for the room) the
// port, the camera, the clear, Draw Begin, the layers in depth order and Draw End; the surface
// is popped; Post-Draw into the window; the surface-stack balance check; the copy of the
// application surface into the window; the GUI pass (Draw GUI Begin, Draw GUI, Draw GUI End)
// in GUI space, then the cursor sprite.
//
// On a layer each drawable instance runs its Draw event when its object type has one, and is
// drawn from its sprite otherwise. Draw-type events other than Draw walk the layers' leading
// instance elements; when exactly one instance of one object type receives the event only its
// layer is visited. Every culled draw tests against the culling rectangle of the view being
// drawn. The vertex batch is flushed where the target, port or surface changes, at the end of the
// view loop and of the layer walk.
#pragma once

#include "Files/Graphics_API/WinMetro/Graphics_Matrix.h"

#include <cstdint>

class CInstance;
class CSprite;
struct RValue;

// Event subtypes of the draw family (event type 8).
enum : int32_t {
    DRAW_EVENT_DRAW = 0,
    DRAW_EVENT_GUI = 64,
    DRAW_EVENT_RESIZE = 65,
    DRAW_EVENT_BEGIN = 72,
    DRAW_EVENT_END = 73,
    DRAW_EVENT_GUI_BEGIN = 74,
    DRAW_EVENT_GUI_END = 75,
    DRAW_EVENT_PRE = 76,
    DRAW_EVENT_POST = 77,
};

extern CInstance* Room_DrawingInstance;     // the instance whose Draw event runs, else null

void Room_DrawFrame();
void Room_DrawView(const CullRect& rect);
void Room_DrawLayers(const CullRect& rect);
void Room_PerformDrawEvent(const CullRect& rect, int32_t type, int32_t subtype);
// The same without drawing depth; clears the target to the window colour just before the first
// receiver when `clearWindow`; true when it cleared.
bool Room_PerformPreDrawEvent(const CullRect& rect, int32_t type, int32_t subtype, bool clearWindow);
void Room_UpdateViews();
void Room_UpdateRenderSize();
// One instance as the layer walk draws it: its Draw event, else its sprite.
void Room_DrawInstance(CInstance* instance);
// The sprite as the instance shows it: its image, position, scales, angle, blend and alpha.
void Room_DrawInstanceSprite(CSprite* sprite, CInstance* instance);
// Runs a layer's begin or end script value with event_object = the layer and the event's type and
// number: a method with the camera script instance as self, a script id with the layer-script
// instance (made on first need); -1 or no value runs nothing.
void Layer_RunScript(int32_t layerId, const RValue& value, int32_t type, int32_t number);
