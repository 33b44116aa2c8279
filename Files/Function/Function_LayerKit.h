// Shared conventions of the layer built-ins.
//
// Every built-in of the layer group acts on the target room (layer_set_target_room, else the
// current room). A layer argument that holds a string is a layer name compared without regard to
// letter case; anything else is a layer id. An element argument is an element id, found through
// the room's element map; the built-ins of one element kind also require that kind. A wrong
// argument count is always raised, with the built-in's own message; other failures either raise,
// write a fixed line to the error console or return the value for nothing done, as each built-in
// says.
#pragma once

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Run/Room_Layers.h"

#include <vector>

namespace layerfn {

#define LAYER_BUILTIN(name) \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self, CInstance*, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

// The name of the built-in being run ("" outside a call).
const char* CallName();
// False (after raising the built-in's wrong-count message) unless argc is `count`.
bool Count(int argc, int count);

CRoom* TargetRoom();                            // the target room, or the current one; null none
CLayer* LayerArg(CRoom* room, RValue* value);   // by name or id; null when missing
CLayerElement* ElementArg(CRoom* room, RValue* value, int32_t type = 0, CLayer** layer = nullptr);
// The first element of the layer with that id, or null.
CLayerElement* FirstWithId(CLayer* layer, int32_t id);
// The first element of the layer whose name equals `name` (any letter case), or null.
CLayerElement* FirstNamed(CLayer* layer, const char* name);
// The layer argument of a creator, or null after raising "<name>() - could not find specified
// layer in current room" followed by `end`.
CLayer* CreatorLayer(CRoom* room, RValue* value, const char* end);
// An element of a new kind added to a layer of the target room, live when that room is current.
int32_t AddNewElement(CRoom* room, CLayer* layer, CLayerElement* element);

void ResultArray(RValue& result, const std::vector<double>& values);
// The room-built-in registration of each family, in registration order.
void RegisterLayerRows();
void RegisterElementRows();
void RegisterTilemapRows();
void RegisterTileRows();
LAYER_BUILTIN(F_ElementDestroy);                // any element kind; an emptied automatic layer goes

// Reads argument i of a setter into a field by the field's kind: bools above 0.5, integers as
// 32-bit signed, colours as 32-bit signed stored unsigned, everything else as 32-bit floats.
inline void ReadInto(bool* field, RValue* args, int i) { *field = KKGB(args, i); }
inline void ReadInto(int32_t* field, RValue* args, int i) { *field = KKGI32(args, i); }
inline void ReadInto(uint32_t* field, RValue* args, int i) { *field = uint32_t(KKGI32(args, i)); }
inline void ReadInto(float* field, RValue* args, int i) { *field = KKGF(args, i); }
inline double AsResult(bool v) { return v ? 1 : 0; }
inline double AsResult(int32_t v) { return v; }
inline double AsResult(uint32_t v) { return v; }
inline double AsResult(float v) { return v; }

// Element property setter and getter of one kind: `Get` finds the record the field lives in.
template <auto Get, auto Field>
LAYER_BUILTIN(SetField)
{
    if (!Count(argc, 2)) return;
    Result_SetReal(result, -1);
    if (auto* record = Get(args)) ReadInto(&(record->*Field), args, 1);
}
template <auto Get, auto Field, int Missing>   // an int: not every compiler takes floating-point template arguments
LAYER_BUILTIN(GetField)
{
    if (!Count(argc, 1)) return;
    auto* record = Get(args);
    Result_SetReal(result, record ? AsResult(record->*Field) : Missing);
}

} // namespace layerfn

// The rows registered after the layer families: the sequence elements (Function_LayerSequence)
// and the tileset queries whose entry points belong to the graphic and resource built-ins.
void LayerSequence_RegisterRows();
void TilesetQueries_RegisterRows();
