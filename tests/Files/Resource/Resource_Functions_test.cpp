// The resource group's registration, the asset lookup order and the script built-ins.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Main.h"
#include "Files/Code/Code_Method.h"
#include "Files/Font/Font_Main.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Timeline_Class.h"
#include "Files/Path/Path_Main.h"
#include "Files/Resource/Resource_Functions.h"
#include "Files/Run/Room_Resource.h"
#include "Files/Sequence/Sequence_Model.h"
#include "Files/Sprite/Sprite_Class.h"
#include "Files/Tags/Asset_Lookup.h"
#include "tests/Files/Code/ScriptKit.h"
#include "tests/Files/Resource/ResourceKit.h"
#include "Win32/Loader_File.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace {

// A new empty sprite under the given name (null: none).
int32_t AddNamedSprite(const char* name)
{
    // The index comes from the sprite table itself, so callers that expect sprite 0 or 2 depend on
    // how many sprites were added before.
    const int32_t index = Sprite_AddEmpty();
    Sprite_SetName(index, name);
    return index;
}

// The records the group registers, in the group's order (the sequence, effect and tag families
// after them are not built yet).
const struct {
    const char* name;
    // -1 marks a built-in that takes a variable number of arguments; any other value is its fixed
    // count.
    int argCount;
} kRegistered[] = {
    {"sprite_exists", 1}, {"sprite_get_name", 1}, {"sprite_get_number", 1}, {"sprite_get_width", 1},
    {"sprite_get_height", 1}, {"sprite_get_xoffset", 1}, {"sprite_get_yoffset", 1},
    {"sprite_get_bbox_mode", 1}, {"sprite_get_bbox_left", 1}, {"sprite_get_bbox_right", 1},
    {"sprite_get_bbox_top", 1}, {"sprite_get_bbox_bottom", 1}, {"sprite_get_speed", 1},
    {"sprite_get_speed_type", 1}, {"sprite_get_nineslice", 1}, {"sprite_set_offset", 3},
    {"sprite_set_bbox_mode", 2}, {"sprite_set_bbox", 5}, {"sprite_collision_mask", 9},
    {"sprite_set_alpha_from_sprite", 2}, {"sprite_set_speed", 3}, {"sprite_set_nineslice", 2},
    {"sprite_set_cache_size", 2}, {"sprite_set_cache_size_ext", 3}, {"font_set_cache_size", 2},
    {"sprite_get_tpe", 2}, {"sprite_add", 6}, {"sprite_create_from_surface", 9},
    {"sprite_add_from_surface", 8}, {"sprite_replace", 7}, {"sprite_delete", 1}, {"sprite_duplicate", 1},
    {"sprite_assign", 2}, {"sprite_merge", 2}, {"sprite_save", 3}, {"sprite_save_strip", 2},
    {"sprite_prefetch", 1}, {"sprite_prefetch_multi", 1}, {"sprite_flush", 1}, {"sprite_flush_multi", 1},
    {"sprite_nineslice_create", 0}, {"texture_is_ready", 1}, {"texture_prefetch", 1}, {"texture_flush", 1},
    {"texturegroup_get_textures", 1}, {"texturegroup_get_sprites", 1}, {"texturegroup_get_fonts", 1},
    {"texturegroup_get_tilesets", 1}, {"texturegroup_load", -1}, {"texturegroup_unload", 1},
    {"texturegroup_get_status", 1}, {"texturegroup_set_mode", -1}, {"texture_debug_messages", 1},
    {"font_exists", 1}, {"font_get_name", 1}, {"font_get_fontname", 1}, {"font_get_size", 1},
    {"font_get_bold", 1}, {"font_get_italic", 1}, {"font_get_first", 1}, {"font_get_last", 1},
    {"font_add_enable_aa", 1}, {"font_add_get_enable_aa", 0}, {"font_add", 6}, {"font_add_sprite", 4},
    {"font_add_sprite_ext", 4}, {"font_replace_sprite", 5}, {"font_replace_sprite_ext", 5}, {"font_delete", 1},
    {"script_exists", 1}, {"script_get_name", 1}, {"script_execute", -1}, {"script_execute_ext", -1},
    {"path_exists", 1}, {"path_get_name", 1}, {"path_get_length", 1}, {"path_get_kind", 1},
    {"path_get_closed", 1}, {"path_get_precision", 1}, {"path_get_number", 1}, {"path_get_point_x", 2},
    {"path_get_point_y", 2}, {"path_get_point_speed", 2}, {"path_get_x", 2}, {"path_get_y", 2},
    {"path_get_speed", 2}, {"path_set_kind", 2}, {"path_set_closed", 2}, {"path_set_precision", 2},
    {"path_add", 0}, {"path_duplicate", 1}, {"path_assign", 2}, {"path_append", 2},
    {"path_delete", 1}, {"path_add_point", 4}, {"path_insert_point", 5}, {"path_change_point", 5},
    {"path_delete_point", 2}, {"path_clear_points", 1}, {"path_reverse", 1}, {"path_mirror", 1},
    {"path_flip", 1}, {"path_rotate", 2}, {"path_rescale", 3}, {"path_shift", 3},
    {"timeline_exists", 1}, {"timeline_get_name", 1}, {"timeline_add", 0}, {"timeline_delete", 1},
    {"timeline_moment_clear", 2}, {"timeline_clear", 1}, {"timeline_moment_add", 3},
    {"timeline_moment_add_script", 3}, {"timeline_size", 1}, {"timeline_max_moment", 1},
    {"object_exists", 1}, {"object_get_name", 1}, {"object_get_sprite", 1}, {"object_get_solid", 1},
    {"object_get_visible", 1}, {"object_get_persistent", 1}, {"object_get_mask", 1},
    {"object_get_parent", 1}, {"object_get_physics", 1}, {"object_is_ancestor", 2},
    {"object_set_sprite", 2}, {"object_set_solid", 2}, {"object_set_visible", 2},
    {"object_set_persistent", 2}, {"object_set_mask", 2}, {"object_set_parent", 2}, {"object_add", 0},
    {"object_delete", 1}, {"object_event_clear", 3}, {"object_event_add", 4},
    {"room_exists", 1}, {"room_get_name", 1}, {"room_set_width", 2}, {"room_set_height", 2},
    {"room_set_caption", 2}, {"room_set_persistent", 2}, {"room_set_background_color", 3},
    {"room_set_background_colour", 3}, {"room_set_viewport", 7}, {"room_get_viewport", 2},
    {"room_set_view_enabled", 2}, {"room_add", 0}, {"room_duplicate", 1}, {"room_assign", 2},
    {"room_instance_add", 4}, {"room_instance_clear", 1}, {"room_get_camera", 2}, {"room_set_camera", 3},
    {"asset_get_index", 1}, {"asset_get_type", 1},
    // sequences and animation curves
    {"sequence_create", 0}, {"sequence_destroy", 1}, {"sequence_get", 1}, {"sequence_exists", 1},
    {"sequence_get_name", 1}, {"sequence_get_length", 1}, {"sequence_get_fps", 1}, {"sequence_get_loopmode", 1},
    {"sequence_name", 2}, {"sequence_length", 2}, {"sequence_fps", 2}, {"sequence_loopmode", 2},
    {"sequence_get_tracks", 1}, {"sequence_get_objects", 1}, {"sequence_instance_override_object", 3},
    {"sequence_track_new", 1}, {"sequence_track_get_name", 1}, {"sequence_track_get_type", 1},
    {"sequence_track_get_numkeyframes", 1}, {"sequence_track_get_keyframe", 2}, {"sequence_track_get_tracks", 1},
    {"sequence_track_get_animcurves", 1}, {"sequence_keyframe_new", 1}, {"sequence_keyframedata_new", 1},
    {"animcurve_get", 1}, {"animcurve_exists", 1}, {"animcurve_create", 0}, {"animcurve_destroy", 1},
    {"animcurve_get_channel", 2}, {"animcurve_get_channel_index", 2}, {"animcurve_channel_evaluate", 2},
    {"animcurve_channel_new", 0}, {"animcurve_point_new", 0},
    // effects
    {"fx_create", 1}, {"fx_get_name", 1}, {"fx_get_parameter_names", 1}, {"fx_get_parameter", 2},
    {"fx_get_parameters", 1}, {"fx_get_single_layer", 1}, {"fx_set_parameter", -1}, {"fx_set_parameters", 2},
    {"fx_set_single_layer", 2}, {"layer_get_fx", 1}, {"layer_set_fx", 2}, {"layer_clear_fx", 1},
    {"layer_enable_fx", 2}, {"layer_fx_is_enabled", 1},
    // asset tags
    {"asset_add_tags", -1}, {"asset_remove_tags", -1}, {"asset_has_tags", -1}, {"asset_has_any_tag", -1},
    {"asset_get_tags", -1}, {"tag_get_assets", 1}, {"tag_get_asset_ids", 2}, {"asset_clear_tags", -1},
};

