// obj_realmsmith, the editor's controller: the application's state, the camera that follows it,
// and the whole user interface, drawn and clicked in its Draw event.
//
// Frame order of its events: the wheel events (before Step) move the anchor (x, y); Step puts the
// camera of view 1 on the anchor and publishes the view's corner in camx / camy; End Step derives
// the anchor's bounds from the map size, applies the arrow and tool keys and clamps; Draw draws the
// interface relative to (camx, camy) and, last, sets `blocked` when the pointer is over it, for the
// map cells of the next frame.
#include "Scripts/Scripts_Code.h"
#include "Scripts/Scripts_Realmsmith.h"

#include "Scripts/Scripts_MapFile.h"
#include "Scripts/Scripts_Text.h"

namespace {

constexpr int kCellCount = 4800;       // 80 x 60 cells of 8 pixels
constexpr int kColumns = 80;
constexpr double kWhite = 16777215;
constexpr double kRed = 255;

// Object types and sprites the controller names by number.
enum : int {
    obj_change_name = 10, obj_change_size = 13, obj_export_map = 14, obj_clear_map = 5, obj_water_tiles = 7,
    obj_realmsmith = 8,
};

// ---- Create: the application's state ----------------------------------------------------------------

void SetGrid(CInstance*& self, CInstance*& other)
{
    double column = 0, row = 0;
    const Local layer = Self_Get(self, v_layer);
    for (int k = 0; k < kCellCount; ++k) {
        Global_Set(v_tile_deep_water, false, k);
        Global_Set(v_tile_ground, false, k);
        Global_Set(v_tile_sand, false, k);
        Global_Set(v_tile_road, false, k);
        Global_Set(v_tile_object, NewArray(self, other, false, -4, 0), k);
        Global_Set(v_tile_banner, NewArray(self, other, false, 0, Txt(t_realmsmith_Create_empty), 0), k);
        Global_Set(v_tile_compass, NewArray(self, other, false, 0), k);
        const Local cell = Call(self, other, f_instance_create_layer, 8 * column, 8 * row, layer, obj_water_tiles);
        With(self, other, cell, [&] { Self_Set(self, v_tile_id, k); });
        column += 1;
        if (column >= kColumns) {
            row += 1;
            column = 0;
        }
    }
}

} // namespace

