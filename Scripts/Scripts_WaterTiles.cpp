// The map cell obj_water_tiles: one per cell of the 80 x 60 grid, shallow water whose frame shows
// along which sides the neighbouring places hold ground, and the brush that paints and erases the
// map pieces of the current tool.
//
// Shore frames. Three neighbour passes choose the frame from four side marks (up, down, left,
// right), by kShoreFrame:
//   Alarm 0, edge pass (5 steps after creation): a side is marked where no other cell lies, so the
//     ring of the grid shows the map's edge; then arms the pointer pass.
//   Alarm 2, shore pass (15 steps after creation, and when a clear or a load asks): a side is
//     marked where ground lies.
//   Alarm 1, pointer pass (every 6 steps): cells within 80 pixels of the pointer run the shore
//     pass, and the cell whose 16-pixel square holds the pointer becomes tile_position.
//
// Painting (Mouse 0) and erasing (Mouse 1) run each step a button is held over the cell. Each
// piece kind is one row of kPieces; a step acts on the pieces of the current tool, writes the
// cell's record before it creates or destroys the piece and logs one console line after. A piece
// is never stacked: every kind is tested for presence before it is placed, deep water included.
// Map objects remember the cell they were painted from (their tile_id), so erasing a large object
// through a neighbouring cell clears the record that holds it. Both buttons are ignored while a
// dialog is open (blocked or block_all), so a save never sees the map change under it.
#include "Scripts/Scripts_Code.h"
#include "Scripts/Scripts_MapPieces.h"
#include "Scripts/Scripts_Text.h"