// Compares the table record by record, so a built-in added in the middle of the group shifts each
// later one and fails here from that point on. The position is also the built-in's id, which the
// script_get_name rows further down use as plain numbers.
TEST_F(ResourceBuiltins, RegistersItsFamiliesInTheGroupOrder)
{
    // Stops the test on a difference, because the loop below runs to the table's own count and
    // would index past the end of kRegistered if the table held more records.
    ASSERT_EQ(BuiltinTable_Count(), int(std::size(kRegistered)));
    for (int i = 0; i < BuiltinTable_Count(); ++i) {
        const BuiltinFunction* b = BuiltinTable_Record(i);
        EXPECT_STREQ(b->name, kRegistered[i].name) << i;
        EXPECT_EQ(b->argCount, kRegistered[i].argCount) << b->name;
    }
    // Both spellings of the background colour setter are one entry point.
    int colour = -1, color = -1;
    // Both lookups must succeed before going on, since the ids are used to fetch records in the
    // comparison.
    ASSERT_TRUE(BuiltinTable_Find("room_set_background_colour", &colour));
    ASSERT_TRUE(BuiltinTable_Find("room_set_background_color", &color));
    // The spellings have separate records with separate ids, so it is the routine pointers that
    // are compared.
    EXPECT_EQ(BuiltinTable_Record(colour)->routine, BuiltinTable_Record(color)->routine);
}

