#include "Scripts/Scripts_MapFile.h"

#include "Files/Code/Code_StringParse.h"
#include "Scripts/Scripts_Text.h"

#include <cmath>

namespace {

// The 13 keys of a cell, in the order the writer writes them. `element` -1: the array holds the
// value itself; else the element of the cell's record.
struct CellField {
    AppText name;
    AppVar array;
    int element;
    bool real;      // ini_write_real / ini_read_real; else the string forms
};
constexpr CellField kFields[] = {
    {t_map_file_Deep_Water, v_tile_deep_water, -1, false},
    {t_map_file_Ground, v_tile_ground, -1, false},
    {t_map_file_Sand, v_tile_sand, -1, false},
    {t_map_file_Road, v_tile_road, -1, false},
    {t_map_file_Object, v_tile_object, 0, false},
    {t_map_file_Object_Sprite, v_tile_object, 1, false},
    {t_map_file_Object_Index, v_tile_object, 2, true},
    {t_map_file_Banner, v_tile_banner, 0, false},
    {t_map_file_Banner_Index, v_tile_banner, 1, true},
    {t_map_file_Banner_Name, v_tile_banner, 2, false},
    {t_map_file_Banner_Size, v_tile_banner, 3, true},
    {t_map_file_Compass, v_tile_compass, 0, false},
    {t_map_file_Compass_Index, v_tile_compass, 1, true},
};
constexpr int kFieldCount = int(sizeof(kFields) / sizeof(kFields[0]));
constexpr int kLastField = kFieldCount - 1;      // "Compass_Index": the last key of a cell

// The reader's groups: read when the first key exists; the first key is the group's flag.
struct CellGroup {
    int first;
    int count;
};
constexpr CellGroup kGroups[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 3}, {7, 4}, {11, 2}};
constexpr int kObjectGroup = 4;
constexpr int kMapSizes = 11;

Local Key(int field, const RValue& index)
{
    return Local(Txt(kFields[field].name) + index);
}

// The default a reader passes for a missing key: false for flags, -4 for the sprite, the empty
// text for the banner name, 0 for the numbers.
Local ReadDefault(int field)
{
    if (kFields[field].name == t_map_file_Object_Sprite) return Local(-4);
    if (kFields[field].name == t_map_file_Banner_Name) return Local(Txt(t_map_file_empty));
    if (kFields[field].real) return Local(0);
    return Local(false);
}

const char* TextOf(const RValue& v) { return RValue_GetKind(&v) == RVK_STRING ? v.AsString() : nullptr; }

// A sprite text of a placed object: one of the palette's object sprites, in either colour set.
bool IsObjectSprite(const RValue& text)
{
    double n = 0;
    const char* t = TextOf(text);
    if (!t || !String_TryParseReal(t, &n) || n != std::floor(n)) return false;
    const Local palette = Global_Get(v_objects_sprite);
    for (int set = 0; set < 2; ++set) {
        const Local sprites = Index(palette, set);
        for (int category = 0; category < 6; ++category)
            if (Real(Index(sprites, category)) == n) return true;
    }
    return false;
}

bool IsNumberText(const RValue& text)
{
    double n = 0;
    const char* t = TextOf(text);
    return t && String_TryParseReal(t, &n) && std::isfinite(n);
}

} // namespace

int MapFile_FlagOf(const char* text)
{
    bool b = false;
    if (!text || !String_TryParseBool(text, &b)) return -1;
    return b ? 1 : 0;
}

// ---- Paths ---------------------------------------------------------------------------------------

Local MapFile_SlotPath(CInstance* self, CInstance* other)
{
    const Local slot = Call(self, other, f_string, Global_Get(v_save_num));
    const Local head(Txt(t_map_file_Maps_Map) + slot);
    return Local(head + Txt(t_map_file_sav));
}

Local MapFile_TempPath(CInstance* self, CInstance* other)
{
    const Local slot = MapFile_SlotPath(self, other);
    return Local(slot + Txt(t_map_file_tmp));
}

// ---- Writing ---------------------------------------------------------------------------------------

void MapFile_WriteHeader(CInstance* self, CInstance* other)
{
    const RValue& map = Txt(t_map_file_Map);
    Call(self, other, f_ini_write_string, map, Txt(t_map_file_Name), Global_Get(v_map_name));
    Call(self, other, f_ini_write_real, map, Txt(t_map_file_Type), Global_Get(v_map_type));
    Call(self, other, f_ini_write_real, map, Txt(t_map_file_Color), Global_Get(v_map_color));
}

void MapFile_WriteCells(CInstance* self, CInstance* other, int first, int end)
{
    const RValue& map = Txt(t_map_file_Map);
    for (int i = first; i < end; ++i) {
        const Local s = Call(self, other, f_string, i);
        for (int f = 0; f < kFieldCount; ++f) {
            const CellField& field = kFields[f];
            const Local cell = Global_Get(field.array, i);
            const Local value = field.element < 0 ? cell : Index(cell, field.element);
            Call(self, other, field.real ? f_ini_write_real : f_ini_write_string, map, Key(f, s), value);
        }
    }
}

bool MapFile_HoldsCell(CInstance* self, CInstance* other, int cell)
{
    const Local s = Call(self, other, f_string, cell);
    return Truth(Call(self, other, f_ini_key_exists, Txt(t_map_file_Map), Key(kLastField, s)));
}

