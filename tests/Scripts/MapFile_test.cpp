// The map file of a save slot, written and read by the compiled code through the runtime's INI
// and file built-ins: the bytes of a saved map, a save and load round trip, a save that cannot
// be completed, the reading rules for hand-edited and damaged files, and the export's file name.
#include "Files/Code/Code_Function.h"
#include "Win32/Startup_Builtins.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_String.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/IO/LoadSave.h"
#include "Scripts/Scripts_Export.h"
#include "Scripts/Scripts_MapFile.h"
#include "tests/Files/IO/TempTree.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace {

// A game tree (<root>/game the bundle and current directory, <root>/save the save area) and the
// application's link bound to the whole built-in table, with the editor's globals as the
// controller's Create event leaves them.
struct MapFile : ::testing::Test, TempTree {
    void SetUp() override
    {
        EnterGameTree();
        Variable_BuiltIn_Init();
        InitPFLFunctions();
        ScriptLink_Init(&link);
        ScriptLink_BindVariables(&link);
        ScriptLink_BindLate(&link);
        Variable_Global_CreateObject();
        self = reinterpret_cast<CInstance*>(g_pGlobal);
        Global_Set(v_save_num, Local(1));
        Global_Set(v_map_name, Text("Kingdom"));
        Global_Set(v_map_type, Local(0));
        Global_Set(v_map_color, Local(0));
        Global_Set(v_objects_sprite, NewArray(self, self, NewArray(self, self, 26, 33, 34, 9, 21, 30),
                                              NewArray(self, self, 27, 31, 36, 3, 18, 30)));
        MapFile_ClearCells(self, self);
    }
    static Local Text(const char* s)
    {
        Local r;
        RValue_SetString(&r, s);
        return r;
    }
    static std::string TextOf(const RValue& v) { return v.AsString() ? v.AsString() : "<not text>"; }
    std::string SaveFile(int slot) const { return TempTree::Read(Path("save/Maps/Map" + std::to_string(slot) + ".sav")); }
    // Key -> value of a map file's text; every line must have the INI layer's form.
    static std::map<std::string, std::string> Keys(const std::string& text)
    {
        std::map<std::string, std::string> keys;
        std::istringstream in(text);
        std::string line;
        EXPECT_TRUE(std::getline(in, line));
        EXPECT_EQ(line, "[Map]\r");
        while (std::getline(in, line)) {
            const size_t eq = line.find("=\"");
            EXPECT_TRUE(eq != std::string::npos && line.size() >= eq + 4 && line.substr(line.size() - 2) == "\"\r") << line;
            if (eq == std::string::npos || line.size() < eq + 4) continue;
            EXPECT_TRUE(keys.emplace(line.substr(0, eq), line.substr(eq + 2, line.size() - eq - 4)).second) << line;
        }
        return keys;
    }
    // Paints a few cells of every kind.
    void Paint()
    {
        Global_Set(v_map_name, Text("Isle of Mist"));
        Global_Set(v_map_type, Local(10));
        Global_Set(v_map_color, Local(1));
        Global_Set(v_tile_ground, Local(true), 0);
        Global_Set(v_tile_deep_water, Local(true), 81);
        Global_Set(v_tile_sand, Local(true), 2);
        Global_Set(v_tile_road, Local(true), 4799);
        Global_Set(v_tile_object, NewArray(self, self, true, 27, 3), 17);
        Global_Set(v_tile_banner, NewArray(self, self, true, 5, Text("Port Royal"), 2), 4799);
        Global_Set(v_tile_compass, NewArray(self, self, true, 1), 80);
    }
    // Every cell element as text, for comparing whole maps.
    std::string Dump()
    {
        std::string out;
        const AppVar arrays[] = {v_tile_deep_water, v_tile_ground, v_tile_sand, v_tile_road,
                                 v_tile_object,     v_tile_banner, v_tile_compass};
        for (int i = 0; i < kMapCells; ++i)
            for (AppVar a : arrays) {
                const Local cell = Global_Get(a, i);
                if (RValue_GetKind(&cell) != RVK_ARRAY) out += Value(cell) + ",";
                else
                    for (int e = 0; e < Int(Call(self, self, f_array_length_1d, cell)); ++e) out += Value(Index(cell, e)) + ",";
            }
        return out;
    }
    std::string Value(const RValue& v) { return TextOf(Call(self, self, f_string, v)); }
    // Loads slot 1 as the Load_Map script does, capturing the debug console.
    std::string Load()
    {
        testing::internal::CaptureStdout();
        RValue result;
        pfl_Script_Load_Map(self, self, result, 0, nullptr);
        return testing::internal::GetCapturedStdout();
    }
    bool Save()
    {
        RValue result;
        pfl_Script_Save_Map(self, self, result, 0, nullptr);
        return Truth(result);
    }

