// The resource group of the built-in library.
//
// InitFunctions_Resource (declared with the other registrars in Code_Function.h) enters the
// group's records in its fixed order: sprites, texture groups, fonts (not built yet), the four
// script built-ins, paths, timelines, object types, rooms, the two asset lookups, sequences and
// animation curves, then effects and asset tags. Each family keeps its table of
// (name, entry point, argument count) beside its code and is entered by its Register function.
//
// Families: Resource_Functions.cpp (asset lookup, scripts, the registrar), Resource_Sprite.cpp,
// Resource_TextureGroup.cpp, Resource_Path.cpp,
// Resource_Object.cpp (object types and timelines), Resource_Room.cpp (rooms and tilesets).
#pragma once

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_BuiltinArgs.h"

struct RValue;
class CInstance;

// Each family's records in registration order; *count receives their number.
const BuiltinRow* Resource_SpriteFamily(int* count);
const BuiltinRow* Resource_TextureFamily(int* count);
const BuiltinRow* Resource_PathFamily(int* count);
const BuiltinRow* Resource_TimeLineFamily(int* count);
const BuiltinRow* Resource_ObjectFamily(int* count);
const BuiltinRow* Resource_RoomFamily(int* count);
const BuiltinRow* Resource_FontFamily(int* count);   // Resource_Font.cpp
const BuiltinRow* Resource_SequenceFamily(int* count);   // Resource_Sequence.cpp: sequences and curves

// The tileset built-ins, registered by the layer and tilemap group.
void F_TilesetGetInfo(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilesetGetName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

