// The layer built-ins: finding, creating and destroying layers, their depth, visibility, offsets,
// speeds, shader and scripts, the layer of an element or instance, moving elements, activating
// the instances of a layer, the target room and the forced drawing depth; and the registration of
// the whole layer group (conventions in Function_LayerKit.h).
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_String.h"
#include "Files/Function/Function_LayerKit.h"
#include "Files/Function/Function_Sprite.h"
#include "Files/Resource/Resource_Functions.h"
#include "Files/Object/Object_Class.h"
#include "Files/Run/Room_LayerDraw.h"
#include "Files/Run/Room_LayerMaps.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Files/Run/Run_Update.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace layerfn {

// Implements the script calls that find, create, change and destroy the layers of a room and that
// move elements and instances between layers. A call typically checks its argument count with
// Count(), asks TargetRoom() for the room and resolves its first argument with LayerArg() or
// ElementArg() before it changes anything. A missing layer mostly gives a default result, often
// with a console line, while the creating calls raise an error through CreatorLayer(). Error texts
// take the call's name from CurrentBuiltin, or an empty name when none is set. RegisterLayerRows()
// ties the script names to the functions, and InitFunctions_Layers() registers the whole group.
const char* CallName() { return CurrentBuiltin && CurrentBuiltin->name ? CurrentBuiltin->name : ""; }

namespace {
// Built-ins whose wrong-count message is not "<name>() - wrong number of arguments".
struct CountMessage {
    // Compared exactly, case included, with the name CallName() reports; a misspelt entry would
    // silently fall back to the generic text.
    const char* name;
    // Raised as it stands, with no name filled in, so the text has to carry the call's name
    // itself.
    const char* message;
};
// Count() searches this table before it builds a text, so an entry here wins over both generic
// forms. An entry may name another call: a wrong count for layer_background_change reports
// layer_background_sprite().
constexpr CountMessage kCountMessages[] = {
    {"layer_get_id_at_depth", "layer_get_id_at_depth() - takes a single argument"},
    {"layer_destroy_instances", "layer_destroy_instances() - takes one argument"},
    {"layer_get_all", "layer_get_all() - doesn't take any arguments"},
    {"layer_get_all_elements", "layer_get_all_elements() - takes one argument"},
    {"layer_get_name", "layer_get_name() - takes a layer name or ID"},
    {"layer_depth", "layer_depth() - wrong number of parameters"},
    {"layer_get_element_layer", "layer_get_element_layer() - takes a single parameter"},
    {"layer_get_element_type", "layer_get_element_type() - takes a single parameter"},
    {"layer_element_move", "layer_element_move() - takes two parameters"},
    {"layer_force_draw_depth", "layer_force_draw_depth() - takes two parameters"},
    {"layer_background_change", "layer_background_sprite() - wrong number of arguments"},
    {"tile_get_empty", "tilemap_tile_get_empty() - wrong number of arguments"},
    {"tile_get_index", "tilemap_tile_get_index() - wrong number of arguments"},
    {"tile_get_mirror", "tilemap_tile_get_mirror() - wrong number of arguments"},
    {"tile_get_flip", "tilemap_tile_get_flip() - wrong number of arguments"},
    {"tile_get_rotate", "tilemap_tile_get_rotate() - wrong number of arguments"},
    {"tilemap_set", "tilemap_set() - wrong number of arguments\n"},
    {"layer_tile_exists", "layer_tile_exists() - takes one or two parameters"},
};
// The property built-ins of legacy tiles quote their name in the message.
bool QuotesItsName(const char* name)
{
    // 11 is the length of "layer_tile_", so only names that start with the whole prefix go on to
    // the exceptions.
    if (std::strncmp(name, "layer_tile_", 11) != 0) return false;
    // These share the prefix but use the unquoted form. layer_tile_exists also has an entry in
    // kCountMessages, which Count() finds first.
    for (const char* plain : {"layer_tile_create", "layer_tile_destroy", "layer_tile_region", "layer_tile_get_region", "layer_tile_exists"})
        if (std::strcmp(name, plain) == 0) return false;
    return true;
}
} // namespace

