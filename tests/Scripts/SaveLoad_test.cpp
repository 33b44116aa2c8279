// The map file dialogs end to end, on the editor run in the test's process: the Save/Load panel
// opens the save, load and delete dialogs, which write, read and delete "Maps/Map<slot>.sav" in the
// save area; the clear-map dialog empties the map; the export writes the PNG and opens its folder.
#include "tests/Scripts/EditorRun.h"

#include "Files/Code/Code_String.h"
#include "Files/Graphics/Graphics_PNG.h"
#include "Scripts/Scripts_MapFile.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace editorrun;

namespace {

constexpr int kController = 8, kSaveFile = 1, kDeepWater = 2, kLoadedBanner = 3, kClearMap = 5, kDeleteFile = 6,
              kMapCompass = 11, kLoadFile = 12, kExportMap = 14;

// A left click at room point (x, y): the button goes down before `frame` and up before the next.
std::string Click(int frame, int x, int y)
{
    return Ev(frame, "mousemove " + Point(x, y)) + Ev(frame, "ldown") + Ev(frame + 1, "lup");
}
// The dialogs' buttons while the view is at (0, 0): anchor (200, 128).
std::string Yes(int frame, int dy = 24) { return Click(frame, 168, 128 + dy + 6); }
std::string No(int frame) { return Click(frame, 232, 158); }
std::string Close(int frame) { return Click(frame, 200, 158); }
// The Save/Load panel's buttons (panel at (340, 252)).
std::string PanelSave(int frame) { return Click(frame, 340, 282); }
std::string PanelLoad(int frame) { return Click(frame, 340, 294); }
std::string PanelDelete(int frame) { return Click(frame, 340, 306); }

CInstance* Controller() { return Instances(kController).at(0); }
Local Text(const char* s)
{
    Local r;
    RValue_SetString(&r, s);
    return r;
}
Local Create(int x, int y, const char* layer, int object)
{
    return Call(Controller(), Controller(), f_instance_create_layer, x, y, Text(layer), object);
}
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
// Every element of the seven cell arrays as text.
std::string Dump()
{
    std::string out;
    CInstance* c = Controller();
    for (AppVar a : {v_tile_deep_water, v_tile_ground, v_tile_sand, v_tile_road, v_tile_object, v_tile_banner, v_tile_compass})
        for (int i = 0; i < 4800; ++i) {
            const Local cell = Global_Get(a, i);
            if (RValue_GetKind(&cell) != RVK_ARRAY) {
                out += Str(Call(c, c, f_string, cell)) + ",";
                continue;
            }
            for (int e = 0; e < Int(Call(c, c, f_array_length_1d, cell)); ++e)
                out += Str(Call(c, c, f_string, Index(cell, e))) + ",";
            out += ";";
        }
    return out;
}
// A painted map in the arrays: ground, sand, deep water, a road, an object, a banner, a compass.
void PaintArrays()
{
    CInstance* c = Controller();
    Global_Set(v_map_name, Text("Isle of Mist"));
    Global_Set(v_tile_ground, Local(true), 0);
    Global_Set(v_tile_sand, Local(true), 1);
    Global_Set(v_tile_deep_water, Local(true), 81);
    Global_Set(v_tile_road, Local(true), 4799);
    Global_Set(v_tile_object, NewArray(c, c, true, 26, 3), 17);
    Global_Set(v_tile_banner, NewArray(c, c, true, 5, Text("Port Royal"), 1), 242);
    Global_Set(v_tile_compass, NewArray(c, c, true, 2), 400);
}
int Count(int object) { return int(Instances(object).size()); }

} // namespace

class SaveLoad : public EditorRun {
protected:
    // A save area of this run alone: the folder of an earlier run of the same test is emptied.
    void SetUp() override
    {
        EditorRun::SetUp();
        ASSERT_EQ(std::system(("rm -rf '" + folder + "/save/Map Creator Tool' '" + folder + "/opened.txt' '" + folder + "/console.txt'").c_str()), 0);
    }
    std::string SaveArea() const { return folder + "/save/Map Creator Tool/"; }
    void WriteSave(const std::string& rel, const std::string& bytes) const
    {
        FS_MakeDirectory((folder + "/save").c_str());
        FS_MakeDirectory(SaveArea().c_str());
        FS_MakeDirectory((SaveArea() + "Maps").c_str());
        std::ofstream(SaveArea() + rel, std::ios::binary) << bytes;
    }
};