void pfl_Object_obj_realmsmith_Create_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_realmsmith_Create_0);
    Builtin_Set(self, v_cursor_sprite, 17);
    Self_Set(self, v_depth, -5000);
    Global_Set(v_version, 2);
    Self_Set(self, v_counter, 0);
    Self_Set(self, v_save_name, Txt(t_realmsmith_Create_Empty));
    Self_Set(self, v_map_file, false);      // no slot file checked yet (the Save/Load panel)
    Global_Set(v_camx, 0);
    Global_Set(v_camy, 0);
    Self_Set(self, v_follow_obj, obj_realmsmith);
    Self_Set(self, v_view_width, 400);
    Self_Set(self, v_view_height, 320);
    Self_Set(self, v_view_scale, 2);
    Global_Set(v_min_x, 0);
    Global_Set(v_min_y, 0);
    Global_Set(v_max_x, 0);
    Global_Set(v_max_y, 0);
    Self_Set(self, v_surf, -1);
    {
        const Local w = Mul(Self_Get(self, v_view_width), Self_Get(self, v_view_scale));
        const Local h = Mul(Self_Get(self, v_view_height), Self_Get(self, v_view_scale));
        Call(self, other, f_window_set_size, w, h);
        Call(self, other, f_surface_resize, Builtin_Get(self, v_application_surface), w, h);
    }
    Self_Set(self, v_alarm, 1, 0);
    Self_Set(self, v_x, 200);
    Self_Set(self, v_y, 160);
    Self_Set(self, v_text, MethodOf(pfl_Script_text_pfl_Object_obj_realmsmith_Create_0, self));
    Global_Set(v_map_name, Txt(t_realmsmith_Create_Kingdom));
    Global_Set(v_blocked, false);
    Global_Set(v_tool_name,
               NewArray(self, other, Txt(t_realmsmith_Create_tool_Settings), Txt(t_realmsmith_Create_tool_Draw_Map),
                        Txt(t_realmsmith_Create_tool_Draw_Sand_and_Deep_Water), Txt(t_realmsmith_Create_tool_Draw_Roads),
                        Txt(t_realmsmith_Create_tool_Draw_Objects), Txt(t_realmsmith_Create_tool_Draw_Text),
                        Txt(t_realmsmith_Create_tool_Save_Map), Txt(t_realmsmith_Create_tool_Export_PNG),
                        Txt(t_realmsmith_Create_tool_Clear_Map), Txt(t_realmsmith_Create_tool_Controls),
                        Txt(t_realmsmith_Create_tool_License)));
    Global_Set(v_tool, 1);
    Global_Set(v_objects, 0);
    Global_Set(v_objects_sprite, NewArray(self, other, 26, 33, 34, 9, 21, 30), 0);
    Global_Set(v_objects_sprite, NewArray(self, other, 27, 31, 36, 3, 18, 30), 1);
    Global_Set(v_objects_index, 0);
    Global_Set(v_banner_index, 0);
    Global_Set(v_writing, false);
    Global_Set(v_ui_position, Txt(t_realmsmith_Create_Bottom));
    Global_Set(v_save_num, 1);
    MapFile_RemoveStaleTemporaries(self, other);   // what a save killed mid-way left
    Global_Set(v_block_all, false);
    Global_Set(v_map_color, 0);
    Global_Set(v_map_type_name, NewArray(self, other, Txt(t_realmsmith_Create_Paper), Txt(t_realmsmith_Create_Color)));
    Global_Set(v_map_name, Txt(t_realmsmith_Create_Kingdom_again));
    Global_Set(v_map_sizes,
               NewArray(self, other, Txt(t_realmsmith_Create_size_640x480), Txt(t_realmsmith_Create_size_640x400),
                        Txt(t_realmsmith_Create_size_640x360), Txt(t_realmsmith_Create_size_560x480),
                        Txt(t_realmsmith_Create_size_560x400), Txt(t_realmsmith_Create_size_560x360),
                        Txt(t_realmsmith_Create_size_480x480), Txt(t_realmsmith_Create_size_480x400),
                        Txt(t_realmsmith_Create_size_480x360), Txt(t_realmsmith_Create_size_400x400),
                        Txt(t_realmsmith_Create_size_400x360)));
    Global_Set(v_map_type, 0);
    Global_Set(v_spr_ground, NewArray(self, other, 35, 16));
    Global_Set(v_spr_sand, NewArray(self, other, 11, 32));
    Global_Set(v_spr_road, NewArray(self, other, 7, 6));
    Global_Set(v_spr_water, NewArray(self, other, 15, 29));
    Global_Set(v_spr_water_d, NewArray(self, other, 13, 22));
    Self_Set(self, v_width, NewArray(self, other, 640, 640, 640, 560, 560, 560, 480, 480, 480, 400, 400));
    Self_Set(self, v_height, NewArray(self, other, 480, 400, 360, 480, 400, 360, 480, 400, 360, 400, 360));
    Global_Set(v_tile_size, 8);
    Global_Set(v_tile_position, -4);
    SetGrid(self, other);
    Global_Set(v_exporting, false);
}

// text(x, y, string): one line of the interface, white, wrapped at 200 pixels, in the controller's alpha.
RValue& pfl_Script_text_pfl_Object_obj_realmsmith_Create_0(CInstance* self, CInstance* other, RValue& result, int argc,
                                                           RValue** args)
{
    KK_SCRIPT(pfl_Script_text_pfl_Object_obj_realmsmith_Create_0);
    Call(self, other, f_draw_text_ext_transformed_color, Arg(argc, args, 0), Arg(argc, args, 1), Arg(argc, args, 2), 10,
         200, 1, 1, 0, kWhite, kWhite, kWhite, kWhite, Self_Get(self, v_image_alpha));
    RValue_FreeIfRef(&result);
    result.kind = RVK_UNDEFINED;
    result.flags = 0;
    return result;
}

void pfl_Object_obj_realmsmith_Alarm_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_realmsmith_Alarm_0);
    Call(self, other, f_window_center);
}

// ---- The camera ----------------------------------------------------------------------------------------

// Room Start: views on, view 1 visible.
void pfl_Object_obj_realmsmith_Other_4(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_realmsmith_Other_4);
    Builtin_Set(self, v_view_enabled, true);
    Builtin_Set(self, v_view_visible, true, 1);
}