// Accepts only an exact match. Otherwise it raises one error and returns false, and the caller
// must return at once, before it reads arguments that may not be there. If layer_x gets one
// argument instead of two, no table entry matches and the text is "layer_x() - wrong number of
// arguments".
bool Count(int argc, int count)
{
    if (argc == count) return true;
    const char* name = CallName();
    for (const CountMessage& m : kCountMessages)
        if (std::strcmp(m.name, name) == 0) {
            // The first matching entry ends the search, so one wrong call raises one error.
            RaiseRuntimeErrorText(m.message);
            return false;
        }
    // The quotes are part of the text here, so they surround the name but not the parentheses
    // after it.
    if (QuotesItsName(name)) RaiseRuntimeError("\"%s\"() - wrong number of arguments", name);
    else RaiseRuntimeError("%s() - wrong number of arguments", name);
    return false;
}

// Can be null, and can be a room other than Run_CurrentRoom. That is why callers test it and why
// adding an element or instance compares the two.
CRoom* TargetRoom() { return Layer_GetTargetRoom(); }

// A string is looked up as a layer name, and a value of another kind is read as a layer id. Null
// stands both for no room and for no match, so callers need a single test.
CLayer* LayerArg(CRoom* room, RValue* value)
{
    if (!room) return nullptr;
    if (RValue_GetKind(value) == RVK_STRING) return Layer_FindByName(room, value->AsString());
    return Layer_FindById(room, KKGI32(value, 0));
}

// Finds an element by id in the whole room and, if asked, reports the layer that holds it through
// the layer pointer. Passing null for that pointer is allowed when the caller needs only the
// element.
CLayerElement* ElementArg(CRoom* room, RValue* value, int32_t type, CLayer** layer)
{
    // Cleared first, so the caller does not keep an old pointer when there is no room.
    if (layer) *layer = nullptr;
    if (!room) return nullptr;
    CLayerElement* e = Layer_FindElement(room, KKGI32(value, 0), layer);
    // A type of 0 accepts any element. On a mismatch the layer is cleared as well, so a wrong type
    // looks the same to the caller as an unknown id.
    if (e && type && e->type != type) {
        if (layer) *layer = nullptr;
        return nullptr;
    }
    return e;
}

