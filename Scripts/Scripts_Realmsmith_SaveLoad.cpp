// The Save/Load panel of the controller's Draw event (tool 6): steps the slot 1 to 99 with
// wrap-around, shows the slot's map name and opens the save, load and delete dialogs. The panel
// writes nothing; it reads the slot file's "Name" at most once every 15 frames (`counter`), in the
// frame in which `counter` is 0, so a newly chosen slot's number shows at once beside the name last
// read until that frame; a slot without a file then shows "Empty", never the name read from
// another slot, so an empty slot is not taken for a saved map. A slot whose file does not load (it
// cannot be read, is damaged by the load dialog's check, or is a folder) shows "Damaged", so it is
// not taken for a free one either.
#include "Scripts/Scripts_Realmsmith.h"
#include "Scripts/Scripts_Code.h"
#include "Scripts/Scripts_MapFile.h"
#include "Scripts/Scripts_Text.h"

namespace {

constexpr int kWhite = 16777215;
constexpr int kRefreshFrames = 15;
constexpr int kShownLength = 10;
constexpr int kObjSaveFile = 1, kObjDeleteFile = 6, kObjLoadFile = 12;

struct Panel {
    CInstance* self;
    CInstance* other;
    bool clicks;        // released and no dialog open
    Local px, py, mx, my;

    void Label(const Local& x, const Local& y, const RValue& text) const
    {
        CallValue(self, other, Self_Get(self, v_text), x, y, text);
    }
    // Sprite 10 at (x, y), scale 1, white, at the controller's alpha.
    void Sprite(int frame, const Local& x, const Local& y) const
    {
        Call(self, other, f_draw_sprite_ext, 10, frame, x, y, 1, 1, 0, kWhite, Self_Get(self, v_image_alpha));
    }
    bool Hit(int left, int top, int right, int bottom) const
    {
        return clicks && Truth(Call(self, other, f_point_in_rectangle, mx, my, Local(px + left), Local(py + top),
                                    Local(px + right), Local(py + bottom)));
    }
    // A wide button at (px, py + dy): sprite 10 frame 0 and the label, rectangle 64 x 12.
    bool Wide(int dy, const RValue& label) const
    {
        const Local y(py + dy);
        Sprite(0, px, y);
        Label(px, y, label);
        return Hit(-32, dy, 32, dy + 12);
    }
    Local SlotPath() const
    {
        const Local head(Txt(t_realmsmith_Draw_Maps_Map) + Call(self, other, f_string, Global_Get(v_save_num)));
        return Local(head + Txt(t_realmsmith_Draw_sav));
    }
    void Open(AppText message, int type, bool needsFile) const
    {
        Call(self, other, f_show_debug_message, Txt(message));
        if (needsFile && !Truth(Call(self, other, f_file_exists, SlotPath()))) return;
        Call(self, other, f_instance_create_layer, Self_Get(self, v_x), Self_Get(self, v_y),
             Txt(t_realmsmith_Draw_Instances), type);
    }
};

// Whether the current slot's file (open as the INI file) passes the load dialog's check. The
// verdict is kept with the slot and the file's bytes in `map_file` ([slot, bytes, loads]), and an
// unchanged file is not checked again: the check of a whole map takes tens of milliseconds, the
// refresh comes every 15 frames.
bool SlotFileLoads(CInstance* self, CInstance* other)
{
    const MapBytes bytes = MapFile_ReadBytes(self, other);
    const Local slot = Global_Get(v_save_num);
    const Local kept = Self_Get(self, v_map_file);
    if (bytes.readable && RValue_GetKind(&kept) == RVK_ARRAY && Eq(Index(kept, 0), slot) &&
        Eq(Index(kept, 1), bytes.text))
        return Truth(Index(kept, 2));
    const bool loads = Eq(MapFile_CheckBytes(self, other, bytes), Txt(t_realmsmith_Draw_empty));
    Self_Set(self, v_map_file, bytes.readable ? NewArray(self, other, slot, bytes.text, loads) : Local(false));
    return loads;
}

} // namespace

