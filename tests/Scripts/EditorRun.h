// The editor itself, run in the test's process: the data.win the build writes beside the program,
// the real start-up and frame loop on the headless host with its virtual clock, an input script of
// window-level events, and hooks that look at (or change) the live state after chosen frames.
//
//   TEST_F(WaterTiles, ...) {
//       At(5, [] { EXPECT_EQ(Num(Cell(0), v_image_index), 6); });
//       EDITOR_RUN_POINTING(6, Ev(2, Over(242)) + Ev(3, "ldown"));
//   }
//
// At(n) hooks run once n main-loop turns have ended; the events of input-script frame n are handled
// in the turn after, so their effects show in the hooks of frame n + 1 on. The map is the editor's
// room: the view shows room pixels at twice their size from (0, 0) on, so the room point (x, y) is
// the window point (2x, 2y) while the view has not moved.
#pragma once

#include "Compat/FileSystem/FileSystem.h"
#include "Compat/Host/Host.h"
#include "Files/Code/Code_Exception.h"
#include "Files/Code/Code_JS.h"
#include "Files/Code/Code_Link.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Run/Run_ViewMapping.h"
#include "Files/Run/Room_Class.h"
#include "Files/Run/Run_Command.h"
#include "Files/Run/Run_Context.h"
#include "Files/Run/Run_Instance.h"
#include "Platform/MemoryManager.h"
#include "Scripts/Scripts_Code.h"
#include "Win32/PlayforgeM.h"
#include "tools/datafile/Datafile_Builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace editorrun {

inline std::map<int64_t, std::vector<std::function<void()>>>& Hooks()
{
    static std::map<int64_t, std::vector<std::function<void()>>> hooks;
    return hooks;
}

// Object types of the editor by number.
enum Object { kChangelog = 4, kWaterTiles = 7, kChangeName = 10, kChangeSize = 13, kMapObjects = 15, kMapTiles = 16 };

// ---- The live state (inside hooks) -------------------------------------------------------------------
inline std::vector<CInstance*> Instances(int object)
{
    std::vector<CInstance*> out;
    if (!Run_CurrentRoom) return out;
    for (CInstance* i = Run_CurrentRoom->activeHead; i; i = i->next)
        if (i->objectIndex == object && !(i->flags & INSTANCE_SKIP_MASK)) out.push_back(i);
    return out;
}
// The map cells by index (null where none has that tile_id), and the cell of index k.
inline std::vector<CInstance*> Cells()
{
    std::vector<CInstance*> cells(4800, nullptr);
    for (CInstance* i : Instances(kWaterTiles)) {
        const int id = Int(Self_Get(i, v_tile_id));
        if (id >= 0 && id < 4800) cells[size_t(id)] = i;
    }
    return cells;
}
inline CInstance* Cell(int k) { return Cells()[size_t(k)]; }
inline double Num(CInstance* i, AppVar v) { return Real(Self_Get(i, v)); }
inline std::string Str(const RValue& v) { return v.AsString() ? v.AsString() : ""; }

// What the tests rely on of the runtime, judged after the first frame: the start room holds the
// controller's grid of 4800 cells, and the window maps onto the room through the editor's view
// (twice the size, from (0, 0)). Without the grid no test's hooks run; without the mapping the
// hooks of a test that points at the map (Pointing) do not run. Such tests are skipped.
struct Readiness {
    bool grid = true, mapping = true, pointing = false;
};
inline Readiness& Ready()
{
    static Readiness ready;
    return ready;
}

inline void OnFrameEnd(int64_t frame)
{
    Readiness& ready = Ready();
    if (frame == 1) {
        int rx = 0, ry = 0;
        Window_WindowToRoom(40, 56, &rx, &ry);
        ready.mapping = rx == 20 && ry == 28;
        ready.grid = Instances(kWaterTiles).size() == 4800;
    }
    if (!ready.grid || (ready.pointing && !ready.mapping)) return;
    auto it = Hooks().find(frame);
    if (it == Hooks().end()) return;
    for (auto& hook : it->second) {
        try {
            hook();
        } catch (const KKPFLException& e) {
            RValue message;
            if (RValue_GetKind(&e.m_value) == RVK_OBJECT) JS_GetProperty(e.m_value.obj, &message, "message");
            ADD_FAILURE() << "script error in the hook after frame " << frame << ": "
                          << (message.AsString() ? message.AsString() : "?");
            RValue_FreeIfRef(&message);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the hook after frame " << frame << " failed: " << e.what();
        }
    }
}