TEST_F(SaveLoad, SavingSlotOneWritesEveryKeyAndAsksBeforeOverwriting)
{
    At(1, [] {
        Global_Set(v_tool, 6);
        PaintArrays();
    });
    At(5, [] {
        ASSERT_EQ(Count(kSaveFile), 1);
        EXPECT_TRUE(Truth(Global_Get(v_block_all)));
    });
    std::string dump;
    At(9, [&] { EXPECT_EQ(Real(Self_Get(Instances(kSaveFile).at(0), v_state)), 3) << "no file: straight to saving"; });
    At(140, [&] {
        EXPECT_EQ(Real(Self_Get(Instances(kSaveFile).at(0), v_state)), 4);
        dump = Dump();
    });
    // A second save into the same slot asks first; No leaves the file alone.
    At(148, [&] { EXPECT_EQ(Real(Self_Get(Instances(kSaveFile).at(0), v_state)), 1); });
    At(152, [&] {
        EXPECT_EQ(Count(kSaveFile), 0);
        EXPECT_FALSE(Truth(Global_Get(v_block_all)));
        EXPECT_FALSE(Truth(Global_Get(v_blocked)));
    });
    const std::string script = PanelSave(3) + Yes(6) + Close(141) + PanelSave(143) + Yes(145) + No(148);
    ASSERT_EQ(Run(153, script), 0);
    EXPECT_EQ(Lines("Start Save File"), 2);
    EXPECT_FALSE(Exists(SaveArea() + "Maps/Map1.sav.tmp"));
    const std::string text = ReadFile(SaveArea() + "Maps/Map1.sav");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.substr(0, 7), "[Map]\r\n");
    size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(lines, size_t(1 + 3 + 13 * 4800));
    for (const char* line : {"Name=\"Isle of Mist\"\r\n", "Type=\"0.000000\"\r\n", "Color=\"0.000000\"\r\n",
                             "Ground0=\"1\"\r\n", "Ground2=\"0\"\r\n", "Sand1=\"1\"\r\n", "Deep_Water81=\"1\"\r\n",
                             "Road4799=\"1\"\r\n", "Object17=\"1\"\r\n", "Object_Sprite17=\"26\"\r\n",
                             "Object_Index17=\"3.000000\"\r\n", "Object_Sprite18=\"-4\"\r\n", "Banner242=\"1\"\r\n",
                             "Banner_Index242=\"5.000000\"\r\n", "Banner_Name242=\"Port Royal\"\r\n",
                             "Banner_Size242=\"1.000000\"\r\n", "Banner_Name0=\"\"\r\n", "Compass400=\"1\"\r\n",
                             "Compass_Index400=\"2.000000\"\r\n", "Compass_Index4799=\"0.000000\"\r\n"})
        EXPECT_NE(text.find(std::string("\n") + line), std::string::npos) << line;
    EXPECT_FALSE(dump.empty());
}

