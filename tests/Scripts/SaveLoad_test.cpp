// The map file dialogs end to end, on the editor run in the test's process: the Save/Load panel
// opens the save, load and delete dialogs, which write, read and delete "Maps/Map<slot>.sav" in the
// save area; the clear-map dialog empties the map; the export writes the PNG and opens its folder.
#include "tests/Scripts/EditorRun.h"

#include "Files/Code/Code_String.h"
#include "Files/Image/Image_PNG.h"
#include "Scripts/Scripts_MapFile.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <sched.h>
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
// The child processes of this process, as "<pid> <state>" each ("" when none): running (R, S, ...)
// or ended and not reaped (Z).
std::string ChildrenOfThisProcess()
{
    std::string out;
    FS_DirIterator it;
    if (!FS_OpenDirectory(it, "/proc")) return out;
    std::string name;
    FS_Kind kind;
    while (FS_NextEntry(it, name, kind)) {
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadFile("/proc/" + name + "/stat");
        const size_t paren = stat.rfind(')');
        if (paren == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + paren + 1, " %c %d", &state, &parent) == 2 && parent == getpid())
            out += name + " " + state + "\n";
    }
    FS_CloseDirectory(it);
    return out;
}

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
        Global_Set(v_tool, 3);
    });
    At(72, [] {
        EXPECT_EQ(Count(kClearMap), 0);
        EXPECT_EQ(Real(Global_Get(v_tool)), 1) << "its end selects tool 1 again";
    });
    ASSERT_EQ(Run(73, Yes(4) + Yes(6) + Close(69)), 0);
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
    // While the editor runs on, the opener that has done its work is reaped: no zombie stays.
    At(12, [&] {
        const std::string record = folder + "/opened.txt";
        std::string left = "the opener did not run";
        // Bounded only for a failing run: the opener is a few lines of shell.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!left.empty() && std::chrono::steady_clock::now() < giveUp) {
            if (Exists(record)) left = ChildrenOfThisProcess();
            if (!left.empty()) sched_yield();
        }
        EXPECT_EQ(left, "") << "children left after the opener ran";
    });
    ASSERT_EQ(Run(13, Yes(4) + Close(9)), 0);
    setenv("PATH", path.c_str(), 1);
    while (waitpid(-1, nullptr, 0) > 0) {   // the opener, a child of this process, has run to its end
    }

    const std::string png = ReadFile(SaveArea() + "Exported Maps/.._Isle.png");
    ASSERT_FALSE(png.empty());
    EXPECT_FALSE(Exists(SaveArea() + "Exported Maps/.._Isle.png.tmp"));
    int w = 0, h = 0;
    ReadPNG_Free();   // the decoder state the run left
    const auto* rgba = static_cast<const uint8_t*>(ReadPNG_FromMemory(png.data(), png.size(), &w, &h, false));
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 360);
    EXPECT_EQ(ReadFile(folder + "/opened.txt"), SaveArea() + "Exported Maps") << "one slash between the folders";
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

// An export that cannot be written says so ("exporting failed!", not "exporting successful!") and
// leaves an earlier picture of the same name as it was.
TEST_F(SaveLoad, AnExportThatCannotBeWrittenSaysSo)
{
    WriteSave("Maps/Map1.sav", "[Map]\r\n");
    FS_MakeDirectory((SaveArea() + "Exported Maps").c_str());
    WriteSave("Exported Maps/Kingdom.png", "old picture");
    FS_MakeDirectory((SaveArea() + "Exported Maps/Kingdom.png.tmp").c_str());   // the write cannot happen
    At(1, [] { Global_Set(v_tool, 7); });
    At(8, [] {
        ASSERT_EQ(Count(kExportMap), 1);
        EXPECT_EQ(Real(Self_Get(Instances(kExportMap)[0], v_state)), 3);
        EXPECT_FALSE(Truth(Global_Get(v_exporting)));
    });
    ASSERT_EQ(Run(9, Yes(4)), 0);
    EXPECT_EQ(ReadFile(SaveArea() + "Exported Maps/Kingdom.png"), "old picture");
    EXPECT_EQ(Lines("Export: the PNG file could not be written: Exported Maps/Kingdom.png"), 1);
}