bool MapFile_Commit(CInstance* self, CInstance* other)
{
    const Local temp = MapFile_TempPath(self, other);
    Call(self, other, f_ini_open, temp);
    const bool complete = MapFile_HoldsCell(self, other, kMapCells - 1);
    Call(self, other, f_ini_close);
    if (complete && Truth(Call(self, other, f_file_rename, temp, MapFile_SlotPath(self, other)))) return true;
    Call(self, other, f_file_delete, temp);
    return false;
}

bool MapFile_SaveWhole(CInstance* self, CInstance* other)
{
    const Local temp = MapFile_TempPath(self, other);
    Call(self, other, f_file_delete, temp);     // a temporary file left by an interrupted save
    Call(self, other, f_ini_open, temp);
    MapFile_WriteHeader(self, other);
    MapFile_WriteCells(self, other, 0, kMapCells);
    Call(self, other, f_ini_close);
    return MapFile_Commit(self, other);
}

// ---- Reading ---------------------------------------------------------------------------------------

void MapFile_ReadHeader(CInstance* self, CInstance* other, bool report)
{
    const RValue& map = Txt(t_map_file_Map);
    Global_Set(v_map_name, Call(self, other, f_ini_read_string, map, Txt(t_map_file_Name), Txt(t_map_file_Kingdom)));

    const double type = Real(Call(self, other, f_ini_read_real, map, Txt(t_map_file_Type), 0));
    const bool typeValid = type >= 0 && type < kMapSizes && type == std::floor(type);
    if (!typeValid && report) Call(self, other, f_show_debug_message, Txt(t_map_file_bad_Type));
    Global_Set(v_map_type, Local(typeValid ? type : 0.0));

    double color = 0;
    if (Truth(Call(self, other, f_ini_key_exists, map, Txt(t_map_file_Color)))) {
        color = Real(Call(self, other, f_ini_read_real, map, Txt(t_map_file_Color), 0));
        if (color != 0 && color != 1) {
            if (report) Call(self, other, f_show_debug_message, Txt(t_map_file_bad_Color));
            color = 0;
        }
    }
    Global_Set(v_map_color, Local(color));
}

void MapFile_ReadCells(CInstance* self, CInstance* other, int first, int end)
{
    const RValue& map = Txt(t_map_file_Map);
    for (int i = first; i < end; ++i) {
        const Local s = Call(self, other, f_string, i);
        for (int g = 0; g < int(sizeof(kGroups) / sizeof(kGroups[0])); ++g) {
            const CellGroup& group = kGroups[g];
            const Local firstKey = Key(group.first, s);
            if (!Truth(Call(self, other, f_ini_key_exists, map, firstKey))) continue;
            Local values[4];
            for (int k = 0; k < group.count; ++k) {
                const int f = group.first + k;
                values[k] = Call(self, other, kFields[f].real ? f_ini_read_real : f_ini_read_string, map,
                                 Key(f, s), ReadDefault(f));
            }
            const int flag = MapFile_FlagOf(TextOf(values[0]));
            bool valid = flag >= 0;
            if (valid && g == kObjectGroup) valid = flag ? IsObjectSprite(values[1]) : IsNumberText(values[1]);
            if (!valid) {
                Call(self, other, f_show_debug_message, Local(Txt(t_map_file_ignored) + firstKey));
                continue;     // the cell keeps the group's empty values
            }
            const CellField& head = kFields[group.first];
            if (head.element < 0) {
                Global_Set(head.array, values[0], i);
                continue;
            }
            for (int k = 0; k < group.count; ++k) Global_SetNested(head.array, i, kFields[group.first + k].element, values[k]);
        }
    }
}

Local MapFile_Check(CInstance* self, CInstance* other)
{
    const RValue& map = Txt(t_map_file_Map);
    if (!Truth(Call(self, other, f_ini_section_exists, map))) return Local(Txt(t_map_file_no_section));
    for (int i = 0; i < kMapCells; ++i) {
        const Local s = Call(self, other, f_string, i);
        for (int f = 0; f < kFieldCount; ++f) {
            const Local key = Key(f, s);
            if (!Truth(Call(self, other, f_ini_key_exists, map, key)))
                return Local(Local(Txt(t_map_file_key) + key) + Txt(t_map_file_missing));
            if (kFields[f].name == t_map_file_Banner_Name) continue;     // any text
            const Local value = Call(self, other, f_ini_read_string, map, key, Txt(t_map_file_empty));
            const bool flag = !kFields[f].real && kFields[f].name != t_map_file_Object_Sprite;
            if (flag ? MapFile_FlagOf(TextOf(value)) < 0 : !IsNumberText(value))
                return Local(Local(Txt(t_map_file_key) + key) + Txt(flag ? t_map_file_not_flag : t_map_file_not_number));
        }
    }
    return Local(Txt(t_map_file_empty));
}

// ---- The map in memory -----------------------------------------------------------------------------

void MapFile_ClearCells(CInstance* self, CInstance* other)
{
    const Local no(false);
    for (int k = 0; k < kMapCells; ++k) {
        Global_Set(v_tile_deep_water, no, k);
        Global_Set(v_tile_ground, no, k);
        Global_Set(v_tile_sand, no, k);
        Global_Set(v_tile_road, no, k);
        Global_Set(v_tile_object, NewArray(self, other, no, -4, 0), k);
        Global_Set(v_tile_banner, NewArray(self, other, no, 0, Txt(t_map_file_empty), 0), k);
        Global_Set(v_tile_compass, NewArray(self, other, no, 0), k);
    }
}

void MapFile_DestroyPieces(CInstance* self, CInstance* other, const int* types, int count)
{
    for (int t = 0; t < count; ++t)
        if (Truth(Call(self, other, f_instance_exists, types[t]))) InstanceDestroy(self, other, types[t]);
}