// ---- Asset lookup --------------------------------------------------------------------------------

class AssetLookup : public ResourceBuiltins {
protected:
    void SetUp() override
    {
        ResourceBuiltins::SetUp();
        // Empty room, timeline and path tables make the first Add of each return 0, which the
        // tests assert or write into their expected rows.
        Room_Init();
        TimeLine_Init();
        Path_InitEmpty();
    }
    void TearDown() override
    {
        // Runs while the writer is still alive: members of the fixture are destroyed only after
        // TearDown, and loaded tilesets read their frames from the writer's memory.
        Background_Shutdown();
        Path_FreeAll();
        TimeLine_FreeAll();
        Room_Init();
        ResourceBuiltins::TearDown();
    }
    // Held by the fixture rather than by a test body, so the bytes outlast the background table
    // until TearDown has shut it down.
    ChunkWriter w;
};

// The sprites of a game, those of its file and those it added, go when its data file is unloaded:
// the next game's first sprite is index 0 again.
TEST(SpriteTable, UnloadingTheGameTakesItsSprites)
{
    // Two sprites, so that a reset of the table can be told from the removal of a single entry.
    AddNamedSprite("spr_one");
    AddNamedSprite("spr_two");
    UnloadGameData();
    EXPECT_EQ(Sprite_Count(), 0);
    // An empty count alone would not prove that numbering restarts; the index given to the next
    // sprite does.
    EXPECT_EQ(AddNamedSprite("spr_next"), 0);
    // Removes the sprite just added, so that the test leaves no sprite behind.
    UnloadGameData();
}