// Step: the camera of view 1 jumps to the anchor (the first instance of follow_obj), clamped to the room.
void pfl_Object_obj_realmsmith_Step_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_realmsmith_Step_0);
    const Local follow = Self_Get(self, v_follow_obj);
    if (!Truth(Call(self, other, f_instance_exists, follow))) return;
    const Local vw = Self_Get(self, v_view_width);
    const Local vh = Self_Get(self, v_view_height);
    const Local tx = Call(self, other, f_clamp, Sub(Target_Get(follow, v_x), Div(vw, 2)), 0,
                          Sub(Builtin_Get(self, v_room_width), vw));
    const Local ty = Call(self, other, f_clamp, Sub(Target_Get(follow, v_y), Div(vh, 2)), 0,
                          Sub(Builtin_Get(self, v_room_height), vh));
    Global_Set(v_camx, tx);
    Global_Set(v_camy, ty);
    Call(self, other, f_camera_set_view_pos, Builtin_Get(self, v_view_camera, 1), tx, ty);
}

namespace {

constexpr double kShift = 16;

// One wheel event: Shift not held moves y, held moves x; each branch tests the key itself.
void Wheel(CInstance* self, CInstance* other, double step)
{
    if (!Truth(Call(self, other, f_keyboard_check_direct, kShift))) {
        Self_Set(self, v_y, Add(Self_Get(self, v_y), step));
        if (step < 0 && Lt(Self_Get(self, v_y), Global_Get(v_min_y))) Self_Set(self, v_y, Global_Get(v_min_y));
        if (step > 0 && Gt(Self_Get(self, v_y), Global_Get(v_max_y))) Self_Set(self, v_y, Global_Get(v_max_y));
    }
    if (Truth(Call(self, other, f_keyboard_check_direct, kShift))) {
        Self_Set(self, v_x, Add(Self_Get(self, v_x), step));
        if (step < 0 && Lt(Self_Get(self, v_x), Global_Get(v_min_x))) Self_Set(self, v_x, Global_Get(v_min_x));
        if (step > 0 && Gt(Self_Get(self, v_x), Global_Get(v_max_x))) Self_Set(self, v_x, Global_Get(v_max_x));
    }
}

} // namespace

void pfl_Object_obj_realmsmith_Mouse_60(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_realmsmith_Mouse_60);
    Wheel(self, other, -8);
}

void pfl_Object_obj_realmsmith_Mouse_61(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_realmsmith_Mouse_61);
    Wheel(self, other, 8);
}

// ---- End Step: bounds, keys, clamping, view size --------------------------------------------------------

namespace {

// The bounds of the anchor by map-size name: half the 400 x 320 view in from each edge of the map.
struct SizeBounds {
    AppText name;
    double minX, maxX, minY, maxY;
};
constexpr SizeBounds kBounds[] = {
    {t_realmsmith_EndStep_size_640x480, 200, 456, 160, 320}, {t_realmsmith_EndStep_size_640x400, 200, 456, 160, 248},
    {t_realmsmith_EndStep_size_640x360, 200, 456, 160, 208}, {t_realmsmith_EndStep_size_560x480, 200, 376, 160, 320},
    {t_realmsmith_EndStep_size_560x400, 200, 376, 160, 248}, {t_realmsmith_EndStep_size_560x360, 200, 376, 160, 208},
    {t_realmsmith_EndStep_size_480x480, 200, 296, 160, 320}, {t_realmsmith_EndStep_size_480x400, 200, 296, 160, 248},
    {t_realmsmith_EndStep_size_480x360, 200, 296, 160, 208}, {t_realmsmith_EndStep_size_400x400, 200, 216, 160, 248},
    {t_realmsmith_EndStep_size_400x360, 200, 216, 160, 208},
};

// The tool keys, row by row; every row is tested and the last pressed row wins.
struct ToolKeys {
    double keys[2];
    int count;
    double tool;
};
constexpr ToolKeys kToolKeys[] = {
    {{80, 49}, 2, 1},   // P or 1
    {{50, 0}, 1, 2},    // 2
    {{82, 51}, 2, 3},   // R or 3
    {{79, 52}, 2, 4},   // O or 4
    {{66, 53}, 2, 5},   // B or 5
    {{83, 54}, 2, 6},   // S or 6
};

bool Pressed(CInstance* self, CInstance* other, double key)
{
    return Truth(Call(self, other, f_keyboard_check_pressed, key));
}

// x or y moved by step, then held at the bound on the side it moved to.
void Move(CInstance* self, AppVar axis, double step, AppVar bound)
{
    Self_Set(self, axis, Add(Self_Get(self, axis), step));
    const Local b = Global_Get(bound);
    if (step < 0 ? Lt(Self_Get(self, axis), b) : Gt(Self_Get(self, axis), b)) Self_Set(self, axis, b);
}

} // namespace

