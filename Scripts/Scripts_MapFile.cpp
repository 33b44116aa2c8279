#include "Scripts/Scripts_MapFile.h"

#include "Files/Code/Code_StringParse.h"
#include "Scripts/Scripts_Text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// What the editor writes into a number key, so what the reader takes: the span of the value and
// whether it is whole.
struct Span {
    double lo, hi;
    bool whole;
};
// A banner's width moves 0.2 a key press, with no stop of its own; beyond a thousand the banner
// is wider than any map many times over, and a value like 1e300 is no width at all.
constexpr double kBannerSizeLimit = 1000;
constexpr Span kMapTypes{0, 10, true};          // the eleven map sizes
constexpr Span kColourSets{0, 1, true};         // "Paper", "Color"

// The 13 keys of a cell, in the order the writer writes them. `element` -1: the array holds the
// value itself; else the element of the cell's record.
struct CellField {
    AppText name;
    AppVar array;
    int element;
    bool real;      // ini_write_real / ini_read_real; else the string forms
    Span span;      // of a real key: the 30 images of a palette grid, the 24 banner styles, the width
};
constexpr CellField kFields[] = {
    {t_map_file_Deep_Water, v_tile_deep_water, -1, false, {}},
    {t_map_file_Ground, v_tile_ground, -1, false, {}},
    {t_map_file_Sand, v_tile_sand, -1, false, {}},
    {t_map_file_Road, v_tile_road, -1, false, {}},
    {t_map_file_Object, v_tile_object, 0, false, {}},
    {t_map_file_Object_Sprite, v_tile_object, 1, false, {}},
    {t_map_file_Object_Index, v_tile_object, 2, true, {0, 29, true}},
    {t_map_file_Banner, v_tile_banner, 0, false, {}},
    {t_map_file_Banner_Index, v_tile_banner, 1, true, {0, 23, true}},
    {t_map_file_Banner_Name, v_tile_banner, 2, false, {}},
    {t_map_file_Banner_Size, v_tile_banner, 3, true, {-kBannerSizeLimit, kBannerSizeLimit, false}},
    {t_map_file_Compass, v_tile_compass, 0, false, {}},
    {t_map_file_Compass_Index, v_tile_compass, 1, true, {0, 29, true}},
};
constexpr int kFieldCount = int(sizeof(kFields) / sizeof(kFields[0]));
constexpr int kLastField = kFieldCount - 1;      // "Compass_Index": the last key of a cell

// The reader's groups: read when the first key exists; the first key is the group's flag.
struct CellGroup {
    int first;
    int count;
};
constexpr CellGroup kGroups[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 3}, {7, 4}, {11, 2}};
constexpr int kGroupCount = int(sizeof(kGroups) / sizeof(kGroups[0]));
constexpr AppText kNoFault = t_map_file_empty;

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

// The whole text is one number (as "%f" and the runtime's text of a number write it).
bool WholeNumber(const char* text, double* n)
{
    if (!text || !String_TryParseReal(text, n)) return false;
    char* end = nullptr;
    std::strtod(text, &end);
    return end && *end == 0;
}

bool InSpan(double v, const Span& s) { return v >= s.lo && v <= s.hi && (!s.whole || v == std::floor(v)); }

// A number key that is in the file: its text must be a number, and the value read (as
// ini_read_real reads it) one the editor writes there.
AppText NumberFault(const RValue& text, double value, const Span& span)
{
    double n = 0;
    if (!WholeNumber(TextOf(text), &n)) return t_map_file_not_number;
    return InSpan(value, span) ? kNoFault : t_map_file_out_of_range;
}

// A map object's sprite: -4 (none) or one of the palette's object sprites, in either colour set.
AppText SpriteFault(const RValue& value)
{
    double n = -4;      // a number: the default of a key left out
    const char* t = TextOf(value);
    if (t && !WholeNumber(t, &n)) return t_map_file_not_number;
    if (n == -4) return kNoFault;
    const Local palette = Global_Get(v_objects_sprite);
    for (int set = 0; set < 2; ++set) {
        const Local sprites = Index(palette, set);
        for (int category = 0; category < 6; ++category)
            if (Real(Index(sprites, category)) == n) return kNoFault;
    }
    return t_map_file_out_of_range;
}