// A newly chosen slot's number shows at once beside the name last read, until the next refresh
// frame (every 15 frames); a slot without a file then says "Empty", never the name read from
// another slot.
TEST_F(SaveLoad, AChosenSlotsNameShowsAtTheNextRefresh)
{
    WriteSave("Maps/Map1.sav", "[Map]\r\nName=\"Isle of Test\"\r\n");
    WriteSave("Maps/Map2.sav", "[Map]\r\nName=\"Second\"\r\n");
    At(1, [] { Global_Set(v_tool, 6); });
    At(3, [] { EXPECT_EQ(Str(Self_Get(Controller(), v_save_name)), "Isle of Test"); });
    At(5, [] {
        EXPECT_EQ(Real(Global_Get(v_save_num)), 99);
        EXPECT_EQ(Str(Self_Get(Controller(), v_save_name)), "Isle of Test") << "until the refresh";
    });
    At(18, [] { EXPECT_EQ(Str(Self_Get(Controller(), v_save_name)), "Empty"); });
    At(24, [] {
        EXPECT_EQ(Real(Global_Get(v_save_num)), 2);
        EXPECT_EQ(Str(Self_Get(Controller(), v_save_name)), "Empty");
    });
    At(33, [] { EXPECT_EQ(Str(Self_Get(Controller(), v_save_name)), "Second"); });
    At(60, [] { EXPECT_EQ(Str(Self_Get(Controller(), v_save_name)), "Second") << "and stays so"; });
    ASSERT_EQ(Run(61, Click(3, 290, 270) + Click(20, 390, 270) + Click(22, 390, 270)), 0);
}

// A slot whose file does not load (damaged, or a folder in its place) shows "Damaged", not
// "Empty": only a slot without a file is free. A valid file shows its name ("Empty" without one).
TEST_F(SaveLoad, ASlotWhoseFileDoesNotLoadShowsDamaged)
{
    WriteSave("Maps/Map1.sav", "[Map]\r\nName=\"Isle\"\r\nGround0=\"1\"");            // cut short
    WriteSave("Maps/Map2.sav", "[Map]\r\nName=\"Isle\"\r\nSand4778=\"1e\xff\"\r\n");  // not a flag
    WriteSave("Maps/Map3.sav", "[Map]\r\nGround0=\"1\"\r\n");                           // no name
    WriteSave("Maps/Map5.sav", std::string("\x89PNG\r\n\x1a\n\0\0", 10));              // no map at all
    WriteSave("Maps/Map6.sav", "[Map]\r\nName=\"Isle of Mist\"\r\n");
    FS_MakeDirectory((SaveArea() + "Maps/Map4.sav").c_str());
    const struct {
        int slot;
        const char* shown;
    } slots[] = {{1, "Damaged"}, {2, "Damaged"}, {3, "Empty"}, {4, "Damaged"}, {5, "Damaged"}, {6, "Isle of Mist"},
                 {7, "Empty"}};
    At(1, [] { Global_Set(v_tool, 6); });
    int frame = 2;
    for (const auto& s : slots) {
        // The next frame refreshes the name from the chosen slot's file.
        At(frame, [&s] {
            Global_Set(v_save_num, Local(s.slot));
            Self_Set(Controller(), v_counter, Local(0));
        });
        At(frame + 1, [&s] { EXPECT_EQ(Str(Self_Get(Controller(), v_save_name)), s.shown) << "slot " << s.slot; });
        frame += 2;
    }
    ASSERT_EQ(Run(frame + 1), 0);
}

namespace {

// The text of a whole map file as the save dialog writes it: every key of every cell, with the
// values of `set` in place of the empty cell's.
std::string WholeMap(const std::map<std::string, std::string>& set)
{
    static const struct {
        const char* key;
        const char* empty;
    } fields[] = {{"Deep_Water", "0"},          {"Ground", "0"},          {"Sand", "0"},
                  {"Road", "0"},                {"Object", "0"},          {"Object_Sprite", "-4"},
                  {"Object_Index", "0.000000"}, {"Banner", "0"},          {"Banner_Index", "0.000000"},
                  {"Banner_Name", ""},          {"Banner_Size", "0.000000"}, {"Compass", "0"},
                  {"Compass_Index", "0.000000"}};
    const auto value = [&](const std::string& key, const char* empty) {
        const auto it = set.find(key);
        return it == set.end() ? std::string(empty) : it->second;
    };
    std::string text = "[Map]\r\n";
    for (const char* key : {"Name", "Type", "Color"})
        text += std::string(key) + "=\"" + value(key, key[0] == 'N' ? "Kingdom" : "0.000000") + "\"\r\n";
    for (int i = 0; i < 4800; ++i)
        for (const auto& f : fields) {
            const std::string key = f.key + std::to_string(i);
            text += key + "=\"" + value(key, f.empty) + "\"\r\n";
        }
    return text;
}

// Every map piece on screen: object type, position and frame, in instance order.
std::string Pieces()
{
    std::string out;
    for (int object : {2, 3, 9, 11, 15, 16, 18, 19})
        for (CInstance* i : Instances(object))
            out += std::to_string(object) + "@" + std::to_string(int(i->x)) + "," + std::to_string(int(i->y)) + ":" +
                   std::to_string(int(Num(i, v_image_index))) + " ";
    return out;
}

} // namespace