TEST_F(SaveLoad, LoadingRebuildsTheSavedMapAndRemovesTheOldOne)
{
    std::string saved;
    At(1, [&] {
        Global_Set(v_tool, 6);
        PaintArrays();
        RValue result;
        pfl_Script_Save_Map(Controller(), Controller(), result, 0, nullptr);
        ASSERT_TRUE(Truth(result));
        saved = Dump();
        // The map on screen before the load: another name, empty arrays, old pieces.
        Global_Set(v_map_name, Text("Other"));
        MapFile_ClearCells(Controller(), Controller());
        Create(64, 64, "Deep_Water", kDeepWater);
        const Local banner = Create(100, 100, "Banners", kLoadedBanner);
        Target_Set(Controller(), Controller(), banner, v_naming, Text("Old Town"));
        Target_Set(Controller(), Controller(), banner, v_size, Local(0));
        Target_Set(Controller(), Controller(), banner, v_tile_id, Local(1000));
    });
    At(5, [] { ASSERT_EQ(Count(kLoadFile), 1); });
    At(8, [] { EXPECT_EQ(Real(Self_Get(Instances(kLoadFile).at(0), v_state)), 1); });
    At(11, [] { EXPECT_EQ(Real(Self_Get(Instances(kLoadFile).at(0), v_state)), 2); });
    At(71, [] {
        EXPECT_EQ(Count(kDeepWater), 0) << "old deep water goes with the old map";
        EXPECT_EQ(Count(kLoadedBanner), 0) << "old loaded banners too";
    });
    At(312, [&] {
        ASSERT_EQ(Count(kLoadFile), 1);
        EXPECT_EQ(Real(Self_Get(Instances(kLoadFile).at(0), v_state)), 5);
        EXPECT_EQ(Dump(), saved);
        EXPECT_EQ(Str(Global_Get(v_map_name)), "Isle of Mist");
        const auto at = [](int object, double x, double y) {
            int n = 0;
            for (CInstance* i : Instances(object)) n += i->x == x && i->y == y;
            return n;
        };
        EXPECT_EQ(Count(kMapTiles), 1);
        EXPECT_EQ(at(kMapTiles, 0, 0), 1);
        EXPECT_EQ(at(19, 8, 0), 1);
        EXPECT_EQ(at(kDeepWater, 8, 8), 1);
        EXPECT_EQ(at(18, 632, 472), 1);
        ASSERT_EQ(Count(kMapObjects), 1);
        CInstance* object = Instances(kMapObjects)[0];
        EXPECT_EQ(object->x, 136);
        EXPECT_EQ(Num(object, v_sprite_index), 26);
        EXPECT_EQ(Num(object, v_image_index), 3);
        EXPECT_EQ(Num(object, v_depth), -0.0);
        ASSERT_EQ(Count(kLoadedBanner), 1);
        CInstance* banner = Instances(kLoadedBanner)[0];
        EXPECT_EQ(banner->x, 16 + 4);
        EXPECT_EQ(banner->y, 24);
        EXPECT_EQ(Str(Self_Get(banner, v_naming)), "Port Royal");
        EXPECT_EQ(Num(banner, v_tile_id), 242);
        ASSERT_EQ(Count(kMapCompass), 1);
        EXPECT_EQ(Num(Instances(kMapCompass)[0], v_depth), -1500 - 40);
    });
    At(316, [] {
        EXPECT_EQ(Count(kLoadFile), 0);
        EXPECT_FALSE(Truth(Global_Get(v_block_all)));
    });
    ASSERT_EQ(Run(317, PanelLoad(3) + Yes(6) + Yes(9, 36) + Close(313)), 0);
    EXPECT_EQ(Lines("Start Load File"), 1);
}

TEST_F(SaveLoad, DeleteRemovesTheSlotFileAndLoadThenOpensNothing)
{
    WriteSave("Maps/Map1.sav", "[Map]\r\nName=\"Doomed\"\r\n");
    At(1, [] { Global_Set(v_tool, 6); });
    At(5, [] { ASSERT_EQ(Count(kDeleteFile), 1); });
    At(9, [] {
        EXPECT_EQ(Count(kDeleteFile), 0);
        EXPECT_EQ(Real(Global_Get(v_tool)), 1);
        EXPECT_FALSE(Truth(Global_Get(v_block_all)));
        Global_Set(v_tool, 6);
    });
    At(14, [] { EXPECT_EQ(Count(kLoadFile), 0) << "no file, no load dialog"; });
    ASSERT_EQ(Run(15, PanelDelete(3) + Yes(6) + PanelLoad(11)), 0);
    EXPECT_FALSE(Exists(SaveArea() + "Maps/Map1.sav"));
    EXPECT_EQ(Lines("Start Load File"), 1);
}

TEST_F(SaveLoad, TheSlotButtonsWrapAndThePanelShowsTheStoredName)
{
    WriteSave("Maps/Map99.sav", "[Map]\r\nName=\"A very long kingdom\"\r\n");
    At(1, [] { Global_Set(v_tool, 6); });
    At(5, [] { EXPECT_EQ(Real(Global_Get(v_save_num)), 99) << "<< on slot 1"; });
    At(20, [] { EXPECT_EQ(Str(Self_Get(Controller(), v_save_name)), "A very long kingdom"); });
    At(24, [] { EXPECT_EQ(Real(Global_Get(v_save_num)), 1) << ">> on slot 99"; });
    ASSERT_EQ(Run(25, Click(3, 290, 270) + Click(22, 390, 270)), 0);
}

