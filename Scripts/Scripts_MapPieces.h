// The map pieces that wear the current colour set's entry of a sprite table (a global two-entry
// array indexed by map_color): ground (spr_ground), sand (spr_sand), roads (spr_road), deep water
// (spr_water_d) and the map cell's shallow water (spr_water). Each takes its sprite when it is made
// and again when its Alarm 10 fires after the colour set changed or a map was loaded.
#pragma once

#include "Scripts/Scripts_Code.h"

// sprite_index = sprites[map_color]; the runtime's index errors for a bad table or colour set.
void MapPiece_WearColourSet(CInstance* self, AppVar sprites);
// A new piece: its colour set's sprite, and a frame that does not advance.
void MapPiece_Create(CInstance* self, AppVar sprites);