// The load dialog checks the whole file before it clears anything: a file cut short (its last line
// without a line end), a value cut inside its quotes, a zero byte, a file that holds no map, or a
// value the editor does not write (a flag other than "1" or "0" included), is refused with
// "Loading failed!" and the fault on the dialog, the console names the file and the fault, and the
// map on screen (cells and pieces) stays as it was. Extra keys, keys left out, a file cut at a line
// end and lines that are no key do not keep a map from loading.
TEST_F(SaveLoad, ADamagedMapFileNeverReplacesTheMapOnScreen)
{
    const std::string whole = WholeMap({{"Name", "Isle of Mist"}, {"Ground5", "1"}, {"Deep_Water81", "1"}});
    std::string garbled = whole;
    const std::string line = "Ground17=\"0\"\r\n";
    garbled.replace(garbled.find(line), line.size(), "%%~~ garbage ~~%%\r\n");
    std::string noSection = whole;
    noSection.replace(0, 5, "[Mop]");
    std::string noise(4096, '\0');
    uint32_t seed = 12345;
    for (char& c : noise) c = char((seed = seed * 1103515245u + 12345u) >> 24);
    std::string notNumber = whole;
    notNumber.replace(notNumber.find("Object_Index5=\"0.000000\""), 24, "Object_Index5=\"abc\"");
    std::string notSprite = whole;
    notSprite.replace(notSprite.find("Object_Sprite9=\"-4\""), 19, "Object_Sprite9=\"tree\"");
    std::string notFlag = whole;
    notFlag.replace(notFlag.find("Sand3=\"0\""), 9, "Sand3=\"maybe\"");
    const std::string huge = WholeMap({{"Banner5", "1"}, {"Banner_Index5", "1e300"}});
    const std::string bigType = WholeMap({{"Type", "11.000000"}});
    const std::string oddFlag = WholeMap({{"Sand4778", "1e\xff"}});
    const std::string trueFlag = WholeMap({{"Ground3", "true"}});
    std::string cutQuote = whole;
    cutQuote.replace(cutQuote.find("Banner_Name7=\"\"\r\n"), 17, "Banner_Name7=\"Por\r\n");
    std::string zeroByte = whole;
    zeroByte.replace(zeroByte.find("Road40=\"0\""), 10, std::string("Road40=\"\0\"", 10));
    const struct {
        const char* kind;
        std::string bytes;
        const char* fault;      // nullptr: the file loads
    } cases[] = {
        {"extra keys", whole + "Comment=\"by hand\"\r\nGround9999=\"1\"\r\n[Other]\r\nX=\"1\"\r\n", nullptr},
        {"cut short at a line end", whole.substr(0, whole.find("\n", whole.size() / 2) + 1), nullptr},
        {"last line without its line end", whole.substr(0, whole.size() - 2),
         "the file is cut short: its last line has no line end"},
        {"cut inside a value", whole.substr(0, whole.find("Object_Index2400=\"0.0") + 21),
         "the file is cut short: its last line has no line end"},
        {"a value cut inside its quotes", cutQuote, "key \"Banner_Name7\" is cut inside its quotes"},
        {"a zero byte", zeroByte, "the file holds a zero byte"},
        {"flag 1e\\xff", oddFlag, "key \"Sand4778\" is not a flag"},
        {"flag true", trueFlag, "key \"Ground3\" is not a flag"},
        {"garbage line", garbled, nullptr},
        {"not a number", notNumber, "key \"Object_Index5\" is not a number"},
        {"sprite not a number", notSprite, "key \"Object_Sprite9\" is not a number"},
        {"not a flag", notFlag, "key \"Sand3\" is not a flag"},
        {"banner style 1e300", huge, "key \"Banner_Index5\" is out of range"},
        {"no such map size", bigType, "key \"Type\" is out of range"},
        {"empty file", "", "no \"Map\" section"},
        {"random bytes", noise, "no \"Map\" section"},
        {"no Map section", noSection, "no \"Map\" section"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        WriteSave("Maps/Map1.sav", c.bytes);
        std::remove((folder + "/console.txt").c_str());
        Hooks().clear();
        Ready() = Readiness{};
        std::string cells, pieces;
        At(1, [] {
            for (CInstance* i : Instances(kChangelog)) Command_Destroy(i);
            Global_Set(v_tool, 6);
            PaintArrays();
            Create(0, 0, "Ground", kMapTiles);
            Create(8, 0, "Sand", 19);
            Create(64, 64, "Deep_Water", kDeepWater);
            const Local object = Create(96, 96, "Objects", kMapObjects);
            Target_Set(Controller(), Controller(), object, v_image_speed, Local(0));   // as painted
        });
        At(8, [&] {
            ASSERT_EQ(Count(kLoadFile), 1);
            EXPECT_EQ(Real(Self_Get(Instances(kLoadFile)[0], v_state)), 1);
            cells = Dump();
            pieces = Pieces();
        });
        At(11, [&] {
            ASSERT_EQ(Count(kLoadFile), 1);
            CInstance* dialog = Instances(kLoadFile)[0];
            if (!c.fault) {
                EXPECT_EQ(Real(Self_Get(dialog, v_state)), 2) << "a whole map with extra keys loads";
                return;
            }
            EXPECT_EQ(Real(Self_Get(dialog, v_state)), 5);
            EXPECT_EQ(Str(Self_Get(dialog, v_error)).substr(0, std::strlen(c.fault)), c.fault) << "shown on the dialog";
            EXPECT_EQ(Dump(), cells);
            EXPECT_EQ(Pieces(), pieces);
            EXPECT_EQ(Str(Global_Get(v_map_name)), "Isle of Mist");
        });
        At(15, [&] {
            if (!c.fault) return;
            EXPECT_EQ(Count(kLoadFile), 0) << "Close ends the dialog";
            EXPECT_FALSE(Truth(Global_Get(v_block_all)));
            EXPECT_EQ(Dump(), cells);
            EXPECT_EQ(Pieces(), pieces);
        });
        ASSERT_EQ(Run(16, PanelLoad(3) + Yes(6) + Yes(9, 36) + Close(13)), 0);
        int refusals = 0;
        for (const std::string& l : Console()) {
            const std::string head = "Loading failed: Maps/Map1.sav: ";
            if (l.rfind(head, 0) != 0) continue;
            ++refusals;
            EXPECT_NE(c.fault, nullptr) << l;
            if (c.fault) EXPECT_EQ(l.substr(head.size(), std::strlen(c.fault)), c.fault) << l;
        }
        EXPECT_EQ(refusals, c.fault ? 1 : 0);
        EXPECT_EQ(ReadFile(SaveArea() + "Maps/Map1.sav"), c.bytes) << "the file is left as it was";
    }
}

// Keys left out take their defaults: a file of a few keys loads whole and ends with "Loading
// complete!", the name "Kingdom", map size and colour set 0, an object without sprite or image keys
// placed with sprite -4 and image 0, a banner without a name with the empty name.
TEST_F(SaveLoad, AFileWithKeysLeftOutLoadsTheirDefaults)
{
    WriteSave("Maps/Map1.sav", "[Map]\r\nGround5=\"1\"\r\nObject9=\"1\"\r\nBanner6=\"1\"\r\nBanner_Index6=\"4\"\r\n");
    At(1, [] {
        Global_Set(v_tool, 6);
        Global_Set(v_map_name, Text("Other"));
        Global_Set(v_map_type, Local(3));
        Global_Set(v_map_color, Local(1));
    });
    At(312, [] {
        ASSERT_EQ(Count(kLoadFile), 1);
        CInstance* dialog = Instances(kLoadFile)[0];
        EXPECT_EQ(Real(Self_Get(dialog, v_state)), 5);
        EXPECT_FALSE(Truth(Self_Get(dialog, v_error)));
        EXPECT_EQ(Str(Global_Get(v_map_name)), "Kingdom");
        EXPECT_EQ(Real(Global_Get(v_map_type)), 0);
        EXPECT_EQ(Real(Global_Get(v_map_color)), 0);
        EXPECT_EQ(Str(Global_Get(v_tile_ground, 5)), "1");
        ASSERT_EQ(Count(kMapTiles), 1);
        EXPECT_EQ(Instances(kMapTiles)[0]->x, 40);
        ASSERT_EQ(Count(kMapObjects), 1);
        EXPECT_EQ(Num(Instances(kMapObjects)[0], v_sprite_index), -4);
        EXPECT_EQ(Num(Instances(kMapObjects)[0], v_image_index), 0);
        ASSERT_EQ(Count(kLoadedBanner), 1);
        EXPECT_EQ(Str(Self_Get(Instances(kLoadedBanner)[0], v_naming)), "");
        EXPECT_EQ(Num(Instances(kLoadedBanner)[0], v_image_index), 4);
    });
    ASSERT_EQ(Run(313, PanelLoad(3) + Yes(6) + Yes(9, 36)), 0);
    int refusals = 0;
    for (const std::string& l : Console()) refusals += l.rfind("Loading failed", 0) == 0;
    EXPECT_EQ(refusals, 0);
}

namespace {

// A drag of the left button over the cells, one cell a frame: the pointer reaches the first cell
// at `frame`, the button goes down a frame later (so `blocked` has seen the pointer over the map)
// and up after the last cell.
std::string Drag(int frame, const std::vector<int>& cells)
{
    std::string s = Ev(frame, Over(cells.at(0))) + Ev(frame + 1, "ldown");
    for (size_t j = 1; j < cells.size(); ++j) s += Ev(frame + 1 + int(j), Over(cells[j]));
    return s + Ev(frame + 1 + int(cells.size()), "lup");
}
std::vector<int> Row(int row, int first, int last)
{
    std::vector<int> cells;
    for (int c = first; c <= last; ++c) cells.push_back(row * 80 + c);
    return cells;
}

// The exported picture against the window's frame of the same area: picture pixel (x, y) is room
// point (x + 16, y), shown at twice its size while the view is at (0, 0). Compared pixel for pixel
// over the view's map part, right of the tool bar and above the status strip.
void ExpectPictureIsTheScreen(const std::string& png, const HostFrame& screen)
{
    ASSERT_FALSE(png.empty());
    ASSERT_EQ(screen.width, 800);
    ASSERT_EQ(screen.height, 640);
    int w = 0, h = 0;
    ReadPNG_Free();
    const auto* rgba = static_cast<const uint8_t*>(ReadPNG_FromMemory(png.data(), png.size(), &w, &h, false));
    ASSERT_NE(rgba, nullptr);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    int differing = 0;
    std::string first;
    for (int y = 0; y < 300; ++y)
        for (int x = 20; x < 400; ++x) {
            const uint8_t* p = rgba + (size_t(y) * size_t(w) + size_t(x - 16)) * 4;
            const uint8_t* s = screen.rgba.data() + (size_t(2 * y) * size_t(screen.width) + size_t(2 * x)) * 4;
            if (p[3] == 255 && p[0] == s[0] && p[1] == s[1] && p[2] == s[2]) continue;
            if (++differing <= 5)
                first += " (" + std::to_string(x) + "," + std::to_string(y) + ") picture " + std::to_string(p[0]) + "," +
                         std::to_string(p[1]) + "," + std::to_string(p[2]) + "/" + std::to_string(p[3]) + " screen " +
                         std::to_string(s[0]) + "," + std::to_string(s[1]) + "," + std::to_string(s[2]);
        }
    EXPECT_EQ(differing, 0) << "room points:" << first;
    // The loaded deep water (room point (68, 36)) is in the picture: it is not the open water beside it.
    const uint8_t* deep = rgba + (size_t(36) * size_t(w) + size_t(68 - 16)) * 4;
    const uint8_t* open = rgba + (size_t(36) * size_t(w) + size_t(300 - 16)) * 4;
    EXPECT_NE(std::memcmp(deep, open, 3), 0) << "deep water is missing from the picture";
    ReadPNG_Free();
}

} // namespace

// The exported picture is the map the editor shows, in both colour sets: a map loaded from a file
// (deep water, ground, sand, road, object, banner, compass) and pieces of every kind painted on top
// of it with the tools, the deep water over the map cells as the room's layers draw it. The banner
// names have five letters, so the banners are twice their sprite's width: a sprite scaled by a
// fraction has edges between pixels, which the window, at twice the size, rounds elsewhere.
TEST_F(SaveLoad, TheExportedPictureIsTheMapOnScreenInBothColourSets)
{
    std::map<std::string, std::string> set = {{"Name", "Loaded Isle"},     {"Object808", "1"},
                                              {"Object_Sprite808", "26"},  {"Object_Index808", "1.000000"},
                                              {"Banner968", "1"},          {"Banner_Index968", "2.000000"},
                                              {"Banner_Name968", "Tower"}, {"Compass1140", "1"},
                                              {"Compass_Index1140", "1.000000"}};
    for (int c = 6; c <= 12; ++c) {
        set["Deep_Water" + std::to_string(320 + c)] = "1";
        set["Deep_Water" + std::to_string(400 + c)] = "1";
        set["Ground" + std::to_string(640 + c)] = "1";
    }
    set["Sand647"] = "1";
    set["Road649"] = "1";
    WriteSave("Maps/Map1.sav", WholeMap(set));
    const std::string saved = ReadFile(SaveArea() + "Maps/Map1.sav");

    // Load the slot, then paint with every tool.
    At(1, [] { Global_Set(v_tool, 6); });
    std::string script = PanelLoad(3) + Yes(6) + Yes(9, 36) + Close(313);
    const auto tool = [&](int frame, int t, int objects = 0, int style = 0) {
        At(frame, [=] {
            Global_Set(v_tool, t);
            Global_Set(v_objects, objects);
            Global_Set(v_objects_index, style);
        });
    };
    int f = 320;
    tool(f, 1);
    script += Drag(f, Row(18, 5, 10));
    f += 10;
    tool(f, 2);
    script += Drag(f, Row(18, 5, 6)) + Drag(f + 5, Row(20, 5, 10));
    f += 15;
    tool(f, 3);
    script += Drag(f, Row(18, 8, 10));
    f += 6;
    for (int category = 0; category <= 5; ++category, f += 4) {
        tool(f, 4, category, category % 3);
        script += Drag(f, {(category == 5 ? 30 : 22) * 80 + 5 + 5 * category});
    }
    tool(f, 5);
    script += Drag(f, {34 * 80 + 8}) + Ev(f + 4, "char \"Bayou\"") + Ev(f + 5, "key down enter") + Ev(f + 6, "key up enter");
    f += 10;

    // Export in the paper colour set; then in the colour set, once the pieces wear it.
    std::vector<std::string> pictures;
    std::vector<HostFrame> screens;
    const auto exportAt = [&](int frame, const char* name) {
        At(frame, [=] {
            EXPECT_EQ(Count(kLoadFile), 0);
            Global_Set(v_tool, 7);
            Global_Set(v_map_name, Text(name));
        });
        script += Yes(frame + 3) + Close(frame + 8) + Ev(frame + 10, "mousemove 10 300");
        At(frame + 12, [&, name] {
            EXPECT_EQ(Count(kExportMap), 0);
            screens.push_back(Host_GetPresentedFrame());
            pictures.push_back(ReadFile(SaveArea() + "Exported Maps/" + name + ".png"));
        });
    };
    exportAt(f, "Paper Isle");
    f += 14;
    At(f, [] {
        Global_Set(v_map_color, 1);
        for (CInstance* i = Run_CurrentRoom->activeHead; i; i = i->next) Self_Set(i, v_alarm, Local(1), 10);
    });
    f += 35;   // the frame hides itself in the colour set within 30 steps
    exportAt(f, "Colour Isle");
    At(f - 1, [] {
        // Every kind of piece is on the map.
        for (int object : {kDeepWater, kLoadedBanner, 9, kMapCompass, int(kMapObjects), int(kMapTiles), 18, 19})
            EXPECT_GT(Count(object), 0) << object;
        EXPECT_GE(Count(kMapObjects), 6);
        EXPECT_EQ(Count(kMapCompass), 2);
        EXPECT_EQ(Count(kDeepWater), 14 + 6);
    });
    ASSERT_EQ(Run(f + 14, script), 0);
    ASSERT_EQ(pictures.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k ? "colour" : "paper");
        ExpectPictureIsTheScreen(pictures[k], screens[k]);
    }
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_EQ(ReadFile(SaveArea() + "Maps/Map1.sav"), saved);
}