// A header number ("Type", "Color"): *value the number read, 0 when the key is left out or faulty.
AppText HeaderNumber(CInstance* self, CInstance* other, AppText name, const Span& span, double* value)
{
    const RValue& map = Txt(t_map_file_Map);
    *value = 0;
    if (!Truth(Call(self, other, f_ini_key_exists, map, Txt(name)))) return kNoFault;
    const double read = Real(Call(self, other, f_ini_read_real, map, Txt(name), 0));
    const AppText fault =
        NumberFault(Call(self, other, f_ini_read_string, map, Txt(name), Txt(t_map_file_empty)), read, span);
    if (fault == kNoFault) *value = read;
    return fault;
}

// Reads group g of the cell whose index text is s (its first key is in the file) into `values`
// as the reader stores them; keys left out give their defaults. Returns the first fault that
// keeps the group out, with its key in *key, or kNoFault.
AppText ReadGroup(CInstance* self, CInstance* other, const Local& s, int g, Local* values, Local* key)
{
    const RValue& map = Txt(t_map_file_Map);
    const CellGroup& group = kGroups[g];
    for (int k = 0; k < group.count; ++k) {
        const int f = group.first + k;
        const CellField& field = kFields[f];
        *key = Key(f, s);
        values[k] = Call(self, other, field.real ? f_ini_read_real : f_ini_read_string, map, *key, ReadDefault(f));
        AppText fault = kNoFault;
        if (k == 0) fault = MapFile_FlagOf(TextOf(values[0])) < 0 ? t_map_file_not_flag : kNoFault;
        else if (field.name == t_map_file_Object_Sprite) fault = SpriteFault(values[k]);
        else if (field.real && Truth(Call(self, other, f_ini_key_exists, map, *key)))
            fault = NumberFault(Call(self, other, f_ini_read_string, map, *key, Txt(t_map_file_empty)),
                                Real(values[k]), field.span);
        if (fault != kNoFault) return fault;
    }
    return kNoFault;
}

bool GroupThere(CInstance* self, CInstance* other, const Local& s, int g)
{
    return Truth(Call(self, other, f_ini_key_exists, Txt(t_map_file_Map), Key(kGroups[g].first, s)));
}

Local FaultLine(const RValue& key, AppText fault)
{
    return Local(Local(Txt(t_map_file_key) + key) + Txt(fault));
}

constexpr int kBufferText = 13;        // buffer_read's type for text without a zero byte
constexpr size_t kShownKeyBytes = 40;  // of a key named in a fault

bool LineEnd(char c) { return c == '\n' || c == '\r'; }

// The faults the INI layer reads past without a word, in the slot file's bytes: a file cut short
// (the writer ends every line, the last one too) and a value whose closing quote was cut away (the
// layer ends it at the line's end). `key` names the faulty line.
AppText BytesFault(std::string_view text, std::string_view* key)
{
    if (!text.empty() && !LineEnd(text.back())) return t_map_file_cut_short;
    for (size_t at = 0; at < text.size();) {
        size_t end = at;
        while (end < text.size() && !LineEnd(text[end])) ++end;
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // A key line as the layer reads one: blanks, the name up to '=', blanks, a quote.
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '[' || line[first] == ';' || line[first] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const size_t open = line.find_first_not_of(" \t", eq + 1);
        if (open == std::string_view::npos || (line[open] != '"' && line[open] != '\'')) continue;
        if (line.find(line[open], open + 1) != std::string_view::npos) continue;
        std::string_view name = line.substr(first, eq - first);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        *key = name.substr(0, kShownKeyBytes);
        return t_map_file_cut_quote;
    }
    return kNoFault;
}

} // namespace

MapBytes MapFile_ReadBytes(CInstance* self, CInstance* other)
{
    MapBytes out;
    const Local buffer = Call(self, other, f_buffer_load, MapFile_SlotPath(self, other));
    if (Lt(buffer, Local(0))) return out;
    out.readable = true;
    const double size = Real(Call(self, other, f_buffer_get_size, buffer));
    // An empty file has nothing to read (reading raises an error on an empty buffer).
    if (size > 0) out.text = Call(self, other, f_buffer_read, buffer, kBufferText);
    Call(self, other, f_buffer_delete, buffer);
    const char* text = TextOf(out.text);
    out.whole = double(text ? std::strlen(text) : 0) == size;
    return out;
}

int MapFile_FlagOf(const char* text)
{
    if (text && std::strcmp(text, "1") == 0) return 1;
    if (text && std::strcmp(text, "0") == 0) return 0;
    return -1;
}