void pfl_Object_obj_realmsmith_Step_2(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_realmsmith_Step_2);
    const Local size = Global_Get(v_map_sizes, Int(Global_Get(v_map_type)));
    for (const SizeBounds& b : kBounds) {
        if (!Eq(size, Txt(b.name))) continue;
        Global_Set(v_min_x, b.minX);
        Global_Set(v_max_x, b.maxX);
        Global_Set(v_min_y, b.minY);
        Global_Set(v_max_y, b.maxY);
        break;
    }
    if (!Truth(Global_Get(v_writing)) && !Truth(Global_Get(v_block_all))) {
        if (Pressed(self, other, 37)) Move(self, v_x, -8, v_min_x);
        if (Pressed(self, other, 39)) Move(self, v_x, 8, v_max_x);
        if (Pressed(self, other, 38)) Move(self, v_y, -8, v_min_y);
        if (Pressed(self, other, 40)) Move(self, v_y, 8, v_max_y);
        for (const ToolKeys& row : kToolKeys) {
            bool any = false;
            for (int k = 0; k < row.count; ++k) any = Pressed(self, other, row.keys[k]) || any;
            if (any) Global_Set(v_tool, row.tool);
        }
    }
    if (Lt(Self_Get(self, v_x), Global_Get(v_min_x))) Self_Set(self, v_x, Global_Get(v_min_x));
    if (Gt(Self_Get(self, v_x), Global_Get(v_max_x))) Self_Set(self, v_x, Global_Get(v_max_x));
    if (Lt(Self_Get(self, v_y), Global_Get(v_min_y))) Self_Set(self, v_y, Global_Get(v_min_y));
    if (Gt(Self_Get(self, v_y), Global_Get(v_max_y))) Self_Set(self, v_y, Global_Get(v_max_y));
    Call(self, other, f_camera_set_view_size, Builtin_Get(self, v_view_camera, 1), Self_Get(self, v_view_width),
         Self_Get(self, v_view_height));
}

// ---- Draw: the user interface ---------------------------------------------------------------------------

namespace {

// What every element of the interface needs of the frame: the instances, the corner (uix, uiy), the
// pointer and this frame's release of the left button.
struct Ui {
    CInstance* self;
    CInstance* other;
    bool released;
    double uix, uiy;

