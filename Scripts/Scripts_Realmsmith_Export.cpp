// The PNG export of the controller's Draw event: while `exporting` is true the map is drawn layer
// by layer into a surface 16 pixels wider than the map, the map's part of it is saved as
// "Exported Maps/" + the world's name + ".png" in the save area, the folder is opened in the
// desktop's file manager and `exporting` goes back to false, all within one Draw event.
//
// The layers, in drawing order: water (0), the map cells (7), deep water (2), ground (16), sand
// (19), roads (18), the order of their room layers, so the picture is the map the editor shows
// (the map cells' water images are opaque and would cover deep water drawn before them); each
// instance from its own sprite, frame, position, scale, angle and alpha in white; the map objects
// (15) cell by cell, row by row, so a lower object covers the overhang of the one above; the
// banners loaded from a file (3), then the painted ones (9), each with its name; the compass
// (11); the frame (17) only for the paper colour set. A loaded banner is also a banner (its
// parent type), so the second banner pass draws it once more, with the same opaque pixels in the
// same place.
//
// The name is made a safe file name (Export_FileStem). The PNG goes to a temporary file first
// and is renamed over the export when it was written, so a failed write is known and leaves an
// earlier export of the same name as it was; a failure is logged and shown by the export dialog.
#include "Scripts/Scripts_Export.h"
#include "Scripts/Scripts_MapFile.h"
#include "Scripts/Scripts_Realmsmith.h"
#include "Scripts/Scripts_Text.h"

#include "Files/Code/Code_String.h"

#include <cstring>

namespace {

constexpr int kWhite = 16777215;
constexpr int kPlainLayers[] = {0, 7, 2, 16, 19, 18};   // room layer order, bottom first
constexpr int kObjLoadedBanner = 3, kObjBanner = 9, kObjCompass = 11, kObjExportDialog = 14, kObjObject = 15,
              kObjFrame = 17;
constexpr int kSurfaceMargin = 16;

// The instance that is self draws itself as its layer shows it, in white.
void DrawSelf(CInstance* self, CInstance* other)
{
    Call(self, other, f_draw_sprite_ext, Self_Get(self, v_sprite_index), Self_Get(self, v_image_index),
         Self_Get(self, v_x), Self_Get(self, v_y), Self_Get(self, v_image_xscale), Self_Get(self, v_image_yscale),
         Self_Get(self, v_image_angle), kWhite, Self_Get(self, v_image_alpha));
}

void DrawBanner(CInstance* self, CInstance* other)
{
    DrawSelf(self, other);
    Call(self, other, f_draw_text, Self_Get(self, v_x), Local(Self_Get(self, v_y) - 3), Self_Get(self, v_naming));
}

void DrawObjects(CInstance* self, CInstance* other)
{
    for (int i = 0; i < kMapCells; ++i) {
        const Local x((i % kMapColumns) * 8), y((i / kMapColumns) * 8);
        if (!Truth(Call(self, other, f_place_meeting, x, y, kObjObject))) continue;
        if (!Truth(Index(Global_Get(v_tile_object, i), 0))) continue;
        const Local o = Call(self, other, f_instance_nearest, x, y, kObjObject);
        Call(self, other, f_draw_sprite_ext, Target_Get(o, v_sprite_index), Target_Get(o, v_image_index), x, y, 1, 1, 0,
             kWhite, 1);
    }
}

} // namespace

std::string Export_FileStem(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("/\\:*?\"<>|", c)) c = '_';
    return out;
}

void Realmsmith_Export(CInstance* self, CInstance* other)
{
    const int type = Int(Global_Get(v_map_type));
    const Local width = Index(Self_Get(self, v_width), type), height = Index(Self_Get(self, v_height), type);
    if (!Truth(Call(self, other, f_surface_exists, Self_Get(self, v_surf))))
        Self_Set(self, v_surf, Call(self, other, f_surface_create, Local(width + kSurfaceMargin), height));
    const Local surf = Self_Get(self, v_surf);
    Call(self, other, f_surface_set_target, surf);
    Call(self, other, f_draw_clear_alpha, kWhite, 0);

    for (int layer : kPlainLayers) With(self, other, Local(layer), [&] { DrawSelf(self, other); });
    DrawObjects(self, other);
    With(self, other, Local(kObjLoadedBanner), [&] { DrawBanner(self, other); });
    With(self, other, Local(kObjBanner), [&] { DrawBanner(self, other); });
    With(self, other, Local(kObjCompass), [&] { DrawSelf(self, other); });
    if (Eq(Global_Get(v_map_color), Local(0))) With(self, other, Local(kObjFrame), [&] { DrawSelf(self, other); });

    const Local mapName = Global_Get(v_map_name);
    const char* nameText = mapName.AsString();
    const Local base(Txt(t_realmsmith_Draw_Exported_Maps_folder) + NewText(Export_FileStem(nameText ? nameText : "")));
    const Local file(base + Txt(t_realmsmith_Draw_png));
    const Local temp(base + Txt(t_realmsmith_Export_tmp));
    Call(self, other, f_file_delete, temp);
    Call(self, other, f_surface_save_part, surf, temp, kSurfaceMargin, 0, width, height);
    Call(self, other, f_surface_reset_target);
    const bool written = Truth(Call(self, other, f_file_exists, temp)) &&
                         Truth(Call(self, other, f_file_rename, temp, file));
    if (!written) {
        Call(self, other, f_file_delete, temp);
        Call(self, other, f_show_debug_message, Local(Txt(t_realmsmith_Export_failed) + file));
        With(self, other, Local(kObjExportDialog), [&] {
            if (Eq(Self_Get(self, v_state), Local(2))) Self_Set(self, v_state, 3);
        });
    }

    const Local saveArea(Builtin_Get(self, v_game_save_id) + Txt(t_realmsmith_Draw_slash));
    Local folder(saveArea + Txt(t_realmsmith_Draw_Exported_Maps));
    RValue* arg = &folder;
    CallEntry(entry_pfl_Script_execute_shell_simple, self, other, 1, &arg);
    Global_Set(v_exporting, false);
    Call(self, other, f_surface_free, surf);
}
