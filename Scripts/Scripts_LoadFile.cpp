// obj_load_file: the load dialog. After two confirmations it clears the map (60 frames), reads the
// slot's map file into the cell arrays (120 frames of 40 cells, Scripts_MapFile) and rebuilds the
// map's instances from the arrays (120 frames of 40 cells), then reports completion.
//
// States: 0 first question, 1 overwrite warning, 2 clearing, 3 reading, 4 rebuilding, 5 done; a
// button's change of `state` shows from the next frame, the rest of the step still runs. `column`
// and `row` walk the grid while rebuilding. The clearing removes every map piece of the old map as
// the clear-map dialog does, deep water included (MapFile_DestroyPieces).
//
// The second "Yes" first checks the whole slot file (MapFile_Check), before anything is cleared:
// a file that holds no map, or a value the editor does not write, is refused, the map on screen
// stays as it is, the console names the file and its first fault, and the dialog goes straight
// to its last step with `error` holding that fault, which shows "Loading failed!" in place of
// "Loading complete!" and the fault below the "Close" button, on the taller panel. Keys left out
// are no fault: they load as their defaults.
#include "Scripts/Scripts_Dialog.h"
#include "Scripts/Scripts_MapFile.h"
#include "Scripts/Scripts_Text.h"

namespace {

enum LoadState { kAsk, kWarn, kClearing, kReading, kRebuilding, kDone };
constexpr int kClearFrames = 60;

constexpr int kObjDeepWater = 2, kObjBannerLoaded = 3, kObjWaterTiles = 7, kObjCompass = 11, kObjObject = 15,
              kObjGround = 16, kObjRoad = 18, kObjSand = 19;
constexpr int kAll = -3;

Local Create(CInstance* self, CInstance* other, const Local& x, const Local& y, AppText layer, int type)
{
    return Call(self, other, f_instance_create_layer, x, y, Txt(layer), type);
}

// The instances of cell i at column c, row r, from the arrays.
void RebuildCell(CInstance* self, CInstance* other, int i, const Local& x, const Local& y)
{
    if (Truth(Global_Get(v_tile_deep_water, i))) {
        const Local id = Create(self, other, x, y, t_load_file_Draw_Deep_Water, kObjDeepWater);
        Target_Set(self, other, id, v_tile_id, Local(i));
    }
    if (Truth(Global_Get(v_tile_ground, i))) Create(self, other, x, y, t_load_file_Draw_Ground, kObjGround);
    if (Truth(Global_Get(v_tile_sand, i))) Create(self, other, x, y, t_load_file_Draw_Sand, kObjSand);
    if (Truth(Global_Get(v_tile_road, i))) Create(self, other, x, y, t_load_file_Draw_Roads, kObjRoad);

    const Local object = Global_Get(v_tile_object, i);
    if (Truth(Index(object, 0))) {
        const Local id = Create(self, other, x, y, t_load_file_Draw_Objects, kObjObject);
        Target_Set(self, other, id, v_image_speed, Local(0));
        Target_Set(self, other, id, v_sprite_index, Index(object, 1));
        Target_Set(self, other, id, v_image_index, Index(object, 2));
        Target_Set(self, other, id, v_depth, Local(-Real(Target_Get(id, v_y))));
    }
    const Local banner = Global_Get(v_tile_banner, i);
    if (Truth(Index(banner, 0))) {
        const Local id = Create(self, other, Local(x + 4), y, t_load_file_Draw_Banners, kObjBannerLoaded);
        Target_Set(self, other, id, v_image_speed, Local(0));
        Target_Set(self, other, id, v_image_index, Index(banner, 1));
        Target_Set(self, other, id, v_tile_id, Local(i));
        Target_Set(self, other, id, v_naming, Index(banner, 2));
        Target_Set(self, other, id, v_size, Index(banner, 3));
    }
    const Local compass = Global_Get(v_tile_compass, i);
    if (Truth(Index(compass, 0))) {
        const Local id = Create(self, other, x, y, t_load_file_Draw_Banners_compass, kObjCompass);
        Target_Set(self, other, id, v_image_speed, Local(0));
        Target_Set(self, other, id, v_image_index, Index(compass, 1));
        Target_Set(self, other, id, v_tile_id, Local(i));
        Target_Set(self, other, id, v_depth, Local(-1500 - Real(Target_Get(id, v_y))));
    }
}

void Rebuild(CInstance* self, CInstance* other, int batch)
{
    for (int i = batch * kMapBatchCells; i < (batch + 1) * kMapBatchCells; ++i) {
        const Local column = Self_Get(self, v_column), row = Self_Get(self, v_row);
        RebuildCell(self, other, i, Local(column * 8), Local(row * 8));
        Local next(column + 1);
        if (Ge(next, Local(kMapColumns))) {
            Self_Set(self, v_row, Local(row + 1));
            next = 0;
        }
        Self_Set(self, v_column, next);
    }
}

// Checks the slot file as a whole: "" when it loads, else its first fault, which is logged as
// "Loading failed: " + file + ": " + fault.
Local FileFault(CInstance* self, CInstance* other)
{
    const Local path = MapFile_SlotPath(self, other);
    Call(self, other, f_ini_open, path);
    const Local fault = MapFile_Check(self, other);
    Call(self, other, f_ini_close);
    if (Eq(fault, Txt(t_load_file_Draw_empty_fault))) return fault;
    const Local head(Local(Txt(t_load_file_Draw_refused) + path) + Txt(t_load_file_Draw_refused_sep));
    Call(self, other, f_show_debug_message, Local(head + fault));
    return fault;
}

// The fault of a refused file, or false.
bool Refused(const RValue& error) { return RValue_GetKind(&error) == RVK_STRING; }

} // namespace