// Searches one layer only, unlike ElementArg(), which searches the room. A null layer counts as an
// empty one, so the result of LayerArg() can be passed in unchecked.
CLayerElement* FirstWithId(CLayer* layer, int32_t id)
{
    for (CLayerElement* e = layer ? layer->head : nullptr; e; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

// Returns the first match from the head of the list, ignoring letter case. Unnamed elements are
// skipped, so searching for an empty name finds nothing.
CLayerElement* FirstNamed(CLayer* layer, const char* name)
{
    if (!layer || !name) return nullptr;
    for (CLayerElement* e = layer->head; e; e = e->next)
        if (!e->name.empty() && strcasecmp(e->name.c_str(), name) == 0) return e;
    return nullptr;
}

// Used where going on without a layer makes no sense: a missing layer, or a missing room, raises
// an error instead of giving -1. The caller still has to return on null. The end text is appended
// to the message and lets a caller add a newline.
CLayer* CreatorLayer(CRoom* room, RValue* value, const char* end)
{
    CLayer* l = LayerArg(room, value);
    if (!l) RaiseRuntimeError("%s() - could not find specified layer in current room%s", CallName(), end);
    return l;
}

// Returns the id the element gets in the room. The last argument is true only if the target room
// is the one now running.
int32_t AddNewElement(CRoom* room, CLayer* layer, CLayerElement* element)
{
    return Layer_AddElement(room, layer, element, room == Run_CurrentRoom);
}

// Replaces whatever the result held with an array of reals in the order of the vector.
void ResultArray(RValue& result, const std::vector<double>& values)
{
    // The old value is released first, because the array is written over it.
    RValue_FreeIfRef(&result);
    // The array starts with length zero and is filled by index, so an empty vector still gives the
    // script an array and not a number.
    RValue_CreateArrayOfReals(&result, 0);
    for (size_t i = 0; i < values.size(); ++i) {
        RValue v(values[i]);
        RValue_SetIndexed(&result, &v, nullptr, int(i));
    }
}

namespace {

// An instance element can hold an id without a pointer, as F_LayerAddInstance() makes for a room
// that is not running. This test has to come before e->instance is followed.
bool IsLiveInstanceElement(const CLayerElement* e) { return e->type == kLayerElement_Instance && e->instance; }

// ---- Finding and creating layers ------------------------------------------------------------

LAYER_BUILTIN(F_LayerGetId)
{
    if (!Count(argc, 1)) return;
    CRoom* room = TargetRoom();
    // Only a string is looked up here. A number gives -1 even if a layer has that id, which
    // differs from LayerArg().
    const CLayer* l = room && RValue_GetKind(&args[0]) == RVK_STRING ? Layer_FindByName(room, args[0].AsString()) : nullptr;
    Result_SetReal(result, l ? l->id : -1);
}

// Returns an array in every case with a correct count, because several layers can share a depth.
// Two layers at depth 100 with ids 3 and 7 give [3, 7] in list order, and no match gives [-1].
LAYER_BUILTIN(F_LayerGetIdAtDepth)
{
    if (!Count(argc, 1)) return;
    const int32_t depth = KKGI32(args, 0);
    std::vector<double> ids;
    // Auto-managed layers are left out, as in F_LayerGetAll(), so scripts do not get their ids
    // from either call.
    if (CRoom* room = TargetRoom())
        for (const CLayer* l = room->layerHead; l; l = l->next)
            if (!l->autoManaged && l->depth == depth) ids.push_back(l->id);
    if (ids.empty()) ids.push_back(-1);
    ResultArray(result, ids);
}

LAYER_BUILTIN(F_LayerGetDepth)
{
    if (!Count(argc, 1)) return;
    const CLayer* l = LayerArg(TargetRoom(), &args[0]);
    if (!l) g_ErrorConsole.Output("layer_get_depth() - layer not found in current room\n");
    Result_SetReal(result, l ? l->depth : -1);
}

// The name is optional, so this call tests for a minimum itself instead of using Count(), which
// accepts one exact number.
LAYER_BUILTIN(F_LayerCreate)
{
    if (argc < 1) {
        RaiseRuntimeErrorText("layer_create() - must have at least 1 argument");
        return;
    }
    const int32_t depth = KKGI32(args, 0);
    const char* name = argc > 1 ? KKGS(args, 1) : nullptr;
    CRoom* room = TargetRoom();
    CLayer* l = Layer_Create(room, depth, name);
    // The default name contains the id, so it can be made only after the layer exists. The id is
    // written in hexadecimal: 26 gives "_layer_1a". The text needs at most 16 bytes, counting
    // eight digits and the final zero, so it fits the buffer.
    if (!name) {
        char text[32];
        std::snprintf(text, sizeof text, "%s_%x", "_layer", uint32_t(l->id));
        l->name = text;
    }
    // The id is read before the layer may be handed back below.
    Result_SetReal(result, l->id);
    if (!room) Layer_ReturnLayer(l);            // no room holds it
}

LAYER_BUILTIN(F_LayerDestroy)
{
    if (!Count(argc, 1)) return;
    // Set before the lookup, so the script gets -1 whether or not a layer was destroyed.
    Result_SetReal(result, -1);
    CRoom* room = TargetRoom();
    CLayer* l = LayerArg(room, &args[0]);
    if (!l) {
        g_ErrorConsole.Output("layer_destroy() - layer not found in current room\n");
        return;
    }
    Layer_Delete(room, l->id);
}

LAYER_BUILTIN(F_LayerDestroyInstances)
{
    if (!Count(argc, 1)) return;
    Result_SetReal(result, -1);
    CRoom* room = TargetRoom();
    if (!room) return;
    CLayer* l = LayerArg(room, &args[0]);
    if (!l) {
        g_ErrorConsole.Output("layer_destroy_instances() - can't find specified layer\n");
        return;
    }
    // Destroys the instance elements and leaves the other types in place. The step to the next
    // element is taken by hand because the current one may leave the list during the loop.
    for (CLayerElement* e = l->head; e;) {
        if (e->type != kLayerElement_Instance) {
            e = e->next;
            continue;
        }
        // The previous element is remembered before the call, since e must not be read afterwards.
        // The walk goes on from its successor, or from the head if the destroyed element was
        // first. With A, B, C and B destroyed, it goes on from A to C.
        CLayerElement* before = e->prev;
        Layer_DestroyElement(room, e->id, false, true);
        e = before ? before->next : l->head;
    }
}

// Puts an instance on a layer in one of two ways. In the running room the live instance is moved,
// while in another room only an element with its id is stored. The result is -1 on success too.
LAYER_BUILTIN(F_LayerAddInstance)
{
    if (!Count(argc, 2)) return;
    Result_SetReal(result, -1);
    CRoom* room = TargetRoom();
    CLayer* l = CreatorLayer(room, &args[0], "");
    if (!l) return;
    const int32_t id = KKGI32(args, 1);
    if (room == Run_CurrentRoom) {
        CInstance* i = Instance_FindById(id);
        if (!i) {
            RaiseRuntimeErrorText("layer_add_instance() - could not find specified instance");
            return;
        }
        // The instance is taken off its old layer first, so that it does not end up listed on two
        // layers.
        Layer_RemoveInstance(room, i);
        Layer_AddInstance(room, l, i);
        return;
    }
    // Another room: only the id is recorded, bound when that room starts.
    if (CLayerElement* old = Layer_FindInstanceElement(room, id)) {
        CLayer* holder = old->layer;
        // The holder is looked up again by id and compared by pointer, so the old element is
        // unlinked only from a layer this room still has.
        if (holder && Layer_FindById(room, holder->id) == holder) {
            LayerMaps& m = Layer_RoomMaps(room);
            // The lookup tables are cleared while old->id can still be read, before the element is
            // returned.
            m.elements.Remove(old->id);
            m.instanceElements.Remove(id);
            // The cache holds a bare element pointer and would otherwise point to an element that
            // has been given back.
            if (m.cache == old) m.cache = nullptr;
            Layer_UnlinkElement(holder, old);
            Layer_ReturnElement(old);
            // An auto-managed layer is deleted once its last element is gone; layers without that
            // flag may stay empty.
            if (holder->autoManaged && holder->count == 0) Layer_Delete(room, holder->id);
        } else {
            g_ErrorConsole.Output("Layer system integrity compromised, instance %d not on layer %d\n", id, holder ? holder->id : -1);
        }
    }
    CLayerElement* e = Layer_TakeElement(kLayerElement_Instance);
    e->instanceId = id;
    Layer_AddElement(room, l, e, false);
}

// Takes either an instance id or an object index as its second argument and tells them apart by
// size alone.
LAYER_BUILTIN(F_LayerHasInstance)
{
    if (!Count(argc, 2)) return;
    Result_SetBool(result, false);
    CLayer* l = LayerArg(TargetRoom(), &args[0]);
    if (!l) {
        g_ErrorConsole.Output("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    const int32_t what = KKGI32(args, 1);
    // 100000 and above is looked up as an instance, 99999 and below is compared as an object
    // index.
    if (what > 99999) {
        const CInstance* i = Instance_FindById(what);
        if (!i) {
            g_ErrorConsole.Output("layer_has_instance() - could not find specified instance\n");
            return;
        }
        // The layer id counts only while the flag is set, so an id left over from an earlier layer
        // does not give a match.
        Result_SetBool(result, (i->flags & INSTANCE_ON_LAYER) && i->layer_id == l->id);
        return;
    }
    for (const CLayerElement* e = l->head; e; e = e->next) {
        if (!IsLiveInstanceElement(e)) continue;
        const CInstance* i = e->instance;
        // A child object counts as well: asking for a parent's index is true if an instance of one
        // of its descendants is on the layer.
        if (i->objectIndex == what || (i->object && i->object->IsDescendantOf(what))) {
            Result_SetBool(result, true);
            return;
        }
    }
}

// ---- Layer fields ----------------------------------------------------------------------------

LAYER_BUILTIN(F_LayerSetVisible)
{
    if (!Count(argc, 2)) return;
    Result_SetReal(result, -1);
    CLayer* l = LayerArg(TargetRoom(), &args[0]);
    if (!l) g_ErrorConsole.Output("layer_set_visible() - could not find specified layer in current room\n");
    else l->visible = KKGB(args, 1);
}

LAYER_BUILTIN(F_LayerGetVisible)
{
    if (!Count(argc, 1)) return;
    const CLayer* l = LayerArg(TargetRoom(), &args[0]);
    if (!l) g_ErrorConsole.Output("layer_get_visible() - could not find specified layer in current room\n");
    Result_SetReal(result, l && l->visible ? 1 : 0);
}

LAYER_BUILTIN(F_LayerExists)
{
    if (!Count(argc, 1)) return;
    Result_SetReal(result, LayerArg(TargetRoom(), &args[0]) ? 1 : 0);
}

CLayer* LayerOf(RValue* args) { return LayerArg(TargetRoom(), &args[0]); }

LAYER_BUILTIN(F_LayerGetName)
{
    if (!Count(argc, 1)) return;
    const CLayer* l = LayerOf(args);
    if (l) RValue_SetString(&result, l->name.c_str());
    else Result_SetReal(result, -1);
}

// Shared by the begin and end setters, which differ only in the flag.
void SetScript(RValue& result, int argc, RValue* args, bool begin)
{
    if (!Count(argc, 2)) return;
    Result_SetReal(result, -1);
    CLayer* l = LayerOf(args);
    if (!l) return;
    if (begin) Layer_SetScriptBegin(l, &args[1]);
    else Layer_SetScriptEnd(l, &args[1]);
    // Asked after the value has been stored, so setting a value that does not count as a script
    // creates no script instance.
    if (begin ? Layer_HasScriptBegin(l) : Layer_HasScriptEnd(l)) Layer_MakeScriptInstance();
}
LAYER_BUILTIN(F_LayerScriptBegin) { SetScript(result, argc, args, true); }
LAYER_BUILTIN(F_LayerScriptEnd) { SetScript(result, argc, args, false); }

void GetScript(RValue& result, int argc, RValue* args, bool begin)
{
    if (!Count(argc, 1)) return;
    const CLayer* l = LayerOf(args);
    if (!l) {
        Result_SetReal(result, -1);
        return;
    }
    RValue_FreeIfRef(&result);
    // Copies the stored value in the form it was set, so the script gets back what it passed,
    // whatever its kind.
    RValue_Copy(&result, begin ? &l->scriptBegin : &l->scriptEnd);
}
LAYER_BUILTIN(F_LayerGetScriptBegin) { GetScript(result, argc, args, true); }
LAYER_BUILTIN(F_LayerGetScriptEnd) { GetScript(result, argc, args, false); }

LAYER_BUILTIN(F_LayerSetTargetRoom)
{
    ArgList<1> a(argc, args);
    Layer_TargetRoom = KKGI32(a, 0);
}
// Reports the stored number itself, which is -1 after a reset, and not the room that TargetRoom()
// resolves.
LAYER_BUILTIN(F_LayerGetTargetRoom)
{
    if (Count(argc, 0)) Result_SetReal(result, Layer_TargetRoom);
}
LAYER_BUILTIN(F_LayerResetTargetRoom)
{
    if (Count(argc, 0)) Layer_TargetRoom = -1;
}

LAYER_BUILTIN(F_LayerGetAll)
{
    if (!Count(argc, 0)) return;
    CRoom* room = TargetRoom();
    if (!room) {
        Result_SetReal(result, -1);
        return;
    }
    std::vector<double> ids;
    for (const CLayer* l = room->layerHead; l; l = l->next)
        if (!l->autoManaged) ids.push_back(l->id);
    ResultArray(result, ids);
}

LAYER_BUILTIN(F_LayerGetAllElements)
{
    if (!Count(argc, 1)) return;
    Result_SetReal(result, -1);
    CRoom* room = TargetRoom();
    if (!room) return;
    const CLayer* l = LayerArg(room, &args[0]);
    if (!l) {
        g_ErrorConsole.Output("layer_get_all_elements() - can't find specified layer\n");
        return;
    }
    std::vector<double> ids;
    // The walk is limited by the layer's own count as well as by the end of the list.
    for (const CLayerElement* e = l->head; e && int32_t(ids.size()) < l->count; e = e->next) {
        // Instances that are destroyed or waiting for it can still be linked to the layer, so they
        // are filtered out by their flags. Elements without a live instance are kept.
        if (IsLiveInstanceElement(e) && (e->instance->flags & (INSTANCE_DESTROYED | INSTANCE_PENDING_DESTROY | INSTANCE_DESTROY_DEFERRED)))
            continue;
        ids.push_back(e->id);
    }
    ResultArray(result, ids);
}

LAYER_BUILTIN(F_LayerDepth)
{
    if (!Count(argc, 2)) return;
    Result_SetReal(result, -1);
    CRoom* room = TargetRoom();
    if (!room) return;
    CLayer* l = LayerArg(room, &args[0]);
    if (!l) {
        g_ErrorConsole.Output("layer_depth() - can't find specified layer\n");
        return;
    }
    const int32_t depth = KKGI32(args, 1);
    // An unchanged depth ends the call early, so no instance is queued for nothing.
    if (depth == l->depth) return;
    Layer_ChangeDepth(room, l, depth, false);
    // Instances carry a depth of their own, so each live one has to follow the layer. The new
    // depth is stored before the change is queued.
    for (CLayerElement* e = l->head; e; e = e->next)
        if (IsLiveInstanceElement(e)) {
            e->instance->depth = float(depth);
            Instance_QueueDepthChange(e->instance);
        }
}

// The element named by argument 0 of a room that must exist; `what` names the built-in.
CLayerElement* ReportedElement(RValue* args, const char* what, CLayer** layer)
{
    CRoom* room = TargetRoom();
    if (!room) {
        g_ErrorConsole.Output("%s() - room is invalid\n", what);
        return nullptr;
    }
    CLayerElement* e = ElementArg(room, &args[0], 0, layer);
    if (!e) g_ErrorConsole.Output("%s() - can't find specified element\n", what);
    return e;
}

// A missing room, an unknown element and an element without a layer each print their own line, and
// all give -1.
LAYER_BUILTIN(F_LayerGetElementLayer)
{
    if (!Count(argc, 1)) return;
    Result_SetReal(result, -1);
    CLayer* layer = nullptr;
    if (!ReportedElement(args, "layer_get_element_layer", &layer)) return;
    if (!layer) g_ErrorConsole.Output("layer_get_element_layer() - element is not on a valid layer\n");
    else Result_SetReal(result, layer->id);
}

LAYER_BUILTIN(F_LayerGetElementType)
{
    if (!Count(argc, 1)) return;
    const CLayerElement* e = ReportedElement(args, "layer_get_element_type", nullptr);
    Result_SetReal(result, e ? e->type : -1);
}

LAYER_BUILTIN(F_LayerElementMove)
{
    if (!Count(argc, 2)) return;
    Result_SetReal(result, -1);
    CLayer* from = nullptr;
    CLayerElement* e = ReportedElement(args, "layer_element_move", &from);
    if (!e) return;
    CRoom* room = TargetRoom();
    // The target is read as an id only, so a layer name does not work here, unlike in calls that
    // use LayerArg().
    CLayer* to = Layer_FindById(room, KKGI32(args, 1));
    if (!to) {
        g_ErrorConsole.Output("layer_element_move() - can't find target layer\n");
        return;
    }
    // Moving to the same layer changes nothing, so the element keeps its place in the list.
    if (from == to) return;
    // The element must leave the old list before it joins the new one, because both use the same
    // prev and next links.
    Layer_UnlinkElement(from, e);
    if (IsLiveInstanceElement(e)) {
        // The instance keeps its own note of its layer, which F_LayerHasInstance() reads, so it
        // has to change along with the list.
        e->instance->layer_id = to->id;
        e->instance->flags |= INSTANCE_ON_LAYER;
    }
    Layer_AddElementToList(room, to, e, false);
    if (IsLiveInstanceElement(e)) Layer_MoveInstanceElement(room, e->instance);
}

LAYER_BUILTIN(F_LayerForceDrawDepth)
{
    if (!Count(argc, 2)) return;
    Layer_ForceDepth = KKGB(args, 0);
    const int32_t depth = KKGI32(args, 1);
    // Limited to -16000 through 16000: 20000 is stored as 16000. The depth is stored even when the
    // first argument turns forcing off.
    Layer_ForcedDepth = float(depth < -16000 ? -16000 : depth > 16000 ? 16000 : depth);
}
LAYER_BUILTIN(F_LayerIsDrawDepthForced)
{
    if (Count(argc, 0)) Result_SetReal(result, Layer_ForceDepth ? 1 : 0);
}
LAYER_BUILTIN(F_LayerGetForcedDepth)
{
    if (Count(argc, 0)) Result_SetReal(result, Layer_ForcedDepth);
}

LAYER_BUILTIN(F_InstanceActivateLayer)
{
    if (!Count(argc, 1)) return;
    Result_SetReal(result, 0);
    CLayer* l = LayerOf(args);
    for (CLayerElement* e = l ? l->tail : nullptr; e; e = e->prev) {
        if (!IsLiveInstanceElement(e)) continue;
        if (!(e->instance->flags & INSTANCE_DEACTIVATED)) break;
        e->instance->Activate();
    }
}

LAYER_BUILTIN(F_InstanceDeactivateLayer)
{
    if (!Count(argc, 1)) return;
    Result_SetReal(result, 0);
    CLayer* l = LayerOf(args);
    for (CLayerElement* e = l ? l->head : nullptr; e; e = e->next) {
        if (!IsLiveInstanceElement(e)) continue;
        if (e->instance->flags & INSTANCE_DEACTIVATED) break;
        e->instance->Deactivate();
    }
}

LAYER_BUILTIN(F_LayerInstanceGetInstance)
{
    if (!Count(argc, 1)) return;
    const CLayerElement* e = ElementArg(TargetRoom(), &args[0], kLayerElement_Instance);
    // The id comes from the element and not from the instance, so this also works for an element
    // that has no live instance yet.
    if (e) Result_SetInstance(result, e->instanceId);
    else Result_SetReal(result, kNoInstance);
}

// Passed to SetField and GetField as a template argument, so that the plain layer properties need
// no function of their own.
CLayer* LayerByArg(RValue* args) { return LayerOf(args); }

} // namespace

void RegisterLayerRows()
{
    // The last number is the argument count and has to agree with the one the function checks.
    // layer_create lists 2, its maximum, because the name may be left out.
    static const BuiltinRow rows[] = {
        {"layer_get_id", F_LayerGetId, 1},
        {"layer_get_id_at_depth", F_LayerGetIdAtDepth, 1},
        {"layer_get_depth", F_LayerGetDepth, 1},
        {"layer_create", F_LayerCreate, 2},
        {"layer_destroy", F_LayerDestroy, 1},
        {"layer_destroy_instances", F_LayerDestroyInstances, 1},
        {"layer_add_instance", F_LayerAddInstance, 2},
        {"layer_has_instance", F_LayerHasInstance, 2},
        {"layer_set_visible", F_LayerSetVisible, 2},
        {"layer_get_visible", F_LayerGetVisible, 1},
        {"layer_exists", F_LayerExists, 1},
        {"layer_x", SetField<LayerByArg, &CLayer::x>, 2},
        {"layer_y", SetField<LayerByArg, &CLayer::y>, 2},
        {"layer_get_x", GetField<LayerByArg, &CLayer::x, 0>, 1},
        {"layer_get_y", GetField<LayerByArg, &CLayer::y, 0>, 1},
        {"layer_hspeed", SetField<LayerByArg, &CLayer::hspeed>, 2},
        {"layer_vspeed", SetField<LayerByArg, &CLayer::vspeed>, 2},
        {"layer_get_hspeed", GetField<LayerByArg, &CLayer::hspeed, 0>, 1},
        {"layer_get_vspeed", GetField<LayerByArg, &CLayer::vspeed, 0>, 1},
        {"layer_script_begin", F_LayerScriptBegin, 2},
        {"layer_script_end", F_LayerScriptEnd, 2},
        {"layer_get_script_begin", F_LayerGetScriptBegin, 1},
        {"layer_get_script_end", F_LayerGetScriptEnd, 1},
        {"layer_shader", SetField<LayerByArg, &CLayer::shader>, 2},
        {"layer_get_shader", GetField<LayerByArg, &CLayer::shader, -1>, 1},
        {"layer_set_target_room", F_LayerSetTargetRoom, 1},
        {"layer_get_target_room", F_LayerGetTargetRoom, 0},
        {"layer_reset_target_room", F_LayerResetTargetRoom, 0},
        {"layer_get_all", F_LayerGetAll, 0},
        {"layer_get_all_elements", F_LayerGetAllElements, 1},
        {"layer_get_name", F_LayerGetName, 1},
        {"layer_depth", F_LayerDepth, 2},
        {"layer_get_element_layer", F_LayerGetElementLayer, 1},
        {"layer_get_element_type", F_LayerGetElementType, 1},
        {"layer_element_move", F_LayerElementMove, 2},
        {"layer_force_draw_depth", F_LayerForceDrawDepth, 2},
        {"layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0},
        {"layer_get_forced_depth", F_LayerGetForcedDepth, 0},
        {"instance_activate_layer", F_InstanceActivateLayer, 1},
        {"instance_deactivate_layer", F_InstanceDeactivateLayer, 1},
        {"layer_instance_get_instance", F_LayerInstanceGetInstance, 1},
    };
    BuiltinRows_Add(rows);
}

} // namespace layerfn

// Kept apart from the layer rows and outside their namespace, because these calls ask about
// tilesets and use neither the target room nor a layer argument.
void TilesetQueries_RegisterRows()
{
    static const BuiltinRow rows[] = {
        {"tileset_get_texture", F_TilesetGetTexture, 1},
        {"tileset_get_uvs", F_TilesetGetUvs, 1},
        {"tileset_get_name", F_TilesetGetName, 1},
        {"tileset_get_info", F_TilesetGetInfo, 1},
    };
    BuiltinRows_Add(rows);
}

// Entry point of the group. A new table of layer calls has to be added here, or its names are not
// registered with the others.
void InitFunctions_Layers()
{
    layerfn::RegisterLayerRows();
    layerfn::RegisterElementRows();
    layerfn::RegisterTilemapRows();
    layerfn::RegisterTileRows();
    LayerSequence_RegisterRows();
    TilesetQueries_RegisterRows();
}