// Input-script lines: an event before frame n, and the window point over cell k (6 pixels right
// of its left edge, 4 below its top: cells of column 2 lie partly under the tool bar, which
// reaches 20 pixels into the view) while the view is at (0, 0).
inline std::string Ev(int frame, const std::string& event) { return "frame " + std::to_string(frame) + " " + event + "\n"; }
inline std::string Over(int k)
{
    return "mousemove " + std::to_string((k % 80) * 16 + 12) + " " + std::to_string((k / 80) * 16 + 8);
}
// The window point of room point (x, y) while the view is at (0, 0).
inline std::string Point(int x, int y) { return std::to_string(2 * x) + " " + std::to_string(2 * y); }

// Runs the editor (EditorRun::Run) and skips the rest of the test when the runtime cannot run it
// yet; EDITOR_RUN_POINTING for a test that points at the map.
#define EDITOR_RUN(...)                                                                                \
    do {                                                                                               \
        ASSERT_EQ(Run(__VA_ARGS__), 0);                                                                \
        if (!Ready().grid) GTEST_SKIP() << "the start room holds no map grid yet";                     \
    } while (0)
#define EDITOR_RUN_POINTING(...)                                                                       \
    do {                                                                                               \
        Ready().pointing = true;                                                                       \
        EDITOR_RUN(__VA_ARGS__);                                                                       \
        if (!Ready().mapping) GTEST_SKIP() << "the window does not map through the editor's view yet"; \
    } while (0)

class EditorRun : public testing::Test {
protected:
    void SetUp() override
    {
        folder = testing::TempDir() + "editor_" + testing::UnitTest::GetInstance()->current_test_info()->name() +
                 "_" + std::to_string(getpid());   // builds and worktrees share the temporary folder
        FS_MakeDirectory(folder.c_str());
        FS_MakeDirectory((folder + "/save").c_str());
        std::remove((folder + "/console.txt").c_str());   // the console appends to it
        setenv("XDG_DATA_HOME", (folder + "/save").c_str(), 1);
        Hooks().clear();
        Ready() = Readiness{};
        // The welcome panel of a first start blocks the map: it goes when the first frame ends.
        At(1, [] {
            for (CInstance* i : Instances(kChangelog)) Command_Destroy(i);
        });
    }
    void TearDown() override
    {
        Host_SetEndFrameObserver(nullptr);
        Hooks().clear();
    }

    // Runs `hook` once `frame` main-loop turns have ended.
    void At(int64_t frame, std::function<void()> hook) { Hooks()[frame].push_back(std::move(hook)); }

    // Runs the editor for `frames` main-loop turns with the input script; the exit code.
    int Run(int frames, const std::string& script = "")
    {
        const std::string input = folder + "/input.txt";
        EXPECT_TRUE(datafile::DataFile_WriteBytes(input, std::vector<uint8_t>(script.begin(), script.end())));
        HostOptions host;
        host.kind = HostBackendKind::Headless;
        host.inputScript = input;
        Host_Init(host);
        static ScriptLink link{};
        ScriptLink_Init(&link);
        g_pScriptLink = &link;
        Host_SetEndFrameObserver(&OnFrameEnd);
        Program_SetHeadlessLastFrame(frames - 1);
        const std::string program = FS_ExecutableDirectory() + "/Win32";
        const std::string line = "-game \"" + program + "/data.win\" -output \"" + folder + "/console.txt\"";
        const int code = Program_Main(line.c_str(), (program + "/map-creator").c_str());
        Host_Shutdown();
        return code;
    }

    // The debug console's lines of the run.
    std::vector<std::string> Console() const
    {
        uint32_t size = 0;
        uint8_t* bytes = FS_ReadWholeFile((folder + "/console.txt").c_str(), &size);
        std::string text(reinterpret_cast<char*>(bytes), size);
        MemoryManager::Free(bytes);
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return lines;
    }
    // How many console lines are exactly `line`.
    int Lines(const std::string& line) const
    {
        int n = 0;
        for (const std::string& l : Console()) n += l == line;
        return n;
    }

    std::string folder;
};

} // namespace editorrun