    // The controller's text method: one label, in the current alignment.
    void Text(double x, double y, const RValue& s) const { CallValue(self, other, Self_Get(self, v_text), x, y, s); }
    void Sprite(double sprite, double frame, double x, double y) const { Call(self, other, f_draw_sprite, sprite, frame, x, y); }
    // A sprite in the controller's alpha (panel backgrounds and buttons).
    void SpriteAlpha(double sprite, double frame, double x, double y) const
    {
        Call(self, other, f_draw_sprite_ext, sprite, frame, x, y, 1, 1, 0, kWhite, Self_Get(self, v_image_alpha));
    }
    bool PointerIn(double x1, double y1, double x2, double y2) const
    {
        return Truth(Call(self, other, f_point_in_rectangle, Builtin_Get(self, v_mouse_x), Builtin_Get(self, v_mouse_y),
                          x1, y1, x2, y2));
    }
    // The button rule: pointer in the rectangle (bounds included), released this frame, no dialog open.
    bool Hit(double x1, double y1, double x2, double y2) const
    {
        return PointerIn(x1, y1, x2, y2) && released && !Truth(Global_Get(v_block_all));
    }
    // A wide button at (bx, by): sprite 10 frame 0 and its label; its rectangle is 64 x 12 below by.
    bool WideButton(double bx, double by, const RValue& label) const
    {
        SpriteAlpha(10, 0, bx, by);
        Text(bx, by, label);
        return Hit(bx - 32, by, bx + 32, by + 12);
    }
    void Halign(double a) const { Call(self, other, f_draw_set_halign, a); }
    bool ToolIs(double t) const { return Eq(Global_Get(v_tool), Local(t)); }
    void CreateDialog(double object) const
    {
        Call(self, other, f_instance_create_layer, Self_Get(self, v_x), Self_Get(self, v_y), Txt(t_realmsmith_Draw_Instances),
             object);
    }
    // The position of the map cell under the pointer; false while the pointer is over no cell.
    bool CellUnderPointer(Local& x, Local& y) const
    {
        const Local cell = Global_Get(v_tile_position);
        x = Target_Get(cell, v_x);
        y = Target_Get(cell, v_y);
        return RValue_GetKind(&x) != RVK_UNSET && RValue_GetKind(&y) != RVK_UNSET;
    }
    void Preview(const RValue& sprite, const RValue& frame, double dx) const
    {
        Local x, y;
        if (!CellUnderPointer(x, y)) return;
        Call(self, other, f_draw_sprite_ext, sprite, frame, Add(x, dx), y, 1, 1, 0, kRed, 0.5);
    }
};

// Tool 0: the map's name, type and size, each with its "Change" button.
void SettingsPanel(const Ui& ui)
{
    const double px = ui.uix + 340, py = ui.uiy + 228;
    ui.SpriteAlpha(19, 7, ui.uix, ui.uiy);
    ui.Text(px, py, Txt(t_realmsmith_Draw_Settings));
    const Local name = Call(ui.self, ui.other, f_string_copy, Add(Txt(t_realmsmith_Draw_Name), Global_Get(v_map_name)), 0, 20);
    ui.Text(px, py + 12, Add(name, Txt(t_realmsmith_Draw_ellipsis)));
    if (ui.WideButton(px, py + 24, Txt(t_realmsmith_Draw_Change))) ui.CreateDialog(obj_change_name);
    ui.Text(px, py + 36, Add(Txt(t_realmsmith_Draw_Map_Type), Global_Get(v_map_type_name, Int(Global_Get(v_map_color)))));
    if (ui.WideButton(px, py + 48, Txt(t_realmsmith_Draw_Change))) {
        const Local color = Global_Get(v_map_color);
        if (Eq(color, Local(0))) Global_Set(v_map_color, 1);
        else if (Eq(color, Local(1))) Global_Set(v_map_color, 0);
        CInstance* s = ui.self;
        CInstance* o = ui.other;
        With(s, o, Local(-3), [&] { Self_Set(s, v_alarm, 5, 10); });   // every instance re-skins in 5 steps
    }
    ui.Text(px, py + 60, Add(Txt(t_realmsmith_Draw_Map_Size), Global_Get(v_map_sizes, Int(Global_Get(v_map_type)))));
    if (ui.WideButton(px, py + 72, Txt(t_realmsmith_Draw_Change))) ui.CreateDialog(obj_change_size);
}

// Flips the palettes between the bottom and the top of the view.
void FlipPalettes()
{
    const Local at = Global_Get(v_ui_position);
    if (Eq(at, Txt(t_realmsmith_Draw_Bottom))) Global_Set(v_ui_position, Txt(t_realmsmith_Draw_Top));
    else if (Eq(at, Txt(t_realmsmith_Draw_Top))) Global_Set(v_ui_position, Txt(t_realmsmith_Draw_Bottom));
}

bool PalettesAt(AppText where) { return Eq(Global_Get(v_ui_position), Txt(where)); }

// Category 5 places compasses (sprite 1, as its preview shows); its palette grid shows the category's
// own entry of `objects_sprite` (sprite 30, the compass styles at the grid's size).
constexpr int kCompassCategory = 5;
constexpr double kCompassSprite = 1;

// Tool 4, one layout: the image grid, the flip button and the category column.
void ObjectLayout(const Ui& ui, double background, double gy, double flipY1, double flipY2)
{
    const double gx = ui.uix + 300, kx = ui.uix + 280, ky = gy;
    ui.Sprite(19, background, ui.uix, ui.uiy);
    for (int i = 0; i < 30; ++i) {
        const double c = i % 5, r = i / 5;
        if (Eq(Global_Get(v_objects_index), Local(i))) ui.Sprite(24, 0, gx + 20 * c, gy + 20 * r);
        const Local sprite = Index(Global_Get(v_objects_sprite, Int(Global_Get(v_map_color))), Int(Global_Get(v_objects)));
        ui.Sprite(Real(sprite), i, gx + 6 + 20 * c, gy + 10 + 20 * r);
        if (ui.Hit(gx + 20 * c, gy + 20 * r, gx + 20 + 20 * c, gy + 20 + 20 * r)) Global_Set(v_objects_index, i);
    }
    if (ui.Hit(ui.uix + 380, flipY1, ui.uix + 401, flipY2)) FlipPalettes();
    for (int i = 0; i < 6; ++i) {
        if (Eq(Global_Get(v_objects), Local(i))) ui.Sprite(24, 0, kx, ky + 20 * i);
        ui.Sprite(5, i, kx + 2, ky + 2 + 20 * i);
        if (ui.Hit(kx, ky + 20 * i, kx + 20, ky + 20 + 20 * i)) Global_Set(v_objects, i);
    }
}

void ObjectPalette(const Ui& ui)
{
    if (PalettesAt(t_realmsmith_Draw_Bottom)) ObjectLayout(ui, 1, ui.uiy + 200, ui.uiy + 188, ui.uiy + 199);
    if (PalettesAt(t_realmsmith_Draw_Top)) ObjectLayout(ui, 2, ui.uiy, ui.uiy + 120, ui.uiy + 131);
    if (Truth(Global_Get(v_blocked))) return;
    const Local category = Global_Get(v_objects);
    if (Lt(category, Local(kCompassCategory)))
        ui.Preview(Index(Global_Get(v_objects_sprite, Int(Global_Get(v_map_color))), Int(category)),
                   Global_Get(v_objects_index), 0);
    else if (Eq(category, Local(kCompassCategory)))
        ui.Preview(Local(kCompassSprite), Global_Get(v_objects_index), 0);
}

// Tool 5, one layout: the banner images in 3 columns of 32 and rows of 20 pixels, 8 rows at the
// bottom (the rows of banners 18 to 23 lie below the view) and 6 at the top (the loop ends where a
// 7th row would begin, above the caption).
constexpr int kBannerCount = 24;
constexpr double kBannerRow = 20;

void BannerLayout(const Ui& ui, double background, double by, double captionY, double flipY1, double flipY2, int shown)
{
    const double bx = ui.uix + 312;
    ui.Sprite(19, background, ui.uix, ui.uiy);
    ui.Text(bx + 40, captionY, Txt(t_realmsmith_Draw_Banners));
    for (int i = 0; i < shown; ++i) {
        const double c = i % 3, r = i / 3;
        const double top = by + kBannerRow * r;
        if (Eq(Global_Get(v_banner_index), Local(i))) ui.Sprite(4, i, bx - 12 + 32 * c, top);
        ui.Sprite(28, i, bx + 4 + 32 * c, top + 8);
        if (ui.Hit(bx - 12 + 32 * c, top, bx + 20 + 32 * c, top + kBannerRow)) Global_Set(v_banner_index, i);
    }
    if (ui.Hit(ui.uix + 380, flipY1, ui.uix + 400, flipY2)) FlipPalettes();
}

void BannerPalette(const Ui& ui)
{
    if (PalettesAt(t_realmsmith_Draw_Bottom))
        BannerLayout(ui, 3, ui.uiy + 200, ui.uiy + 189, ui.uiy + 188, ui.uiy + 200, kBannerCount);
    if (PalettesAt(t_realmsmith_Draw_Top)) BannerLayout(ui, 4, ui.uiy, ui.uiy + 121, ui.uiy + 120, ui.uiy + 132, 18);
    if (!Truth(Global_Get(v_blocked))) ui.Preview(Local(28), Global_Get(v_banner_index), 4);
}

// Tool 9: the controls, left-aligned; the alignment stays left for the rest of the frame.
void ControlsPanel(const Ui& ui)
{
    double px = ui.uix + 200, py = ui.uiy + 80;
    ui.Sprite(12, 1, px, py);
    ui.Text(px, py - 1, Txt(t_realmsmith_Draw_Controls));
    py += 10;
    ui.Halign(0);
    px = ui.uix + 110;
    ui.Text(px, py, Txt(t_realmsmith_Draw_controls_text));
}

// Tool 10: the terms panel; its lines are empty texts at their places.
void LicensePanel(const Ui& ui)
{
    const double px = ui.uix + 200;
    double py = ui.uiy + 80;
    ui.Sprite(12, 0, px, py);
    ui.Text(px, py - 1, Txt(t_realmsmith_Draw_License));
    py += 10;
    for (double step : {20.0, 20.0, 10.0, 30.0, 0.0}) {
        ui.Text(px, py, Txt(t_realmsmith_Draw_empty));
        py += step;
    }
}

} // namespace