namespace {

constexpr int kObjWaterTiles = 7, kObjMapTiles = 16, kObjMapSand = 19, kObjMapWaterDeep = 2, kObjMapRoads = 18,
              kObjMapObjects = 15, kObjMapCompass = 11, kObjMapBanners = 9;

// The frame for the marks up (bit 3), down (2), left (1) and right (0).
constexpr int kShoreFrame[16] = {15, 2, 3, 5, 1, 13, 12, 14, 0, 7, 6, 8, 4, 9, 10, 11};

int Mark(const RValue& up, const RValue& down, const RValue& left, const RValue& right)
{
    return (Truth(up) ? 8 : 0) | (Truth(down) ? 4 : 0) | (Truth(left) ? 2 : 0) | (Truth(right) ? 1 : 0);
}

// The neighbouring places up, down, left and right of the cell, one tile_size away.
struct Sides {
    Local x[4], y[4];
    Sides(CInstance* self)
    {
        const Local s = Global_Get(v_tile_size);
        const Local cx = Self_Get(self, v_x), cy = Self_Get(self, v_y);
        x[0] = cx, y[0] = cy, y[0] -= s;
        x[1] = cx, y[1] = Local(cy + s);
        x[2] = cx, x[2] -= s, y[2] = cy;
        x[3] = Local(cx + s), y[3] = cy;
    }
};
constexpr AppVar kSideMark[4] = {v_tile_up, v_tile_down, v_tile_left, v_tile_right};

bool Found(CInstance* self, CInstance* other, const RValue& x, const RValue& y, int object)
{
    return !Eq(Call(self, other, f_instance_place, x, y, object), -4);
}

// The shore pass: a side is marked where ground lies; the frame follows the marks.
void ShorePass(CInstance* self, CInstance* other)
{
    for (AppVar m : kSideMark) Self_Set(self, m, 0);
    const Sides at(self);
    for (int side = 0; side < 4; ++side)
        if (Found(self, other, at.x[side], at.y[side], kObjMapTiles)) Self_Set(self, kSideMark[side], 1);
    const int marks = Mark(Self_Get(self, v_tile_up), Self_Get(self, v_tile_down), Self_Get(self, v_tile_left),
                           Self_Get(self, v_tile_right));
    Self_Set(self, v_image_index, kShoreFrame[marks]);
}

// "<message><x>- Y:<y>" on the debug console.
void Report(CInstance* self, CInstance* other, AppText message, const RValue& x, AppText ySep, const RValue& y)
{
    Local line = Txt(message) + Call(self, other, f_string, x);
    line = line + Txt(ySep);
    line = line + Call(self, other, f_string, y);
    Call(self, other, f_show_debug_message, line);
}

bool Meets(CInstance* self, CInstance* other, const RValue& x, const RValue& y, int object)
{
    return Truth(Call(self, other, f_place_meeting, x, y, object));
}

// The pieces whose record is one flag per cell, as painting and erasing handle them.
struct FlagPiece {
    int object;
    AppVar record;
    AppText layer, created, createdY, deleted, deletedY;
};
constexpr FlagPiece kGround{kObjMapTiles, v_tile_ground, t_water_tiles_Ground, t_water_tiles_Created_Ground,
                            t_water_tiles_Created_Ground_Y, t_water_tiles_Deleted_Ground, t_water_tiles_Deleted_Ground_Y};
constexpr FlagPiece kSand{kObjMapSand, v_tile_sand, t_water_tiles_Sand, t_water_tiles_Created_Sand,
                          t_water_tiles_Created_Sand_Y, t_water_tiles_Deleted_Sand, t_water_tiles_Deleted_Sand_Y};
constexpr FlagPiece kDeepWater{kObjMapWaterDeep, v_tile_deep_water, t_water_tiles_Deep_Water,
                               t_water_tiles_Created_Deep_Water, t_water_tiles_Created_Deep_Water_Y,
                               t_water_tiles_Deleted_Deep_Water, t_water_tiles_Deleted_Deep_Water_Y};
constexpr FlagPiece kRoad{kObjMapRoads, v_tile_road, t_water_tiles_Roads, t_water_tiles_Created_Roads,
                          t_water_tiles_Created_Roads_Y, t_water_tiles_Deleted_Road, t_water_tiles_Deleted_Road_Y};

// Paints a flag piece at the cell: record, piece (given the cell's tile_id when it keeps one),
// sprite refresh of the cell, console line.
void PaintFlag(CInstance* self, CInstance* other, const FlagPiece& p, const Local& x, const Local& y, const Local& cell,
               bool keepsCell = false)
{
    Global_Set(p.record, true, Int(cell));
    const Local made = Call(self, other, f_instance_create_layer, x, y, Txt(p.layer), p.object);
    if (keepsCell) With(self, other, made, [&] { Self_Set(self, v_tile_id, Self_Get(other, v_tile_id)); });
    Self_Set(self, v_alarm, 5, 10);
    Report(self, other, p.created, x, p.createdY, y);
}

void EraseFlag(CInstance* self, CInstance* other, const FlagPiece& p, const Local& x, const Local& y, const Local& cell)
{
    Global_Set(p.record, false, Int(cell));
    InstanceDestroy(self, other, Call(self, other, f_instance_nearest, x, y, p.object));
    Report(self, other, p.deleted, x, p.deletedY, y);
}

bool Blocked()
{
    return Truth(Global_Get(v_blocked)) || Truth(Global_Get(v_block_all));
}

} // namespace

void pfl_Object_obj_water_tiles_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_water_tiles_Create_0);
    for (AppVar m : kSideMark) Self_Set(self, m, 0);
    Self_Set(self, v_image_speed, 0);
    Self_Set(self, v_image_index, 15);
    Self_Set(self, v_alarm, 5, 0);
    Self_Set(self, v_alarm, 15, 2);
}

// Edge pass: a side is marked where no other cell lies. No side, or left and right alone (a
// column one cell wide cannot occur in the grid), leave the frame as it is.
void pfl_Object_obj_water_tiles_Alarm_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_water_tiles_Alarm_0);
    const Sides at(self);
    for (int side = 0; side < 4; ++side)
        Self_Set(self, kSideMark[side], Found(self, other, at.x[side], at.y[side], kObjWaterTiles) ? 0 : 1);
    const int marks = Mark(Self_Get(self, v_tile_up), Self_Get(self, v_tile_down), Self_Get(self, v_tile_left),
                           Self_Get(self, v_tile_right));
    if (marks != 0 && marks != 3) Self_Set(self, v_image_index, kShoreFrame[marks]);
    Self_Set(self, v_alarm, 15, 1);
}