    ScriptLink link{};
    CInstance* self = nullptr;
};

} // namespace

TEST_F(MapFile, SavedMapHoldsEveryKeyInTheIniLayersForm)
{
    Paint();
    ASSERT_TRUE(Save());
    EXPECT_FALSE(Exists(Path("save/Maps/Map1.sav.tmp")));
    const std::map<std::string, std::string> keys = Keys(SaveFile(1));
    EXPECT_EQ(keys.size(), size_t(3 + 13 * kMapCells));
    const std::map<std::string, std::string> expected = {
        {"Name", "Isle of Mist"},       {"Type", "10.000000"},        {"Color", "1.000000"},
        {"Ground0", "1"},               {"Ground1", "0"},             {"Deep_Water81", "1"},
        {"Sand2", "1"},                 {"Road4799", "1"},            {"Object17", "1"},
        {"Object_Sprite17", "27"},      {"Object_Index17", "3.000000"}, {"Object_Sprite0", "-4"},
        {"Object_Index0", "0.000000"},  {"Banner4799", "1"},          {"Banner_Index4799", "5.000000"},
        {"Banner_Name4799", "Port Royal"}, {"Banner_Size4799", "2.000000"}, {"Banner_Name0", ""},
        {"Compass80", "1"},             {"Compass_Index80", "1.000000"}, {"Compass_Index4799", "0.000000"},
    };
    for (const auto& [key, value] : expected) {
        ASSERT_TRUE(keys.count(key)) << key;
        EXPECT_EQ(keys.at(key), value) << key;
    }
}

TEST_F(MapFile, LoadGivesBackTheSavedMapAndASecondSaveTheSameBytes)
{
    Paint();
    ASSERT_TRUE(Save());
    const std::string first = SaveFile(1);
    const std::string painted = Dump();
    Global_Set(v_map_name, Text("Other"));
    MapFile_ClearCells(self, self);
    EXPECT_EQ(Load().find("Map file:"), std::string::npos);   // nothing refused
    EXPECT_EQ(TextOf(Global_Get(v_map_name)), "Isle of Mist");
    EXPECT_EQ(Real(Global_Get(v_map_type)), 10);
    EXPECT_EQ(Real(Global_Get(v_map_color)), 1);
    EXPECT_EQ(Dump(), painted);
    // Flags come back as the texts of the file, and are written back unchanged.
    EXPECT_EQ(TextOf(Global_Get(v_tile_ground, 0)), "1");
    EXPECT_EQ(TextOf(Index(Global_Get(v_tile_object, 17), 1)), "27");
    ASSERT_TRUE(Save());
    EXPECT_EQ(SaveFile(1), first);
}

TEST_F(MapFile, SaveThatCannotBeCompletedLeavesTheSlotFileAsItWas)
{
    Dir("save/Maps");
    Write("save/Maps/Map1.sav", "[Map]\r\nName=\"Old\"\r\n");
    Dir("save/Maps/Map1.sav.tmp");   // the temporary file cannot be written
    Paint();
    EXPECT_FALSE(Save());
    EXPECT_EQ(SaveFile(1), "[Map]\r\nName=\"Old\"\r\n");
}

TEST_F(MapFile, SlotPathIsTheDecimalSlotNumber)
{
    for (int slot : {1, 7, 99}) {
        Global_Set(v_save_num, Local(slot));
        EXPECT_EQ(TextOf(MapFile_SlotPath(self, self)), "Maps/Map" + std::to_string(slot) + ".sav");
        EXPECT_EQ(TextOf(MapFile_TempPath(self, self)), "Maps/Map" + std::to_string(slot) + ".sav.tmp");
    }
}