void pfl_Object_obj_realmsmith_Draw_0(CInstance* self, CInstance* other)
{
    KK_EVENT(pfl_Object_obj_realmsmith_Draw_0);
    Call(self, other, f_draw_set_font, 0);
    Call(self, other, f_draw_set_halign, 1);
    const bool released = Truth(Call(self, other, f_mouse_check_button_released, 1));
    Self_Set(self, v_uix, Global_Get(v_camx));
    Self_Set(self, v_uiy, Global_Get(v_camy));
    const Ui ui{self, other, released, Real(Self_Get(self, v_uix)), Real(Self_Get(self, v_uiy))};
    ui.Sprite(19, 0, ui.uix, ui.uiy);

    // Status line: the tool's name, and the pointer's map position (16 pixels of tool bar, 8 of header).
    ui.Text(ui.uix + 200, ui.uiy + 311, Global_Get(v_tool_name, Int(Global_Get(v_tool))));
    Local px = Sub(Builtin_Get(self, v_mouse_x), Local(16));
    Local py = Sub(Builtin_Get(self, v_mouse_y), Local(8));
    if (Lt(px, Local(0))) px = 0;
    if (Lt(py, Local(0))) py = 0;
    ui.Halign(0);
    ui.Text(ui.uix + 22, ui.uiy + 311, Add(Txt(t_realmsmith_Draw_X), Call(self, other, f_string, px)));
    ui.Text(ui.uix + 50, ui.uiy + 311, Add(Txt(t_realmsmith_Draw_Y), Call(self, other, f_string, py)));
    ui.Halign(1);

    // Tool bar: one 20-pixel button per frame of the controller's sprite.
    const int buttons = Int(Self_Get(self, v_image_number));
    for (int i = 0; i < buttons; ++i) {
        const double y = ui.uiy + 20 * i;
        if (ui.ToolIs(i)) ui.Sprite(24, 0, ui.uix, y);
        Call(self, other, f_draw_sprite, Self_Get(self, v_sprite_index), i, ui.uix + 2, y + 2);
        if (ui.Hit(ui.uix, y, ui.uix + 20, y + 20)) Global_Set(v_tool, i);
    }

    // The panel of the selected tool, in this order; the export runs whatever the tool.
    if (ui.ToolIs(0)) SettingsPanel(ui);
    if (ui.ToolIs(3)) {
        Local x, y;
        if (ui.CellUnderPointer(x, y)) Call(self, other, f_draw_sprite_ext, 7, 0, x, y, 1, 1, 0, kRed, 0.5);
    }
    if (ui.ToolIs(4)) ObjectPalette(ui);
    if (ui.ToolIs(5)) BannerPalette(ui);
    if (ui.ToolIs(6)) Realmsmith_DrawSaveLoadPanel(self, other, released);
    if (ui.ToolIs(7) && !Truth(Call(self, other, f_instance_exists, obj_export_map))) ui.CreateDialog(obj_export_map);
    if (Truth(Global_Get(v_exporting))) Realmsmith_Export(self, other);
    if (ui.ToolIs(9)) ControlsPanel(ui);
    if (ui.ToolIs(8) && !Truth(Call(self, other, f_instance_exists, obj_clear_map))) {
        ui.CreateDialog(obj_clear_map);
        Global_Set(v_tool, 1);
    }
    if (ui.ToolIs(10)) LicensePanel(ui);

    // Pointer over the interface: the tool-bar column, and the palette of tools 4 and 5.
    Global_Set(v_blocked, false);
    if (ui.PointerIn(ui.uix, ui.uiy, ui.uix + 20, ui.uiy + 320)) Global_Set(v_blocked, true);
    const bool top = PalettesAt(t_realmsmith_Draw_Top);
    const bool bottom = PalettesAt(t_realmsmith_Draw_Bottom);
    const double y1 = top ? ui.uiy : ui.uiy + 188, y2 = top ? ui.uiy + 132 : ui.uiy + 320;
    if (ui.ToolIs(4) && (top || bottom) && ui.PointerIn(ui.uix + 280, y1, ui.uix + 400, y2)) Global_Set(v_blocked, true);
    if (ui.ToolIs(5) && (top || bottom) && ui.PointerIn(ui.uix + 312, y1, ui.uix + 400, y2)) Global_Set(v_blocked, true);
}