// Every pair of neighbouring tables shares a name: the earlier table of the search order wins.
TEST_F(AssetLookup, FirstTableOfTheSearchOrderHoldingTheNameWins)
{
    // Each tileset is a 16 by 16 image cut into 8 by 8 tiles: 2 columns and 2 rows give 4 tiles,
    // and with 1 frame per tile that needs exactly the 4 frame entries. The names are chosen to
    // clash with path 1 and sprite 2 below.
    LoadTilesets(w, {{"__newpath1", 16, 16, 0, 8, 8, 0, 0, 2, 1, 4, 0, {1, 2, 3, 4}},
                     {"spr_hero", 16, 16, 0, 8, 8, 0, 0, 2, 1, 4, 0, {1, 2, 3, 4}}});
    // Paths, timelines and rooms get generated names here, so the clashes are made by giving those
    // generated names to the other assets.
    Object_Find(Object_Add())->SetName("__newpath0");       // object type 0
    AddNamedSprite("__newpath0");          // sprite 0: hidden by the object type
    // The search has to step over this null name to reach sprite 2.
    AddNamedSprite(nullptr);                                // sprite 1: no name
    AddNamedSprite("spr_hero");            // sprite 2 hides tileset 1
    ASSERT_EQ(Path_Add(), 0);                               // "__newpath0": hidden by the object type
    ASSERT_EQ(Path_Add(), 1);                               // "__newpath1": hidden by the tileset
    ASSERT_EQ(Path_Add(), 2);                               // "__newpath2"
    ASSERT_EQ(TimeLine_Add(), 0);                           // "__newtimeline0"
    // Scripts are found without their "pfl_Script_" prefix, so script 0 answers to
    // "__newtimeline0" and loses to the timeline. Script 2 has no prefix and is found under its
    // name as it stands.
    ScriptTable_Install({"pfl_Script___newtimeline0", "pfl_Script_scr_move", "__newroom0"});
    ASSERT_EQ(Room_Add(), 0);                               // "__newroom0": hidden by script 2
    ASSERT_EQ(Room_Add(), 1);
    Object_Find(Object_Add())->SetName("__newroom1");       // object type 1 hides room 1

    const struct {
        const char* name;
        // Script indices come back as ids from 100000 up, so script 1 gives 100001. Kinds seen
        // here are 0 object, 1 sprite, 5 path, 6 script, 8 timeline and 9 tileset, with -1 for no
        // match. "__NewRoom1" finds nothing because the comparison respects case.
        double index, kind;
    } rows[] = {
        {"__newpath0", 0, 0},          {"spr_hero", 2, 1},         {"__newpath1", 0, 9},
        {"__newpath2", 2, 5},
        {"__newtimeline0", 0, 8},      {"scr_move", 100001, 6},    {"__newroom0", 100002, 6},
        {"__newroom1", 1, 0},          {"__NewRoom1", -1, -1},     {"", -1, -1},
    };
    // Both built-ins are asked for each name, so index and kind must come from the same winning
    // table.
    for (const auto& r : rows) {
        EXPECT_EQ(Number("asset_get_index", {Text(r.name)}), r.index) << r.name;
        EXPECT_EQ(Number("asset_get_type", {Text(r.name)}), r.kind) << r.name;
    }
    // The same tileset is reported as kind 4 instead of 9 once the flag is off. LoadTilesets had
    // turned it on, so this has to come after the rows above.
    g_CurrentGeneration = false;
    EXPECT_EQ(Number("asset_get_type", {Text("__newpath1")}), 4);

    // 77 is a marker no lookup returns: finding it afterwards shows that a failed search leaves
    // the caller's kind untouched.
    int32_t kind = 77;
    EXPECT_EQ(Asset_FindByName("nothing", &kind), -1);
    EXPECT_EQ(kind, 77);
    EXPECT_EQ(Asset_FindByName(nullptr, &kind), -1);
}