// Pointer pass.
void pfl_Object_obj_water_tiles_Alarm_1(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_water_tiles_Alarm_1);
    const Local mx = Builtin_Get(self, v_mouse_x), my = Builtin_Get(self, v_mouse_y);
    if (Le(Call(self, other, f_distance_to_point, mx, my), 80)) {
        const Local x = Self_Get(self, v_x), y = Self_Get(self, v_y);
        if (Truth(Call(self, other, f_point_in_rectangle, mx, my, x, y, Local(x + 16), Local(y + 16))))
            Global_Set(v_tile_position, SelfRef(self, other));
        ShorePass(self, other);
    }
    Self_Set(self, v_alarm, 6, 1);
}

void pfl_Object_obj_water_tiles_Alarm_2(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_water_tiles_Alarm_2);
    ShorePass(self, other);
}

void pfl_Object_obj_water_tiles_Alarm_10(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_water_tiles_Alarm_10);
    MapPiece_WearColourSet(self, v_spr_water);
}

// Painting: the pieces of the current tool, each where none of its kind is yet.
void pfl_Object_obj_water_tiles_Mouse_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_water_tiles_Mouse_0);
    if (Blocked()) return;
    const Local x = Self_Get(self, v_x), y = Self_Get(self, v_y), cell = Self_Get(self, v_tile_id);
    if (Eq(Global_Get(v_tool), 1) && !Meets(self, other, x, y, kObjMapTiles)) PaintFlag(self, other, kGround, x, y, cell);
    if (Eq(Global_Get(v_tool), 2)) {
        // Sand only onto ground, deep water only where there is none.
        if (!Meets(self, other, x, y, kObjMapSand) && Meets(self, other, x, y, kObjMapTiles))
            PaintFlag(self, other, kSand, x, y, cell);
        if (!Meets(self, other, x, y, kObjMapTiles) && !Meets(self, other, x, y, kObjMapWaterDeep))
            PaintFlag(self, other, kDeepWater, x, y, cell, true);
    }
    if (Eq(Global_Get(v_tool), 3) && !Meets(self, other, x, y, kObjMapRoads)) PaintFlag(self, other, kRoad, x, y, cell);
    if (Eq(Global_Get(v_tool), 4)) {
        const Local objects = Global_Get(v_objects);
        if (!Meets(self, other, x, y, kObjMapObjects) && Le(objects, 4)) {
            const Local sprite = Index(Index(Global_Get(v_objects_sprite), Int(Global_Get(v_map_color))), Int(objects));
            const Local image = Global_Get(v_objects_index);
            Global_SetNested(v_tile_object, Int(cell), 0, Local(true));
            Global_SetNested(v_tile_object, Int(cell), 1, sprite);
            Global_SetNested(v_tile_object, Int(cell), 2, image);
            const Local made = Call(self, other, f_instance_create_layer, x, y, Txt(t_water_tiles_Objects), kObjMapObjects);
            With(self, other, made, [&] {
                Self_Set(self, v_image_speed, 0);
                Self_Set(self, v_sprite_index, Index(Index(Global_Get(v_objects_sprite), Int(Global_Get(v_map_color))),
                                                     Int(Global_Get(v_objects))));
                Self_Set(self, v_image_index, Global_Get(v_objects_index));
                Self_Set(self, v_depth, Local(0 - Self_Get(self, v_y)));
                Self_Set(self, v_alarm, 5, 10);
                Self_Set(self, v_tile_id, Self_Get(other, v_tile_id));
            });
            Report(self, other, t_water_tiles_Created_Object, x, t_water_tiles_Created_Object_Y, y);
        }
        if (!Meets(self, other, x, y, kObjMapCompass) && Eq(Global_Get(v_objects), 5)) {
            Global_SetNested(v_tile_compass, Int(cell), 0, Local(true));
            Global_SetNested(v_tile_compass, Int(cell), 1, Global_Get(v_objects_index));
            const Local made = Call(self, other, f_instance_create_layer, x, y, Txt(t_water_tiles_Objects_compass), kObjMapCompass);
            With(self, other, made, [&] {
                Self_Set(self, v_image_speed, 0);
                Self_Set(self, v_image_index, Global_Get(v_objects_index));
                Self_Set(self, v_tile_id, Self_Get(other, v_tile_id));
                Self_Set(self, v_depth, Local(-1500 - Self_Get(self, v_y)));
                Self_Set(self, v_alarm, 5, 10);
            });
            Report(self, other, t_water_tiles_Created_Compass, x, t_water_tiles_Created_Compass_Y, y);
        }
    }
    if (Eq(Global_Get(v_tool), 5) && !Truth(Global_Get(v_writing))) {
        const Local bx(x + 4);
        if (!Meets(self, other, bx, y, kObjMapBanners)) {
            Global_SetNested(v_tile_banner, Int(cell), 0, Local(true));
            Global_SetNested(v_tile_banner, Int(cell), 1, Global_Get(v_banner_index));
            const Local made = Call(self, other, f_instance_create_layer, bx, y, Txt(t_water_tiles_Banners), kObjMapBanners);
            With(self, other, made, [&] {
                Self_Set(self, v_image_speed, 0);
                Self_Set(self, v_image_index, Global_Get(v_banner_index));
                Self_Set(self, v_tile_id, Self_Get(other, v_tile_id));
                Self_Set(self, v_alarm, 5, 10);
            });
            Report(self, other, t_water_tiles_Created_Banner, bx, t_water_tiles_Created_Banner_Y, y);
        }
    }
}

