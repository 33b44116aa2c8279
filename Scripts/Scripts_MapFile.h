// The map file of a save slot, as the save and load dialogs and the Save_Map and Load_Map scripts
// move it between the global cell arrays and the save area.
//
// A slot's map is the INI file "Maps/Map" + string(save_num) + ".sav", one section "Map": the
// header keys "Name", "Type" and "Color", then 13 keys per cell, the field name followed by the
// cell index ("Ground17", "Compass_Index4799"), 4800 cells, every cell written, empty ones too.
// Flags and "Object_Sprite" are written with ini_write_string (the text of the value: "1", "0",
// "-4", or the text a load left in the array), the other numbers with ini_write_real ("%f"), the
// banner name unchanged. Everything goes through the INI and file built-ins; nothing here touches
// a file itself.
//
// Saving never puts a half-written map in the slot: the batches go to the slot's temporary file
// (the slot path + ".tmp", same folder), and only a complete temporary file is renamed over the
// slot file. The INI layer writes a whole file at a time and reparses it on every reopen, so when
// batch k reopens the temporary file and finds the last key of batch k - 1 there, every batch up
// to k - 1 is on disk; a write that failed shows as a missing key (MapFile_HoldsCell).
//
// Reading takes a group of keys of a cell only when its first key is present, and only what is
// valid: a flag must read as a truth value, a placed object's sprite must be an object sprite of
// the palette (`objects_sprite`), "Type" a map size 0 to 10 and "Color" 0 or 1. Anything else is
// logged once (header: in batch 0; a cell: in its own batch) and left at its empty value, so a
// hand-edited file loads what it can and no later step trips over a value every frame. The load
// dialog checks the whole file first (MapFile_Check) and refuses one that is not a whole map, so
// a damaged file never replaces the map on screen.
#pragma once

#include "Scripts/Scripts_Code.h"

constexpr int kMapCells = 4800;                         // 80 x 60 cells of 8 pixels
constexpr int kMapColumns = 80;
constexpr int kMapBatchCells = 40;                      // cells moved per frame
constexpr int kMapBatches = kMapCells / kMapBatchCells; // 120 frames for a whole map

// ---- Paths ---------------------------------------------------------------------------------------
Local MapFile_SlotPath(CInstance* self, CInstance* other);   // "Maps/Map" + string(save_num) + ".sav"
Local MapFile_TempPath(CInstance* self, CInstance* other);   // the slot path + ".tmp"

// ---- Writing (an INI file must be open) ---------------------------------------------------------
void MapFile_WriteHeader(CInstance* self, CInstance* other);                    // Name, Type, Color
void MapFile_WriteCells(CInstance* self, CInstance* other, int first, int end); // 13 keys per cell
// True when the open file holds the last key of `cell` ("Compass_Index" + cell).
bool MapFile_HoldsCell(CInstance* self, CInstance* other, int cell);
// After the last batch was closed into the temporary file: checks that it is complete and renames
// it over the slot file. False (and the temporary file removed) when either step fails; the slot
// file is then as it was.
bool MapFile_Commit(CInstance* self, CInstance* other);
// Writes the whole map of the current slot at once, through the temporary file; false on failure.
bool MapFile_SaveWhole(CInstance* self, CInstance* other);

// ---- Reading (an INI file must be open) ---------------------------------------------------------
// map_name, map_type, map_color from the header; `report` logs the values that are refused.
void MapFile_ReadHeader(CInstance* self, CInstance* other, bool report);
void MapFile_ReadCells(CInstance* self, CInstance* other, int first, int end);

// The first fault that keeps the open file from being a whole map file, as a text for the
// console ("" when it is whole): no "Map" section, or a cell key missing, or a cell value that
// is not what its key holds (a flag that is no truth value, a number field that is no number).
// Keys the map does not use are not looked at, so a whole map with extra keys is whole.
Local MapFile_Check(CInstance* self, CInstance* other);

// ---- The map in memory ---------------------------------------------------------------------------
// Every cell of the seven arrays to the empty cell: four flags false, [false, -4, 0],
// [false, 0, "", 0], [false, 0], each composite a new array.
void MapFile_ClearCells(CInstance* self, CInstance* other);
// Destroys every instance of each object type of the list that has one (Destroy events run).
void MapFile_DestroyPieces(CInstance* self, CInstance* other, const int* types, int count);

// ---- Text rules ------------------------------------------------------------------------------------
// A flag text as a truth value: 1 true, 0 false, -1 when the runtime could not convert it (a
// number above 0.5 is true; "true" and "false" in any letter case).
int MapFile_FlagOf(const char* text);