void pfl_Object_obj_load_file_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_load_file_Create_0);
    Builtin_Set(self, v_keyboard_string, Txt(t_load_file_Create_empty));
    Self_Set(self, v_state, 0);
    Self_Set(self, v_counter, 0);
    Self_Set(self, v_column, 0);
    Self_Set(self, v_row, 0);
    Self_Set(self, v_error, false);
    Global_Set(v_block_all, true);
    Self_Set(self, v_depth, -6000);
}

void pfl_Object_obj_load_file_Destroy_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_load_file_Destroy_0);
    Global_Set(v_blocked, false);
    Global_Set(v_block_all, false);
}

void pfl_Object_obj_load_file_Draw_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_load_file_Draw_0);
    const DialogFrame d(self, other);
    const Local state = Self_Get(self, v_state);
    d.Shade();
    const Local error = Self_Get(self, v_error);
    d.Panel(Eq(state, Local(int(kWarn))) || (Eq(state, Local(int(kDone))) && Refused(error)) ? 1 : 0);
    d.Text(0, -1, Txt(t_load_file_Draw_Load_File));
    const Local counter = Self_Get(self, v_counter);
    const int batch = Int(counter);

    if (Eq(state, Local(int(kAsk)))) {
        d.Text(0, 12, Txt(t_load_file_Draw_question));
        if (d.Button(-32, 24, Txt(t_load_file_Draw_Yes))) Self_Set(self, v_state, int(kWarn));
        if (d.Button(32, 24, Txt(t_load_file_Draw_No))) InstanceDestroy(self, other);
    } else if (Eq(state, Local(int(kWarn)))) {
        Call(self, other, f_draw_text_ext, d.ax, Local(d.ay + 12), Txt(t_load_file_Draw_overwrite), 7, 160);
        if (d.Button(-32, 36, Txt(t_load_file_Draw_Yes_overwrite))) {
            const Local fault = FileFault(self, other);
            if (Eq(fault, Txt(t_load_file_Draw_empty_fault))) {
                Self_Set(self, v_state, int(kClearing));
            } else {
                Self_Set(self, v_error, fault);
                Self_Set(self, v_state, int(kDone));
            }
        }
        if (d.Button(32, 36, Txt(t_load_file_Draw_No_overwrite))) InstanceDestroy(self, other);
    } else if (Eq(state, Local(int(kClearing)))) {
        d.Text(0, 12, Txt(t_load_file_Draw_clearing));
        MapFile_DestroyPieces(self, other);
        d.Bar(counter, kClearFrames);
        Self_Set(self, v_counter, batch + 1);
        if (batch + 1 >= kClearFrames) {
            MapFile_ClearCells(self, other);
            Self_Set(self, v_counter, 0);
            Self_Set(self, v_state, int(kReading));
        }
    } else if (Eq(state, Local(int(kReading)))) {
        Call(self, other, f_ini_open, MapFile_SlotPath(self, other));
        MapFile_ReadHeader(self, other, batch == 0);
        MapFile_ReadCells(self, other, batch * kMapBatchCells, (batch + 1) * kMapBatchCells);
        d.Text(0, 12, Txt(t_load_file_Draw_loading));
        d.Bar(counter, kMapBatches);
        Self_Set(self, v_counter, batch + 1);
        if (batch + 1 >= kMapBatches) {
            Self_Set(self, v_state, int(kRebuilding));
            Self_Set(self, v_counter, 0);
            Call(self, other, f_ini_close);
        }
    } else if (Eq(state, Local(int(kRebuilding)))) {
        d.Text(0, 12, Txt(t_load_file_Draw_creating));
        d.Bar(counter, kMapBatches);
        Rebuild(self, other, batch);
        Self_Set(self, v_counter, batch + 1);
        if (batch + 1 >= kMapBatches) {
            // The shores and the sprites of the loaded colour set, five steps later.
            With(self, other, Local(kObjWaterTiles), [&] { Self_Set(self, v_alarm, Local(5), 2); });
            With(self, other, Local(kAll), [&] { Self_Set(self, v_alarm, Local(5), 10); });
            Self_Set(self, v_state, Local(state + 1));
            Self_Set(self, v_counter, 0);
        }
    } else if (Eq(state, Local(int(kDone)))) {
        d.Text(0, 12, Txt(Refused(error) ? t_load_file_Draw_failed : t_load_file_Draw_complete));
        if (Refused(error)) Call(self, other, f_draw_text_ext, d.ax, Local(d.ay + 38), error, 7, 200);
        if (d.Button(0, 24, Txt(t_load_file_Draw_Close))) InstanceDestroy(self, other);
    }
}