// Erasing: the piece of the current tool that the cell touches, nearest to the cell's corner.
void pfl_Object_obj_water_tiles_Mouse_1(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_water_tiles_Mouse_1);
    if (Blocked()) return;
    const Local x = Self_Get(self, v_x), y = Self_Get(self, v_y), cell = Self_Get(self, v_tile_id);
    if (Eq(Global_Get(v_tool), 1) && Meets(self, other, x, y, kObjMapTiles)) {
        // Ground takes the sand on it along.
        EraseFlag(self, other, kGround, x, y, cell);
        if (Meets(self, other, x, y, kObjMapSand)) EraseFlag(self, other, kSand, x, y, cell);
    }
    if (Eq(Global_Get(v_tool), 2)) {
        if (Meets(self, other, x, y, kObjMapSand)) EraseFlag(self, other, kSand, x, y, cell);
        if (Meets(self, other, x, y, kObjMapWaterDeep)) EraseFlag(self, other, kDeepWater, x, y, cell);
    }
    if (Eq(Global_Get(v_tool), 3) && Meets(self, other, x, y, kObjMapRoads)) EraseFlag(self, other, kRoad, x, y, cell);
    if (Eq(Global_Get(v_tool), 4)) {
        if (Meets(self, other, x, y, kObjMapObjects) && Le(Global_Get(v_objects), 4)) {
            // The record of the cell the object was painted from, which need not be this one.
            const Local found = Call(self, other, f_instance_nearest, x, y, kObjMapObjects);
            const Local painted = Target_Get(found, v_tile_id);
            const int32_t record = Ge(painted, 0) ? Int(painted) : Int(cell);
            Global_SetNested(v_tile_object, record, 0, Local(false));
            Global_SetNested(v_tile_object, record, 1, Local(-4));
            Global_SetNested(v_tile_object, record, 2, Local(0));
            InstanceDestroy(self, other, found);
            Report(self, other, t_water_tiles_Deleted_Object, x, t_water_tiles_Deleted_Object_Y, y);
        }
        if (Meets(self, other, x, y, kObjMapCompass) && Eq(Global_Get(v_objects), 5)) {
            Global_SetNested(v_tile_compass, Int(cell), 0, Local(false));
            Global_SetNested(v_tile_compass, Int(cell), 1, Local(0));
            InstanceDestroy(self, other, Call(self, other, f_instance_nearest, x, y, kObjMapCompass));
            Report(self, other, t_water_tiles_Deleted_Compass, x, t_water_tiles_Deleted_Compass_Y, y);
        }
    }
    if (Eq(Global_Get(v_tool), 5) && !Truth(Global_Get(v_writing))) {
        const Local bx(x + 4);
        if (Meets(self, other, bx, y, kObjMapBanners)) {
            Global_SetNested(v_tile_banner, Int(cell), 0, Local(false));
            Global_SetNested(v_tile_banner, Int(cell), 1, Local(0));
            InstanceDestroy(self, other, Call(self, other, f_instance_nearest, bx, y, kObjMapBanners));
            Report(self, other, t_water_tiles_Deleted_Banner, bx, t_water_tiles_Deleted_Banner_Y, y);
        }
    }
}