TEST_F(SaveLoad, ClearingEmptiesTheArraysAndDestroysThePieces)
{
    At(1, [] {
        Global_Set(v_tool, 8);
        PaintArrays();
        Create(0, 0, "Ground", kMapTiles);
        Create(64, 64, "Deep_Water", kDeepWater);
    });
    At(3, [] {
        EXPECT_EQ(Count(kClearMap), 1);
        EXPECT_EQ(Real(Global_Get(v_tool)), 1);
    });
    std::string empty;
    At(68, [&] {
        EXPECT_EQ(Real(Self_Get(Instances(kClearMap).at(0), v_state)), 3);
        EXPECT_EQ(Count(kMapTiles), 0);
        EXPECT_EQ(Count(kDeepWater), 0);
        EXPECT_EQ(Str(Global_Get(v_map_name)), "Isle of Mist") << "the name stays";
        empty = Dump();
        MapFile_ClearCells(Controller(), Controller());
        EXPECT_EQ(Dump(), empty);
    });
    ASSERT_EQ(Run(69, Yes(4) + Yes(6)), 0);
}

// The export writes the map's picture under the world's name made safe, and hands the export folder
// to the shell-open extension, whose opener here is a script that records its argument.
TEST_F(SaveLoad, ExportWritesThePictureOfTheMapAndOpensItsFolder)
{
    const std::string bin = folder + "/bin";
    FS_MakeDirectory(bin.c_str());
    {
        std::ofstream opener(bin + "/xdg-open");
        opener << "#!/bin/sh\nprintf '%s' \"$1\" > '" << folder << "/opened.txt'\n";
    }
    chmod((bin + "/xdg-open").c_str(), 0755);
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + path).c_str(), 1);

    std::vector<uint8_t> screen;
    int sw = 0, sh = 0;
    At(1, [] {
        Global_Set(v_tool, 7);
        Global_Set(v_map_name, Text("../Isle"));
        Global_Set(v_map_type, Local(10));      // 400 x 360
        Create(40, 40, "Ground", kMapTiles);
        Create(48, 40, "Sand", 19);
    });
    At(3, [] { ASSERT_EQ(Count(kExportMap), 1); });
    At(8, [] {
        ASSERT_EQ(Count(kExportMap), 1);
        EXPECT_EQ(Real(Self_Get(Instances(kExportMap)[0], v_state)), 2);
        EXPECT_FALSE(Truth(Global_Get(v_exporting)));
    });
    At(12, [&] {
        EXPECT_EQ(Count(kExportMap), 0);
        const HostFrame& shown = Host_GetPresentedFrame();
        screen = shown.rgba;
        sw = shown.width;
        sh = shown.height;
    });
    ASSERT_EQ(Run(13, Yes(4) + Close(9)), 0);
    setenv("PATH", path.c_str(), 1);
    while (waitpid(-1, nullptr, 0) > 0) {   // the opener, a child of this process, has run to its end
    }

    const std::string png = ReadFile(SaveArea() + "Exported Maps/___Isle.png");
    ASSERT_FALSE(png.empty());
    EXPECT_FALSE(Exists(SaveArea() + "Exported Maps/___Isle.png.tmp"));
    int w = 0, h = 0;
    ReadPNG_Free();   // the decoder state the run left
    const auto* rgba = static_cast<const uint8_t*>(ReadPNG_FromMemory(png.data(), png.size(), &w, &h, false));
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 360);
    EXPECT_EQ(ReadFile(folder + "/opened.txt"), SaveArea() + "/Exported Maps");
    // The picture is the map as the screen shows it (twice the size there): picture pixel (x, y) is
    // room point (x + 16, y). Compared where the picture is opaque, away from the tool bar.
    ASSERT_EQ(sw, 800);
    ASSERT_EQ(sh, 640);
    int compared = 0, differing = 0;
    for (int y = 20; y < 150; y += 3)
        for (int x = 20; x < 250; x += 3) {
            const uint8_t* p = rgba + (size_t(y) * size_t(w) + size_t(x)) * 4;
            if (p[3] != 255) continue;
            const uint8_t* s = screen.data() + (size_t(2 * y) * size_t(sw) + size_t(2 * (x + 16))) * 4;
            ++compared;
            differing += p[0] != s[0] || p[1] != s[1] || p[2] != s[2];
        }
    EXPECT_GT(compared, 1000);
    EXPECT_EQ(differing, 0);
    ReadPNG_Free();
}
