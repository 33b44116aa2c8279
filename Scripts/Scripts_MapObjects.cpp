// obj_map_objects: one map object (tree, mountain, building, castle, wall, dungeon). Its category is
// its sprite; Create and Alarm 10 swap the sprite for the same category's sprite of the current
// colour set (kSwap: paper, colour). Dungeons have one sprite for both sets and are not listed.
//
// Create also gives the object the tile_id -1 (no cell yet): painting then records the cell it
// was painted from, and erasing clears that cell's record.
#include "Scripts/Scripts_Code.h"

namespace {

struct SpritePair {
    int paper, colour;
};
constexpr SpritePair kSwap[] = {
    {26, 27},   // trees
    {33, 31},   // mountains
    {34, 36},   // buildings
    {9, 3},     // castle
    {21, 18},   // walls
};

void Reskin(CInstance* self)
{
    const Local colour = Global_Get(v_map_color);
    const Local sprite = Self_Get(self, v_sprite_index);
    for (const SpritePair& p : kSwap) {
        if (Eq(colour, 0) && Eq(sprite, p.colour)) Self_Set(self, v_sprite_index, p.paper);
        if (Eq(colour, 1) && Eq(sprite, p.paper)) Self_Set(self, v_sprite_index, p.colour);
    }
}

} // namespace

void pfl_Object_obj_map_objects_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_objects_Create_0);
    Self_Set(self, v_tile_id, -1);
    Reskin(self);
}

// Arming alarm 0 only counts down.
void pfl_Object_obj_map_objects_Alarm_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_objects_Alarm_0);
}

void pfl_Object_obj_map_objects_Alarm_10(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_map_objects_Alarm_10);
    Reskin(self);
}
