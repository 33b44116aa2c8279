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
// Reading takes a group of keys of a cell only when its first key is present; keys left out take
// their defaults ("Kingdom", 0, colour set 0, the empty cell's values). It takes only values the
// editor writes: a flag must be "1" or "0", a number key must be a number, "Type" a map
// size 0 to 10, "Color" 0 or 1, a map object's sprite -4 or an object sprite of the palette
// (`objects_sprite`), an object's or a compass's image 0 to 29, a banner's style 0 to 23 and its
// width within +-1000 (inf, nan and 1e300 are none of them). A group with another value is logged
// once (in its own batch) and left at its empty value, a faulty header number logged in batch 0 and
// read as 0, so no later step draws with a value it cannot use. The load dialog checks the whole
// file first (MapFile_Check) and refuses one that cannot be read, is cut short (its last line
// without a line end, a value cut inside its quotes), holds a zero byte, holds no map or such a
// value, so a damaged file never replaces the map on screen; the Save/Load panel shows such a slot
// as "Damaged".
#pragma once

#include "Scripts/Scripts_Code.h"

constexpr int kMapCells = 4800;                         // 80 x 60 cells of 8 pixels
constexpr int kMapColumns = 80;
constexpr int kMapBatchCells = 40;                      // cells moved per frame
constexpr int kMapBatches = kMapCells / kMapBatchCells; // 120 frames for a whole map
constexpr int kMapSlots = 99;                           // save slots 1 to 99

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
// Deletes the temporary file of every slot (1 to 99): one a save left when the program was killed
// mid-way. Run at start, before any save can begin.
void MapFile_RemoveStaleTemporaries(CInstance* self, CInstance* other);

// ---- Reading (an INI file must be open) ---------------------------------------------------------
// map_name, map_type, map_color from the header; `report` logs the values that are refused.
void MapFile_ReadHeader(CInstance* self, CInstance* other, bool report);
void MapFile_ReadCells(CInstance* self, CInstance* other, int first, int end);

// The first fault that keeps the current slot's file from loading, as a text for the console and
// the load dialog ("" when it loads); the INI file must be open on it. In this order: "the file
// cannot be read", no "Map" section, faults of the file's bytes (read once more, whole): "the file
// holds a zero byte", "the file is cut short: its last line has no line end", `key "Banner_Name3"
// is cut inside its quotes`; then a value the reader would read that is not one the editor writes
// (`key "Sand3" is not a flag`, `... is not a number`, `... is out of range`). Keys left out are no fault, nor
// keys the reader does not read (extra keys, a group's other keys when its first key is left out).
Local MapFile_Check(CInstance* self, CInstance* other);
// The bytes of the current slot's file, read whole for the check (through buffer_load).
struct MapBytes {
    bool readable = false;  // the file could be read
    bool whole = false;     // no zero byte cut `text` short
    Local text;             // the bytes up to the first zero byte, as a text (no text when empty)
};
MapBytes MapFile_ReadBytes(CInstance* self, CInstance* other);
// MapFile_Check with the file's bytes already read (the Save/Load panel keeps them to see whether
// the file changed since its last check, which takes tens of milliseconds for a whole map).
Local MapFile_CheckBytes(CInstance* self, CInstance* other, const MapBytes& bytes);

// ---- The map in memory ---------------------------------------------------------------------------
// Every cell of the seven arrays to the empty cell: four flags false, [false, -4, 0],
// [false, 0, "", 0], [false, 0], each composite a new array.
void MapFile_ClearCells(CInstance* self, CInstance* other);
// Destroys every placed map piece (Destroy events run), type by type: compass (11), banners (9,
// with the loaded banners, their child type), objects (15), roads (18), sand (19), ground (16) and
// deep water (2). The clear-map and load dialogs share it, so no piece of the old map stays on
// screen once the cell arrays no longer record it.
void MapFile_DestroyPieces(CInstance* self, CInstance* other);

// ---- Text rules ------------------------------------------------------------------------------------
// A flag text as the editor writes it: 1 for "1", 0 for "0", -1 for any other text (which the
// editor never writes, however the runtime would convert it).
int MapFile_FlagOf(const char* text);