TEST_F(MapFile, ReadingTakesWhatIsValidAndLogsTheRest)
{
    Dir("save/Maps");
    Write("save/Maps/Map1.sav", "[Map]\r\n"
                                "Type=\"57\"\r\nColor=\"2\"\r\n"                    // no Name
                                "Ground0=\"1\"\r\nGround1=\"maybe\"\r\nSand1=\"true\"\r\n"
                                "Object_Sprite2=\"26\"\r\nObject_Index2=\"1\"\r\n"   // no Object2: not read
                                "Object3=\"1\"\r\nObject_Sprite3=\"999\"\r\n"        // not an object sprite
                                "Object4=\"1\"\r\nObject_Sprite4=\"33\"\r\n"         // no index: 0
                                "Object5=\"0\"\r\nObject_Sprite5=\"abc\"\r\n"
                                "Banner6=\"1\"\r\nBanner_Index6=\"4\"\r\n"           // no name: empty
                                "Compass7=\"yes\"\r\nCompass_Index7=\"2\"\r\n"
                                "Road4799=\"0\"\r\n");
    Global_Set(v_map_name, Text("Before"));
    const std::string log = Load();
    EXPECT_EQ(TextOf(Global_Get(v_map_name)), "Kingdom");
    EXPECT_EQ(Real(Global_Get(v_map_type)), 0);
    EXPECT_EQ(Real(Global_Get(v_map_color)), 0);
    EXPECT_EQ(TextOf(Global_Get(v_tile_ground, 0)), "1");
    EXPECT_FALSE(Truth(Global_Get(v_tile_ground, 1)));
    EXPECT_FALSE(Truth(Global_Get(v_tile_sand, 1))) << "a flag the editor does not write is not taken";
    EXPECT_EQ(TextOf(Global_Get(v_tile_road, 4799)), "0");
    const struct {
        AppVar array;
        int cell;
        const char* dump;
    } cells[] = {
        {v_tile_object, 2, "0,-4,0,"},  {v_tile_object, 3, "0,-4,0,"}, {v_tile_object, 4, "1,33,0,"},
        {v_tile_object, 5, "0,-4,0,"},  {v_tile_banner, 6, "1,4,,0,"}, {v_tile_compass, 7, "0,0,"},
    };
    for (const auto& c : cells) {
        const Local cell = Global_Get(c.array, c.cell);
        std::string dump;
        for (int e = 0; e < Int(Call(self, self, f_array_length_1d, cell)); ++e) dump += Value(Index(cell, e)) + ",";
        EXPECT_EQ(dump, c.dump) << c.cell;
    }
    for (const char* line : {"\"Type\" is not a map size", "\"Color\" is not 0 or 1", "keys from Ground1\n", "keys from Sand1\n",
                             "keys from Object3\n", "keys from Object5\n", "keys from Compass7\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("keys from Object4"), std::string::npos);
}

TEST_F(MapFile, DamagedFileLoadsAnEmptyMap)
{
    Dir("save/Maps");
    Write("save/Maps/Map1.sav", std::string("\x89PNG\r\n\x1a\n\0\0[Map\r\n=\"\r\nGround0=\"1", 27));
    Paint();
    Load();
    MapFile_ClearCells(self, self);
    const std::string empty = Dump();
    Paint();
    Load();
    EXPECT_EQ(Dump(), empty);
    EXPECT_EQ(TextOf(Global_Get(v_map_name)), "Kingdom");
}

// Every number the reader takes is one the editor writes: the load dialog's check refuses any other
// (naming the key), and the reader leaves its group empty, so nothing draws with an image index of
// inf or a map size beyond the list. Keys left out, and the keys of a group whose first key is left
// out (never read), are no fault.
TEST_F(MapFile, OnlyValuesTheEditorWritesAreTaken)
{
    Dir("save/Maps");
    const struct {
        const char* keys;
        const char* fault;      // "" : the file loads
    } cases[] = {
        {"Banner7=\"1\"\r\nBanner_Index7=\"1e300\"", "key \"Banner_Index7\" is out of range"},
        {"Banner7=\"1\"\r\nBanner_Index7=\"inf\"", "key \"Banner_Index7\" is out of range"},
        {"Banner7=\"1\"\r\nBanner_Index7=\"nan\"", "key \"Banner_Index7\" is out of range"},
        {"Banner7=\"1\"\r\nBanner_Index7=\"-1.000000\"", "key \"Banner_Index7\" is out of range"},
        {"Banner7=\"1\"\r\nBanner_Index7=\"24.000000\"", "key \"Banner_Index7\" is out of range"},
        {"Banner7=\"1\"\r\nBanner_Index7=\"2.500000\"", "key \"Banner_Index7\" is out of range"},
        {"Banner7=\"1\"\r\nBanner_Index7=\"23.000000\"", ""},
        {"Banner7=\"1\"\r\nBanner_Size7=\"-1e300\"", "key \"Banner_Size7\" is out of range"},
        {"Banner7=\"1\"\r\nBanner_Size7=\"1000.200000\"", "key \"Banner_Size7\" is out of range"},
        {"Banner7=\"1\"\r\nBanner_Size7=\"-0.600000\"", ""},
        {"Banner7=\"1\"\r\nBanner_Size7=\"\"", "key \"Banner_Size7\" is not a number"},
        {"Object9=\"1\"\r\nObject_Sprite9=\"26\"\r\nObject_Index9=\"30.000000\"", "key \"Object_Index9\" is out of range"},
        {"Object9=\"1\"\r\nObject_Sprite9=\"26\"\r\nObject_Index9=\"1e300\"", "key \"Object_Index9\" is out of range"},
        {"Object9=\"1\"\r\nObject_Sprite9=\"26\"\r\nObject_Index9=\"29.000000\"", ""},
        {"Object9=\"1\"\r\nObject_Sprite9=\"inf\"", "key \"Object_Sprite9\" is out of range"},
        {"Object9=\"1\"\r\nObject_Sprite9=\"1\"", "key \"Object_Sprite9\" is out of range"},
        {"Object9=\"0\"\r\nObject_Sprite9=\"-4\"", ""},
        {"Object9=\"1\"", ""},      // sprite -4, image 0
        {"Compass4799=\"1\"\r\nCompass_Index4799=\"-0.500000\"", "key \"Compass_Index4799\" is out of range"},
        {"Compass4799=\"1\"\r\nCompass_Index4799=\"30.000000\"", "key \"Compass_Index4799\" is out of range"},
        {"Compass4799=\"1\"\r\nCompass_Index4799=\"3abc\"", "key \"Compass_Index4799\" is not a number"},
        {"Compass_Index12=\"1e300\"", ""},   // no Compass12: never read
        {"Type=\"11.000000\"", "key \"Type\" is out of range"},
        {"Type=\"-1.000000\"", "key \"Type\" is out of range"},
        {"Type=\"nan\"", "key \"Type\" is out of range"},
        {"Type=\"big\"", "key \"Type\" is not a number"},
        {"Type=\"10.000000\"", ""},
        {"Color=\"1e300\"", "key \"Color\" is out of range"},
        {"Color=\"0.5\"", "key \"Color\" is out of range"},
        {"Color=\"1.000000\"", ""},
        {"Sand3=\"maybe\"", "key \"Sand3\" is not a flag"},
        // A flag is "1" or "0", as the editor writes it, whatever else the runtime would read as true.
        {"Sand4778=\"1e\xff\"", "key \"Sand4778\" is not a flag"},
        {"Ground3=\"true\"", "key \"Ground3\" is not a flag"},
        {"Road5=\"0.6\"", "key \"Road5\" is not a flag"},
        {"Object9=\"1 \"", "key \"Object9\" is not a flag"},
        {"Compass4799=\"01\"", "key \"Compass4799\" is not a flag"},
        {"Deep_Water0=\"1\"\r\nBanner7=\"0\"", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Write("save/Maps/Map1.sav", std::string("[Map]\r\nName=\"Isle\"\r\n") + c.keys + (*c.keys ? "\r\n" : ""));
        Call(self, self, f_ini_open, Text("Maps/Map1.sav"));
        EXPECT_EQ(TextOf(MapFile_Check(self, self)), c.fault);
        Call(self, self, f_ini_close);
        // The reader alone (the Load_Map script) never stores a refused value.
        Paint();
        const std::string log = Load();
        EXPECT_EQ(Real(Index(Global_Get(v_tile_banner, 7), 1)) <= 23, true);
        EXPECT_LE(Real(Index(Global_Get(v_tile_object, 9), 2)), 29);
        EXPECT_LE(Real(Index(Global_Get(v_tile_compass, 4799), 1)), 29);
        EXPECT_LE(Real(Global_Get(v_map_type)), 10);
        EXPECT_LE(Real(Global_Get(v_map_color)), 1);
        const double size = Real(Index(Global_Get(v_tile_banner, 7), 3));
        EXPECT_TRUE(size >= -1000 && size <= 1000) << size;
        if (*c.fault) EXPECT_NE(log.find("Map file:"), std::string::npos) << log;
        else EXPECT_EQ(log.find("Map file:"), std::string::npos) << log;
    }
    Write("save/Maps/Map1.sav", "[Mop]\r\nName=\"Isle\"\r\n");
    Call(self, self, f_ini_open, Text("Maps/Map1.sav"));
    EXPECT_EQ(TextOf(MapFile_Check(self, self)), "no \"Map\" section");
    Call(self, self, f_ini_close);
}

// The faults the INI layer reads past: the file's bytes are checked as well. A file cut short ends
// in a line without its line end (whatever that line holds), a value whose closing quote is gone is
// cut inside its quotes, and the editor never writes a zero byte; a file that cannot be read says
// so. Comments, unquoted values and lone line feeds are no fault.
TEST_F(MapFile, TheFilesBytesMustBeWhole)
{
    Dir("save/Maps");
    const std::string head = "[Map]\r\nName=\"Isle\"\r\n";
    const struct {
        std::string bytes;
        const char* fault;
    } cases[] = {
        {head + "Ground0=\"1\"", "the file is cut short: its last line has no line end"},
        {head + "Ground0=\"1", "the file is cut short: its last line has no line end"},
        {head + "Ground0=", "the file is cut short: its last line has no line end"},
        {head + "Banner_Name3=\"Port\r\nBanner3=\"1\"\r\n", "key \"Banner_Name3\" is cut inside its quotes"},
        {"[Map]\r\nName=\"Isle\r\n", "key \"Name\" is cut inside its quotes"},
        {head + "  Road4 = 'x\n", "key \"Road4\" is cut inside its quotes"},
        {head + "Ground0=\"1\rGround1=\"1\"\r\n", "key \"Ground0\" is cut inside its quotes"},
        {head + std::string("Ground0=\"1\"\0\r\n", 14), "the file holds a zero byte"},
        {std::string("\0[Map]\r\n", 8), "the file holds a zero byte"},
        {"[Map", "no \"Map\" section"},
        {"", "no \"Map\" section"},
        {head + "; a note with \"one quote\r\n# and \"another\r\n", ""},
        {head + "Ground0=1\r\n", ""},
        {"[Map]\nName = \"Isle\"\nGround0=\"1\"\n", ""},
        {head + "Banner_Name3=\"a \"quoted\" name\"\r\n", ""},
        {head, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        Write("save/Maps/Map1.sav", c.bytes);
        Call(self, self, f_ini_open, Text("Maps/Map1.sav"));
        EXPECT_EQ(TextOf(MapFile_Check(self, self)), c.fault);
        Call(self, self, f_ini_close);
    }
    std::remove(Path("save/Maps/Map1.sav").c_str());
    Dir("save/Maps/Map1.sav");
    Call(self, self, f_ini_open, Text("Maps/Map1.sav"));
    EXPECT_EQ(TextOf(MapFile_Check(self, self)), "the file cannot be read");
    Call(self, self, f_ini_close);
}

TEST(MapFileText, FlagTextsAreTheTwoTheEditorWrites)
{
    const struct {
        const char* text;
        int flag;
    } cases[] = {{"1", 1}, {"0", 0}, {"0.6", -1}, {"0.5", -1}, {"-4", -1}, {"TRUE", -1}, {"false", -1},
                 {"", -1}, {"yes", -1}, {"1 ", -1}, {"1e\xff", -1}, {"1.0", -1}, {nullptr, -1}};
    for (const auto& c : cases) EXPECT_EQ(MapFile_FlagOf(c.text), c.flag) << (c.text ? c.text : "null");
}

TEST(ExportName, UnsafeCharactersOfTheWorldNameBecomeUnderscores)
{
    const struct {
        const char* name;
        const char* stem;
    } cases[] = {
        {"Kingdom", "Kingdom"},
        {"Isle of Mist", "Isle of Mist"},
        {"../../.bashrc", ".._.._.bashrc"},
        {"a/b\\c", "a_b_c"},
        {"x..y", "x..y"},
        {"..", ".."},
        {"v1.2", "v1.2"},
        {"Tab\there\x7f", "Tab_here\x7f"},
        {"What? <Yes>: \"A|B*\"", "What_ _Yes__ _A_B__"},
        {"K\xc3\xb6ln", "K\xc3\xb6ln"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Export_FileStem(c.name), c.stem) << c.name;
}