void Realmsmith_DrawSaveLoadPanel(CInstance* self, CInstance* other, bool released)
{
    const Local uix = Self_Get(self, v_uix), uiy = Self_Get(self, v_uiy);
    const Panel p{self, other, released && !Truth(Global_Get(v_block_all)), Local(uix + 340), Local(uiy + 252),
                  Builtin_Get(self, v_mouse_x), Builtin_Get(self, v_mouse_y)};
    Call(self, other, f_draw_sprite, 19, 5, uix, uiy);
    p.Label(p.px, p.py, Txt(t_realmsmith_Draw_Save_Load_Map));

    const Local row(p.py + 12);
    p.Sprite(1, Local(p.px - 50), row);
    p.Label(Local(p.px - 50), row, Txt(t_realmsmith_Draw_prev));
    if (p.Hit(-58, 12, -42, 24)) {
        Local slot(Global_Get(v_save_num) - 1);
        if (Lt(slot, Local(1))) slot = kMapSlots;
        Global_Set(v_save_num, slot);
    }
    p.Sprite(1, Local(p.px + 50), row);
    p.Label(Local(p.px + 51), row, Txt(t_realmsmith_Draw_next));
    if (p.Hit(42, 12, 58, 24)) {
        Local slot(Global_Get(v_save_num) + 1);
        if (Gt(slot, Local(kMapSlots))) slot = 1;
        Global_Set(v_save_num, slot);
    }

    // The slot line: the name of the slot's map, refreshed from its file every 15 frames.
    const Local counter = Self_Get(self, v_counter);
    if (Le(counter, Local(0))) {
        const Local path = p.SlotPath();
        if (Truth(Call(self, other, f_file_exists, path))) {
            Call(self, other, f_ini_open, path);
            // A file that holds no map section is not read again (an unreadable one reads as empty).
            const bool loads = Truth(Call(self, other, f_ini_section_exists, Txt(t_realmsmith_Draw_Map))) &&
                               SlotFileLoads(self, other);
            Self_Set(self, v_save_name,
                     loads ? Call(self, other, f_ini_read_string, Txt(t_realmsmith_Draw_Map), Txt(t_realmsmith_Draw_Name_key),
                                  Txt(t_realmsmith_Draw_Empty))
                           : Local(Txt(t_realmsmith_Draw_Damaged_slot)));
            Call(self, other, f_ini_close);
        } else {
            const bool folder = Truth(Call(self, other, f_directory_exists, path));
            Self_Set(self, v_save_name, Txt(folder ? t_realmsmith_Draw_Damaged_slot : t_realmsmith_Draw_Empty_slot));
        }
    }
    Local shown = Self_Get(self, v_save_name);
    if (Ge(Call(self, other, f_string_length, shown), Local(kShownLength)))
        shown = Local(Call(self, other, f_string_copy, shown, 0, kShownLength) + Txt(t_realmsmith_Draw_ellipsis));
    const Local slotText(Call(self, other, f_string, Global_Get(v_save_num)) + Txt(t_realmsmith_Draw_dash));
    p.Label(p.px, row, Local(slotText + shown));
    Local next(counter + 1);
    if (Ge(next, Local(kRefreshFrames))) next = 0;
    Self_Set(self, v_counter, next);

    if (p.Wide(24, Txt(t_realmsmith_Draw_Save))) p.Open(t_realmsmith_Draw_Start_Save_File, kObjSaveFile, false);
    if (p.Wide(36, Txt(t_realmsmith_Draw_Load))) p.Open(t_realmsmith_Draw_Start_Load_File, kObjLoadFile, true);
    if (p.Wide(48, Txt(t_realmsmith_Draw_Delete))) p.Open(t_realmsmith_Draw_Start_Delete_File, kObjDeleteFile, true);
}