// ---- Paths ---------------------------------------------------------------------------------------

namespace {
Local SlotPathOf(CInstance* self, CInstance* other, const RValue& slot)
{
    const Local head(Txt(t_map_file_Maps_Map) + Call(self, other, f_string, slot));
    return Local(head + Txt(t_map_file_sav));
}
} // namespace

Local MapFile_SlotPath(CInstance* self, CInstance* other) { return SlotPathOf(self, other, Global_Get(v_save_num)); }

Local MapFile_TempPath(CInstance* self, CInstance* other)
{
    const Local slot = MapFile_SlotPath(self, other);
    return Local(slot + Txt(t_map_file_tmp));
}

void MapFile_RemoveStaleTemporaries(CInstance* self, CInstance* other)
{
    for (int slot = 1; slot <= kMapSlots; ++slot)
        Call(self, other, f_file_delete, Local(SlotPathOf(self, other, Local(slot)) + Txt(t_map_file_tmp)));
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
    double type = 0, color = 0;
    if (HeaderNumber(self, other, t_map_file_Type, kMapTypes, &type) != kNoFault && report)
        Call(self, other, f_show_debug_message, Txt(t_map_file_bad_Type));
    Global_Set(v_map_type, Local(type));
    if (HeaderNumber(self, other, t_map_file_Color, kColourSets, &color) != kNoFault && report)
        Call(self, other, f_show_debug_message, Txt(t_map_file_bad_Color));
    Global_Set(v_map_color, Local(color));
}

void MapFile_ReadCells(CInstance* self, CInstance* other, int first, int end)
{
    for (int i = first; i < end; ++i) {
        const Local s = Call(self, other, f_string, i);
        for (int g = 0; g < kGroupCount; ++g) {
            if (!GroupThere(self, other, s, g)) continue;
            Local values[4], key;
            if (ReadGroup(self, other, s, g, values, &key) != kNoFault) {
                Call(self, other, f_show_debug_message, Local(Txt(t_map_file_ignored) + Key(kGroups[g].first, s)));
                continue;     // the cell keeps the group's empty values
            }
            const CellField& head = kFields[kGroups[g].first];
            if (head.element < 0) {
                Global_Set(head.array, values[0], i);
                continue;
            }
            for (int k = 0; k < kGroups[g].count; ++k)
                Global_SetNested(head.array, i, kFields[kGroups[g].first + k].element, values[k]);
        }
    }
}

Local MapFile_Check(CInstance* self, CInstance* other) { return MapFile_CheckBytes(self, other, MapFile_ReadBytes(self, other)); }

Local MapFile_CheckBytes(CInstance* self, CInstance* other, const MapBytes& bytes)
{
    // A file that cannot be read says so, one that holds no map says that before its bytes' faults.
    if (!bytes.readable) return Local(Txt(t_map_file_unreadable));
    if (!Truth(Call(self, other, f_ini_section_exists, Txt(t_map_file_Map)))) return Local(Txt(t_map_file_no_section));
    if (!bytes.whole) return Local(Txt(t_map_file_zero_byte));
    const char* text = TextOf(bytes.text);
    std::string_view key;
    const AppText fault = BytesFault(text ? std::string_view(text) : std::string_view(), &key);
    if (fault == t_map_file_cut_quote) return FaultLine(NewText(key), fault);
    if (fault != kNoFault) return Local(Txt(fault));
    const struct {
        AppText name;
        Span span;
    } header[] = {{t_map_file_Type, kMapTypes}, {t_map_file_Color, kColourSets}};
    for (const auto& h : header) {
        double unused = 0;
        const AppText fault = HeaderNumber(self, other, h.name, h.span, &unused);
        if (fault != kNoFault) return FaultLine(Txt(h.name), fault);
    }
    for (int i = 0; i < kMapCells; ++i) {
        const Local s = Call(self, other, f_string, i);
        for (int g = 0; g < kGroupCount; ++g) {
            if (!GroupThere(self, other, s, g)) continue;
            Local values[4], key;
            const AppText fault = ReadGroup(self, other, s, g, values, &key);
            if (fault != kNoFault) return FaultLine(key, fault);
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

void MapFile_DestroyPieces(CInstance* self, CInstance* other)
{
    static constexpr int kPieces[] = {11, 9, 15, 18, 19, 16, 2};
    for (int type : kPieces)
        if (Truth(Call(self, other, f_instance_exists, type))) InstanceDestroy(self, other, type);
}