// Fonts, sequences and animation curves are searched too, in that order after the older tables.
TEST_F(AssetLookup, FontsSequencesAndCurvesAreFoundByName)
{
    // The fixture's SetUp does not touch fonts, so this test initialises them itself, here and
    // again at the end.
    Font_Init();
    const int32_t glyphs = AddNamedSprite("spr_glyphs");
    // Four pixels fill the 2 by 2 image loaded below; the font is then built from this sprite.
    const uint32_t pixels[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ASSERT_TRUE(Sprite_LoadFromPixels(Sprite_GetByIndex(glyphs), pixels, 2, 2, 1, false, false, false, 0, 0));
    const int32_t font = Font_AddSprite(glyphs, 32, false, 0);
    // The index is used to read the name and to build the expected row, so a failed add must end
    // the test here.
    ASSERT_GE(font, 0);
    // Read back from the font instead of being written out, so the clash below works whatever name
    // the font was given.
    const std::string fontName = Font_GetName(font);
    CSequence* hidden = Sequence_Create();                  // sequence 0: hidden by the font
    hidden->name = fontName;
    CSequence* seq = Sequence_Create();
    seq->name = "seq_walk";
    auto curve = std::make_shared<AnimCurve>();
    curve->name = "seq_walk";                               // hidden by the sequence
    // The index is kept because a search by name reaches the sequence instead; only a lookup by
    // kind can still get at this curve.
    const int32_t hiddenCurve = AnimCurve_Add(curve);
    // Reusing the variable drops the test's own reference to the first curve. The table must hold
    // one of its own, since that curve's name is read again below.
    curve = std::make_shared<AnimCurve>();
    curve->name = "curve_ease";
    const int32_t ease = AnimCurve_Add(curve);

    const struct {
        std::string name;
        // Kinds 7, 11 and 12 are font, sequence and animation curve. Sequence and curve indices
        // are taken from the tables, so the rows do not depend on what was registered earlier.
        double index, kind;
    } rows[] = {{fontName, font, 7}, {"seq_walk", double(Sequence_Find("seq_walk")), 11}, {"curve_ease", double(ease), 12}};
    for (const auto& r : rows) {
        EXPECT_EQ(Number("asset_get_index", {Text(r.name.c_str())}), r.index) << r.name;
        EXPECT_EQ(Number("asset_get_type", {Text(r.name.c_str())}), r.kind) << r.name;
    }
    EXPECT_EQ(std::string(Asset_GetName(font, 7)), fontName);
    EXPECT_STREQ(Asset_GetName(Sequence_Find("seq_walk"), 11), "seq_walk");
    // Searching the sequences alone does find the one hidden by the font, and it is a different
    // entry from "seq_walk".
    EXPECT_NE(Sequence_Find("seq_walk"), Sequence_Find(fontName.c_str()));
    // A lookup by index and kind ignores the search order, so the hidden curve still gives its
    // name.
    EXPECT_STREQ(Asset_GetName(hiddenCurve, 12), "seq_walk");
    // One past the last font: the index is checked and gives null. The next line does the same
    // with the sequence count, the first index beyond the table.
    EXPECT_EQ(Asset_GetName(font + 1, 7), nullptr);
    EXPECT_EQ(Asset_GetName(Sequence_Count(), 11), nullptr);
    EXPECT_EQ(Asset_GetName(0, 10), nullptr);               // no shader
    EXPECT_EQ(Asset_GetName(0, 2), nullptr);                // no sound
    // The font is built from the glyph sprite, so the fonts are reset before that sprite is
    // deleted.
    Sequence_Clear();
    Font_Init();
    Sprite_Delete(glyphs);
}

// Goes the other way from the tests above, from index and kind to name. For most kinds a row one
// past the last entry shows that a missing asset gives null rather than a read beyond the table.
TEST_F(AssetLookup, NamesByKindWithTheExistenceTestFirst)
{
    LoadTilesets(w, {{"ts_ground", 16, 16, 0, 8, 8, 0, 0, 2, 1, 4, 0, {1, 2, 3, 4}}});
    AddNamedSprite("spr_a");
    // The row after the last object is written as object + 1, so it stays one past the end.
    const int32_t object = Object_Add();
    Path_Add();
    TimeLine_Add();
    Room_Add();
    ScriptTable_Install({"pfl_Script_scr_a"});
    const struct {
        // Kinds 4 and 9 both reach the tileset table, whichever one asset_get_type would report. A
        // script is accepted as index 0 or as id 100000. Kinds 13 and -1 belong to no table and
        // give null.
        int32_t index, kind;
        const char* name;       // null: no name
    } rows[] = {
        {object, 0, "__KKInternalObject__0"}, {object + 1, 0, nullptr}, {0, 3, "__newroom0"}, {1, 3, nullptr},
        {0, 4, "ts_ground"},                  {0, 9, "ts_ground"},      {1, 9, nullptr},       {0, 5, "__newpath0"},
        {0, 6, "scr_a"},                      {100000, 6, "scr_a"},     {1, 6, nullptr},       {0, 8, "__newtimeline0"},
        {1, 8, nullptr},                      {0, 13, nullptr},         {0, -1, nullptr},      {0, 1, "spr_a"},
        {1, 1, nullptr},
    };
    for (const auto& r : rows) {
        const char* name = Asset_GetName(r.index, r.kind);
        if (r.name) EXPECT_STREQ(name, r.name) << r.index << "/" << r.kind;
        else EXPECT_EQ(name, nullptr) << r.index << "/" << r.kind;
    }
}

// ---- Scripts -------------------------------------------------------------------------------------

// What the last called function saw.
struct Seen {
    // argc of -1 means not called since the last reset, which differs from a call with 0
    // arguments. argumentCount is the global script argument count as it stood during the call.
    int calls = 0, argc = -1, argumentCount = -1;
    double sum = 0;
} g_seen;

// Reads the number field without checking the kind, so it suits calls with numeric arguments only.
// It takes a list of pointers because scripts receive their arguments in that form.
double SumOf(int argc, const RValue* const* args)
{
    double sum = 0;
    for (int i = 0; i < argc; ++i) sum += args[i]->real;
    return sum;
}

// A built-in gets its arguments as one block of values, so pointers to them are collected first to
// share SumOf with the script version.
void SumBuiltin(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    std::vector<const RValue*> p;
    for (int i = 0; i < argc; ++i) p.push_back(&args[i]);
    g_seen = {g_seen.calls + 1, argc, g_ScriptArgumentCount, SumOf(argc, p.data())};
    // The 1000 marks a result from the built-in and 2000 one from the script, so a test can tell
    // from the number which function ran. With arguments 1, 2 and 4 the built-in gives 1007.
    Result_SetReal(result, 1000 + g_seen.sum);
}

RValue& SumScript(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    g_seen = {g_seen.calls + 1, argc, g_ScriptArgumentCount, SumOf(argc, args)};
    Result_SetReal(result, 2000 + g_seen.sum);
    return result;
}

// Adds one callable of each sort, a built-in and a compiled script, that record their call in
// g_seen. Tests then check both the returned number and what the function received.
class ScriptBuiltins : public ResourceBuiltins {
protected:
    void SetUp() override
    {
        ResourceBuiltins::SetUp();
        // Must be read before the add: the count is the index the next record will get.
        builtin = BuiltinTable_Count();
        BuiltinTable_Add("test_sum", SumBuiltin, -1, false);
        // The add returns the script's own index; the base turns it into the id that
        // script_execute expects, here 100000 for the first script.
        script = kScriptFunctionBase + Script_StandInAddCompiled("pfl_Script_scr_sum", SumScript, false);
        // 1, 2 and 4 give a different sum for each choice of elements, so the sum alone tells
        // which ones were passed: 6 can only be the last two.
        RValue_CreateArrayOfReals(&array, 3, 1.0, 2.0, 4.0);
        // g_seen is global and would otherwise carry the counts of an earlier test into this one.
        g_seen = {};
    }
    void TearDown() override
    {
        RValue_FreeIfRef(&array);
        ResourceBuiltins::TearDown();
    }
    int builtin = -1, script = -1;
    // The fixture owns this reference; tests pass copies, and TearDown releases the original.
    RValue array;
};

TEST_F(ScriptBuiltins, ExistsAndNames)
{
    const struct {
        double v;
        // The two built-ins read small numbers differently: 0 is script index 0 for script_exists
        // but built-in 0 for script_get_name.
        double exists;          // script_exists takes an index or an id
        // 69 and 154 are positions in kRegistered, so they change when that order does. A gap
        // among the built-ins, such as 99999, gives "<unknown>", while a negative number or a
        // script id past the last gives "<undefined>".
        const char* name;       // script_get_name: a built-in below 100000, a script from there
    } rows[] = {
        {-5, 0, "<undefined>"},         {0, 1, "sprite_exists"},       {69, 0, "script_exists"},
        {154, 0, "asset_get_type"},
        {99999, 0, "<unknown>"},        {100000, 1, "scr_sum"},        {100001, 0, "<undefined>"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Number("script_exists", {r.v}), r.exists) << r.v;
        EXPECT_EQ(String("script_get_name", {r.v}), r.name) << r.v;
    }

    // script_get_name also takes a method value and answers with the name of the script behind it,
    // again without the prefix.
    RValue method;
    Method_Create(&method, SumScript, nullptr);
    EXPECT_EQ(String("script_get_name", {Arg(method)}), "scr_sum");
    // The Arg held and released its own reference, so the local one still has to be released.
    RValue_FreeIfRef(&method);
}

TEST_F(ScriptBuiltins, ExecuteForwardsTheArgumentsAfterTheFunction)
{
    // The function id is taken off the front and the rest is passed on: 1 + 2 + 4 is 7, so the
    // result is 1007 with an argument count of 3, not 4.
    EXPECT_EQ(Number("script_execute", {builtin, 1, 2, 4}), 1007);
    EXPECT_EQ(g_seen.argc, 3);
    // With nothing to forward the function still runs, and 1000 is its mark plus an empty sum.
    EXPECT_EQ(Number("script_execute", {builtin}), 1000);
    EXPECT_EQ(g_seen.argc, 0);

    // Plays the part of an outer script's count, with a value that differs from the 2 arguments
    // passed next, so a missing restore would show.
    g_ScriptArgumentCount = 9;
    EXPECT_EQ(Number("script_execute", {script, 1, 2}), 2003);
    EXPECT_EQ(g_seen.argc, 2);
    EXPECT_EQ(g_seen.argumentCount, 2);         // argument_count inside the run
    EXPECT_EQ(g_ScriptArgumentCount, 9);        // and the caller's own count after it
    EXPECT_EQ(LastError(), "");
}

TEST_F(ScriptBuiltins, ExecuteOfNothingRaisesAndKeepsTheResult)
{
    // A negative id, an id below the scripts with no built-in, the id just past the only script,
    // and one far beyond.
    for (double f : {-1.0, 99999.0, 100001.0, 500000.0}) {
        Error_ClearLast();
        RValue_FreeIfRef(&result);
        // A known value that must survive the failed call.
        result = RValue(5.0);
        int id = -1;
        BuiltinTable_Find("script_execute", &id);
        RValue arg(f);
        BuiltinFunction const* b = BuiltinTable_Record(id);
        // Calls the routine directly because CallValues sets the result to undefined first, which
        // would wipe the 5 this test looks for.
        b->routine(result, nullptr, nullptr, 1, &arg);
        EXPECT_EQ(LastError(), "Trying to execute non-existing script.") << f;
        EXPECT_EQ(result.real, 5.0) << f;
    }
    // No argument at all: the same error, and nothing is read.
    Error_ClearLast();
    Call("script_execute");
    EXPECT_EQ(LastError(), "Trying to execute non-existing script.");
    // Covers the whole test: neither the bad ids nor the empty call reached a function.
    EXPECT_EQ(g_seen.calls, 0);
}

// A built-in of fixed count called with fewer arguments gets undefined ones, never what lies
// past the given arguments.
TEST_F(ScriptBuiltins, ExecutePadsTheArgumentsOfAFixedCountBuiltin)
{
    int id = -1;
    ASSERT_TRUE(BuiltinTable_Find("path_get_point_speed", &id));
    // The block has its own heap allocation, so a read beyond the first value would leave it and
    // be visible to a memory checker. The built-in expects 2 arguments and is given none, so both
    // must be padded.
    auto* one = new RValue[1]{RValue(double(id))};     // exactly one element: past it lies nothing
    EXPECT_EQ(CallValues("script_execute", one, 1).real, -1);   // path "undefined" (0) does not exist
    // The value is a plain number and holds no reference, so freeing the block is enough.
    delete[] one;
}

// Missing offset and count mean the whole array. An offset equal to the length is allowed and
// passes nothing, while 4 or -1 is refused. A count below zero acts as zero, and one too large is
// cut to what remains: {1, 9} passes 2 and 4, so argc is 2 and the sum 6.
TEST_F(ScriptBuiltins, ExecuteExtTakesTheArrayFromTheOffset)
{
    const struct {
        std::vector<double> more;   // offset, count as given
        int argc;                   // -1: not called
        double sum;
        const char* error;
    } rows[] = {
        {{}, 3, 7, ""},
        {{0}, 3, 7, ""},
        {{2}, 1, 4, ""},
        {{3}, 0, 0, ""},
        {{4}, -1, 0, "array base offset 4 is out of range 0..3"},
        {{-1}, -1, 0, "array base offset -1 is out of range 0..3"},
        {{0, 0}, 0, 0, ""},
        {{0, -2}, 0, 0, ""},
        {{1, 1}, 1, 2, ""},
        {{1, 9}, 2, 6, ""},
    };
    // The rows hold for both sorts of function, so the expected sums leave out the 1000 or 2000
    // mark, which is added when the result is compared.
    for (int f : {builtin, script}) {
        for (const auto& r : rows) {
            Error_ClearLast();
            g_seen = {};
            // Room for the function, the array and up to two more values. Copying the array takes
            // a reference, released at the end of the round.
            RValue args[4] = {RValue(double(f)), array};
            for (size_t i = 0; i < r.more.size(); ++i) args[2 + i] = RValue(r.more[i]);
            const RValue& out = CallValues("script_execute_ext", args, 2 + int(r.more.size()));
            const std::string where = std::to_string(f) + " +" + std::to_string(r.more.size());
            EXPECT_EQ(LastError(), r.error) << where;
            EXPECT_EQ(g_seen.calls, r.argc < 0 ? 0 : 1) << where;
            // Refused rows have no call to inspect, so only their error and the call count are
            // checked.
            if (r.argc >= 0) {
                EXPECT_EQ(g_seen.argc, r.argc) << where;
                EXPECT_EQ(g_seen.sum, r.sum) << where;
                EXPECT_EQ(out.real, (f == builtin ? 1000 : 2000) + r.sum) << where;
            }
            for (RValue& a : args) RValue_FreeIfRef(&a);
        }
    }
    // The array keeps its elements: the call worked on copies.
    EXPECT_EQ(RValue_ArrayLength(&array), 3);
    // Reads the element at the far end, to go with the length check: a call that moved or released
    // elements would show here.
    EXPECT_EQ(array.arr->ElementAt(2)->real, 4);
}

// The offset is checked before the type, and a value that is not an array counts as length 0. So
// {5, 1} fails with the range 0..0, while {5, 0} passes that check and is then refused for its
// type.
TEST_F(ScriptBuiltins, ExecuteExtRefusesANonArray)
{
    const struct {
        std::vector<double> args;   // after the function
        const char* error;
    } rows[] = {
        {{}, "script_execute_ext : argument 2 is not an array"},
        {{5}, "script_execute_ext : argument 2 is not an array"},
        {{5, 0}, "script_execute_ext : argument 2 is not an array"},
        {{5, 1}, "array base offset 1 is out of range 0..0"},
        {{5, 0, 3}, "script_execute_ext : argument 2 is not an array"},
    };
    for (const auto& r : rows) {
        Error_ClearLast();
        RValue args[4] = {RValue(double(builtin))};
        for (size_t i = 0; i < r.args.size(); ++i) args[1 + i] = RValue(r.args[i]);
        // The count passed covers the filled slots only, so in the first row the function sees one
        // argument and no array at all.
        CallValues("script_execute_ext", args, 1 + int(r.args.size()));
        EXPECT_EQ(LastError(), r.error) << r.args.size();
    }
    // test_sum is a valid target in each row, so zero calls means the bad array alone stopped
    // them.
    EXPECT_EQ(g_seen.calls, 0);

    Error_ClearLast();
    // The reverse case: the array is good and the function id is not, which gives the same error
    // as script_execute.
    Call("script_execute_ext", {-3, Arg(array)});
    EXPECT_EQ(LastError(), "Trying to execute non-existing script.");
}

} // namespace
